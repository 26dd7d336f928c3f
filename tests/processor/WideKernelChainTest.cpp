/*
 * Renders the same programme through a full chain twice, on the baseline kernels and on the widest
 * chosen ones, and requires identical output bits. The kernel width is state shared by the whole
 * program, so each render selects its width first and puts the chosen one back afterwards.
 */
#include "circuits/OversamplerKernels.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using bv3ntest::ProcessorHarness;

namespace
{
// Ten serial slots through all nine models, Character half on, fed a loud programme
// that keeps every model compressing, on the kernels of one width.
std::vector<std::vector<float>> renderChain (SimdWidth width, double sampleRate)
{
    // Selected before the processor is built, so that its setup and its rendering both see this
    // width.
    oversamplerKernels::use (width);
    ProcessorHarness h (sampleRate, 512);
    h.set ("chainSize", 10.0f);

    for (int k = 0; k < 10; ++k)
    {
        // Slots 0 to 8 take one model each; slot 9 wraps round to model 0.
        h.set (makeSlotParamId ("circuitType", k), (float) (k % 9));
        h.set (makeSlotParamId ("distortion", k), 0.5f);
    }

    const int length = (int) (0.5 * sampleRate);
    std::vector<float> left ((size_t) length), right ((size_t) length);

    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        // Restarts at 1.0 every quarter second and falls to about 0.44 (0.35 + 0.65 * exp (-2))
        // before the next beat.
        const double beat = 0.35 + 0.65 * std::exp (-8.0 * std::fmod (t, 0.25));
        left[(size_t) i] = (float) (beat * (0.6 * std::sin (2.0 * 3.14159265 * 55.0 * t) + 0.3 * std::sin (2.0 * 3.14159265 * 3300.0 * t)));
        right[(size_t) i] = (float) (beat * 0.8 * std::sin (2.0 * 3.14159265 * 220.0 * t + 0.4));
    }

    auto output = h.run (left, right);
    // Later tests would otherwise run on the width of this render.
    oversamplerKernels::use (oversamplerKernels::chosenWidth());
    return output;
}
} // namespace

// Both oversampler paths: the long one at 44.1 kHz, the short one at 96 kHz.
TEST (WideKernelChain, RendersTheBaselineBitsOnTheWidestKernels)
{
    const SimdWidth widest = oversamplerKernels::chosenWidth();

    // Comparing the baseline with itself would prove nothing.
    if (widest == SimdWidth::baseline)
        GTEST_SKIP() << "no wide kernels chosen on this build or CPU (or BV3N_SIMD=baseline)";

    for (const double rate : { 44100.0, 96000.0 })
    {
        const auto expected = renderChain (SimdWidth::baseline, rate);
        const auto actual = renderChain (widest, rate);

        for (size_t c = 0; c < 2; ++c)
        {
            ASSERT_EQ (expected[c].size(), actual[c].size());
            // Compares bits, not values: even 0.0 against -0.0 fails, and there is no tolerance
            // for rounding differences.
            EXPECT_EQ (std::memcmp (expected[c].data(), actual[c].data(), expected[c].size() * sizeof (float)), 0)
                << oversamplerKernels::nameOf (widest) << " at " << rate << " Hz, channel " << c;
        }
    }
}
