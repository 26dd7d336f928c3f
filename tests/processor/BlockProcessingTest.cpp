/*
 * Drives the whole processor through a harness and checks what comes out: impulse position against
 * the reported latency, levels through serial slots and parallel branches, block splitting,
 * non-finite input, history records and heap use. The tests set parameters on a fresh harness, run
 * buffers and compare samples or published values. The routing plan answers straight from the
 * parameters, while the latency seen by the host needs a processed block followed by
 * handleAsyncUpdate, so that order matters wherever getLatencySamples is read.
 */
#include "support/AllocationCounter.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using bv3ntest::ProcessorHarness;

namespace
{
using bv3ntest::quietLevel;

struct LaneRouting
{
    const char* name;
    int chainSize;
    // Entry k is the lane of slot k: 0 is serial, higher values name a branch. Neighbouring
    // non-zero entries form one parallel section, so { 0, 1, 2, 0 } is a serial slot, two branches
    // side by side, and a serial slot.
    std::vector<int> lanes;
};

const LaneRouting laneRoutings[] = {
    { "one serial slot", 1, { 0 } },
    { "three serial slots", 3, { 0, 0, 0 } },
    { "one branch", 1, { 1 } },
    { "branch A twice, branch B once", 3, { 1, 1, 2 } },
    { "serial, section, serial", 4, { 0, 1, 2, 0 } },
    { "five sections", 10, { 1, 0, 1, 0, 1, 0, 1, 0, 1, 0 } },
};

// Slots past the end of lanes keep the lane they had before, which matters when one harness is
// routed several times in a row.
void applyRouting (ProcessorHarness& h, const LaneRouting& r)
{
    h.set ("chainSize", (float) r.chainSize);
    for (int k = 0; k < (int) r.lanes.size(); ++k)
        h.set (makeSlotParamId ("slotLane", k), (float) r.lanes[(size_t) k]);
}
} // namespace

TEST (BlockProcessing, ImpulseComesOutExactlyAtTheReportedLatency)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& routing : laneRoutings)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + routing.name);
            ProcessorHarness h (rate, 512);
            applyRouting (h, routing);

            // The first block reports the new latency through the message thread.
            h.run (std::vector<float> (512), std::vector<float> (512));
            // Without this call getLatencySamples would still give the value from before the
            // routing change.
            h.processor.handleAsyncUpdate();

            const int latency = h.processor.getLatencySamples();
            EXPECT_EQ (latency, h.processor.computeRoutingPlan());
            // These are ASSERTs because latency sizes the impulse run and indexes its output
            // below.
            ASSERT_GT (latency, 0);
            ASSERT_LT (latency, 4000);

            const auto out = h.runImpulse (latency + 1024, quietLevel);
            EXPECT_EQ (bv3ntest::peakIndex (out[0]), latency);
            EXPECT_EQ (bv3ntest::peakIndex (out[1]), latency);
            // The peak index alone would also accept a tiny residue at the right place, so the
            // peak must keep at least a quarter of the input level.
            EXPECT_GT (std::abs (out[0][(size_t) latency]), 0.25f * quietLevel);
        }
    }
}

TEST (BlockProcessing, RoutingPlanAddsSerialSlotsAndTheSlowestBranch)
{
    ProcessorHarness h (48000.0, 256);
    // The default chain has one slot, so this is the latency of a single slot and the unit for the
    // sums below.
    const int one = h.processor.computeRoutingPlan();
    ASSERT_GT (one, 0);

    applyRouting (h, { "", 3, { 0, 0, 0 } });
    EXPECT_EQ (h.processor.computeRoutingPlan(), 3 * one);

    // Branch A holds two slots in series, branch B one: the section costs two slots.
    applyRouting (h, { "", 3, { 1, 1, 2 } });
    EXPECT_EQ (h.processor.computeRoutingPlan(), 2 * one);

    // One serial slot and then three branches of one slot each: 1 + max (1, 1, 1) = 2 slot
    // latencies, not 4.
    applyRouting (h, { "", 4, { 0, 1, 2, 3 } });
    EXPECT_EQ (h.processor.computeRoutingPlan(), 2 * one);

    // Slots beyond the chain count nothing; model and bypass changes change nothing.
    applyRouting (h, { "", 2, { 0, 0, 0, 0 } });
    // The second slot lies inside the chain of two, so its latency must stay counted although it
    // is bypassed.
    h.set ("slotBypass_s2", 1.0f);
    h.set ("circuitType", 5.0f);
    EXPECT_EQ (h.processor.computeRoutingPlan(), 2 * one);
}

