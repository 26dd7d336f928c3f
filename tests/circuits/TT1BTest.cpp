/*
 * Checks the TT1B compressor model and the soft clipping function used around its output. The
 * static curve and the time positions are tested as plain numbers, while the rest runs tones
 * through a prepared model and reads its meters. Three time-constant modes choose between a lagged
 * and an averaging path for the gain reduction, and a change of mode fades from one to the other
 * as samples are processed. The last test drives the same behaviour through the plug-in's
 * parameters.
 */
#include "circuits/CompressorSlotEngine.h"
#include "circuits/SoftClipContinuation.h"
#include "circuits/TT1B.h"
#include "support/ModelSignals.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
    using bv3ntest::peak;
    using bv3ntest::peakIndex;
    using bv3ntest::prepared;
    using bv3ntest::run;
    using bv3ntest::sine;
    using bv3ntest::Stereo;
}

TEST (TT1BCircuit, LatencyIsTheOversamplerDelayAtEveryRate)
{
    struct Case { double fs; int latency; };

    // Two delays occur, 23 samples at 44.1 and 48 kHz and 7 at 96 kHz. The 60 kHz case shows that
    // the shorter one already applies there.
    for (const Case c : { Case { 44100.0, 23 }, Case { 48000.0, 23 }, Case { 96000.0, 7 }, Case { 60000.0, 7 } })
    {
        auto model = prepared<TT1B> (c.fs);
        EXPECT_EQ (model->getLatencySamples(), c.latency) << c.fs;

        // A quiet click (no gain reduction to speak of) comes out at the latency.
        Stereo impulse (200);
        impulse.left[0] = impulse.right[0] = 0.001f;
        run (*model, impulse);
        EXPECT_EQ (peakIndex (impulse.left), c.latency) << c.fs;
    }
}

TEST (TT1BCircuit, CapabilitiesAreTheVo1dRecord)
{
    TT1B model;
    const auto c = model.getCapabilities();
    // The two arrays are matched by position, so a flag added to one needs its value at the same
    // place in the other. The expected ones are ratio, attack, release and, at index 11, the
    // attack/release selector.
    const bool flags[] = { c.hasRatio, c.hasAttack, c.hasRelease, c.hasKnee, c.hasAutoRelease, c.hasOptoMode,
                           c.hasAllButtons, c.thresholdIsPeakReduction, c.hasTimeConstant, c.hasStereoMode,
                           c.hasAudioMode, c.hasAttackReleaseSelect, c.hasChannelB, c.thresholdIsInput,
                           c.hasDcThreshold, c.hasSidechainLpf };
    const bool expected[] = { 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0 };

    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (flags[i], expected[i]) << "flag " << i;
    EXPECT_EQ (c.maxSidechainHpfHz, 2000.0);
}

