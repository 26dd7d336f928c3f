#pragma once

#include <juce_graphics/juce_graphics.h>

// White and black at an alpha of 0..255: the toolkit's painters shade with these.
namespace inks
{
    inline juce::Colour white (int alpha) { return juce::Colours::white.withAlpha ((juce::uint8) alpha); }
    inline juce::Colour black (int alpha) { return juce::Colours::black.withAlpha ((juce::uint8) alpha); }
}