TEST (BlockProcessing, DefaultOneBranchSectionIsTransparentAndSendMinus60Mutes)
{
    ProcessorHarness h (48000.0, 512);
    applyRouting (h, { "", 1, { 1 } });
    h.run (std::vector<float> (2048), std::vector<float> (2048));
    const int latency = h.processor.computeRoutingPlan();

    const auto in = bv3ntest::monoSine (8192, 440.0, 48000.0, quietLevel);
    const auto out = h.run (in, in);
    for (int i = latency + 2048; i < 8192; i += 7)
        ASSERT_NEAR (out[0][(size_t) i], in[(size_t) (i - latency)], 2.0e-6f) << i;

    // A send of -60 dB is silence for its branch, so only the dry half is left.
    h.set ("sectionSend1_1", -60.0f);
    // 8192 silent samples, about 171 ms at 48 kHz, let the send change settle before the sine is
    // measured.
    h.run (std::vector<float> (8192), std::vector<float> (8192));
    const auto muted = h.run (in, in);
    // The latency must stay below 4096 here or the loop has nothing to compare; the impulse test
    // holds it under 4000 for this routing.
    for (int i = latency + 4096; i < 8192; i += 7)
        ASSERT_NEAR (muted[0][(size_t) i], 0.5f * in[(size_t) (i - latency)], 2.0e-6f) << i;
}

TEST (BlockProcessing, LargeBlocksMatchTheSameSamplesInPreparedBlocks)
{
    const auto in = bv3ntest::monoSine (1200 * 4, 997.0, 48000.0, 0.5f);

    ProcessorHarness whole (48000.0, 512);
    ProcessorHarness pieces (48000.0, 512);
    // A peak of 0.5 is about -6 dB, some 18 dB over this threshold, so the gain computer is at
    // work and its state has to carry over the block borders.
    whole.set ("threshold", -24.0f);
    pieces.set ("threshold", -24.0f);

    const auto big = whole.run (in, in, 1200);

    // 1200 samples arrive as 512, 512 and 176.
    std::vector<std::vector<float>> small (2, std::vector<float> (in.size()));
    juce::AudioBuffer<float> buffer (2, 512);
    size_t start = 0;
    while (start < in.size())
    {
        // Each pass takes 1200 samples and the input holds four times that, so the inner loop ends
        // exactly at the end of the input.
        for (int chunk : { 512, 512, 176 })
        {
            buffer.setSize (2, chunk, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                std::copy (in.begin() + (long) start, in.begin() + (long) start + chunk, buffer.getWritePointer (ch));
            pieces.processor.processBlock (buffer, pieces.midi);
            for (int ch = 0; ch < 2; ++ch)
                std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + chunk, small[(size_t) ch].begin() + (long) start);
            start += (size_t) chunk;
        }
    }

    // The comparison is exact: a state update that depended on where a block is cut would show up
    // here.
    EXPECT_EQ (big[0], small[0]);
    EXPECT_EQ (big[1], small[1]);
}

