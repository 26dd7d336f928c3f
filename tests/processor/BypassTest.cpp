#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using bv3ntest::ProcessorHarness;

namespace
{
using bv3ntest::quietLevel;

// Latency as the host knows it after the block that changed the routing.
int latencyAfterOneBlock (ProcessorHarness& h)
{
    h.run (std::vector<float> (1024), std::vector<float> (1024));
    h.processor.handleAsyncUpdate();
    return h.processor.getLatencySamples();
}

// A signal the chain changes audibly: loud enough to compress hard.
std::vector<float> loud (int length, double rate)
{
    return bv3ntest::monoSine (length, 330.0, rate, 0.9f);
}
} // namespace

TEST (Bypass, LoadedBypassedOutputsTheDelayedInputFromTheFirstBlock)
{
    for (const double rate : { 48000.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        ProcessorHarness h (rate, 512);
        h.set ("chainSize", 10.0f);
        h.set ("threshold", -50.0f);
        h.set ("bypass", 1.0f);
        h.prepare();

        // Ten slots at 384 kHz delay by more than 4096 samples.
        const int latency = h.processor.getLatencySamples();
        ASSERT_EQ (latency, h.processor.computeRoutingPlan());
        if (rate > 200000.0)
        {
            ASSERT_GT (latency, 4096);
        }

        const auto in = loud (latency + 4096, rate);
        const auto out = h.run (in, in, 500);
        for (int i = 0; i < (int) in.size(); ++i)
        {
            const float expected = i >= latency ? in[(size_t) (i - latency)] : 0.0f;
            ASSERT_EQ (out[0][(size_t) i], expected) << i;
        }
    }
}

TEST (Bypass, HostBypassCrossfadesOver150msWithoutAStep)
{
    const double rate = 48000.0;
    ProcessorHarness h (rate, 480);
    h.set ("threshold", -50.0f);
    h.set ("makeupGain", 20.0f);
    const int latency = latencyAfterOneBlock (h);

    const auto in = loud (48000, rate);
    h.run (in, in); // processed, settled

    auto processedRun = ProcessorHarness (rate, 480);
    processedRun.set ("threshold", -50.0f);
    processedRun.set ("makeupGain", 20.0f);
    latencyAfterOneBlock (processedRun);
    processedRun.run (in, in);

    h.set ("bypass", 1.0f);
    const auto faded = h.run (in, in);
    const auto processed = processedRun.run (in, in);

    // Halfway (75 ms) the mix is 50 %, at 150 ms it is the delayed input alone.
    const int start = 0;
    for (const auto& [at, share] : { std::pair { 3600, 0.5 }, std::pair { 7200, 1.0 }, std::pair { 20000, 1.0 } })
    {
        const int i = start + at - 1;
        const float dry = in[(size_t) (48000 - latency + i) % 48000];
        const float wet = processed[0][(size_t) i];
        EXPECT_NEAR (faded[0][(size_t) i], wet + (dry - wet) * (float) share, 1.0e-5f) << at;
    }

    float largestStep = 0.0f;
    for (size_t i = 1; i < faded[0].size(); ++i)
        largestStep = std::max (largestStep, std::abs (faded[0][i] - faded[0][i - 1]));
    EXPECT_LT (largestStep, 0.2f);

    // Off again: back to the processed output after 150 ms.
    h.set ("bypass", 0.0f);
    processedRun.set ("bypass", 0.0f);
    const auto back = h.run (in, in);
    const auto reference = processedRun.run (in, in);
    EXPECT_NEAR (back[0][10000], reference[0][10000], 1.0e-3f);
}

TEST (Bypass, BypassedSerialSlotPassesItsInputDelayedByItsLatency)
{
    ProcessorHarness h (48000.0, 512);
    h.set ("chainSize", 3.0f);
    const int latency = latencyAfterOneBlock (h);

    h.set ("slotBypass_s2", 1.0f);
    EXPECT_EQ (latencyAfterOneBlock (h), latency);

    // With every slot linear, bypassing one leaves the impulse where it was.
    h.run (std::vector<float> (9600), std::vector<float> (9600));
    const auto out = h.runImpulse (latency + 512, quietLevel);
    EXPECT_EQ (bv3ntest::peakIndex (out[0]), latency);
    EXPECT_NEAR (out[0][(size_t) latency], quietLevel, 1.0e-6f);
}

TEST (Bypass, BypassedBranchFadesItsReturnAndKeepsTheLatency)
{
    ProcessorHarness h (48000.0, 512);
    h.set ("chainSize", 2.0f);
    h.set ("slotLane", 1.0f);
    h.set ("slotLane_s2", 2.0f);
    const int latency = latencyAfterOneBlock (h);

    h.set ("slotBypass_s2", 1.0f);
    EXPECT_EQ (latencyAfterOneBlock (h), latency);
    h.run (std::vector<float> (9600), std::vector<float> (9600));

    // Out = Ret A * A + Dry * dry = 0.5 + 0.5 of the delayed input; branch B is gone.
    const auto out = h.runImpulse (latency + 512, quietLevel);
    EXPECT_NEAR (out[0][(size_t) latency], quietLevel, 1.0e-6f);
}
