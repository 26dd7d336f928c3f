/*
 * Drives the processor with random automation for one second, then feeds it silence for another,
 * at three sample rates. Each case builds a fresh processor with a stereo sidechain and seeds both
 * the signal and the moves, so a failure can be repeated. Every output sample updates three
 * running results, which are judged once the case has finished: samples that are not clean, the
 * peak, and what is left in the last half second.
 */
#include "validation/OutputChecks.h"
#include "validation/RandomSettings.h"

#include "processor/FerrowCompressorProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

TEST (Automation, RandomMovesEvery32SamplesKeepTheOutputFiniteAndBounded)
{
    struct Case { double rate; unsigned seed; };
    const Case cases[] = { { 48000.0, 1 }, { 96000.0, 2 }, { 44100.0, 3 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, seed " + juce::String (c.seed));
        FerrowCompressorProcessor p;
        auto buses = p.getBusesLayout();
        buses.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
        ASSERT_TRUE (p.setBusesLayout (buses));
        p.setRateAndBufferSizeDetails (c.rate, 512);
        p.prepareToPlay (c.rate, 512);

        std::vector<juce::RangedAudioParameter*> params;
        for (auto* parameter : p.getParameters())
            params.push_back (dynamic_cast<juce::RangedAudioParameter*> (parameter));

        std::mt19937 rng (c.seed);
        const int moving = (int) (1.0 * c.rate);
        const int settling = (int) (1.0 * c.rate);
        const auto left = bv3ntest::programme (moving, c.rate, 0.5f, c.seed);
        const auto right = bv3ntest::programme (moving, c.rate, 0.5f, c.seed + 10);

        // Channels 0 and 1 carry the main input and 2 and 3 the sidechain; the output comes back
        // in the first two.
        juce::AudioBuffer<float> buffer (4, 32);
        juce::MidiBuffer midi;
        float peak = 0.0f, residual = 0.0f;
        int unclean = 0;

        for (int start = 0; start < moving + settling; start += 32)
        {
            // Moves stop with the signal, so the settling second runs on whatever settings the
            // last draw left behind.
            const bool automating = start < moving;
            if (automating)
                for (int m = 0; m < 24; ++m)
                {
                    auto& parameter = *params[rng() % params.size()];
                    parameter.setValueNotifyingHost (bv3ntest::randomSetting (parameter, rng));
                }

            buffer.clear();
            // The signal can end inside a block: at 44.1 kHz the block starting at 44096 takes
            // four samples and the cleared buffer supplies the other 28.
            for (int i = 0; i < 32 && start + i < moving; ++i)
            {
                buffer.setSample (0, i, left[(size_t) (start + i)]);
                buffer.setSample (1, i, right[(size_t) (start + i)]);
                buffer.setSample (2, i, right[(size_t) (start + i)]);
                buffer.setSample (3, i, left[(size_t) (start + i)]);
            }

            p.processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 32; ++i)
                {
                    const float x = buffer.getSample (ch, i);
                    unclean += bv3ntest::isCleanSample (x) ? 0 : 1;
                    // A NaN compares false and leaves the peak as it was, so only the unclean
                    // count reveals one.
                    peak = std::max (peak, std::abs (x));
                    // Measuring waits half the settling time so that tails can fade: at 48 kHz it
                    // begins at sample 72000 of 96000.
                    if (start + i >= moving + settling / 2)
                        residual = std::max (residual, std::abs (x));
                }
        }

        EXPECT_EQ (unclean, 0);
        // Level controls stay at or below unity, so only automatic gain and branches summed
        // in a section lift a 0.5 peak; a blow-up passes this many times over.
        EXPECT_LT (peak, 16.0f) << "peak";
        EXPECT_LT (residual, bv3ntest::silentLevel) << "after the tail";
    }
}
