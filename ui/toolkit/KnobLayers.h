#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

// One stop of a conic (sweep) gradient: angle in degrees 0..360 and ARGB colour.
struct ConicStop
{
    float angle;
    uint32_t colour;
};

// 19 stops each, from 0 to 360 degrees, first and last the same colour.
extern const ConicStop warmConicStops[19];
extern const ConicStop coolConicStops[19];

// Fills the disc inscribed in bounds (radius: half its width) with a sweep of the stops:
// 180 wedges 2 degrees apart, each 2.15 degrees wide so no seam shows. Table angle 0
// points to 9 o'clock, 90 to 12 o'clock.
void fillConicGradient (juce::Graphics& g, const ConicStop* stops, juce::Rectangle<float> bounds);

// The static layer under a knob's cap: shadows, body, sheen and rim, by skin. The knob
// square (side knobDiameter) is centred in layerSize. layerImage is the picture of
// skins 14 and 15 (null for the others). Other skins paint nothing.
void drawKnobUnderLayer (juce::Graphics& g, int skin, const juce::Image* layerImage,
                         juce::Point<float> layerSize, float knobDiameter);

// The static layer over a knob's cap: gloss, spun-metal centres, recess, index mark.
void drawKnobOverLayer (juce::Graphics& g, int skin, const juce::Image* layerImage, bool drawIndexMark,
                        juce::Point<float> layerSize, float knobDiameter);

// The square the pictures of skins 14 and 15 fill, centred a little below the knob centre.
juce::Rectangle<float> knobPictureSquare (int skin, juce::Point<float> centre, float knobDiameter);
