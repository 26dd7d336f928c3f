/*
 * Feeds whole signals through one processor in host-sized blocks and gathers its output.
 * Construction prepares the processor; set() and get() then work in plain values, and run() slices
 * the input. The processor and the MIDI buffer are kept between runs, so state left by one run
 * reaches the next unless prepare() resets it.
 */
#include "support/ProcessorHarness.h"

#include <cmath>

namespace bv3ntest
{
ProcessorHarness::ProcessorHarness (double rate, int block)
    : sampleRate (rate), blockSize (block)
{
    prepare();
}

void ProcessorHarness::prepare()
{
    // Stored first, so that getSampleRate() and getBlockSize() already agree with the arguments
    // when prepareToPlay() runs.
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

void ProcessorHarness::set (const juce::String& id, float plainValue)
{
    auto* p = processor.parameters.getParameter (id);
    if (p == nullptr)
        throw std::runtime_error (("no parameter " + id).toStdString());
    p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
}

float ProcessorHarness::get (const juce::String& id) const
{
    auto* p = processor.parameters.getParameter (id);
    return p->convertFrom0to1 (p->getValue());
}

std::vector<std::vector<float>> ProcessorHarness::run (const std::vector<float>& left, const std::vector<float>& right, int size)
{
    const int block = size > 0 ? size : blockSize;
    const int total = (int) left.size();
    std::vector<std::vector<float>> out (2, std::vector<float> ((size_t) total));
    // At least two channels for the stereo signal; further inputs get channels too, which stay
    // silent.
    juce::AudioBuffer<float> buffer (std::max (2, processor.getTotalNumInputChannels()), block);

    for (int start = 0; start < total; start += block)
    {
        const int n = std::min (block, total - start);
        // The last block may be shorter: 1000 samples in blocks of 512 run as 512 and 488. The
        // final argument reuses the memory already allocated.
        buffer.setSize (buffer.getNumChannels(), n, false, false, true);
        buffer.clear();
        // The length comes from left, so right must hold at least as many samples.
        std::copy (left.begin() + start, left.begin() + start + n, buffer.getWritePointer (0));
        std::copy (right.begin() + start, right.begin() + start + n, buffer.getWritePointer (1));

        processor.processBlock (buffer, midi);

        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out[0].begin() + start);
        std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + n, out[1].begin() + start);
    }

    return out;
}

std::vector<std::vector<float>> ProcessorHarness::runImpulse (int length, float height, int size)
{
    std::vector<float> impulse ((size_t) length, 0.0f);
    impulse[0] = height;
    return run (impulse, impulse, size);
}

int peakIndex (const std::vector<float>& samples)
{
    int best = 0;
    // The strict comparison keeps the first of equal peaks: { 0.5, -0.9, 0.9 } gives 1. An empty
    // vector gives 0.
    for (int i = 1; i < (int) samples.size(); ++i)
        if (std::abs (samples[(size_t) i]) > std::abs (samples[(size_t) best]))
            best = i;
    return best;
}

std::vector<float> monoSine (int length, double frequency, double rate, float amplitude)
{
    std::vector<float> out ((size_t) length);
    for (int i = 0; i < length; ++i)
        out[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate);
    return out;
}
} // namespace bv3ntest
