/*
 * Times the 4x oversampler at each kernel width the CPU can run, one channel at a time and in
 * pairs, beside two yardsticks. One is a bare multiply-add loop with the same amount of
 * arithmetic, which shows how close the kernels come to their floor; the other is JUCE's
 * oversampler. Every benchmark handles the same number of channel samples per iteration, so they
 * share one report function and their figures compare directly. The kernel choice is shared state:
 * a benchmark selects its width first and puts the chosen one back after its loop.
 */
#include "circuits/Oversampler4x.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    // Must be even, since the pair benchmark takes two samples per step.
    constexpr int blockSize = 1024;

    std::vector<double> testSignal()
    {
        std::vector<double> signal (blockSize);

        // A slow sine at half scale, 0.01 radians per sample, so a block holds about 1.6 cycles.
        for (int i = 0; i < blockSize; ++i)
            signal[(size_t) i] = std::sin (0.01 * i) * 0.5;

        return signal;
    }

    // Valid only for loops that process blockSize channel samples per iteration: 10.24 µs for 1024
    // samples reads as 10 ns.
    void reportPerSample (benchmark::State& state)
    {
        // Inverted rate: time per base-rate sample.
        state.counters["per_sample"] = benchmark::Counter ((double) blockSize,
                                                              benchmark::Counter::kIsIterationInvariantRate
                                                                  | benchmark::Counter::kInvert);
    }

    // One upsample and one downsample per base-rate sample, on the kernels of a width.
    void upAndDown (benchmark::State& state, double sampleRate, SimdWidth width)
    {
        const SimdWidth before = oversamplerKernels::chosenWidth();
        oversamplerKernels::use (width);
        Oversampler4x os;
        os.prepare (sampleRate);
        const auto signal = testSignal();

        for (auto _ : state)
        {
            // Every output goes into the sum, so the compiler can't drop any of the work, and one
            // DoNotOptimize per block is enough.
            double sum = 0.0;

            for (const double x : signal)
            {
                double high[4];
                os.upsample (x, high);
                sum += os.downsample (high);
            }

            benchmark::DoNotOptimize (sum);
        }

        // Without this, code that runs later in the process would stay on this benchmark's width.
        oversamplerKernels::use (before);
        reportPerSample (state);
    }

    // Two channels through the paired calls, as the slot's character stage runs them;
    // reported per channel and base-rate sample.
    void upAndDownPair (benchmark::State& state, double sampleRate, SimdWidth width)
    {
        const SimdWidth before = oversamplerKernels::chosenWidth();
        oversamplerKernels::use (width);
        Oversampler4x left, right;
        left.prepare (sampleRate);
        right.prepare (sampleRate);
        const auto signal = testSignal();

        for (auto _ : state)
        {
            double sum = 0.0;

            // Even samples go left and odd ones right, so 512 paired calls cover 1024 channel
            // samples. That is why the per-sample report needs no factor of two.
            for (size_t i = 0; i < signal.size(); i += 2)
            {
                double highLeft[4], highRight[4], y[2];
                Oversampler4x::upsamplePair (left, right, signal[i], signal[i + 1], highLeft, highRight);
                Oversampler4x::downsamplePair (left, right, highLeft, highRight, y);
                sum += y[0] + y[1];
            }

            benchmark::DoNotOptimize (sum);
        }

        oversamplerKernels::use (before);
        reportPerSample (state);
    }

    // A dot product with as many multiply-adds as the up- and downsampling of one
    // base-rate sample (96 + 96 long, 32 + 32 short), split over four independent
    // vector accumulators of the width, multiplies and adds apart as in the kernels.
    template <typename Vector>
    __attribute__ ((always_inline)) inline double multiplyAddLoop (const double* history, const double* taps, int length)
    {
        // 2, 4 or 8 doubles for vectors of 16, 32 or 64 bytes.
        constexpr int lanes = (int) (sizeof (Vector) / sizeof (double));
        double sum = 0.0;

        for (int n = 0; n < blockSize; ++n)
        {
            // The window moves on by one sample per output, as in a running filter. The last one
            // starts at 1023, so history needs at least length + 1023 values.
            const double* h = history + n;
            Vector acc[4] {};

            // Each step consumes four vectors, so length must be a multiple of 4 * lanes or the
            // loads run past the taps. With 8 lanes the step is 32: 192 takes six steps and 64
            // takes two.
            for (int i = 0; i < length; i += 4 * lanes)
            {
                // Four separate sums let additions overlap; with a single one, each addition would
                // have to wait for the one before.
                for (int j = 0; j < 4; ++j)
                {
                    Vector x, t;
                    // The window start moves by one double at a time, so it is often not aligned
                    // to the vector size; memcpy makes the load valid at any address.
                    std::memcpy (&x, h + i + j * lanes, sizeof x);
                    std::memcpy (&t, taps + i + j * lanes, sizeof t);
                    acc[j] += x * t;
                }
            }

            const Vector total = (acc[0] + acc[1]) + (acc[2] + acc[3]);

            for (int k = 0; k < lanes; ++k)
                sum += total[k];
        }

        return sum;
    }

    using Vector2 = double __attribute__ ((vector_size (16)));
    double multiplyAddBaseline (const double* h, const double* t, int length) { return multiplyAddLoop<Vector2> (h, t, length); }

   #if BV3N_WIDE_KERNELS
    using Vector4 = double __attribute__ ((vector_size (32)));
    using Vector8 = double __attribute__ ((vector_size (64)));

    // The attribute allows these instructions in this function alone, and the shared loop is
    // forced inline so that it is compiled with them too. Calling it on a CPU without AVX2 would
    // fault, which the check at registration prevents.
    __attribute__ ((target ("avx2")))
    double multiplyAddAvx2 (const double* h, const double* t, int length) { return multiplyAddLoop<Vector4> (h, t, length); }

    __attribute__ ((target ("avx512f")))
    double multiplyAddAvx512 (const double* h, const double* t, int length) { return multiplyAddLoop<Vector8> (h, t, length); }
   #endif

    void multiplyAdd (benchmark::State& state, int length, SimdWidth width)
    {
        std::vector<double> taps ((size_t) length), history ((size_t) (length + blockSize));

        for (size_t i = 0; i < taps.size(); ++i)
            taps[i] = 1.0 / (1.0 + (double) i);

        for (size_t i = 0; i < history.size(); ++i)
            history[i] = std::sin (0.01 * (double) i);

        // Picked before timing starts. Without the wide kernels compiled in, the baseline loop is
        // the one that runs.
        auto* loop = multiplyAddBaseline;
       #if BV3N_WIDE_KERNELS
        if (width == SimdWidth::avx2)
            loop = multiplyAddAvx2;
        else if (width == SimdWidth::avx512)
            loop = multiplyAddAvx512;
       #endif

        // One call makes blockSize dot products, one per base-rate sample, which matches the
        // report.
        for (auto _ : state)
            benchmark::DoNotOptimize (loop (history.data(), taps.data(), length));

        reportPerSample (state);
    }

    // JUCE's own 4x oversampler for comparison: two half-band equiripple FIR stages at
    // maximum quality, one channel, a block at a time.
    template <typename Sample>
    void juceUpAndDown (benchmark::State& state)
    {
        // The second argument counts doubling stages, so 2 means 2^2 = 4 times the rate.
        juce::dsp::Oversampling<Sample> os (1, 2, juce::dsp::Oversampling<Sample>::filterHalfBandFIREquiripple, true);
        // Allocates the internal buffers for blocks up to this size, so it has to come before the
        // first processing call.
        os.initProcessing ((size_t) blockSize);

        const auto source = testSignal();
        // Converts the doubles to the sample type, so the float variant works on floats
        // throughout.
        std::vector<Sample> signal (source.begin(), source.end());
        std::vector<Sample> output (signal.size());
        Sample* outputChannel = output.data();
        const Sample* inputChannel = signal.data();
        // The blocks refer to the channel pointers and the vectors without copying them, so all of
        // these must outlive the loop.
        juce::dsp::AudioBlock<const Sample> input (&inputChannel, 1, (size_t) blockSize);
        juce::dsp::AudioBlock<Sample> block (&outputChannel, 1, (size_t) blockSize);

        for (auto _ : state)
        {
            os.processSamplesUp (input);
            // Reads the oversampled signal that the call above left inside the object, so the two
            // must stay in this order.
            os.processSamplesDown (block);
            benchmark::DoNotOptimize (output.data());
        }

        reportPerSample (state);
    }

    // Each width the CPU runs: both paths and their floors.
    const bool registered = []
    {
        for (auto width : { SimdWidth::baseline, SimdWidth::avx2, SimdWidth::avx512 })
        {
            // A width without kernels here is left out, which also keeps its multiply-add loop
            // from running.
            if (oversamplerKernels::forWidth (width) == nullptr)
                continue;

            const std::string name = oversamplerKernels::nameOf (width);
            benchmark::RegisterBenchmark (("OversamplerLongPath/" + name).c_str(), upAndDown, 48000.0, width);
            // 192 is 96 + 96, the multiply-adds of the long filters used at 48 kHz; the short path
            // at 96 kHz needs 32 + 32 = 64.
            benchmark::RegisterBenchmark (("OversamplerMultiplyAddLong/" + name).c_str(), multiplyAdd, 192, width);
            benchmark::RegisterBenchmark (("OversamplerLongPathPair/" + name).c_str(), upAndDownPair, 48000.0, width);
            benchmark::RegisterBenchmark (("OversamplerShortPath/" + name).c_str(), upAndDown, 96000.0, width);
            benchmark::RegisterBenchmark (("OversamplerShortPathPair/" + name).c_str(), upAndDownPair, 96000.0, width);
            benchmark::RegisterBenchmark (("OversamplerMultiplyAddShort/" + name).c_str(), multiplyAdd, 64, width);
        }

        return true;
    }();
}

// Registered once per sample type, outside the loop above, because the kernel width has no part in
// JUCE's filters.
BENCHMARK_TEMPLATE (juceUpAndDown, double)->Name ("OversamplerJuce4xFir");
BENCHMARK_TEMPLATE (juceUpAndDown, float)->Name ("OversamplerJuce4xFirFloat");
