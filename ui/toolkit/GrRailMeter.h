#pragma once

#include "ui/toolkit/ModelPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// One rail: a groove with a bar hanging from the top (reduction) or rising from the bottom
// (level), an optional peak tick and a glass. fill is 0..1; a negative peak draws no tick.
void drawRailBar (juce::Graphics& g, bool levelMode, bool clipLit, juce::Point<float> position,
                  juce::Point<float> size, float fill, float peak);

// Rail length 0..1 for a gain reduction in dB, spaced like the needle's segmented scale:
// 0 dB gives 0, 30 dB and more give 1, a value that is not a number gives 0.
float railReductionFill (float reductionDb);

// Rail length 0..1 for a level in dBFS: 0 at 0 dBFS and above, 1 at -60 and below.
float railLevelFill (float levelDb);

// Four rails: the focused slot's gain reduction of channels A and B from the top, and the
// output level left and right from the bottom, each with a peak tick.
class GrRailMeter : public juce::Component,
                    public juce::Timer
{
public:
    GrRailMeter();
    ~GrRailMeter() override;

    void paint (juce::Graphics& g) override;
    // Pulls the four reduction values, limited to 0..30 dB, and repaints while visible.
    void timerCallback() override;

    float grA = 0.0f;
    float grB = 0.0f;
    float grPeakA = 0.0f;
    float grPeakB = 0.0f;
    float levelLeftDb = -100.0f;
    float levelRightDb = -100.0f;
    float levelPeakLeftDb = -100.0f;
    float levelPeakRightDb = -100.0f;
    int levelHoldLeft = 0;
    int levelHoldRight = 0;
    const ModelPalette* palette = nullptr;
    // Fills reduction A, reduction B, peak A, peak B (positive dB).
    std::function<void (float&, float&, float&, float&)> valueSource;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GrRailMeter)
};