TEST (BlockProcessing, NonFiniteInputIsSilencedAndLaterBlocksAreNormal)
{
    ProcessorHarness h (48000.0, 256);
    h.set ("chainSize", 3.0f);
    h.set ("distortion_s2", 1.0f);

    std::vector<float> bad (256, 0.1f);
    bad[3] = std::numeric_limits<float>::quiet_NaN();
    bad[10] = std::numeric_limits<float>::infinity();
    bad[11] = -std::numeric_limits<float>::infinity();

    const auto out = h.run (bad, bad);
    for (int ch = 0; ch < 2; ++ch)
        for (float x : out[(size_t) ch])
            ASSERT_TRUE (std::isfinite (x));

    EXPECT_TRUE (std::isfinite (h.processor.inputMeterL.load()));
    // 0.1 is the largest finite input sample, so an infinity that reached the meter would break
    // this bound.
    EXPECT_LE (h.processor.inputMeterL.load(), 0.1f + 1e-6f);

    const auto in = bv3ntest::monoSine (48000, 220.0, 48000.0, 0.3f);
    const auto later = h.run (in, in);
    float peak = 0.0f;
    // Only the second half of the one-second tone is judged: the bad block gets time to fade,
    // while a NaN stuck in some state would still be there.
    for (size_t i = 24000; i < later[0].size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (later[0][i]));
        peak = std::max (peak, std::abs (later[0][i]));
    }
    EXPECT_GT (peak, 0.01f);
}

TEST (BlockProcessing, HistoryAdvancesOneRecordPerMillisecond)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        // 441 samples are exactly 10 ms at 44.1 kHz but 9.1875 ms at 48 kHz, so record borders
        // also fall inside blocks.
        ProcessorHarness h (rate, 441);
        const int before = h.processor.historyWritePos.load();
        const auto in = bv3ntest::monoSine ((int) rate / 10, 440.0, rate, 0.5f);
        h.run (in, in);
        EXPECT_EQ (h.processor.historyWritePos.load() - before, 100) << rate;

        // Adding 32767 modulo the ring size steps back by one without going negative: position 101
        // gives 100, position 0 gives 32767.
        const int newest = (h.processor.historyWritePos.load() + 32767) % 32768;
        EXPECT_NEAR (h.processor.historyRing[(size_t) newest].inputPeak, 0.5f, 0.01f);
        EXPECT_GT (h.processor.inputMeterL.load(), 0.45f);
    }
}

TEST (BlockProcessing, AudioThreadAllocatesNothingAfterTheFirstBlock)
{
    ProcessorHarness h (48000.0, 1024);
    // The chain mixes serial slots, a section with one slot in each of two branches, and a
    // bypassed fifth slot, so the counted blocks pass through all of these paths.
    h.set ("chainSize", 6.0f);
    h.set ("slotLane_s3", 1.0f);
    h.set ("slotLane_s4", 2.0f);
    h.set ("slotBypass_s5", 1.0f);
    h.set ("distortion", 0.7f);

    // Made at its largest size once; with avoidReallocating set, the later setSize calls reuse
    // this memory.
    juce::AudioBuffer<float> buffer (2, 8192);
    auto fill = [&buffer] (int n)
    {
        buffer.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, 0.5f * (float) std::sin (0.03 * i));
    };

    fill (1024);
    h.processor.processBlock (buffer, h.midi);

    {
        // A counter that saw nothing would pass every zero check below, so one known allocation
        // proves it first. The braces end its scope before the measured blocks.
        bv3ntest::CountAllocations counter;
        auto probe = std::make_unique<int> (1);
        ASSERT_EQ (counter.count(), 1u) << "the counter must see allocations";
    }

    const int sizes[] = { 1, 7, 64, 333, 1024, 1025, 4096, 8192, 13 };
    for (int n : sizes)
    {
        fill (n);
        // A threshold move makes the smoothing and setters run inside the counted block.
        h.set ("threshold", n % 2 == 0 ? -40.0f : -20.0f);
        // Starts after fill and the parameter change, so that only processBlock is counted.
        bv3ntest::CountAllocations counter;
        h.processor.processBlock (buffer, h.midi);
        EXPECT_EQ (counter.count(), 0u) << "block of " << n;
    }

    // Host bypass on, in the fade and after it.
    h.set ("bypass", 1.0f);
    // The sizes add up to 14755 samples. The fade lasts 150 ms, or 7200 samples at 48 kHz, so it
    // ends inside the block of 8192 and the last block runs fully bypassed.
    for (int n : sizes)
    {
        fill (n);
        bv3ntest::CountAllocations counter;
        h.processor.processBlock (buffer, h.midi);
        EXPECT_EQ (counter.count(), 0u) << "bypassed block of " << n;
    }
}
