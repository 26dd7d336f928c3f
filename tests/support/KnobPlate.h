#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace bv3ntest
{
// As the editor's look: the knob paints its own dial.
struct KnobLook : juce::LookAndFeel_V4
{
    void drawRotarySlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider&) override {}
};

// A plain panel of one colour to put a knob on.
struct Plate : juce::Component
{
    explicit Plate (juce::Colour c) : colour (c) {}
    void paint (juce::Graphics& g) override { g.fillAll (colour); }

    const juce::Colour colour;
};
} // namespace bv3ntest
