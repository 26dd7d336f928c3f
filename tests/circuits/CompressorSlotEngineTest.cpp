/*
 * Checks the engine that hosts all circuit models in one slot and hides their differences in
 * latency, and the character stage behind them. A signal goes through the active model, is delayed
 * to the largest model latency, is mixed with an outgoing model during a fade, and then passes the
 * character stage, which adds its own fixed delay. The tests set engine members directly, so they
 * must keep the pointer and index of the active model in step and start a crossfade before
 * selecting the new model. Mix 0 is often used to turn a model into a plain delay, which makes
 * outputs predictable.
 */
#include "circuits/CompressorSlotEngine.h"
#include "circuits/FetModel.h"
#include "support/ModelSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
    using bv3ntest::pi;
    using bv3ntest::rms;
    using bv3ntest::sine;
    using bv3ntest::Stereo;

    // Runs the engine over the whole signal in the processor's sub-block sizes.
    void runEngine (CompressorSlotEngine& engine, Stereo& audio, int blockSize = 16)
    {
        const int total = (int) audio.left.size();

        // Works in place without a key. The last block is cut to what remains: 9220 samples in
        // blocks of 16 end with a block of 4.
        for (int start = 0; start < total; start += blockSize)
            engine.process (audio.left.data() + start, audio.right.data() + start, nullptr, nullptr,
                            std::min (blockSize, total - start));
    }

    std::unique_ptr<CompressorSlotEngine> preparedEngine (double fs)
    {
        auto engine = std::make_unique<CompressorSlotEngine>();
        engine->prepare (fs, 512);
        return engine;
    }

    // Makes a model the active one without a fade, as a switch on an idle slot does.
    void select (CompressorSlotEngine& engine, int type)
    {
        // The engine keeps ownership of the model; the active pointer only refers to it. Pointer
        // and index describe the same choice, so both have to be set.
        engine.activeCircuit = engine.circuits[(size_t) type].get();
        engine.circuitIndex = type;
    }

    float largestStep (const std::vector<float>& x, size_t from, size_t to)
    {
        float step = 0.0f;
        // Starts at 1 at the earliest, since each step needs the sample before it.
        for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
            step = std::max (step, std::abs (x[i] - x[i - 1]));
        return step;
    }
} // namespace

TEST (CompressorSlotEngine, LatencyIsTheLargestModelLatency)
{
    CompressorSlotEngine engine;
    // Before prepare the engine already has an active model, the first one, but reports no
    // latency.
    EXPECT_EQ (engine.latencySamples, 0);
    EXPECT_EQ (engine.activeCircuit.load(), engine.circuits[0].get());

    struct Case { double fs; int latency; int character; };
    for (const Case c : { Case { 44100.0, 93, 23 }, Case { 48000.0, 99, 23 }, Case { 96000.0, 160, 7 } })
    {
        // One engine is prepared again at each rate, so its latency must be worked out anew and
        // not kept from the previous rate. The model with the largest latency is type 5, with 93,
        // 99 and 160 samples.
        engine.prepare (c.fs, 512);
        EXPECT_EQ (engine.latencySamples, c.latency) << c.fs;
        EXPECT_EQ (engine.characterLatencySamples(), c.character) << c.fs;
    }
}

