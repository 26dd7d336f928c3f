#pragma once

#include <juce_graphics/juce_graphics.h>

// The needle meter's painters and its needle law. Free functions without state: the
// needle meter, the history panel, the rail meter and the bridge's meter pictures share them.

// Deflection 0..1 of the needle for a reading in dB (0 = no reduction). The linear law
// (face style 1) spans -40..+20 dB; the other faces follow a segmented scale from -50 to 0.
// A reading that is not a number rests at the left end.
float needleDeflection (float dB, bool linearScale);

// The needle's angle from vertical in radians, clockwise positive (+-27.7 degrees at the ends).
float needleAngle (float deflection);

// A point at radius r (in face units already multiplied out) along the needle at angle a.
juce::Point<float> alongNeedle (juce::Point<float> pivot, float r, float a);

// Where the face sits in a meter of the given size: a 1000 x 391 unit design centred
// in a 16 px margin, with the needle's pivot below its bottom edge.
struct VuFaceGeometry
{
    juce::Rectangle<float> face;
    float unit = 0.0f;
    juce::Point<float> pivot;
};

VuFaceGeometry vuFaceGeometry (float width, float height);

void drawMeterWell (juce::Graphics& g, int faceStyle, juce::Point<float> position, juce::Point<float> size);

void drawVuFace (juce::Graphics& g, int faceStyle, juce::Point<float> position, juce::Point<float> size);

// The ink of the scale's marks and numbers on a face of the given style.
juce::Colour vuScaleInk (int faceStyle);

void drawVuScale (juce::Graphics& g, juce::Colour ink, bool linearScale, juce::Point<float> position,
                  juce::Point<float> size, float lineScale, float textScale);

void drawVuGlass (juce::Graphics& g, juce::Point<float> position, juce::Point<float> size);

// The name plate over the face, centred on centreX.
void drawVuNamePlate (juce::Graphics& g, float centreX);

// Perceived brightness 0..1 of a colour (its alpha ignored).
float perceivedBrightness (juce::Colour c);
