#pragma once

#include "support/ProcessorHarness.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace bv3nbench
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Seconds of music, stereo: a bass line and a melody with a beat envelope, loud
// enough to keep every model compressing and releasing all the time.
struct Programme
{
    explicit Programme (double seconds);
    std::vector<float> left, right;
};

// The real processor at 48 kHz, stereo, blocks of 512, driven the way a host does.
class ProcessorRun
{
public:
    ProcessorRun();

    void set (const juce::String& id, float plainValue) { harness.set (id, plainValue); }
    void setSlot (const char* baseId, int slot, float plainValue) { set (makeSlotParamId (baseId, slot), plainValue); }

    // The next block of the programme (looping), or silence.
    void processBlock (const Programme& programme);
    void processSilence();

    // Runs long enough for model switches to finish and the detectors to settle.
    void settle (const Programme& programme, double seconds = 1.0);

    bv3ntest::ProcessorHarness harness;

private:
    juce::AudioBuffer<float> buffer;
    size_t position = 0;
};

// Reports the stereo samples an iteration processes as time per sample (seconds in
// the JSON output) and as real-time factor (seconds of audio per second of processing).
void reportSamples (benchmark::State& state, double samplesPerIteration);
} // namespace bv3nbench
