#pragma once

#include "processor/FerrowCompressorProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace bv3ntest
{
// One processor for a suite of read-only checks (building 432 parameters is not free);
// it is gone when the suite ends, so no processor outlives its tests.
class SharedProcessorSuite : public ::testing::Test
{
public:
    static void SetUpTestSuite() { instance() = std::make_unique<FerrowCompressorProcessor>(); }
    static void TearDownTestSuite() { instance().reset(); }

    static FerrowCompressorProcessor& processor() { return *instance(); }

    static juce::RangedAudioParameter& param (const juce::String& id)
    {
        auto* p = processor().parameters.getParameter (id);
        if (p == nullptr)
            throw std::runtime_error (("no parameter " + id).toStdString());
        return *p;
    }

private:
    static std::unique_ptr<FerrowCompressorProcessor>& instance()
    {
        static std::unique_ptr<FerrowCompressorProcessor> p;
        return p;
    }
};
} // namespace bv3ntest
