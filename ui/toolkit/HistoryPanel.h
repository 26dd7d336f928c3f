#pragma once

#include "processor/HistoryRecord.h"
#include "ui/toolkit/ModelPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <limits>
#include <vector>

// Where the panel reads the history: a ring of records (a power-of-two count, one record per
// millisecond) and the slot the next record goes to. The writer never waits for the reader.
struct HistoryRingView
{
    const HistoryRecord* records = nullptr;
    int size = 0;
    int writeIndex = 0;
};

// Spreads peaks over radius columns each side and softens their shoulders: a running
// maximum followed by a triangular average. scratch keeps its storage between calls.
void smoothColumns (int radius, std::vector<float>& values, std::vector<float>& scratch);

// The expanded view's scrolling graph of input, output and gain reduction over the last
// 0.5..30 s, one column per physical pixel, on the needle meter's face. Clicks pause it and
// ctrl/cmd + wheel zooms, both only in the expanded layout.
class HistoryPanel : public juce::Component,
                     public juce::Timer
{
public:
    static constexpr float minSeconds = 0.5f;
    static constexpr float maxSeconds = 30.0f;

    HistoryPanel();
    ~HistoryPanel() override;

    // Freezes the picture on a copy of the whole ring, or goes back to the live ring.
    void setPaused (bool shouldPause);

    void resized() override;
    void visibilityChanged() override;
    void timerCallback() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;

    // Fills the three column vectors for cols columns from the paused copy or the live ring.
    void reduceColumns (int cols);

    std::function<HistoryRingView()> historySource;
    bool expanded = false;
    float zoomTargetSeconds = 8.0f;
    float zoomShownSeconds = 8.0f;
    juce::TextButton zoomInButton { "+" };
    juce::TextButton zoomOutButton { "-" };
    juce::TextButton pauseButton { "||" };
    std::vector<float> columnInDb;
    std::vector<float> columnOutDb;
    std::vector<float> columnGrDb;
    bool paused = false;
    std::vector<HistoryRecord> snapshot;
    int snapshotWriteIndex = 0;
    juce::Rectangle<float> pauseArea;
    float thresholdDb = std::numeric_limits<float>::quiet_NaN();
    const ModelPalette* palette = nullptr;
    juce::Image backgroundImage;
    juce::Image glassImage;
    float cachedScale = 0.0f;
    const ModelPalette* cachedPalette = nullptr;
    bool cachedExpanded = false;
    juce::Image faceImage;

private:
    void rebuildCache (float scale, int imageWidth, int imageHeight);
    float faceBrightnessAt (float x, float y) const;

    std::vector<float> smoothScratch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistoryPanel)
};
