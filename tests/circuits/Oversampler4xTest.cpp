/*
 * Tests the 4x oversampler against a slow, plainly written reference, against a dry delay line of
 * the same latency, and against itself with different SIMD kernels. Samples go up one at a time
 * into four high-rate values and come back down as one, with filter histories carried from call to
 * call, so both sides of a comparison must see the same calls in the same order. The kernel tests
 * switch a choice shared by every oversampler, so they do it inside a scope object that puts it
 * back.
 */
#include "circuits/DryDelayLine.h"
#include "circuits/KaiserLowpass.h"
#include "circuits/Oversampler4x.h"
#include "support/ModelSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
    using bv3ntest::pi;

    // The oversampler written the plain way: rings, shift lines, zero stuffing.
    struct ReferenceOversampler
    {
        // The rate picks the filter: 59999 Hz still takes the 96-tap path, 60000 Hz takes the
        // 32-tap one.
        explicit ReferenceOversampler (double fs) : longPath (fs < 60000.0)
        {
            designKaiserLowpass (longTaps, 96, 0.125, 7.0);
            designKaiserLowpass (shortTaps, 32, 0.145, 8.0);
        }

        static void shiftIn (double* line, double x)
        {
            // Runs from the old end down, so each value is copied before it is overwritten; index
            // 0 ends up holding the newest.
            for (int j = 31; j > 0; --j)
                line[j] = line[j - 1];

            line[0] = x;
        }

        static double dot (const double* line, const double* taps)
        {
            double sum = 0.0;

            for (int j = 0; j < 32; ++j)
                sum += line[j] * taps[j];

            return sum;
        }

        void upsample (double x, double* out)
        {
            if (longPath)
            {
                // The gain of 4 makes up for the three zeros that stand between input samples at
                // the high rate; without it DC would come out at a quarter.
                upHistory[upIndex] = 4.0 * x;

                for (int k = 0; k < 4; ++k)
                {
                    out[k] = 0.0;

                    // The ring holds only real inputs, so the zeros are skipped: output k uses
                    // taps k, 4 + k, up to 92 + k. Adding 24 keeps the index from going negative,
                    // as with upIndex 0 and j 23, which gives slot 1.
                    for (int j = 0; j < 24; ++j)
                        out[k] += upHistory[(upIndex - j + 24) % 24] * longTaps[4 * j + k];
                }

                upIndex = (upIndex + 1) % 24;
                return;
            }

            for (int k = 0; k < 4; ++k)
            {
                // Here the zeros are really shifted in: the input enters at k = 0 and the other
                // three steps push 0.
                shiftIn (shortUpLine, k == 0 ? 4.0 * x : 0.0);
                out[k] = dot (shortUpLine, shortTaps);
            }
        }

        double downsample (const double* in)
        {
            if (longPath)
            {
                for (int i = 0; i < 4; ++i)
                    downHistory[(downIndex + i) % 96] = in[i];

                // Must be taken before downIndex moves on. With downIndex 92 the block fills slots
                // 92 to 95, newest is 95 and the next block starts at 0.
                const int newest = (downIndex + 3) % 96;
                downIndex = (downIndex + 4) % 96;
                double sum = 0.0;

                for (int k = 0; k < 96; ++k)
                    sum += downHistory[(newest - k + 96) % 96] * longTaps[k];

                return sum;
            }

            // All four samples enter the line but only one dot product follows, which is the
            // decimation by 4.
            for (int i = 0; i < 4; ++i)
                shiftIn (shortDownLine, in[i]);

            return dot (shortDownLine, shortTaps);
        }

        bool longPath;
        double longTaps[96] {}, shortTaps[32] {};
        double upHistory[24] {}, downHistory[96] {};
        int upIndex = 0, downIndex = 0;
        double shortUpLine[32] {}, shortDownLine[32] {};
    };

    // Gives one output per input and does not clear the histories first, so a caller reusing an
    // oversampler must reset it between signals.
    std::vector<double> upAndDown (Oversampler4x& os, const std::vector<double>& input)
    {
        std::vector<double> output;

        for (double x : input)
        {
            double high[4];
            os.upsample (x, high);
            output.push_back (os.downsample (high));
        }

        return output;
    }

    struct RateCase { double sampleRate; bool longFilter; int latency; };
    // The latencies follow from the tap counts. Two symmetric 96-tap filters delay by 47.5
    // high-rate samples each, 95 together; the decimator's output lines up with the last of its
    // four inputs, which takes off 3, and 92 / 4 = 23. For 32 taps it is (31 - 3) / 4 = 7.
    const RateCase rateCases[] = { { 44100.0, true, 23 }, { 48000.0, true, 23 }, { 59999.0, true, 23 },
                                   { 60000.0, false, 7 }, { 96000.0, false, 7 }, { 192000.0, false, 7 } };
}

