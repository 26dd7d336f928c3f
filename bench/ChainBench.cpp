#include "BenchSupport.h"

#include "circuits/OversamplerKernels.h"

#include <ctime>

namespace
{
using namespace bv3nbench;

const Programme& programme()
{
    static const Programme p (2.0);
    return p;
}

// Ten serial slots cycling through the nine models, Character 0.5.
void setUpSerialChain (ProcessorRun& run)
{
    run.set ("chainSize", numSlots);

    for (int k = 0; k < numSlots; ++k)
    {
        run.setSlot ("circuitType", k, (float) (k % 9));
        run.setSlot ("distortion", k, 0.5f);
    }
}

// The oversampler kernels of a width while a benchmark runs, then the chosen ones.
struct KernelsForRun
{
    explicit KernelsForRun (SimdWidth width) { oversamplerKernels::use (width); }
    ~KernelsForRun() { oversamplerKernels::use (oversamplerKernels::chosenWidth()); }
};

void runBlocks (benchmark::State& state, ProcessorRun& run)
{
    run.settle (programme());

    for (auto _ : state)
        run.processBlock (programme());

    reportSamples (state, blockSize);
}

void ChainSerial (benchmark::State& state, SimdWidth width)
{
    const KernelsForRun kernels (width);
    ProcessorRun run;
    setUpSerialChain (run);
    runBlocks (state, run);
}

// The dearest chain: ten BV-76 in all-buttons mode with full Character.
void ChainWorstCase (benchmark::State& state, SimdWidth width)
{
    const KernelsForRun kernels (width);
    ProcessorRun run;
    run.set ("chainSize", numSlots);

    for (int k = 0; k < numSlots; ++k)
    {
        run.setSlot ("circuitType", k, 3.0f);
        run.setSlot ("allButtonsIn", k, 1.0f);
        run.setSlot ("distortion", k, 1.0f);
    }

    runBlocks (state, run);
}

// A section is a run of slots on branch lanes, so two sections need a serial slot
// between them: five branches, one serial slot, four branches.
void ChainParallel (benchmark::State& state, SimdWidth width)
{
    const KernelsForRun kernels (width);
    ProcessorRun run;
    setUpSerialChain (run);

    const int lanes[numSlots] = { 1, 2, 3, 4, 5, 0, 1, 2, 3, 4 };
    for (int k = 0; k < numSlots; ++k)
        run.setSlot ("slotLane", k, (float) lanes[k]);

    runBlocks (state, run);
}

// Every threshold sweeps between -45 and -15 dB and back twice a second: the
// moving values cut the blocks into the shortest sub-blocks.
void ChainThresholdRamps (benchmark::State& state, SimdWidth width)
{
    const KernelsForRun kernels (width);
    ProcessorRun run;
    setUpSerialChain (run);
    run.settle (programme());

    const int blocksPerLeg = (int) (0.25 * sampleRate / blockSize);
    int block = 0;

    for (auto _ : state)
    {
        const int phase = block % (2 * blocksPerLeg);
        const float ramp = (float) (phase < blocksPerLeg ? phase : 2 * blocksPerLeg - phase) / (float) blocksPerLeg;

        for (int k = 0; k < numSlots; ++k)
            run.setSlot ("threshold", k, -45.0f + 30.0f * ramp);

        run.processBlock (programme());
        ++block;
    }

    reportSamples (state, blockSize);
}

// Every 100 ms every slot moves on to the next model, so crossfades run all the time.
void ChainModelSwitches (benchmark::State& state, SimdWidth width)
{
    const KernelsForRun kernels (width);
    ProcessorRun run;
    setUpSerialChain (run);
    run.settle (programme());

    const int switchSamples = (int) (0.1 * sampleRate);
    int sinceSwitch = 0;
    int shift = 0;

    for (auto _ : state)
    {
        if (sinceSwitch >= switchSamples)
        {
            sinceSwitch -= switchSamples;
            shift = (shift + 1) % 9;

            for (int k = 0; k < numSlots; ++k)
                run.setSlot ("circuitType", k, (float) ((k + shift) % 9));
        }

        run.processBlock (programme());
        sinceSwitch += blockSize;
    }

    reportSamples (state, blockSize);
}

double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// The serial chain fed 10 s of programme, then 10 s of silence in which every state
// decays towards zero; both halves are timed, and silence must not cost more.
void ChainSilence (benchmark::State& state, SimdWidth width)
{
    const KernelsForRun kernels (width);
    ProcessorRun run;
    setUpSerialChain (run);

    const int blocks = (int) (10.0 * sampleRate / blockSize);
    double signalSeconds = 0.0, silenceSeconds = 0.0;

    for (auto _ : state)
    {
        const double start = threadSeconds();
        for (int b = 0; b < blocks; ++b)
            run.processBlock (programme());

        const double middle = threadSeconds();
        for (int b = 0; b < blocks; ++b)
            run.processSilence();

        signalSeconds += middle - start;
        silenceSeconds += threadSeconds() - middle;
    }

    const double audioSeconds = (double) blocks * blockSize / sampleRate * (double) state.iterations();
    state.counters["signal_rtf"] = audioSeconds / signalSeconds;
    state.counters["silence_rtf"] = audioSeconds / silenceSeconds;
    state.counters["silence_cost"] = silenceSeconds / signalSeconds;
}
} // namespace

// Each chain on the chosen kernels and on the baseline ones.
BENCHMARK_CAPTURE (ChainSerial, chosen, oversamplerKernels::chosenWidth());
BENCHMARK_CAPTURE (ChainSerial, baseline, SimdWidth::baseline);
BENCHMARK_CAPTURE (ChainWorstCase, chosen, oversamplerKernels::chosenWidth());
BENCHMARK_CAPTURE (ChainWorstCase, baseline, SimdWidth::baseline);
BENCHMARK_CAPTURE (ChainParallel, chosen, oversamplerKernels::chosenWidth());
BENCHMARK_CAPTURE (ChainParallel, baseline, SimdWidth::baseline);
BENCHMARK_CAPTURE (ChainThresholdRamps, chosen, oversamplerKernels::chosenWidth());
BENCHMARK_CAPTURE (ChainThresholdRamps, baseline, SimdWidth::baseline);
BENCHMARK_CAPTURE (ChainModelSwitches, chosen, oversamplerKernels::chosenWidth());
BENCHMARK_CAPTURE (ChainModelSwitches, baseline, SimdWidth::baseline);
BENCHMARK_CAPTURE (ChainSilence, chosen, oversamplerKernels::chosenWidth())->Iterations (1);
BENCHMARK_CAPTURE (ChainSilence, baseline, SimdWidth::baseline)->Iterations (1);