// Every model, with the character stage off and fully on, comes out equally late.
TEST (CompressorSlotEngine, TotalDelayIsTheSameForEveryModelAndCharacter)
{
    for (const double fs : { 44100.0, 96000.0 })
        for (int type = 0; type < numCircuitTypes; ++type)
            for (const double amount : { 0.0, 1.0 })
            {
                SCOPED_TRACE (testing::Message() << fs << " Hz, type " << type << ", character " << amount);
                auto engine = preparedEngine (fs);
                select (*engine, type);
                engine->character.voicingModel = type;
                engine->character.amountTarget = amount;

                // 0.2 s of silence lets the character amount reach its target before the impulse
                // arrives, so the delay is measured with the stage settled.
                const size_t preroll = (size_t) (0.2 * fs);
                Stereo audio (preroll + 400);
                // At -60 dB the impulse is meant to stay clear of compression, so that its height
                // can be checked as well as its position.
                audio.left[preroll] = audio.right[preroll] = 0.001f;
                runEngine (*engine, audio);

                // At 44.1 kHz this is 93 + 23 = 116 samples for every type. Type 1 has 23 samples
                // of its own and needs 70 more from the engine; type 2 has none and needs all 93.
                const int expected = engine->latencySamples + engine->characterLatencySamples();
                const auto peak = std::max_element (audio.left.begin() + (long) preroll, audio.left.end(),
                                                    [] (float a, float b) { return std::abs (a) < std::abs (b); });
                EXPECT_EQ (peak - audio.left.begin() - (long) preroll, expected);
                EXPECT_NEAR (std::abs (*peak), 0.001f, 0.0003f);
            }
}

// The outgoing model plays alone until the incoming one's aligned output is valid,
// then a 20 ms linear fade follows.
TEST (CompressorSlotEngine, ModelSwitchWaitsForAlignmentThenFadesLinearly)
{
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (fs);
        auto engine = preparedEngine (fs);
        engine->circuits[0]->setMix (0.0);     // the BV-D1 passes its delayed input

        Stereo settle (4096, 0.5f);
        runEngine (*engine, settle);

        // The reference is taken before select overwrites the active pointer; afterwards the
        // outgoing model could no longer be found through it.
        auto& from = *engine->activeCircuit.load();
        ASSERT_TRUE (engine->startModelCrossfade (from));
        select (*engine, 5);
        engine->circuits[5]->setMix (0.0);     // the BV-2A passes its delayed input
        // After the reset the incoming model has an empty delay line and first puts out silence.
        // That is why the fade has to wait, as an immediate one would dip.
        engine->circuits[5]->reset();
        // Both models pass the same constant, so a different gain on the outgoing one is what
        // makes the fade visible: 0.5 * 0.5 = 0.25 before it and 0.5 after it.
        engine->outgoingGain = 0.5;

        const int wait = engine->latencySamples;
        const int fade = (int) std::lround (0.02 * fs);
        const int stage = engine->characterLatencySamples();

        Stereo audio ((size_t) (wait + fade + 200), 0.5f);
        runEngine (*engine, audio);

        // The character stage delays the mix, so the fade's sample i is found at i + stage. The
        // samples before that still belong to the settling signal.
        for (int i = 0; i + stage < (int) audio.left.size(); ++i)
        {
            // At 44.1 kHz the wait is 93 samples and the fade 882. At i = 534 the weight is 441 /
            // 882 = 0.5 and the output 0.375.
            const double w = std::clamp ((double) (i - wait) / fade, 0.0, 1.0);
            ASSERT_NEAR (audio.left[(size_t) (i + stage)], 0.25 + 0.25 * w, 2.0e-5) << "sample " << i;
        }

        // When the fade ends, the outgoing model is released and its gain goes back to 1, ready
        // for the next switch.
        EXPECT_EQ (engine->outgoingCircuit.load(), nullptr);
        EXPECT_EQ (engine->outgoingGain, 1.0);
    }
}

