#pragma once

#include "ui/toolkit/ModelPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's main look: every button is drawn whole from its component properties
// ("style", "flat", "icon", "slash", "sepLeft", "roundTop", "roundBottom", "topShadow");
// the framework's text pass and rotary sliders draw nothing.
class BrevokLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // Set by the circuit theme; null means the palette of circuit type 0.
    const ModelPalette* palette = nullptr;

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override {}

    void drawRotarySlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider&) override {}

    // True when a keycap button of that style draws as a dark key under the palette.
    static bool isDarkKeycap (const juce::String& style, const ModelPalette& palette);

    // The outline of a capsule icon ("undo", "redo", "save") in its 24 x 24 unit box.
    static juce::Path capsuleIconPath (const juce::String& icon);
};