TEST (TT1BCircuit, StaticCurveMatchesThePolynomial)
{
    TT1B model;

    // The level-independent part: 0.08966 dB at threshold -20.81 and ratio 1.5, about -0.29 dB at 0 dB.
    model.setThresholdDb (-20.81);
    model.setRatio (1.5);
    // curve() returns the reduction as a positive number of dB, and staticCurve() subtracts it
    // from the level. The constant part depends on threshold and ratio and may be negative, which
    // is a slight boost: -90 + 0.294 in the second case.
    EXPECT_NEAR (model.curve (-90.0), 0.08966, 1e-12);
    EXPECT_NEAR (model.staticCurve (-90.0), -90.08966, 1e-12);

    model.setThresholdDb (0.0);
    EXPECT_NEAR (model.curve (-90.0), -0.29379548654244303, 1e-12);
    EXPECT_NEAR (model.staticCurve (-90.0), -90.0 + 0.29379548654244303, 1e-12);

    // Threshold -30 dB, ratio 4: below the knee, in the knee and above it.
    model.setThresholdDb (-30.0);
    model.setRatio (4.0);
    EXPECT_NEAR (model.curve (-40.0), 0.5982104835687946, 1e-9);
    EXPECT_NEAR (model.curve (-20.0), 7.49814578333893, 1e-9);
    // At 30 dB over the threshold an ideal 4:1 curve would reduce by 30 * (1 - 1/4) = 22.5 dB. The
    // polynomial gives 21.53, so these values must not be replaced by the ideal formula.
    EXPECT_NEAR (model.curve (0.0), 21.527932428780968, 1e-9);
    EXPECT_NEAR (model.staticCurve (0.0), -21.527932428780968, 1e-9);

    // Level-independent at very low levels: the same gain reduction at -90 and -120 dB.
    EXPECT_EQ (model.curve (-90.0), model.curve (-120.0));

    // Settings are clamped: ratio 1.5..10, threshold -60..0.
    model.setRatio (40.0);
    const double at10 = model.curve (0.0);
    model.setRatio (10.0);
    EXPECT_EQ (model.curve (0.0), at10);
    model.setThresholdDb (-80.0);
    EXPECT_EQ (model.getThresholdDb(), -60.0);
    model.setThresholdDb (std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (model.getThresholdDb(), -60.0);

    // At most 60 dB of level-dependent reduction.
    model.setThresholdDb (-60.0);
    // Taking the difference between two extreme levels cancels the constant part, which leaves the
    // level-dependent reduction at its limit of 60 dB.
    EXPECT_NEAR (model.curve (200.0) - model.curve (-200.0), 60.0, 1e-9);
}

TEST (TT1BCircuit, AttackAndReleasePositions)
{
    // Times map to positions from 0 to 1 and are held at the ends, so 0.5 ms counts as 1.5 ms and
    // 300 ms as 200 ms. In between, 50 ms gives ln(33.3) / 6.37, about 0.55.
    EXPECT_EQ (TT1B::attackPosition (0.5), 0.0);
    EXPECT_EQ (TT1B::attackPosition (1.5), 0.0);
    EXPECT_NEAR (TT1B::attackPosition (50.0), std::log (50.0 / 1.5) / 6.37, 1e-12);
    EXPECT_NEAR (TT1B::attackPosition (200.0), 1.0, 1e-12);
    EXPECT_EQ (TT1B::attackPosition (300.0), 1.0);

    EXPECT_EQ (TT1B::releasePosition (50.0), 0.0);
    EXPECT_NEAR (TT1B::releasePosition (2000.0), 0.6962, 1e-4);
    EXPECT_NEAR (TT1B::releasePosition (5000.0), 1.0, 1e-12);
    EXPECT_EQ (TT1B::releasePosition (10000.0), 1.0);
}

TEST (TT1BCircuit, ChangingTheModeCrossfadesOverTenMilliseconds)
{
    auto model = prepared<TT1B>();
    model->setThresholdDb (-40.0);
    model->setAttackMs (10.0);
    model->setReleaseMs (300.0);
    ASSERT_EQ (model->getTimeConstantMode(), 2);

    // A steady tone, then the tone drops: lagged and averaging paths part ways while releasing.
    auto loud = sine (22050, 2000.0, 44100.0, 0.5f, 0.5f);
    run (*model, loud);
    auto soft = sine (441, 2000.0, 44100.0, 0.05f, 0.05f);
    run (*model, soft);

    const double lagged = model->getLaggedGrDb();
    const double average = model->getAverageGrDb();
    // The two paths must be clearly apart before the fade begins. If they were equal, a jump and a
    // smooth crossfade would look the same and the checks below would prove nothing.
    ASSERT_GT (std::abs (lagged - average), 1.0) << lagged << " / " << average;

    // Setting the same mode again starts nothing.
    model->setTimeConstantMode (2);
    // A fade position of 1 means finished. Restarting it for an unchanged mode would crossfade a
    // path with itself and lose the record of the previous mode.
    EXPECT_EQ (model->getModeCrossfade(), 1.0);
    EXPECT_EQ (model->getPreviousMode(), 2);

    // Mode 2 to 0: from laggedGrDb to averageGrDb in 441 samples, one sample per call.
    model->setTimeConstantMode (0);
    EXPECT_EQ (model->getModeCrossfade(), 0.0);
    EXPECT_EQ (model->getPreviousMode(), 2);
    EXPECT_EQ (model->getTimeConstantMode(), 0);

    auto tone = sine (600, 2000.0, 44100.0, 0.05f, 0.05f);
    int samplesToEnd = -1;

    for (int i = 0; i < 600; ++i)
    {
        // The position is read before process() because the call advances it. It is therefore the
        // position that applied to this sample, starting at 0, where the old path has the full
        // weight.
        const double fade = model->getModeCrossfade();
        model->process (tone.left.data() + i, tone.right.data() + i, nullptr, nullptr, 1);

        const double applied = -model->getGainReductionDb();
        const double from = model->getLaggedGrDb();
        const double to = model->getAverageGrDb();

        // The meter is negated to match the two path values, which count reduction as positive. A
        // path may dip below 0, but the applied reduction may not, hence the max with 0. The 0.05
        // dB tolerance leaves room for the small correction mentioned below.
        if (i == 0)
        {
            // The first sample is still the old path alone.
            EXPECT_EQ (fade, 0.0);
            EXPECT_NEAR (applied, std::max (0.0, from), 0.05);
        }

        if (fade < 1.0)
        {
            // In between both paths.
            EXPECT_GE (applied, std::min (from, to) - 0.05) << i;
            EXPECT_LE (applied, std::max (from, to) + 0.05) << i;
        }

        if (samplesToEnd < 0 && model->getModeCrossfade() >= 1.0)
            samplesToEnd = i + 1;
    }

    // Ten milliseconds at 44.1 kHz are 441 samples. The loop runs on to 600, so the check below
    // sees a finished fade.
    EXPECT_EQ (samplesToEnd, 441);
    // Afterwards the averaging path alone (less its small low-frequency give-way).
    EXPECT_NEAR (-model->getGainReductionDb(), std::max (0.0, model->getAverageGrDb()), 0.05);
}

TEST (TT1BCircuit, ResetEndsAModeCrossfade)
{
    auto model = prepared<TT1B>();
    model->setTimeConstantMode (1);
    EXPECT_EQ (model->getModeCrossfade(), 0.0);
    // After a reset there is no old audio left to fade from, so the new mode has to apply at once
    // and also become the previous one.
    model->reset();
    EXPECT_EQ (model->getModeCrossfade(), 1.0);
    EXPECT_EQ (model->getPreviousMode(), 1);

    // Out-of-range modes are clamped.
    model->setTimeConstantMode (7);
    EXPECT_EQ (model->getTimeConstantMode(), 2);
    model->setTimeConstantMode (-3);
    EXPECT_EQ (model->getTimeConstantMode(), 0);
}

TEST (TT1BCircuit, TheLouderChannelFeedsTheDetector)
{
    auto rightOnly = prepared<TT1B>();
    auto leftOnly = prepared<TT1B>();
    // With the threshold at -40 dB, a tone in a single channel is far above it. The two runs are
    // mirror images, so a detector that favoured one side or averaged the channels with unequal
    // weights would give different readings.
    for (auto* m : { rightOnly.get(), leftOnly.get() })
        m->setThresholdDb (-40.0);

    auto a = sine (8820, 1000.0, 44100.0, 0.0f, 0.5f);
    auto b = sine (8820, 1000.0, 44100.0, 0.5f, 0.0f);
    run (*rightOnly, a);
    run (*leftOnly, b);

    EXPECT_LT (rightOnly->getGainReductionDb(), -3.0);
    EXPECT_NEAR (rightOnly->getGainReductionDb(), leftOnly->getGainReductionDb(), 1e-9);
    // This meter counts reduction as positive, whereas the second auxiliary meter repeats the
    // negative dB value.
    EXPECT_GT (rightOnly->getAuxMeter(), 3.0);
    EXPECT_EQ (rightOnly->getAuxMeter2(), rightOnly->getGainReductionDb());
    EXPECT_EQ (rightOnly->getGainReductionBDb(), rightOnly->getGainReductionDb());
    EXPECT_EQ (rightOnly->getMeterGrB(), rightOnly->getMeterGr());
    EXPECT_LT (rightOnly->getMeterGr(), -1.0);
}

TEST (TT1BCircuit, SidechainFiltersAreOutAtTheirEnds)
{
    TT1B model;
    EXPECT_TRUE (model.isSidechainHighPassOff());
    EXPECT_TRUE (model.isSidechainLowPassOff());

    // The limits themselves still count as off: 25 Hz and 19 kHz bypass the filters, while 25.5 Hz
    // and 18999 Hz switch them in. A knob at its end stop therefore leaves the detector signal
    // unfiltered.
    model.setSidechainHpfHz (25.0);
    EXPECT_TRUE (model.isSidechainHighPassOff());
    model.setSidechainHpfHz (25.5);
    EXPECT_FALSE (model.isSidechainHighPassOff());

    model.setSidechainLpfHz (19000.0);
    EXPECT_TRUE (model.isSidechainLowPassOff());
    model.setSidechainLpfHz (18999.0);
    EXPECT_FALSE (model.isSidechainLowPassOff());
}

TEST (TT1BCircuit, OptoLimitChangesNothing)
{
    auto a = prepared<TT1B>();
    auto b = prepared<TT1B>();
    a->setThresholdDb (-40.0);
    b->setThresholdDb (-40.0);
    b->setOptoLimit (true);

    auto x = sine (4410, 700.0, 44100.0, 0.5f, 0.3f);
    auto y = x;
    run (*a, x);
    run (*b, y);

    // The model has no opto mode, so the setter must be accepted and ignored. Exact equality would
    // reveal even a rounding difference caused by it.
    for (size_t i = 0; i < x.left.size(); ++i)
        ASSERT_EQ (x.left[i], y.left[i]) << i;
}

TEST (TT1BCircuit, OutputStaysFiniteUnderNanInfiniteAndHugeInput)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float huge = std::numeric_limits<float>::max();

    for (int mode = 0; mode <= 2; ++mode)
    {
        SCOPED_TRACE (testing::Message() << "mode " << mode);
        auto model = prepared<TT1B>();
        model->setTimeConstantMode (mode);
        model->setThresholdDb (-60.0);
        model->setInputGainDb (20.0);
        model->setMakeupDb (50.0);

        auto audio = sine (4410, 100.0, 44100.0, 0.5f, 0.5f);
        // Bad samples arrive every 89 samples, with ordinary audio in between to show whether one
        // of them stays in the filters. The left channel cycles through infinity, the largest
        // float and NaN, starting at sample 100 where i / 89 is 1. The right one alternates
        // between two negative extremes, so the pairs differ.
        for (size_t i = 100; i < 4410; i += 89)
        {
            audio.left[i] = (i / 89) % 3 == 0 ? nan : ((i / 89) % 3 == 1 ? inf : huge);
            audio.right[i] = (i / 89) % 2 == 0 ? -huge : -inf;
        }

        run (*model, audio);
        auto keyed = sine (4410, 100.0, 44100.0, 0.5f, 0.5f);
        // The second run puts the extreme values into the detector while the audio itself stays
        // ordinary, on the same model that has just handled the bad input.
        const auto key = sine (4410, 100.0, 44100.0, huge, -huge);
        model->setExternalSidechain (true);
        run (*model, keyed, &key);

        for (const auto* s : { &audio, &keyed })
            for (size_t i = 0; i < s->left.size(); ++i)
            {
                ASSERT_TRUE (std::isfinite (s->left[i]) && std::abs (s->left[i]) <= 4.0f) << i;
                ASSERT_TRUE (std::isfinite (s->right[i]) && std::abs (s->right[i]) <= 4.0f) << i;
            }

        EXPECT_TRUE (std::isfinite (model->getGainReductionDb()));
        EXPECT_TRUE (std::isfinite (model->getMeterGr()));

        // Afterwards ordinary audio comes out again, as from a fresh model.
        model->setExternalSidechain (false);
        // No reset happens here, so the model has to recover by itself. Two seconds give the slow
        // release time to finish, and the peak over the last 8200 samples must then be within 2
        // percent of a model with the same settings that never saw a bad sample.
        auto after = sine (88200, 100.0, 44100.0, 0.1f, 0.1f);
        run (*model, after);

        auto fresh = prepared<TT1B>();
        fresh->setTimeConstantMode (mode);
        fresh->setThresholdDb (-60.0);
        fresh->setInputGainDb (20.0);
        fresh->setMakeupDb (50.0);
        auto reference = sine (88200, 100.0, 44100.0, 0.1f, 0.1f);
        run (*fresh, reference);
        EXPECT_NEAR (peak (after.left, 80000), peak (reference.left, 80000), 0.02 * peak (reference.left, 80000));
    }
}

