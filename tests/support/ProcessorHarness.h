#pragma once

#include "processor/FerrowCompressorProcessor.h"

#include <vector>

namespace bv3ntest
{
// Drives a real processor the way a host does: prepare, parameter writes, blocks.
struct ProcessorHarness
{
    explicit ProcessorHarness (double sampleRate = 48000.0, int blockSize = 512);

    void set (const juce::String& id, float plainValue);
    float get (const juce::String& id) const;

    // Runs the stereo signal through in blocks of the given size (0: the prepared size)
    // and returns the output, left and right.
    std::vector<std::vector<float>> run (const std::vector<float>& left, const std::vector<float>& right, int blockSize = 0);

    // An impulse of the given height at sample 0, then silence.
    std::vector<std::vector<float>> runImpulse (int length, float height, int blockSize = 0);

    void prepare();

    FerrowCompressorProcessor processor;
    double sampleRate;
    int blockSize;
    juce::MidiBuffer midi;
};

// -60 dBFS: below every threshold, so the chain is linear.
constexpr float quietLevel = 1.0e-3f;

// Index of the largest magnitude.
int peakIndex (const std::vector<float>& samples);

// One channel of a sine; a different name from the stereo sines of ModelSignals.h, so
// a call never picks the other kind by its argument types.
std::vector<float> monoSine (int length, double frequency, double sampleRate, float amplitude);
} // namespace bv3ntest
