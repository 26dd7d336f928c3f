#pragma once

#include <juce_graphics/juce_graphics.h>

// The frame of an N-frame strip a knob shows at pointer fraction t (0..1 of the
// 270-degree sweep): (N - 1) t rounded half to even, limited to the strip.
int knobStripFrame (int frameCount, float t);

// Draws the turning part of a knob: the cap of the resolved skin at the value angle
// (radians, 0 straight up, clockwise). capImage is the skin's strip or picture, or null.
// The knob centre is the centre of bounds; capDiameter is the knob's cap diameter.
// Leaves the graphics state as it found it.
void drawKnobCap (juce::Graphics& g, int skin, int capVariant, const juce::Image* capImage,
                  juce::Rectangle<float> bounds, float capDiameter, float angle, float capDetailScale);
