#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// How a float parameter writes its value for hosts, and how typed text is read back.
enum class ValueTextKind
{
    decibels,
    ratio,
    percent,
    spacedPercent,
    tenths,
    milliseconds,
    time,
    hertz,
    hertzOrKilohertz,
    blend,
    signedDecibels,
    gainInDecibels,
    sendDecibels
};

// The value written with exactly `decimals` digits after the point, halves rounded away
// from zero (the framework's own float formatting rounds exact halves to even).
juce::String formatFixed (double value, int decimals);

juce::String valueToText (ValueTextKind kind, float value);

// Reads a text in the kind's own format, with or without its unit, into a plain value.
// Returns nothing for text that is not a value of this kind.
std::optional<float> textToValue (ValueTextKind kind, const juce::String& text);
