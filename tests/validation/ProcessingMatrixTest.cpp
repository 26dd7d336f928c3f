/*
 * Runs the processor through combinations of channel layout, sample rate and block pattern,
 * checking that the output is clean and that silence in leads to silence out. The test parameter
 * selects the layout, and the test body loops over rates and patterns. A case number advances with
 * each combination and selects the slot models and routing, so these vary along with the host
 * conditions. Every combination gets a fresh processor, so no state carries over.
 */
#include "validation/OutputChecks.h"

#include "processor/FerrowCompressorProcessor.h"
#include "support/HostConditions.h"
#include "support/ParameterAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
using bv3ntest::hostSampleRates;
using bv3ntest::largestHostBlock;
using bv3ntest::setPlain;

struct ChannelLayout
{
    const char* name;
    juce::AudioChannelSet main;
    juce::AudioChannelSet sidechain;
};

struct BlockPattern
{
    const char* name;
    std::vector<int> sizes; // repeated until the signal ends
};

// The test parameter indexes this table, and the names become part of the test names, so they must
// stay unique.
const ChannelLayout allLayouts[] = {
    { "mono", juce::AudioChannelSet::mono(), juce::AudioChannelSet::disabled() },
    { "mono with sidechain", juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono() },
    { "stereo", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::disabled() },
    { "stereo with sidechain", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo() },
};

const BlockPattern blockPatterns[] = {
    { "1", { 1 } },
    { "64", { 64 } },
    { "512", { 512 } },
    { "1024", { 1024 } },
    { "varying", { 1024, 3, 512, 1, 777, 64, 1000, 31 } },
};

// Three compressing slots; the case number picks their models, so the table runs every
// model, and whether the last two form a parallel section.
void configure (FerrowCompressorProcessor& p, int caseNumber, bool sidechain)
{
    setPlain (p, "chainSize", 3.0f);
    for (int k = 0; k < 3; ++k)
    {
        // The step of three gives the slots three different models: case 7 yields 7, 1 and 4.
        setPlain (p, makeSlotParamId ("circuitType", k), (float) ((caseNumber + 3 * k) % 9));
        setPlain (p, makeSlotParamId ("threshold", k), -40.0f);
        setPlain (p, makeSlotParamId ("scExternal", k), sidechain ? 1.0f : 0.0f);
        // Odd cases put the slots in lanes 0, 1 and 2; even cases leave all three in lane 0. With
        // five block patterns, an odd number, a given pattern switches between the two routings
        // from one rate to the next.
        setPlain (p, makeSlotParamId ("slotLane", k), caseNumber % 2 == 1 ? (float) k : 0.0f);
    }
    setPlain (p, "distortion", 0.4f);
}

struct Result
{
    int unclean = 0;        // samples that are NaN, infinite or subnormal
    float residual = 0.0f;  // the loudest sample of the last 100 ms
};

// 100 ms of programme material (and another on the sidechain), then a second of silence.
Result runCase (FerrowCompressorProcessor& p, const ChannelLayout& layout, double rate, const BlockPattern& pattern)
{
    const int signalLength = (int) (0.1 * rate);
    // At 48 kHz this is 4800 samples of signal plus 48000 of silence, 52800 in all.
    const int total = signalLength + (int) (1.0 * rate);
    const auto main = bv3ntest::programme (signalLength, rate, 0.5f, 1);
    const auto other = bv3ntest::programme (signalLength, rate, 0.5f, 2);
    const auto key = bv3ntest::programme (signalLength, rate, 0.7f, 3);

    // A disabled sidechain has size zero, so the key loop below does nothing and the buffer holds
    // main channels only.
    const int mainChannels = layout.main.size();
    const int keyChannels = layout.sidechain.size();
    juce::AudioBuffer<float> buffer (mainChannels + keyChannels, largestHostBlock);
    juce::MidiBuffer midi;
    Result result;
    size_t step = 0;

    for (int start = 0; start < total; ++step)
    {
        // The last block is cut to what remains: 52800 samples in blocks of 1024 end with one of
        // 576.
        const int n = std::min (pattern.sizes[step % pattern.sizes.size()], total - start);
        // Shrinks or grows the view within the memory allocated above, which holds as long as no
        // pattern exceeds largestHostBlock.
        buffer.setSize (buffer.getNumChannels(), n, false, false, true);

        for (int i = 0; i < n; ++i)
        {
            const int at = start + i;
            const bool inSignal = at < signalLength;
            buffer.setSample (0, i, inSignal ? main[(size_t) at] : 0.0f);
            if (mainChannels > 1)
                buffer.setSample (1, i, inSignal ? other[(size_t) at] : 0.0f);
            // Sidechain channels follow the main ones, so the key is on channel 1 for mono and on
            // channels 2 and 3 for stereo.
            for (int ch = mainChannels; ch < mainChannels + keyChannels; ++ch)
                buffer.setSample (ch, i, inSignal ? key[(size_t) at] : 0.0f);
        }

        p.processBlock (buffer, midi);

        for (int ch = 0; ch < mainChannels; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float x = buffer.getSample (ch, i);
                result.unclean += bv3ntest::isCleanSample (x) ? 0 : 1;
                // The window is as long as the signal was: at 48 kHz it covers samples 48000 to
                // 52799, after 900 ms of silence.
                if (start + i >= total - signalLength)
                    result.residual = std::max (result.residual, std::abs (x));
            }

        start += n;
    }

    return result;
}

class ProcessingMatrix : public ::testing::TestWithParam<int> {};
} // namespace

TEST_P (ProcessingMatrix, OutputIsCleanAndSilenceFollowsSilence)
{
    const auto& layout = allLayouts[GetParam()];
    int caseNumber = 5 * GetParam(); // each layout starts the models elsewhere

    for (const double rate : hostSampleRates)
    {
        for (const auto& pattern : blockPatterns)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, blocks of " + pattern.name + ", case " + juce::String (caseNumber));

            FerrowCompressorProcessor p;
            juce::AudioProcessor::BusesLayout buses;
            // Bus order matters: the main input comes first and the sidechain second, even when it
            // is disabled.
            buses.inputBuses.add (layout.main);
            buses.inputBuses.add (layout.sidechain);
            buses.outputBuses.add (layout.main);
            ASSERT_TRUE (p.setBusesLayout (buses));

            // The increment comes after the trace above has recorded the number, so a failure
            // message names the case that was configured.
            configure (p, caseNumber++, ! layout.sidechain.isDisabled());
            // Prepared once for the largest block, whatever the pattern, as the blocks that follow
            // may be any size up to it.
            p.setRateAndBufferSizeDetails (rate, largestHostBlock);
            p.prepareToPlay (rate, largestHostBlock);

            const auto result = runCase (p, layout, rate, pattern);
            EXPECT_EQ (result.unclean, 0);
            EXPECT_LT (result.residual, bv3ntest::silentLevel) << "after the tail";
        }
    }
}

// The range excludes its end, so it yields 0 to 3 and must grow with the layout table. Test names
// cannot contain spaces, hence "mono_with_sidechain".
INSTANTIATE_TEST_SUITE_P (Layouts, ProcessingMatrix, ::testing::Range (0, 4),
                          [] (const auto& info)
                          {
                              return juce::String (allLayouts[info.param].name).replace (" ", "_").toStdString();
                          });