// A BV670 setting change fades from a copy of the running model: the copy continues
// its state exactly, and the fade is a 150 ms raised cosine with no wait.
TEST (CompressorSlotEngine, SpareCopyContinuesTheModelAndFadesWithRaisedCosine)
{
    const double fs = 44100.0;
    // 150 ms at 44.1 kHz: 0.15 * 44100 = 6615 samples.
    const int fade = 6615;

    {
        SCOPED_TRACE ("copy continues");
        auto engine = preparedEngine (fs);
        select (*engine, 6);

        // Must be a multiple of the block size (125 * 16), or the loop below never meets this
        // position and no crossfade starts.
        const size_t start = 2000;
        Stereo input = sine (start + (size_t) fade + 500, 997.0, fs, 0.5f);
        Stereo audio = input;
        runEngine (*engine, audio, 16);   // the switch falls between two blocks at 'start'

        auto again = preparedEngine (fs);
        select (*again, 6);
        Stereo switched = input;
        for (size_t pos = 0; pos < switched.left.size(); pos += 16)
        {
            if (pos == start)
            {
                ASSERT_TRUE (again->startSpareCrossfade());
            }
            again->process (switched.left.data() + pos, switched.right.data() + pos, nullptr, nullptr,
                            (int) std::min<size_t> (16, switched.left.size() - pos));
        }

        // If the copy carries on with the same state, both sides of the fade are equal and weights
        // that add up to one give back the signal. The float comparison leaves room for rounding
        // in that sum; any state left out of the copy would show as a deviation.
        for (size_t i = 0; i < audio.left.size(); ++i)
            ASSERT_FLOAT_EQ (switched.left[i], audio.left[i]) << "sample " << i;
    }

    {
        SCOPED_TRACE ("shape");
        auto engine = preparedEngine (fs);
        select (*engine, 6);
        engine->circuits[6]->setMix (0.0);     // the BV-670 passes its delayed input
        Stereo settle (2048, 1.0f);
        runEngine (*engine, settle);

        ASSERT_TRUE (engine->startSpareCrossfade());
        EXPECT_EQ (engine->outgoingCircuit.load(), engine->spareBV670.get());
        engine->outgoingGain = 0.0;   // shows the incoming share alone

        Stereo audio ((size_t) fade + 100, 1.0f);
        runEngine (*engine, audio);

        const int stage = engine->characterLatencySamples();
        for (int i = 0; i + stage < (int) audio.left.size(); ++i)
        {
            // There is no wait, so the curve starts at i = 0. At i = 2205 r is 1/3 and the weight
            // 0.5 - 0.5 * cos(60 degrees) = 0.25.
            const double r = std::min (1.0, (double) i / fade);
            ASSERT_NEAR (audio.left[(size_t) (i + stage)], 0.5 - 0.5 * std::cos (pi * r), 2.0e-5) << "sample " << i;
        }

        EXPECT_EQ (engine->outgoingCircuit.load(), nullptr);
    }
}

TEST (CompressorSlotEngine, CharacterFadesInAndOutWithoutAStep)
{
    const double fs = 44100.0;
    auto engine = preparedEngine (fs);
    select (*engine, 2);                      // a model without latency: the engine aligns it
    engine->circuits[2]->setMix (0.0);        // the BV-4K passes its input
    engine->character.voicingModel = 1;

    // Three phases of one second: stage off, on, and off again.
    const size_t phase = 44100;
    Stereo input = sine (3 * phase, 200.0, fs, 0.9f);
    Stereo audio = input;

    std::vector<float> out;
    for (size_t pos = 0; pos < audio.left.size(); pos += 16)
    {
        // The target can change only between blocks. 44100 is no multiple of 16, so the stage is
        // switched on at sample 44112 and off at 88208.
        engine->character.amountTarget = (pos >= phase && pos < 2 * phase) ? 1.0 : 0.0;
        const int n = (int) std::min<size_t> (16, audio.left.size() - pos);
        engine->process (audio.left.data() + pos, audio.right.data() + pos, nullptr, nullptr, n);
    }

    const size_t delay = (size_t) (engine->latencySamples + engine->characterLatencySamples());
    const auto& y = audio.left;

    // The stage audibly changes the signal once it is in.
    double change = 0.0;
    for (size_t i = 2 * phase - 4410; i < 2 * phase; ++i)
        change = std::max (change, (double) std::abs (y[i] - input.left[i - delay]));
    EXPECT_GT (change, 0.1);

    // The sine itself sets the allowed step, measured where the stage is settled, both off and on.
    // The clean 200 Hz sine moves by up to 0.0256 per sample, which alone would allow 0.033; a
    // click from an abrupt switch would stand out above that.
    const float steady = std::max (largestStep (y, phase - 4410, phase), largestStep (y, 2 * phase - 4410, 2 * phase));
    EXPECT_LE (largestStep (y, phase, phase + 4410), steady * 1.1f + 0.005f) << "fade in";
    EXPECT_LE (largestStep (y, 2 * phase, 2 * phase + 22050), steady * 1.1f + 0.005f) << "fade out";

    // Once faded out the stage stops and only delays.
    EXPECT_FALSE (engine->character.active);
    // Exact equality: the idle stage may not filter or scale, only delay.
    for (size_t i = 3 * phase - 4410; i < 3 * phase; ++i)
        ASSERT_EQ (y[i], input.left[i - delay]) << "sample " << i;
}