TEST (Oversampler4x, PathAndLatencyFollowTheRate)
{
    for (const auto& c : rateCases)
    {
        Oversampler4x os;
        os.prepare (c.sampleRate);
        EXPECT_EQ (os.longFilter, c.longFilter) << c.sampleRate;
        EXPECT_EQ (os.latencySamples(), c.latency) << c.sampleRate;
        EXPECT_EQ (Oversampler4x::latencyForRate (c.sampleRate), c.latency) << c.sampleRate;
        EXPECT_EQ (os.highRate, 4.0 * c.sampleRate);
    }
}

TEST (Oversampler4x, PassesDcAtUnitGainAndDelaysAnImpulseByItsLatency)
{
    for (const auto& c : rateCases)
    {
        Oversampler4x os;
        os.prepare (c.sampleRate);
        const auto dc = upAndDown (os, std::vector<double> (400, 1.0));
        EXPECT_NEAR (dc.back(), 1.0, 1.0e-6) << c.sampleRate;

        // Clears the DC still held in the histories, which would otherwise add its decaying tail
        // to the impulse response.
        os.reset();
        std::vector<double> impulse (100, 0.0);
        impulse[0] = 1.0;
        const auto response = upAndDown (os, impulse);
        // Compares by magnitude, so a large negative lobe would count as the peak too.
        const auto peak = std::max_element (response.begin(), response.end(),
                                            [] (double a, double b) { return std::abs (a) < std::abs (b); });
        EXPECT_EQ (peak - response.begin(), c.latency) << c.sampleRate;

        // The dry line with the same delay puts the impulse on the same sample.
        DryDelayLine dry;
        dry.delay = os.latencySamples();
        std::vector<double> dryResponse;

        for (double x : impulse)
            dryResponse.push_back (dry.process (x));

        EXPECT_EQ (dryResponse[(size_t) c.latency], 1.0);
    }
}

// A slow sine through the oversampler lines up with the dry line sample for sample;
// one sample off would leave an error of about 0.014.
TEST (Oversampler4x, DryDelayLineLinesUpWithTheOversampledPath)
{
    for (const auto& c : rateCases)
    {
        Oversampler4x os;
        os.prepare (c.sampleRate);
        DryDelayLine dry;
        dry.delay = os.latencySamples();

        for (int n = 0; n < 2000; ++n)
        {
            const double x = std::sin (2.0 * pi * 100.0 * n / c.sampleRate);
            double high[4];
            os.upsample (x, high);
            const double wet = os.downsample (high);
            const double aligned = dry.process (x);

            // The first samples are left out because the filter histories still contain the
            // silence from before the sine began.
            if (n > 200)
            {
                ASSERT_NEAR (wet, aligned, 1.0e-3) << c.sampleRate << " at " << n;
            }
        }
    }
}

TEST (Oversampler4x, EqualsThePlainFormulas)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);

    for (const double fs : { 44100.0, 96000.0 })
    {
        Oversampler4x os;
        ReferenceOversampler reference (fs);

        // Twice, so the second prepare is checked to clear everything as well.
        for (int pass = 0; pass < 2; ++pass)
        {
            os.prepare (fs);
            // A fresh reference has zeroed histories and ring indices, matching an oversampler
            // that has just been prepared.
            reference = ReferenceOversampler (fs);

            for (int n = 0; n < 1000; ++n)
            {
                const double x = uniform (random);
                double high[4], expectedHigh[4];
                os.upsample (x, high);
                reference.upsample (x, expectedHigh);

                for (int k = 0; k < 4; ++k)
                    ASSERT_NEAR (high[k], expectedHigh[k], 4.0e-12) << fs << " up " << n;

                // Any high-rate signal, not only an upsampled one.
                double in[4];

                for (double& v : in)
                    v = uniform (random);

                ASSERT_NEAR (os.downsample (in), reference.downsample (in), 1.0e-12) << fs << " down " << n;
            }
        }
    }
}

