#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The header's settings button: the look-and-feel's background and, when drawIcon is
// set, a wrench in iconColour.
class WrenchButton : public juce::TextButton
{
public:
    std::function<juce::Colour()> iconColour;
    bool drawIcon = true;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // The icon's outline for a button of that size, in the button's coordinates.
    static juce::Path wrenchPath (int width, int height);
};
