#pragma once

#include "ui/toolkit/ModelPalette.h"

#include <juce_graphics/juce_graphics.h>

// The mixer's fader law for linear gains 0..2: -60 dB at 0, -12 dB at 0.5, 0 dB at 0.8,
// +6 dB at 1, linear in dB between them; position 0 is silence.
float faderPosFromGain (float gain);
float gainFromFaderPos (float position);

// One fader: its slot, zero mark (at half height for the dB strips, else at 0.8) and
// cap, whose centre line sits at the given position 0..1 of the track. The cap picture
// and its shadow are built by the first call and shared for the life of the process.
// Shared with the controller bridge's fader pictures.
void drawMixerFader (juce::Graphics& g, const ModelPalette& palette, bool zeroAtHalf,
                     juce::Point<float> trackPosition, juce::Point<float> trackSize, float position);

// The cap from the embedded 123 x 196 RGBA table, fully opaque.
juce::Image buildFaderCapImage();

// The cap's soft shadow for a cap 24 px wide and capHeight high, with a 6 px margin.
juce::Image buildFaderCapShadow (float capHeight);