TEST (CompressorSlotEngine, AutoGainCompensatesAShareOfTheStaticReduction)
{
    struct Case { int type; double attackMs; int mode; double share; double base; };
    const Case cases[] = {
        { 0, 0.0, 1, std::exp (-1.0), 0.0 },     // about 37 % with the fastest attack
        { 0, 110.0, 1, 0.0, 0.0 },               // almost nothing from about 109 ms
        { 0, 0.0, 2, std::exp (-1.0), -12.0 },
        { 2, 0.0, 2, std::exp (-1.0), -12.0 },   // the BV-4K's own attack control counts too
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << c.type << ", attack " << c.attackMs << ", mode " << c.mode);

        auto withAuto = preparedEngine (44100.0);
        auto without = preparedEngine (44100.0);

        for (auto* engine : { withAuto.get(), without.get() })
        {
            select (*engine, c.type);
            // Attack goes to both the engine and the model, because the selection above sets
            // nothing but the pointer and the index.
            engine->attackMs = c.attackMs;
            engine->activeCircuit.load()->setAttackMs (c.attackMs);
        }
        withAuto->autoGainMode = c.mode;

        Stereo a = sine (44100, 100.0, 44100.0, 0.5f);
        Stereo b = a;
        runEngine (*withAuto, a);
        runEngine (*without, b);

        // The two engines differ only in the auto gain mode, so the ratio of their levels cancels
        // the compression and leaves the auto gain. The first half second is left out as settling
        // time.
        const double appliedDb = 20.0 * std::log10 (rms (a.left, 22050, 44100) / rms (b.left, 22050, 44100));
        // The curve gives the output level for a 0 dB input, so its negative is the reduction
        // there. A reduction of 10 dB with the fastest attack would call for 3.68 dB in mode 1,
        // and -12 + 3.68 = -8.32 dB in mode 2.
        const double reductionAt0Db = -std::min (0.0, withAuto->activeCircuit.load()->staticCurve (0.0));
        if (c.type == 0)
        {
            // With hardly any reduction a share of it would be close to zero too, and the check
            // below would prove nothing.
            ASSERT_GT (reductionAt0Db, 3.0);
        }

        EXPECT_NEAR (appliedDb, c.base + c.share * reductionAt0Db, c.share > 0.0 ? 0.01 : 0.005 * reductionAt0Db + 0.001);
    }
}

TEST (CompressorSlotEngine, NonFiniteOutputIsClearedAndResetsTheSlot)
{
    auto engine = std::make_unique<CompressorSlotEngine>();
    // 50 dB is a factor of about 316, so 1.0e37 becomes 3.2e39, beyond the float range. With mix 0
    // the model only delays, which leaves this gain as the cause of the overflow.
    engine->outputGainLinear = std::pow (10.0, 50.0 / 20.0);
    engine->prepare (44100.0, 512);
    engine->circuits[0]->setMix (0.0);

    Stereo audio (300, 1.0e37f);
    engine->process (audio.left.data(), audio.right.data(), nullptr, nullptr, 300);

    const int delay = engine->latencySamples + engine->characterLatencySamples();
    for (int i = 0; i < 300; ++i)
    {
        ASSERT_TRUE (std::isfinite (audio.left[(size_t) i]) && std::isfinite (audio.right[(size_t) i])) << i;
        // The overloaded samples arrive after the total delay, and from there on the output must
        // be exactly zero and not merely finite.
        if (i >= delay)
        {
            ASSERT_EQ (audio.left[(size_t) i], 0.0f) << i;
        }
    }

    // The model's detector state was cleared.
    EXPECT_EQ (engine->circuits[0]->getGainReductionDb(), 0.0);
}

