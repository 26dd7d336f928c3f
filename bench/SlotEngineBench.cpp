#include "circuits/CompressorSlotEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
    constexpr int blockSize = 1024;
    constexpr int subBlock = 16;

    // One slot over a block in the processor's sub-block size, running one model with
    // the character stage off or fully on.
    void slot (benchmark::State& state, int circuitType, double character)
    {
        CompressorSlotEngine engine;
        engine.prepare (48000.0, 512);
        engine.activeCircuit = engine.circuits[(size_t) circuitType].get();
        engine.circuitIndex = circuitType;
        engine.character.amountTarget = character;

        std::vector<float> input (blockSize), left (blockSize), right (blockSize);
        for (int i = 0; i < blockSize; ++i)
            input[(size_t) i] = (float) (0.5 * std::sin (0.01 * i));

        for (auto _ : state)
        {
            left = input;
            right = input;

            for (int pos = 0; pos < blockSize; pos += subBlock)
                engine.process (left.data() + pos, right.data() + pos, nullptr, nullptr, subBlock);

            benchmark::DoNotOptimize (left.data());
            benchmark::DoNotOptimize (right.data());
        }

        state.counters["per_sample"] = benchmark::Counter ((double) blockSize,
                                                              benchmark::Counter::kIsIterationInvariantRate
                                                                  | benchmark::Counter::kInvert);
    }
}

// The BV-D1 with the character stage off and on: the difference is the stage's cost.
BENCHMARK_CAPTURE (slot, characterOff, 0, 0.0);
BENCHMARK_CAPTURE (slot, characterOn, 0, 1.0);
