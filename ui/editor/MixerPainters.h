#pragma once

#include "ui/toolkit/ModelPalette.h"

#include <juce_graphics/juce_graphics.h>

// A label cut into the mixer plate: a dark copy 1 px up, a faint light copy 1 px down,
// then the palette's legend ink; alpha scales all three. Centred in the box, with an
// ellipsis when too long.
void drawEngravedLabel (juce::Graphics& g, const ModelPalette& palette, const juce::String& text, bool bold,
                        juce::Point<float> position, juce::Point<float> size, float fontSize, float alpha);

// A 12 px cross-head screw; the cross is turned by angleDegrees, the light is not.
void drawPanelScrew (juce::Graphics& g, juce::Point<float> centre, float angleDegrees);