TEST (CompressorSlotEngine, InputDriveModeReachesTheFetModels)
{
    CompressorSlotEngine engine;
    const double raised = std::pow (10.0, 10.0 / 20.0);

    for (const int type : { 3, 4 })
        engine.circuits[(size_t) type]->setThresholdDb (-40.0);

    // On comes first, so the second pass shows that switching off takes the compensation from 10
    // dB (a factor of 3.162) back to 1.
    for (const bool on : { true, false })
    {
        engine.setInputDriveMode (on);
        EXPECT_EQ (engine.inputDriveMode, on);

        for (const int type : { 3, 4 })
        {
            auto* fet = dynamic_cast<FetModel*> (engine.circuits[(size_t) type].get());
            ASSERT_NE (fet, nullptr) << type;
            EXPECT_EQ (fet->isInputDriveMode(), on) << type;
            EXPECT_NEAR (fet->getDriveCompensation(), on ? raised : 1.0, 1.0e-12) << type;
        }
    }
}

TEST (CharacterStage, VoicingBandsWithoutGainAreExactlyFlat)
{
    // When numerator and denominator coefficients agree, the transfer function is exactly 1,
    // whatever the poles are.
    const auto flat = [] (const Biquad& f) { return f.b0 == 1.0 && f.b1 == f.a1 && f.b2 == f.a2; };

    CharacterStage unprepared;
    unprepared.voicingModel = 1;
    // Designing without a sample rate must leave the filters as plain pass-throughs.
    unprepared.designVoicingFilters (1.0);
    EXPECT_TRUE (unprepared.lowShelf[0].b0 == 1.0 && unprepared.lowShelf[0].a1 == 0.0 && unprepared.peak[0].a1 == 0.0);

    for (int type = 0; type < numCircuitTypes; ++type)
    {
        SCOPED_TRACE (voicingRow (type).name);
        CharacterStage stage;
        stage.voicingModel = type;
        stage.prepare (48000.0);

        // After prepare alone every band is flat, even in rows that have gain, because no amount
        // has been applied yet.
        for (int c = 0; c < 2; ++c)
            EXPECT_TRUE (flat (stage.lowShelf[c]) && flat (stage.peak[c]) && flat (stage.highShelf[c]));

        stage.designVoicingFilters (1.0);
        const auto& row = voicingRow (type);
        // At full amount a band stays flat exactly when its row gives it the frequency 0, which
        // marks the band as unused.
        EXPECT_EQ (flat (stage.lowShelf[0]), row.lowShelfHz == 0.0);
        EXPECT_EQ (flat (stage.peak[0]), row.peakHz == 0.0);
        EXPECT_EQ (flat (stage.highShelf[0]), row.highShelfHz == 0.0);
    }
}

// A high shelf above 0.42 fs would be designed past Nyquist and turn unstable.
TEST (CharacterStage, HighShelfStaysBelowNyquistAtLowRates)
{
    CharacterStage stage;
    stage.voicingModel = 8;
    stage.prepare (16000.0);
    stage.designVoicingFilters (1.0);

    // Together these two conditions are the stability triangle of a second-order filter: both
    // poles lie inside the unit circle. At 16 kHz the limit of 0.42 fs is 6720 Hz.
    EXPECT_LT (std::abs (stage.highShelf[0].a2), 1.0);
    EXPECT_LT (std::abs (stage.highShelf[0].a1), 1.0 + stage.highShelf[0].a2);
}
