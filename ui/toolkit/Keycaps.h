#pragma once

#include "ui/toolkit/ModelPalette.h"

#include <juce_graphics/juce_graphics.h>

// Only the bridge's picture export turns these on, through KeycapExportScope.
extern bool keycapExportBold;  // labels in weight 700
extern int keycapExportArrow;  // -2 left, -1 down, 0 none, 1 up, 2 right

// Sets both export settings for one keycap picture and puts them back to false and 0
// when it goes out of scope, also when painting throws.
class KeycapExportScope
{
public:
    explicit KeycapExportScope (int arrow);
    ~KeycapExportScope();

    KeycapExportScope (const KeycapExportScope&) = delete;
    KeycapExportScope& operator= (const KeycapExportScope&) = delete;
};

// fontSize is a nominal point size: the label's height comes out at 1.2 x fontSize.
void drawLightKeycap (juce::Graphics& g, const juce::String& label, bool toggled, bool down, bool lightsWhenOn,
                      bool paleBody, juce::Rectangle<float> area, float fontSize);

void drawDarkKeycap (juce::Graphics& g, const juce::String& label, bool lit, const ModelPalette& palette,
                     juce::Rectangle<float> area, float fontSize);

void drawKeycapShading (juce::Graphics& g, bool dark, juce::Rectangle<float> face, float strength);

void drawKeycapBevel (juce::Graphics& g, juce::Rectangle<float> face, float alpha);

// Uses the context's current font and colour: centred, up to two lines when too wide,
// never squeezed; with an export arrow the label and the arrow form one centred block.
void drawKeycapLabel (juce::Graphics& g, const juce::String& label, juce::Rectangle<float> box);

// Fills the closed path a, b, c, d (a triangle when two points coincide).
void fillQuad (juce::Graphics& g, juce::Colour colour, juce::Point<float> a, juce::Point<float> b,
               juce::Point<float> c, juce::Point<float> d);
