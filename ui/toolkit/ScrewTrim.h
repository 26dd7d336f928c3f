#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A set-and-forget trimmer: a hexagonal screw head with a slotted screw that turns with
// the value. An invisible rotary slider over the head does all the mouse work.
class ScrewTrim : public juce::Component
{
public:
    class SilentSlider : public juce::Slider
    {
    public:
        void paint (juce::Graphics&) override {}
    };

    ScrewTrim();

    void resized() override;
    void paint (juce::Graphics& g) override;

    // Head geometry from the current size, centreX and showCaption.
    struct Head
    {
        juce::Point<float> centre;
        float radius = 0.0f;
        float diameter = 0.0f; // D: the height the head may use
        float centreX = 0.0f;
    };
    Head getHead() const;

    SilentSlider slider;
    juce::String caption;
    juce::String leftText;
    juce::String rightText;
    int centreX = 0;
    bool showCaption = true;
    juce::Colour textColour { 0xFFD6D8DAu };

private:
    void drawScrewHead (juce::Graphics& g, const Head& head) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScrewTrim)
};
