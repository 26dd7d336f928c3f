#pragma once

// Plain-value access to a processor's parameters, as a host would write and read them.
#include "processor/FerrowCompressorProcessor.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace bv3ntest
{
inline void setPlain (FerrowCompressorProcessor& p, const juce::String& id, float plain)
{
    auto* parameter = p.parameters.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

inline float plainValue (FerrowCompressorProcessor& p, const juce::String& id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

// Throws for an unknown ID, so a misspelt one fails the test instead of crashing it.
inline juce::RangedAudioParameter& param (FerrowCompressorProcessor& p, const juce::String& id)
{
    auto* parameter = p.parameters.getParameter (id);
    if (parameter == nullptr)
        throw std::runtime_error (("no parameter " + id).toStdString());
    return *parameter;
}

// The plain value as a host reads it: the normalised value, converted back.
inline float plainViaNormalised (FerrowCompressorProcessor& p, const juce::String& id)
{
    auto& parameter = param (p, id);
    return parameter.convertFrom0to1 (parameter.getValue());
}

// Written-back values pass through each parameter's range, so they may move by a rounding step.
inline void expectSameValues (const std::vector<float>& actual, const std::vector<float>& expected, const juce::String& what)
{
    ASSERT_EQ (actual.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR (actual[i], expected[i], 1.0e-6) << what << ", parameter " << i;
}
} // namespace bv3ntest
