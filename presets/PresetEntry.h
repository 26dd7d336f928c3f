#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// One listed preset. Exactly one kind holds: a user file (isUser), else a factory
// chain (chainIndex >= 0), else a factory preset (factoryIndex >= 0).
struct PresetEntry
{
    juce::String name;
    juce::String note;
    std::int32_t circuit = 0;      // a chain's first stage
    std::int32_t instrument = 5;   // keys & other
    std::int32_t goals = 0;
    float grLo = 0.0f;
    float grHi = 0.0f;             // the target range is shown only when above 0
    bool partial = false;
    bool isUser = false;
    std::int32_t factoryIndex = -1;
    std::int32_t chainIndex = -1;
    juce::File file;
};
