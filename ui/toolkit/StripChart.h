#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

// Inks of a level and gain-reduction strip chart; callers take them from the face's accents.
struct StripChartStyle
{
    juce::Colour line;   // grid, labels, level traces
    juce::Colour accent; // gain-reduction trace and its label
    bool light = false;  // light ink on a dark face
};

// Layers of one pass.
enum StripChartLayers
{
    stripChartGrid = 1,   // grid lines (compact: with their labels and the unit)
    stripChartTraces = 2, // threshold line or time dashes, traces, value label
    stripChartLabels = 4  // dB labels of the large layout
};

// Input and output levels (dBFS) rise from the bottom, the gain reduction (positive dB)
// hangs from the 0 dB line 14 px below the top; the arrays are rings of count samples whose
// oldest is at startIndex. The compact layout spans 30 dB with labels in 28 px on the right
// and time dashes every gridStep samples; the large one spans 48 dB, draws the threshold
// dashed and shades its grid by the brightness the sampler reports behind it.
// A pass without the traces layer reads no array.
void drawGainReductionHistory (juce::Graphics& g, const StripChartStyle& style, const float* inputDb,
                               const float* outputDb, const float* grDb, int count, juce::Point<float> position,
                               juce::Point<float> size, float currentValue, float thresholdDb, int startIndex,
                               int gridStep, bool large, const std::function<float (float, float)>* brightnessSampler,
                               int layers, bool showValueLabel);

// "GR x.x dB" for a needle value (0 or below for reduction).
juce::String stripChartValueText (float currentValue);