TEST (Oversampler4x, DryDelayLineKeepsItsDelayWhenTheCounterWraps)
{
    DryDelayLine dry;
    dry.delay = 23;
    // Starts 40 below the largest 32-bit value, so the wrap falls early in the 200 samples, with
    // live data in the line.
    dry.writeCount = 0xffffffffu - 40;

    std::vector<double> output;

    for (int n = 0; n < 200; ++n)
        output.push_back (dry.process (n + 1.0));

    // Inputs count from 1, so a 0 can only be the initial silence: output 23 is 1, and output 199
    // is 177.
    for (int n = 0; n < 200; ++n)
        EXPECT_EQ (output[(size_t) n], n < 23 ? 0.0 : n + 1.0 - 23.0) << n;
}

// A NaN or infinity flushes out of every history once it has passed through.
TEST (Oversampler4x, NonFiniteInputPassesThroughAndLeaves)
{
    for (const auto& c : rateCases)
    {
        Oversampler4x os;
        os.prepare (c.sampleRate);
        std::vector<double> input (300, 0.25);
        input[10] = std::numeric_limits<double>::quiet_NaN();
        input[11] = std::numeric_limits<double>::infinity();
        const auto output = upAndDown (os, input);

        EXPECT_TRUE (std::isnan (output[(size_t) c.latency + 10])) << c.sampleRate;

        // In the long path a sample stays for 24 inputs in the upsampler and its results for 24
        // more in the decimator, so the infinity at 11 last matters at output 57. By 200 the plain
        // 0.25 must be back.
        for (size_t n = 200; n < output.size(); ++n)
            ASSERT_NEAR (output[n], 0.25, 1.0e-6) << c.sampleRate << " at " << n;
    }
}

namespace
{
    // Switches every oversampler to a width for the scope, then back to the chosen one.
    struct KernelsInUse
    {
        explicit KernelsInUse (SimdWidth width) { oversamplerKernels::use (width); }
        // Returns to the process's chosen width, not to the one active before, so an inner scope
        // would not restore an outer one.
        ~KernelsInUse() { oversamplerKernels::use (oversamplerKernels::chosenWidth()); }
    };

    // Random stretches of ordinary signal, silence, full scale (both signs, and runs
    // held at one rail) and denormal-sized values, 40000 samples in all.
    std::vector<double> stressSignal (unsigned seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<double> uniform (-1.0, 1.0);
        std::vector<double> signal;

        // The size is tested only between stretches, and each is 50 to 449 samples long, so the
        // last one may run past 40000 by up to 448.
        for (int stretch = 0; signal.size() < 40000; ++stretch)
        {
            const int length = 50 + (int) (random() % 400);

            for (int n = 0; n < length; ++n)
            {
                switch (stretch % 5)
                {
                    case 0:  signal.push_back (uniform (random)); break;
                    case 1:  signal.push_back (0.0); break;
                    case 2:  signal.push_back (uniform (random) < 0.0 ? -1.0 : 1.0); break;
                    case 3:  signal.push_back (1.0); break;
                    // Evaluated from left to right, so the product is first rounded to a whole
                    // number of smallest denormals, from -4 to 4, and then multiplied by a
                    // million. The results are zero or far below the smallest normal double.
                    default: signal.push_back (uniform (random) * 4.0 * std::numeric_limits<double>::denorm_min() * 1.0e6); break;
                }
            }
        }

        return signal;
    }