//==============================================================================
// The mend of the oversampled clipper: the identity up to magnitude 2, then a
// continuous, monotonic bend (the first design jumped from 2 down to 1.556).
TEST (SoftClipContinuation, IsTheIdentityUpToTheKneeThenContinuousAndMonotonic)
{
    for (double y : { 0.0, 0.5, -1.2, 1.999, 2.0, -2.0 })
        EXPECT_EQ (softclip::tubeClip (y), y) << y;

    // Continuous at the knee, with slope 1.
    EXPECT_NEAR (softclip::tubeClip (2.0 + 1e-9), 2.0 + 1e-9, 1e-12);
    EXPECT_NEAR (softclip::tubeClip (-2.0 - 1e-9), -2.0 - 1e-9, 1e-12);
    EXPECT_GT (softclip::tubeClip (2.0001), 2.0);

    // Monotonic and odd everywhere, bounded by 8/3, reached from 4 on.
    double previous = softclip::tubeClip (-20.0);
    // The step of 0.001 is fine enough to catch a small dip at the knee or where the curve goes
    // flat. Equal neighbours are allowed, because from 4 on the output stays at 8/3.
    for (double y = -20.0; y <= 20.0; y += 0.001)
    {
        const double out = softclip::tubeClip (y);
        ASSERT_GE (out, previous) << y;
        ASSERT_DOUBLE_EQ (softclip::tubeClip (-y), -out) << y;
        ASSERT_LE (std::abs (out), 8.0 / 3.0 + 1e-12) << y;
        previous = out;
    }

    EXPECT_DOUBLE_EQ (softclip::tubeClip (4.0), 8.0 / 3.0);
    EXPECT_DOUBLE_EQ (softclip::tubeClip (1.0e30), 8.0 / 3.0);
    // The clipper hands a NaN on unchanged, so code that uses it has to deal with NaN elsewhere.
    EXPECT_TRUE (std::isnan (softclip::tubeClip (std::numeric_limits<double>::quiet_NaN())));
}

