#include "circuits/CompressorSlotEngine.h"
#include "circuits/StudioFET.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int signalBlocks = 94;    // about one second of programme

    // A bass line and a melody with a beat envelope: loud enough to keep the
    // BV-76 compressing and releasing all the time.
    std::vector<float> programme (double phase)
    {
        std::vector<float> signal ((size_t) (blockSize * signalBlocks));

        for (size_t i = 0; i < signal.size(); ++i)
        {
            const double t = (double) i / sampleRate;
            const double beat = 0.35 + 0.65 * std::exp (-8.0 * std::fmod (t, 0.25));
            signal[i] = (float) (beat * (0.45 * std::sin (2.0 * 3.141592653589793 * 55.0 * t + phase)
                                         + 0.2 * std::sin (2.0 * 3.141592653589793 * 660.0 * t + 2.0 * phase)));
        }

        return signal;
    }

    // One slot engine running the BV-76, 48 kHz stereo, blocks of 512 samples cut
    // into the processor's sub-blocks of 16.
    void runSlot (benchmark::State& state, bool allButtons)
    {
        CompressorSlotEngine engine;
        engine.prepare (sampleRate, blockSize);

        ICompressorCircuit& model = *engine.circuits[3];
        engine.circuitIndex = 3;
        engine.activeCircuit.store (&model);
        engine.character.voicingModel = 3;
        model.reset();
        model.setThresholdDb (-30.0);
        model.setRatio (8.0);
        model.setAttackMs (0.3);
        model.setReleaseMs (150.0);     // release ripple on in normal mode
        model.setAllButtons (allButtons);

        const auto left = programme (0.0);
        const auto right = programme (0.4);
        std::vector<float> blockLeft (blockSize), blockRight (blockSize);
        int position = 0;

        for (auto _ : state)
        {
            const size_t offset = (size_t) (position * blockSize);
            std::copy (left.begin() + (long) offset, left.begin() + (long) offset + blockSize, blockLeft.begin());
            std::copy (right.begin() + (long) offset, right.begin() + (long) offset + blockSize, blockRight.begin());

            for (int start = 0; start < blockSize; start += 16)
                engine.process (blockLeft.data() + start, blockRight.data() + start, nullptr, nullptr, 16);

            benchmark::DoNotOptimize (blockLeft.data());
            position = (position + 1) % signalBlocks;
        }

        state.counters["gr_db"] = model.getGainReductionDb();
        // Inverted rate: time per stereo sample.
        state.counters["per_sample"] = benchmark::Counter ((double) blockSize,
                                                              benchmark::Counter::kIsIterationInvariantRate
                                                                  | benchmark::Counter::kInvert);
    }

    void FetSlotNormal (benchmark::State& state)      { runSlot (state, false); }
    void FetSlotAllButtons (benchmark::State& state)  { runSlot (state, true); }
}

BENCHMARK (FetSlotNormal);
BENCHMARK (FetSlotAllButtons);
