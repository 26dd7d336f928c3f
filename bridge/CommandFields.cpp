/*
 * Reads single fields of a received command whatever type they arrive in. A missing field gives
 * the caller's fallback; integers and booleans share the conversion used for numbers, where NaN
 * marks a value with no numeric meaning.
 */
#include "bridge/CommandFields.h"

#include <cmath>
#include <limits>

namespace commandfields
{
namespace
{
double numberOf (const juce::var& value)
{
    if (value.isBool())
        return (bool) value ? 1.0 : 0.0;

    if (value.isInt() || value.isInt64() || value.isDouble())
        return (double) value;

    if (value.isString())
    {
        const auto trimmed = value.toString().trim();

        if (trimmed.equalsIgnoreCase ("true"))
            return 1.0;

        // Text that is no number gives 0, not NaN, so the fallback is not used for it.
        return trimmed.getDoubleValue();
    }

    return std::numeric_limits<double>::quiet_NaN();
}
} // namespace

bool has (const juce::var& command, const char* name)
{
    const auto* object = command.getDynamicObject();
    return object != nullptr && object->hasProperty (name);
}

juce::String text (const juce::var& command, const char* name, const juce::String& fallback)
{
    if (! has (command, name))
        return fallback;

    const auto& value = command[name];
    // An object or array counts as present but empty, so the fallback does not apply.
    return value.isObject() || value.isArray() ? juce::String() : value.toString();
}

double number (const juce::var& command, const char* name, double fallback)
{
    return has (command, name) ? numberOf (command[name]) : fallback;
}

int integer (const juce::var& command, const char* name, int fallback)
{
    const auto value = number (command, name, (double) fallback);

    if (! std::isfinite (value))
        return fallback;

    // The limits keep the cast inside int's range; the cast drops the fraction, so 2.9 becomes 2.
    return (int) juce::jlimit (-1.0e9, 1.0e9, value);
}

bool boolean (const juce::var& command, const char* name, bool fallback)
{
    const auto value = number (command, name, fallback ? 1.0 : 0.0);
    return std::isfinite (value) ? value != 0.0 : fallback;
}

float toFloat (double value)
{
    // Converting a double beyond float's range is undefined, so it is limited first.
    const auto limit = (double) std::numeric_limits<float>::max();
    return (float) juce::jlimit (-limit, limit, value);
}

juce::String forLog (const juce::String& text)
{
    juce::String printable;

    for (auto p = text.getCharPointer(); ! p.isEmpty() && printable.length() < 40;)
    {
        const auto c = p.getAndAdvance();
        // Line feeds and other control characters become question marks, so the text cannot break
        // up a log line.
        printable += (c >= 0x20 && c < 0x7f) ? juce::String::charToString (c) : juce::String ("?");
    }

    return "\"" + printable + "\"";
}
} // namespace commandfields
