#pragma once

#include <juce_core/juce_core.h>

// Fields of a controller command. Every value comes from outside the plug-in, so
// numbers are checked before they are narrowed: a non-finite number or one beyond
// the int range never reaches a cast, an index or a size.
namespace commandfields
{
bool has (const juce::var& command, const char* name);

juce::String text (const juce::var& command, const char* name, const juce::String& fallback = {});

// The var conversions of JSON numbers, strings ("0.25") and booleans (true is 1).
// Absent: the fallback. Present but unusable (an object, an array): NaN.
double number (const juce::var& command, const char* name, double fallback);

// As number, truncated like the var conversion and limited to +-1e9; the fallback
// when the field is absent or its number is not finite.
int integer (const juce::var& command, const char* name, int fallback);

bool boolean (const juce::var& command, const char* name, bool fallback);

// A finite double narrowed to float without leaving float's range.
float toFloat (double value);

// Printable and short, for a diagnostic line.
juce::String forLog (const juce::String& text);
} // namespace commandfields