    // Every high-rate sample and every base-rate output of both filters: the upsampled
    // signal, and the decimator fed the signal itself at the high rate; one channel
    // alone, and a pair of channels (the signal and its reverse) in the paired calls.
    std::vector<double> runAllFilters (double sampleRate, const std::vector<double>& signal)
    {
        // Separate instances keep the histories of the single, decimator-only and paired runs from
        // mixing.
        Oversampler4x os, decimatorOnly, left, right;

        for (auto* o : { &os, &decimatorOnly, &left, &right })
            o->prepare (sampleRate);

        std::vector<double> results;
        const size_t length = signal.size();

        // Each group of four inputs adds 61 results: 15 per input (4 up, 1 down, 8 paired up, 2
        // paired down) and 1 from the decimator alone. A reported index divided by 61 therefore
        // gives the group. Up to three trailing samples are dropped.
        for (size_t n = 0; n + 4 <= length; n += 4)
        {
            for (size_t j = n; j < n + 4; ++j)
            {
                double high[4], highLeft[4], highRight[4], pair[2];
                os.upsample (signal[j], high);
                results.insert (results.end(), high, high + 4);
                results.push_back (os.downsample (high));

                Oversampler4x::upsamplePair (left, right, signal[j], signal[length - 1 - j], highLeft, highRight);
                results.insert (results.end(), highLeft, highLeft + 4);
                results.insert (results.end(), highRight, highRight + 4);
                Oversampler4x::downsamplePair (left, right, highLeft, highRight, pair);
                results.insert (results.end(), pair, pair + 2);
            }

            results.push_back (decimatorOnly.downsample (signal.data() + n));
        }

        return results;
    }

    // Compares bytes rather than values, so 0.0 and -0.0 differ while two NaNs with the same bits
    // match. On a mismatch firstDifference is its index; otherwise it ends at the shorter length.
    bool sameBits (const std::vector<double>& a, const std::vector<double>& b, size_t& firstDifference)
    {
        for (firstDifference = 0; firstDifference < std::min (a.size(), b.size()); ++firstDifference)
            if (std::memcmp (&a[firstDifference], &b[firstDifference], sizeof (double)) != 0)
                return false;

        return a.size() == b.size();
    }

    class Oversampler4xWideKernels : public ::testing::TestWithParam<SimdWidth> {};
}

TEST_P (Oversampler4xWideKernels, GiveTheBaselineBitsOnBothPathsAtEveryRate)
{
    const SimdWidth width = GetParam();

    if (oversamplerKernels::forWidth (width) == nullptr)
        GTEST_SKIP() << "this build or CPU has no " << oversamplerKernels::nameOf (width) << " kernels";

    const auto signal = stressSignal (11);

    for (const double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        std::vector<double> expected, actual;

        {
            // The inner braces end this scope before the wide one begins; overlapping them would
            // let the wrong destructor run last.
            KernelsInUse baseline (SimdWidth::baseline);
            expected = runAllFilters (fs, signal);
        }
        {
            KernelsInUse wide (width);
            actual = runAllFilters (fs, signal);
        }

        size_t at = 0;
        EXPECT_TRUE (sameBits (expected, actual, at))
            << oversamplerKernels::nameOf (width) << " at " << fs << " Hz, value " << at << ": "
            << expected[at] << " vs " << actual[at];
    }
}

// Baseline is left out because it is the reference. The names become part of the test names, so
// they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Widths, Oversampler4xWideKernels, ::testing::Values (SimdWidth::avx2, SimdWidth::avx512),
                          [] (const auto& info) { return std::string (oversamplerKernels::nameOf (info.param)); });

// BV3N_SIMD caps the width; the process's choice never exceeds what the CPU runs.
TEST (Oversampler4xKernels, UseFallsBackToWhatTheCpuRuns)
{
    for (auto width : { SimdWidth::baseline, SimdWidth::avx2, SimdWidth::avx512 })
    {
        KernelsInUse scope (width);
        // Read while the scope is alive, since its destructor changes the active kernels again.
        const auto* active = oversamplerKernels::active.load();
        ASSERT_NE (active, nullptr);

        // A width without kernels must still leave a usable set active, but one with a different
        // name.
        if (oversamplerKernels::forWidth (width) != nullptr)
            EXPECT_STREQ (active->name, oversamplerKernels::nameOf (width));
        else
            EXPECT_NE (std::string (active->name), oversamplerKernels::nameOf (width));
    }

    EXPECT_NE (oversamplerKernels::forWidth (oversamplerKernels::chosenWidth()), nullptr);
}
