#pragma once

#include <juce_core/juce_core.h>

namespace bv3ntest
{
// The property names of a JSON object in their order; none for anything else.
inline juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& property : o->getProperties())
            keys.add (property.name.toString());
    return keys;
}
} // namespace bv3ntest