TEST (TT1BCircuit, LouderInputNeverComesOutQuieterAroundTheClipperKnee)
{
    // A silent external key keeps the gain reduction at 0, so only the output
    // stages act; peaks at the high rate cross 2 from an input peak of about 2.
    std::vector<double> peaks;
    // The amplitudes lie closest together around 2, where a drop at the knee would appear, and
    // continue well beyond it.
    for (float amplitude : { 1.6f, 1.8f, 1.9f, 1.95f, 2.0f, 2.05f, 2.1f, 2.3f, 2.6f, 3.0f, 4.0f })
    {
        auto model = prepared<TT1B>();
        model->setThresholdDb (0.0);
        model->setRatio (1.5);
        model->setExternalSidechain (true);
        model->setMakeupDb (-12.0);     // keeps the output limiter in its linear range

        auto audio = sine (4410, 300.0, 44100.0, amplitude, amplitude);
        const Stereo key (4410);
        run (*model, audio, &key);
        EXPECT_EQ (model->getGainReductionDb(), 0.0);
        // Just the second half is measured, after the start-up of the filters has passed.
        peaks.push_back (peak (audio.left, 2205));
    }

    // The comparison is strict, so an output that merely stays level as the input grows fails too.
    for (size_t i = 1; i < peaks.size(); ++i)
        EXPECT_GT (peaks[i], peaks[i - 1]) << i;
}

