// Hosts prepare again when the sample rate or block size changes, with or without
// releasing resources first; nothing of the earlier run may leak into the new one.
#include "validation/OutputChecks.h"

#include "processor/FerrowCompressorProcessor.h"
#include "support/AllocationCounter.h"
#include "support/ParameterAccess.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using bv3ntest::setPlain;

struct Preparation
{
    double rate;
    int blockSize;
};

struct Sequence
{
    const char* name;
    Preparation first, second;
    bool releaseBetween;
};

const Sequence sequences[] = {
    { "44.1 kHz 512, released, 192 kHz 64", { 44100.0, 512 }, { 192000.0, 64 }, true },
    { "96 kHz 1024, not released, 48 kHz 32", { 96000.0, 1024 }, { 48000.0, 32 }, false },
    { "48 kHz 32, not released, 44.1 kHz 2048", { 48000.0, 32 }, { 44100.0, 2048 }, false },
    { "192 kHz 128, released, 44.1 kHz 1", { 192000.0, 128 }, { 44100.0, 1 }, true },
};

void prepare (FerrowCompressorProcessor& p, Preparation preparation)
{
    p.setRateAndBufferSizeDetails (preparation.rate, preparation.blockSize);
    p.prepareToPlay (preparation.rate, preparation.blockSize);
}

// Runs both channels of a mono signal through in blocks of the prepared size.
std::vector<float> runMono (FerrowCompressorProcessor& p, const std::vector<float>& in, int blockSize, size_t* allocations)
{
    std::vector<float> out (in.size());
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (size_t start = 0; start < in.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, in.size() - start);
        buffer.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, in.data() + start, n);

        {
            bv3ntest::CountAllocations counter;
            p.processBlock (buffer, midi);
            if (start > 0 && allocations != nullptr)
                *allocations += counter.count();
        }
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.begin() + (long) start);
    }

    return out;
}
} // namespace

TEST (PrepareAgain, NewRateAndBlockSizeStartCleanAtTheNewLatency)
{
    for (const auto& s : sequences)
    {
        SCOPED_TRACE (s.name);
        FerrowCompressorProcessor p;
        // A one-branch section of two slots between two serial slots: its returns add up
        // to unity, so quiet signals pass unchanged.
        setPlain (p, "chainSize", 4.0f);
        setPlain (p, "slotLane_s2", 1.0f);
        setPlain (p, "slotLane_s3", 1.0f);

        prepare (p, s.first);
        runMono (p, bv3ntest::programme ((int) (0.2 * s.first.rate), s.first.rate, 0.9f, 6), s.first.blockSize, nullptr);

        if (s.releaseBetween)
            p.releaseResources();

        prepare (p, s.second);
        const int latency = p.getLatencySamples();
        ASSERT_EQ (latency, p.computeRoutingPlan());

        // A quiet tone comes out unchanged and exactly the new latency late, with
        // nothing of the loud run before it.
        const float amplitude = 0.01f;
        const auto in = bv3ntest::monoSine (latency + (int) (0.05 * s.second.rate), 1000.0, s.second.rate, amplitude);
        size_t allocations = 0;
        const auto out = runMono (p, in, s.second.blockSize, &allocations);

        for (int i = 0; i < (int) out.size(); ++i)
        {
            const float expected = i >= latency ? in[(size_t) (i - latency)] : 0.0f;
            ASSERT_NEAR (out[(size_t) i], expected, amplitude * 1.0e-4f) << "sample " << i;
        }
        EXPECT_EQ (allocations, 0u) << "after the first block at the new size";
    }
}
