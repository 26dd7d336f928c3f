#include "circuits/Oversampler4x.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace
{
    constexpr int blockSize = 1024;

    std::vector<double> testSignal()
    {
        std::vector<double> signal (blockSize);

        for (int i = 0; i < blockSize; ++i)
            signal[(size_t) i] = std::sin (0.01 * i) * 0.5;

        return signal;
    }

    void reportPerSample (benchmark::State& state)
    {
        // Inverted rate: time per base-rate sample.
        state.counters["per_sample"] = benchmark::Counter ((double) blockSize,
                                                              benchmark::Counter::kIsIterationInvariantRate
                                                                  | benchmark::Counter::kInvert);
    }

    // One upsample and one downsample per base-rate sample.
    void upAndDown (benchmark::State& state, double sampleRate)
    {
        Oversampler4x os;
        os.prepare (sampleRate);
        const auto signal = testSignal();

        for (auto _ : state)
        {
            double sum = 0.0;

            for (const double x : signal)
            {
                double high[4];
                os.upsample (x, high);
                sum += os.downsample (high);
            }

            benchmark::DoNotOptimize (sum);
        }

        reportPerSample (state);
    }

    // A dot product with as many multiply-adds as the up- and downsampling of one
    // base-rate sample (96 + 96 long, 32 + 32 short), with eight independent accumulators.
    void multiplyAdd (benchmark::State& state, int length)
    {
        std::vector<double> taps ((size_t) length), history ((size_t) (length + blockSize));

        for (size_t i = 0; i < taps.size(); ++i)
            taps[i] = 1.0 / (1.0 + (double) i);

        for (size_t i = 0; i < history.size(); ++i)
            history[i] = std::sin (0.01 * (double) i);

        for (auto _ : state)
        {
            double sum = 0.0;

            for (int n = 0; n < blockSize; ++n)
            {
                const double* h = history.data() + n;
                double acc[8] = {};

                for (int i = 0; i < length; i += 8)
                    for (int r = 0; r < 8; ++r)
                        acc[r] += h[i + r] * taps[(size_t) (i + r)];

                sum += ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
            }

            benchmark::DoNotOptimize (sum);
        }

        reportPerSample (state);
    }

    // JUCE's own 4x oversampler for comparison: two half-band equiripple FIR stages at
    // maximum quality, one channel, a block at a time.
    template <typename Sample>
    void juceUpAndDown (benchmark::State& state)
    {
        juce::dsp::Oversampling<Sample> os (1, 2, juce::dsp::Oversampling<Sample>::filterHalfBandFIREquiripple, true);
        os.initProcessing ((size_t) blockSize);

        const auto source = testSignal();
        std::vector<Sample> signal (source.begin(), source.end());
        std::vector<Sample> output (signal.size());
        Sample* outputChannel = output.data();
        const Sample* inputChannel = signal.data();
        juce::dsp::AudioBlock<const Sample> input (&inputChannel, 1, (size_t) blockSize);
        juce::dsp::AudioBlock<Sample> block (&outputChannel, 1, (size_t) blockSize);

        for (auto _ : state)
        {
            os.processSamplesUp (input);
            os.processSamplesDown (block);
            benchmark::DoNotOptimize (output.data());
        }

        reportPerSample (state);
    }

    void OversamplerLongPath (benchmark::State& state)          { upAndDown (state, 48000.0); }
    void OversamplerShortPath (benchmark::State& state)         { upAndDown (state, 96000.0); }
    void OversamplerMultiplyAddLong (benchmark::State& state)   { multiplyAdd (state, 192); }
    void OversamplerMultiplyAddShort (benchmark::State& state)  { multiplyAdd (state, 64); }
}

BENCHMARK (OversamplerLongPath);
BENCHMARK (OversamplerMultiplyAddLong);
BENCHMARK (OversamplerShortPath);
BENCHMARK (OversamplerMultiplyAddShort);
BENCHMARK_TEMPLATE (juceUpAndDown, double)->Name ("OversamplerJuce4xFir");
BENCHMARK_TEMPLATE (juceUpAndDown, float)->Name ("OversamplerJuce4xFirFloat");
