/*
 * Compares the latency the processor reports with the delay an impulse really takes, for several
 * slot routings at 192 kHz. Each routing gets a new harness, one block to make the latency known,
 * a stretch of silence, and then the impulse.
 */
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using bv3ntest::ProcessorHarness;

namespace
{
// Parameter values to set on a new processor; anything not listed stays at its default.
struct RoutingSettings
{
    const char* name;
    std::vector<std::pair<const char*, float>> values;
};

const RoutingSettings routingSettings[] = {
    { "one slot", {} },
    { "three serial slots", { { "chainSize", 3 } } },
    { "branch A twice, branch B once", { { "chainSize", 3 }, { "slotLane", 1 }, { "slotLane_s2", 1 }, { "slotLane_s3", 2 } } },
    { "serial, section, serial", { { "chainSize", 4 }, { "slotLane_s2", 1 }, { "slotLane_s3", 2 } } },
    { "ten slots in five sections", { { "chainSize", 10 }, { "slotLane", 1 }, { "slotLane_s3", 1 }, { "slotLane_s5", 1 },
                                      { "slotLane_s7", 1 }, { "slotLane_s9", 1 } } },
    { "slot bypassed", { { "chainSize", 2 }, { "slotBypass_s2", 1 } } },
    { "host bypass", { { "chainSize", 3 }, { "bypass", 1 } } },
};

// Position of the largest magnitude, refined by a parabola through it and its neighbours.
double measuredDelay (const std::vector<float>& out)
{
    const int peak = bv3ntest::peakIndex (out);
    if (peak == 0 || peak + 1 >= (int) out.size())
        return peak;

    const double a = std::abs (out[(size_t) peak - 1]), b = std::abs (out[(size_t) peak]), c = std::abs (out[(size_t) peak + 1]);
    // Example: neighbours 0.5 and 0.7 around a peak of 1.0 give a curve of -0.8 and an offset of
    // 0.5 * -0.2 / -0.8 = 0.125 samples towards the louder side. A curve of zero would mean
    // dividing by zero, so the plain index is returned then.
    const double curve = a - 2.0 * b + c;
    return curve < 0.0 ? peak + 0.5 * (a - c) / curve : peak;
}
} // namespace

TEST (Latency, ImpulseDelayMatchesTheReportedLatencyAt192kHz)
{
    for (const auto& routing : routingSettings)
    {
        SCOPED_TRACE (routing.name);
        ProcessorHarness h (192000.0, 512);
        for (const auto& [id, value] : routing.values)
            h.set (id, value);

        // The first block reports a routing's latency through the message thread.
        h.run (std::vector<float> (512), std::vector<float> (512));
        // Called directly, because the test does not wait for a message loop to deliver the
        // update.
        h.processor.handleAsyncUpdate();
        const int latency = h.processor.getLatencySamples();
        ASSERT_GT (latency, 0);

        // Long enough for a host bypass fade to finish before the impulse.
        h.run (std::vector<float> (40000), std::vector<float> (40000));
        // The extra 2048 samples leave room for a peak that arrives later than reported to be
        // found and measured.
        const auto out = h.runImpulse (latency + 2048, 1.0e-3f);
        EXPECT_NEAR (measuredDelay (out[0]), latency, 0.5);
        EXPECT_NEAR (measuredDelay (out[1]), latency, 0.5);
    }
}
