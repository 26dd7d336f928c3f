/*
 * Synthesises a looping stereo test signal, feeds it in fixed blocks through the real processor
 * and turns the iteration count into speed figures. Settling uses the same call as the timed loop,
 * so a measurement carries on from the sample where settling stopped.
 */
#include "BenchSupport.h"

#include <algorithm>
#include <cmath>

namespace bv3nbench
{
Programme::Programme (double seconds)
{
    const auto length = (size_t) std::lround (seconds * sampleRate);
    left.resize (length);
    right.resize (length);
    constexpr double twoPi = 2.0 * 3.141592653589793;

    for (size_t i = 0; i < length; ++i)
    {
        const double t = (double) i / sampleRate;
        // Four beats a second: the envelope starts each at 1.0 and has fallen to about 0.44 (0.35
        // + 0.65 * e^-2) when the next begins.
        const double beat = 0.35 + 0.65 * std::exp (-8.0 * std::fmod (t, 0.25));
        left[i] = (float) (beat * (0.45 * std::sin (twoPi * 55.0 * t) + 0.2 * std::sin (twoPi * 660.0 * t)));
        right[i] = (float) (beat * (0.45 * std::sin (twoPi * 55.0 * t + 0.4) + 0.2 * std::sin (twoPi * 660.0 * t + 0.8)));
    }
}

ProcessorRun::ProcessorRun()
    : harness (sampleRate, blockSize),
      buffer (2, blockSize)
{
}

void ProcessorRun::processBlock (const Programme& programme)
{
    const size_t length = programme.left.size();

    for (int i = 0; i < blockSize; ++i)
    {
        buffer.setSample (0, i, programme.left[position]);
        buffer.setSample (1, i, programme.right[position]);
        // The wrap is checked per sample because the seam can fall inside a block: 2 s are 96000
        // samples, or 187.5 blocks. The programme must hold at least one sample.
        position = position + 1 == length ? 0 : position + 1;
    }

    harness.processor.processBlock (buffer, harness.midi);
    benchmark::DoNotOptimize (buffer.getReadPointer (0));
}

void ProcessorRun::processSilence()
{
    // Processing is in place, so the buffer still holds the last output, which would otherwise be
    // fed back in.
    buffer.clear();
    harness.processor.processBlock (buffer, harness.midi);
    benchmark::DoNotOptimize (buffer.getReadPointer (0));
}

void ProcessorRun::settle (const Programme& programme, double seconds)
{
    // Rounded up to whole blocks: 1 s is 93.75 blocks, so 94 run.
    const int blocks = (int) std::ceil (seconds * sampleRate / blockSize);
    for (int b = 0; b < blocks; ++b)
        processBlock (programme);
}

void reportSamples (benchmark::State& state, double samplesPerIteration)
{
    using C = benchmark::Counter;
    state.counters["per_sample"] = C (samplesPerIteration, C::kIsIterationInvariantRate | C::kInvert);
    // One block of 512 is 10.67 ms of audio; an iteration of 0.1 ms therefore reports about 107.
    state.counters["rtf"] = C (samplesPerIteration / sampleRate, C::kIsIterationInvariantRate);
}
} // namespace bv3nbench
