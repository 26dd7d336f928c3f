// After its first block the audio thread may not allocate or take a lock: either can
// wait on another thread and make the host miss its deadline.
#include "validation/OutputChecks.h"

#include "processor/FerrowCompressorProcessor.h"
#include "support/AllocationCounter.h"
#include "support/LockCounter.h"
#include "support/HostConditions.h"
#include "support/ParameterAccess.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace
{
using bv3ntest::hostSampleRates;
using bv3ntest::largestHostBlock;
using bv3ntest::setPlain;

// One routing to test, as parameter values applied before the processor is prepared.
struct Setting
{
    const char* name;
    std::vector<std::pair<const char*, float>> values;
};

const Setting settings[] = {
    { "three serial slots", { { "chainSize", 3 }, { "circuitType_s2", 3 }, { "circuitType_s3", 5 } } },
    { "parallel section", { { "chainSize", 4 }, { "slotLane_s2", 1 }, { "slotLane_s3", 2 }, { "slotLane_s4", 2 } } },
    { "slot bypassed in a section", { { "chainSize", 3 }, { "slotLane", 1 }, { "slotLane_s2", 2 }, { "slotBypass_s2", 1 } } },
    { "host bypass", { { "chainSize", 2 }, { "bypass", 1 } } },
};

// The first size in a pattern is also the size of the one block whose counts are ignored. Starting
// with a single sample therefore leaves very little processing in which late setup could go
// unnoticed.
const std::vector<int> blockSizePatterns[] = { { 1 }, { 64 }, { 512 }, { 1024 }, { 1024, 3, 512, 1, 777, 64 } };

struct Counts
{
    size_t allocations = 0;
    size_t locks = 0;
};

// Both counters live only around the processing call, so parameter changes and buffer handling by
// the test stay out of the result. The counts are read before the counters go out of scope.
Counts processCounted (FerrowCompressorProcessor& p, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    bv3ntest::CountAllocations allocations;
    bv3ntest::CountLocks locks;
    p.processBlock (buffer, midi);
    return { allocations.count(), locks.count() };
}
} // namespace

// Shows that the counters react at all, since a count of zero in the other tests would otherwise
// prove nothing. The one heap object gives one allocation, and the framework's lock and the
// standard mutex are each taken once, giving two locks.
TEST (RealtimeSafety, CountersSeeAllocationsAndLocks)
{
    bv3ntest::CountAllocations allocations;
    bv3ntest::CountLocks locks;
    auto probe = std::make_unique<int> (1);
    juce::CriticalSection section;
    std::mutex mutex;
    {
        const juce::ScopedLock lock (section);
        const std::lock_guard<std::mutex> guard (mutex);
    }
    EXPECT_EQ (allocations.count(), 1u);
    EXPECT_EQ (locks.count(), 2u);
}

// Combines each routing with each host rate and block pattern, on a new processor each time, and
// sums the counts over 100 ms of signal.
TEST (RealtimeSafety, NoAllocationOrLockAfterTheFirstBlock)
{
    for (const auto& setting : settings)
    {
        for (const double rate : hostSampleRates)
        {
            for (const auto& pattern : blockSizePatterns)
            {
                SCOPED_TRACE (juce::String (setting.name) + ", " + juce::String (rate) + " Hz, first block of "
                              + juce::String (pattern.front()) + (pattern.size() > 1 ? ", varying" : ""));

                FerrowCompressorProcessor p;
                auto buses = p.getBusesLayout();
                buses.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
                ASSERT_TRUE (p.setBusesLayout (buses));
                // These values go in before preparation, so the first block already runs with the
                // routing under test.
                for (const auto& [id, value] : setting.values)
                    setPlain (p, id, value);
                setPlain (p, "scExternal", 1.0f);
                p.setRateAndBufferSizeDetails (rate, largestHostBlock);
                p.prepareToPlay (rate, largestHostBlock);

                const auto signal = bv3ntest::programme ((int) (0.1 * rate), rate, 0.5f, 4);
                juce::AudioBuffer<float> buffer (4, largestHostBlock);
                juce::MidiBuffer midi;
                Counts total;
                size_t step = 0;
                int nextSwitch = 0, switches = 0;

                for (int start = 0; start < (int) signal.size(); ++step)
                {
                    const int n = std::min (pattern[step % pattern.size()], (int) signal.size() - start);
                    // Keeps the memory allocated for the largest block, so changing n between
                    // blocks does not need a new buffer.
                    buffer.setSize (4, n, false, false, true);
                    for (int ch = 0; ch < 4; ++ch)
                        buffer.copyFrom (ch, 0, signal.data() + start, n);

                    // Controls move between blocks as automation moves them: a smoothed one
                    // every block, a model switch and a slot bypass every 20 ms.
                    setPlain (p, "threshold", step % 2 == 0 ? -40.0f : -20.0f);
                    // At most one switch happens per block. At 48 kHz the spacing is 960 samples,
                    // so blocks of 64 switch on every 15th block, while blocks of 1024 switch on
                    // every one.
                    if (start >= nextSwitch)
                    {
                        ++switches;
                        // Counting starts at 1, so the first switch selects model 1 and bypasses
                        // slot 2, and the second selects model 2 and releases it. At 48 kHz the
                        // signal has room for five switches, ending on model 5.
                        setPlain (p, "circuitType", (float) (switches % 9));
                        setPlain (p, "slotBypass_s2", (float) (switches % 2));
                        nextSwitch += (int) (0.02 * rate);
                    }

                    const auto counts = processCounted (p, buffer, midi);
                    // The first block may still allocate or lock; every later one, including those
                    // that follow a switch, must do neither.
                    if (step > 0)
                    {
                        total.allocations += counts.allocations;
                        total.locks += counts.locks;
                    }
                    start += n;
                }

                EXPECT_EQ (total.allocations, 0u);
                EXPECT_EQ (total.locks, 0u);
            }
        }
    }
}

// Keeps the processor prepared just once while chain length and lane change before every block, so
// the audio thread has to take on each new routing without allocating or locking. The same 512
// samples are replayed each time, as only the counts matter here.
TEST (RealtimeSafety, NoAllocationOrLockWhenAutomationChangesTheRouting)
{
    FerrowCompressorProcessor p;
    p.setRateAndBufferSizeDetails (48000.0, 512);
    p.prepareToPlay (48000.0, 512);

    const auto signal = bv3ntest::programme (512, 48000.0, 0.5f, 5);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    Counts total;

    for (int step = 0; step < 40; ++step)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, signal.data(), 512);

        // Each change alters the chain latency, which the host must be told.
        setPlain (p, "chainSize", (float) (1 + step % 4));
        // The lane flips after each pass through the four chain lengths: steps 0 to 3 use lane 0
        // and steps 4 to 7 lane 1. All eight combinations therefore recur five times in 40 steps;
        // step 5, for example, has two slots and lane 1.
        setPlain (p, "slotLane_s2", (float) (step / 4 % 2));

        // Only the processing call is counted; the latency report at the end of the loop belongs
        // to the message thread and may allocate or lock.
        const auto counts = processCounted (p, buffer, midi);
        if (step > 0)
        {
            total.allocations += counts.allocations;
            total.locks += counts.locks;
        }

        // The message thread reports the new latency between blocks.
        p.handleAsyncUpdate();
    }

    // Checked as totals after the loop, so one failure covers all 39 counted blocks without saying
    // which routing change caused it.
    EXPECT_EQ (total.allocations, 0u);
    EXPECT_EQ (total.locks, 0u);
}
