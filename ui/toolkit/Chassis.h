#pragma once

#include "ui/toolkit/ModelPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// How a span a..b (a <= b) covers a row of cells [k, k + 1), k = 0..cellCount - 1:
// the first cell touched and one weight per cell from there on, summing to 1.
struct CoverageSpan
{
    int first = 0;
    std::vector<float> weights;
};

CoverageSpan spreadCoverage (int cellCount, float a, float b);

// The dither added to every channel of chassis pixel (i, j) for a face style: fixed per
// face, triangular in -1..1.
float chassisDither (int faceStyle, int i, int j);

// The plate resampled through the face style's stretch maps into a 1120 x 782 chassis at
// a physical pixel scale (limited to 0.5..4).
juce::Image buildChassisImage (const juce::Image& plate, int faceStyle, float scale);

// The editor's chassis state, which the painter keeps up to date.
struct ChassisCacheRefs
{
    juce::Image& cache;
    int& faceStyle;
    int& width;
    int& height;
    float& scale;
    std::unique_ptr<juce::Drawable>& logoDrawable;
    juce::Image& logoImage;
};

// What the painter reads of the editor.
struct ChassisInputs
{
    const ModelPalette* palette = nullptr; // null: the default look
    juce::Image plate;                     // invalid: the plain dark body
    bool historyExpanded = false;
    bool dividerVisible = false;           // the output section's compensation key is shown
    juce::uint32 resizeSettleTime = 0;     // millisecond counter, 0 when no resize is settling
    juce::String modelName;                // as the plate prints it
    juce::Point<int> expandedNameCentre { 560, 764 }; // where the expanded view shows it
};

// Paints the chassis into design coordinates 1120 x 782: the resampled faceplate (cached
// at the context's physical scale), the header bar with the maker's logo, and the grooves
// and divider unless the history graph is expanded. The expanded view's knob row lies over
// the model name printed on the plate, so that view covers it and writes the name at
// expandedNameCentre instead.
void drawChassis (juce::Graphics& g, const ChassisInputs& inputs, ChassisCacheRefs state);
