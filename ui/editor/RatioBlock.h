#pragma once

#include "ui/editor/PlateView.h"
#include "ui/toolkit/ModelPalette.h"

#include <array>

// The group of the four FET ratio keys with its painted backdrop.
class RatioBlock : public PaintHookComponent
{
};

// The backdrop of the ratio keys, in the block's coordinates: a dark well behind the
// column, a shadow under each key (short for a pressed key, long for a raised one), the
// engraved "RATIO" caption and the key values "20", "12", "8", "4". The compact look
// (keys in one row) scales the shadows down and puts the values under the keys.
void drawRatioBlock (juce::Graphics& g, const std::array<juce::Rectangle<float>, 4>& keys,
                     const std::array<bool, 4>& lit, bool compact, const ModelPalette& palette);
