#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <random>

namespace bv3ntest
{
// Level controls move up to unity gain only, so the signal path never amplifies by
// design; every other control moves over its whole range.
inline bool isLevelControl (const juce::String& id)
{
    for (const char* prefix : { "inputGain", "makeupGain", "outputGain", "outCompRef", "sectionDrive",
                                "sectionOut", "sectionSend", "sectionRet", "sectionDry" })
        if (id.startsWith (prefix))
            return true;
    return false;
}

inline float randomSetting (const juce::RangedAudioParameter& p, std::mt19937& rng)
{
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const auto id = p.getParameterID();
    if (! isLevelControl (id))
        return unit (rng);

    const bool linear = id.startsWith ("sectionRet") || id.startsWith ("sectionDry");
    return unit (rng) * p.convertTo0to1 (linear ? 1.0f : 0.0f);
}
} // namespace bv3ntest
