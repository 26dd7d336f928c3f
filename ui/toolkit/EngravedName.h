#pragma once

#include "ui/toolkit/ModelPalette.h"

#include <juce_graphics/juce_graphics.h>

// The model name as the plates print it, engraved in the palette's legend ink: a dark
// copy above on dark plates, a highlight below, centred in box in the font already set.
void paintEngravedName (juce::Graphics& g, const juce::String& name, juce::Rectangle<float> box,
                        const ModelPalette& palette);
