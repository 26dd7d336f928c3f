#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A container that leaves its drawing to a hook: the editor's plate, the chain strip's
// content and the FET ratio block are each one of these.
class PaintHookComponent : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        if (onPaint)
            onPaint (g);
    }

    std::function<void (juce::Graphics&)> onPaint;
};

// Holds every control of the editor at design size 1120 x 782; the editor scales it.
class PlateView : public PaintHookComponent
{
};
