#pragma once

#include "ui/toolkit/ModelPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The meter window: a gain-reduction needle on a printed face, or (curve mode) the transfer
// curve beside a strip chart of the last 300 editor ticks. Polls its value source every 16 ms
// from construction and repaints the needle only for a visible change.
class VUMeter : public juce::Component,
                public juce::Timer
{
public:
    static constexpr int curvePoints = 91;
    static constexpr int historyLength = 300;

    VUMeter();
    ~VUMeter() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    // A reading in dB that the needle moves by before it is redrawn.
    static constexpr float repaintThreshold = 0.005f;

    float polledValue = 0.0f;
    float shownValue = 0.0f; // dB, 0 for none, more negative for more reduction
    juce::String caption;
    std::function<float()> valueSource;
    float zoneLow = 0.0f;  // target zone, dB of reduction (positive)
    float zoneHigh = 0.0f;
    bool showZone = false;
    float curveInputDb = -60.0f;
    float curveThresholdDb = -30.0f;
    float curveRatio = 4.0f;
    float curveKnee = 0.0f;
    float curveTable[curvePoints] {}; // output dB at inputs -60..0 in steps of 2/3 dB
    bool curveTableValid = false;
    bool curveMode = false;
    float historyInDb[historyLength] {};
    float historyOutDb[historyLength] {};
    float historyGrDb[historyLength] {};
    int historyWriteIndex = 0; // next slot, also the oldest sample
    const ModelPalette* palette = nullptr;

    // Output level of the curve at an input level in dB (-60..0): the table when valid,
    // else the built-in soft knee from the threshold, ratio and knee.
    float curveOutputAt (float inputDb) const;

private:
    void paintNeedleView (juce::Graphics& g, int faceStyle, juce::Rectangle<float> face, float unit,
                          juce::Point<float> pivot);
    void paintCurveView (juce::Graphics& g, int faceStyle, juce::Rectangle<float> face);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VUMeter)
};