//==============================================================================
TEST (TT1BCircuit, RunsInThePlugInAndItsModeSelectorReachesIt)
{
    bv3ntest::ProcessorHarness host (44100.0, 512);
    host.set ("circuitType", 8.0f);
    host.set ("threshold", -40.0f);
    // A block of silence is run first, so the circuit and threshold set above have been through
    // processing before the active circuit is looked up.
    host.run (std::vector<float> (4410, 0.0f), std::vector<float> (4410, 0.0f));

    auto& engine = *host.processor.slotEngines[0];
    // The cast doubles as the check that circuit number 8 is this model, since any other type
    // gives a null pointer. The assertion has to stop the test in that case, because the lines
    // below use the pointer.
    auto* model = dynamic_cast<TT1B*> (engine.activeCircuit.load());
    ASSERT_NE (model, nullptr);
    EXPECT_EQ (model->getTimeConstantMode(), 2);

    host.set ("arSelect", 0.0f);
    const auto tone = bv3ntest::monoSine (44100, 1000.0, 44100.0, 0.5f);
    const auto out = host.run (tone, tone);

    EXPECT_EQ (model->getTimeConstantMode(), 0);
    // The previous mode still being 2 shows that the selector changed the running model. The
    // pointer fetched earlier stays in use here because the circuit type isn't changed again.
    EXPECT_EQ (model->getPreviousMode(), 2);
    EXPECT_LT (model->getGainReductionDb(), -3.0);
    for (float v : out[0])
        ASSERT_TRUE (std::isfinite (v));
}
