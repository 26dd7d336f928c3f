#pragma once

// Plain-value access to a processor's parameters, as a host would write and read them.
#include "processor/FerrowCompressorProcessor.h"

#include <gtest/gtest.h>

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
} // namespace bv3ntest
