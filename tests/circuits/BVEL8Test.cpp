/*
 * Checks the BVEL8 compressor model on its own and then inside the plug-in's processor. The
 * setting tests call a setter and read back the value the model derives from it. The audio tests
 * fill a buffer, let run process it in place, and then read the samples, the gain reduction or the
 * meters. Models are built inside each test, so nothing carries over between tests. Within a test,
 * settings and detector state do persist from one step to the next, so the order of the calls
 * matters. The gain reduction getters report negative dB, while curveGainReduction returns a
 * positive amount.
 */
#include "circuits/BVEL8.h"
#include "circuits/CompressorSlotEngine.h"
#include "support/ModelSignals.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>


namespace
{
    using bv3ntest::allFinite;
    using bv3ntest::peak;
    using bv3ntest::peakIndex;
    using bv3ntest::pi;
    using bv3ntest::prepared;
    using bv3ntest::run;
    using bv3ntest::sine;
    using bv3ntest::Stereo;

    // The attack or release setting that lands on breakpoint position p (0..4).
    double attackSettingAt (double p) { return 200.0 * std::pow (p / 4.0, 1.0 / 0.3); }
    // Inverts p = 4 ((setting - 5) / 4995)^0.3, so p = 0 is 5 ms and p = 4 is 5000 ms. For p = 2
    // the result is 5 + 4995 x 0.0992, about 500.6 ms. The attack version has no offset, because
    // its range starts at 0 ms.
    double releaseSettingAt (double p) { return 5.0 + 4995.0 * std::pow (p / 4.0, 1.0 / 0.3); }
}

TEST (BVEL8Circuit, LatencyIsTheOversamplerDelayAtEveryRate)
{
    struct Case { double fs; int latency; };

    // 60 kHz shares the 7 samples of 96 kHz, so the change of delay lies between 48 and 60 kHz.
    for (const Case c : { Case { 44100.0, 23 }, Case { 48000.0, 23 }, Case { 96000.0, 7 }, Case { 60000.0, 7 } })
    {
        auto model = prepared<BVEL8> (c.fs);
        EXPECT_EQ (model->getLatencySamples(), c.latency) << c.fs;

        // With ratio 1 and quiet audio the wet path is the delayed input, as the dry path.
        model->setRatio (1.0);
        // The buffer must be longer than the largest latency, 23 samples, or the delayed peak
        // would fall outside it. At 0.01 the impulse is quiet enough not to be reshaped, so its
        // peak position shows the real delay of the wet path.
        Stereo impulse (200);
        impulse.left[0] = impulse.right[0] = 0.01f;
        run (*model, impulse);
        EXPECT_EQ (peakIndex (impulse.left), c.latency) << c.fs;
    }
}

TEST (BVEL8Circuit, CapabilitiesAreTheVaDovRecord)
{
    BVEL8 model;
    const auto c = model.getCapabilities();
    // Matched to expected by position alone: a flag added or moved here needs the same change
    // there and in the loop's count of 16. The entries expected to be set are ratio, attack,
    // release, stereo mode and audio mode.
    const bool flags[] = { c.hasRatio, c.hasAttack, c.hasRelease, c.hasKnee, c.hasAutoRelease, c.hasOptoMode,
                           c.hasAllButtons, c.thresholdIsPeakReduction, c.hasTimeConstant, c.hasStereoMode,
                           c.hasAudioMode, c.hasAttackReleaseSelect, c.hasChannelB, c.thresholdIsInput,
                           c.hasDcThreshold, c.hasSidechainLpf };
    const bool expected[] = { 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0 };

    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (flags[i], expected[i]) << "flag " << i;
    EXPECT_EQ (c.maxSidechainHpfHz, 2000.0);
    EXPECT_EQ (model.getAuxMeter(), 0.0);
    EXPECT_EQ (model.getAuxMeter2(), 0.0);
}

TEST (BVEL8Circuit, SetRatioPicksTheNearestStepOnALogScale)
{
    struct Case { double ratio; int step; };
    // The distance is taken between logarithms, so the border between two steps is their geometric
    // mean. For 5, ln 6 - ln 5 = 0.182 beats ln 5 - ln 4 = 0.223, whereas on a linear scale 4 and
    // 6 would tie. Values outside the table take the nearest end, and NaN takes step 0.
    const Case cases[] = {
        { 5.0, 4 },       // ln 5 is nearer ln 6 than ln 4
        { 100.0, 7 },     // beyond the table: 50
        { 0.5, 0 },       // below 1: step 0
        { -3.0, 0 },
        { 1.41, 0 },      // just below the midpoint of 1 and 2 (sqrt 2)
        { 1.42, 1 },
        { 4.0, 3 },
        { 14.0, 5 },      // sqrt (10 x 20) = 14.14
        { 15.0, 6 },
        { 40.0, 7 },
        { std::numeric_limits<double>::quiet_NaN(), 0 },
    };

    BVEL8 model;
    for (const auto& c : cases)
    {
        model.setRatio (c.ratio);
        EXPECT_EQ (model.getRatioStep(), c.step) << c.ratio;
    }
}

TEST (BVEL8Circuit, AttackAndReleaseSettingsMapOntoTheBreakpoints)
{
    auto model = prepared<BVEL8>();

    // Ratio 4 (step 3): the ends and the middle breakpoint.
    model->setRatio (4.0);
    // A setting of 0 ms lands on the first breakpoint, 0.03 ms, so the effective attack stays
    // above zero.
    model->setAttackMs (0.0);
    EXPECT_NEAR (model->getEffectiveAttackMs(), 0.03, 1e-12);
    model->setAttackMs (200.0);
    EXPECT_NEAR (model->getEffectiveAttackMs(), 28.0, 1e-9);
    // Settings above 200 ms are held at the last breakpoint instead of being extrapolated.
    model->setAttackMs (500.0);
    EXPECT_NEAR (model->getEffectiveAttackMs(), 28.0, 1e-9);
    model->setAttackMs (attackSettingAt (2.0));
    EXPECT_NEAR (model->getEffectiveAttackMs(), 4.0, 1e-9);

    // Between breakpoints the interpolation is logarithmic: 8 ms lies at p = 1.523.
    model->setAttackMs (8.0);
    // The same mapping that attackSettingAt inverts: 4 x 0.04^0.3 = 1.523. That is between the
    // breakpoints 2.5 ms at p = 1 and 4 ms at p = 2, and weighting their logarithms by 0.477 and
    // 0.523 gives 3.197 ms. The literal in the second check pins the number independently of the
    // formula.
    const double p = 4.0 * std::pow (8.0 / 200.0, 0.3);
    EXPECT_NEAR (model->getEffectiveAttackMs(), std::exp ((2.0 - p) * std::log (2.5) + (p - 1.0) * std::log (4.0)), 1e-9);
    EXPECT_NEAR (model->getEffectiveAttackMs(), 3.196532123142977, 1e-9);

    // Ratios 20 and 50 have their own breakpoints.
    model->setAttackMs (attackSettingAt (2.0));
    // Only the ratio changes here, yet the effective attack must move from 4 to 6.5 ms. The model
    // therefore has to keep the attack setting and map it again when the ratio changes, whichever
    // setter is called last.
    model->setRatio (20.0);
    EXPECT_NEAR (model->getEffectiveAttackMs(), 6.5, 1e-9);
    model->setAttackMs (attackSettingAt (3.0));
    EXPECT_NEAR (model->getEffectiveAttackMs(), 13.0, 1e-9);

    // Release: 5 ms or less gives 40 ms, 5000 ms gives 850 ms, breakpoints in between.
    for (double setting : { 5.0, 0.0, -100.0 })
    {
        model->setReleaseMs (setting);
        EXPECT_NEAR (model->getEffectiveReleaseMs(), 40.0, 1e-9) << setting;
    }

    model->setReleaseMs (5000.0);
    EXPECT_NEAR (model->getEffectiveReleaseMs(), 850.0, 1e-9);
    // The ratio is still 20 from the attack checks above, so these release values are the ones
    // read at that ratio.
    model->setReleaseMs (releaseSettingAt (1.0));
    EXPECT_NEAR (model->getEffectiveReleaseMs(), 130.0, 1e-9);
    model->setReleaseMs (releaseSettingAt (2.0));
    EXPECT_NEAR (model->getEffectiveReleaseMs(), 380.0, 1e-9);
    model->setReleaseMs (releaseSettingAt (3.0));
    EXPECT_NEAR (model->getEffectiveReleaseMs(), 650.0, 1e-9);
}

TEST (BVEL8Circuit, OnsetSofteningOnlyForRatiosTwoToSix)
{
    auto model = prepared<BVEL8>();
    // Both u factors are brought to 1, so that the softening depends on the ratio step alone in
    // the loop below.
    model->setAttackMs (200.0);     // 28 ms: u0 = 1
    model->setReleaseMs (5.0);      // 40 ms: u1 = 1

    // Indexed by ratio step, so it needs an entry for each of numRatioSteps. With both factors at
    // 1 the result is 1.25 times the entry: ratio 4 is step 3 and gives 1.25 x 5.0 = 6.25 dB.
    const double base[] = { 0, 3.4, 4.0, 5.0, 1.5, 0, 0, 0 };
    for (int step = 0; step < BVEL8::numRatioSteps; ++step)
    {
        model->setRatio (BVEL8::stepRatios[step]);
        EXPECT_NEAR (model->getKneeSofteningDb(), 1.25 * base[step], 1e-12) << step;
    }

    // A fast attack softens nothing.
    model->setRatio (4.0);
    model->setAttackMs (0.0);
    EXPECT_EQ (model->getKneeSofteningDb(), 0.0);
}

TEST (BVEL8Circuit, ThresholdOffsetsTheCurveAndSetsTheDrive)
{
    auto model = prepared<BVEL8>();

    struct Case { double threshold, offset, drive; };
    // The offset is -threshold - 23.66 dB, so -30 gives 30 - 23.66 = 6.34. A threshold of +12
    // reads as 0, which gives the same offset. At 0 the offset is negative but the drive stays at
    // 1, so a high threshold does not attenuate the signal.
    for (const Case c : { Case { -30.0, 6.34, std::pow (10.0, 6.34 / 20.0) }, Case { 0.0, -23.66, 1.0 },
                          Case { -60.0, 36.34, 100.0 }, Case { 12.0, -23.66, 1.0 } })
    {
        model->setThresholdDb (c.threshold);
        EXPECT_NEAR (model->getLevelOffsetDb(), c.offset, 1e-12) << c.threshold;
        EXPECT_NEAR (model->getDrive(), c.drive, 1e-9) << c.threshold;
    }
}

TEST (BVEL8Circuit, StaticCurveFollowsTheTableWithItsRollBack)
{
    // The curve depends on settings only and holds no audio state, so the model need not be
    // prepared.
    BVEL8 model;
    model.setThresholdDb (-30.0);    // offset 6.34: a = inDb + 6.34

    // Ratio 4 at a = -13.66, table point 13.
    model.setRatio (4.0);
    // The table starts at a = -39.66 and has a point every 2 dB, so point 13 is at -39.66 + 26 =
    // -13.66. The table value 0.813 is scaled by 1.075 and subtracted from the input level, as
    // staticCurve returns the output level.
    EXPECT_NEAR (model.staticCurve (-20.0), -20.0 - 0.813 * 1.075, 1e-12);
    // Half-way between two points.
    EXPECT_NEAR (model.staticCurve (-19.0), -19.0 - 0.5 * (0.813 + 1.934) * 1.075, 1e-12);
    // Below the table's start nothing.
    EXPECT_EQ (model.staticCurve (-60.0), -60.0);

    // Ratio 1: no compression at any level.
    model.setRatio (1.0);
    for (double level : { -40.0, -10.0, 0.0, 20.0 })
        EXPECT_EQ (model.staticCurve (level), level);

    // Ratio 2 far above the table: the extrapolated slope less the roll-back.
    model.setRatio (2.0);
    // 12.56 and 14.133 are neighbouring points 2 dB apart. Their scaled slope, 0.845 dB of
    // reduction per dB of input, goes on above the table, and the roll-back takes 0.056 off it,
    // which leaves 0.789.
    const double slope = (14.133 - 12.56) / 2.0 * 1.075 - 0.056;
    const double gr10 = 10.0 - model.staticCurve (10.0);
    // 10.0 + 10.0 is the input level of 20 dB. The difference of the two reductions over 10 dB
    // cancels any constant, so only the slope is tested.
    const double gr20 = 10.0 + 10.0 - model.staticCurve (20.0);
    EXPECT_NEAR ((gr20 - gr10) / 10.0, slope, 1e-12);

    // Roll-back is applied only above its start (-13.6 dB for ratio 2).
    EXPECT_NEAR (BVEL8::curveGainReduction (1, -39.66 + 2.0 * 12), 0.602 * 1.075, 1e-12);     // a = -15.66
    // Point 14 is 1.94 dB above the start of the roll-back, so 1.94 x 0.056 = 0.109 dB comes off
    // the scaled 1.965, which leaves 1.856 dB.
    EXPECT_NEAR (BVEL8::curveGainReduction (1, -39.66 + 2.0 * 14),                           // a = -11.66
                 1.828 * 1.075 - (-11.66 + 13.6) * 0.056, 1e-12);
    EXPECT_NEAR (BVEL8::curveGainReduction (6, -39.0), 0.002 * 1.075, 1e-15);
    EXPECT_EQ (BVEL8::curveGainReduction (3, -39.66), 0.0);
    // A NaN level must count as no reduction, otherwise it would pass on into the gain.
    EXPECT_EQ (BVEL8::curveGainReduction (3, std::numeric_limits<double>::quiet_NaN()), 0.0);
}

TEST (BVEL8Circuit, SidechainHighPassTurnsIntoAPresenceBoost)
{
    auto model = prepared<BVEL8>();

    // One setting drives two things. Up to 95 Hz it is a plain high-pass corner. From there to 600
    // Hz the presence amount rises from 0 to 1.
    model->setSidechainHpfHz (95.0);
    EXPECT_EQ (model->getPresenceAmount(), 0.0);
    EXPECT_EQ (model->getSidechainHighPassCorner(), 95.0);
    EXPECT_TRUE (model->isHighPassActive());

    model->setSidechainHpfHz (20.0);
    EXPECT_FALSE (model->isHighPassActive());

    // At full presence the corner has come down to about 25 Hz, where the high-pass counts as
    // inactive. The wider tolerance allows for a corner that is only approximately 25.
    model->setSidechainHpfHz (600.0);
    EXPECT_NEAR (model->getPresenceAmount(), 1.0, 1e-12);
    EXPECT_NEAR (model->getSidechainHighPassCorner(), 25.0, 0.05);
    EXPECT_FALSE (model->isHighPassActive());

    model->setSidechainHpfHz (2000.0);
    EXPECT_NEAR (model->getSidechainHighPassCorner(), 2000.0, 10.0);
    EXPECT_TRUE (model->isHighPassActive());

    // At 300 Hz the corner is still held at 95 while the presence has already risen on a log
    // scale: 1.150 / 1.843 = 0.624.
    model->setSidechainHpfHz (300.0);
    EXPECT_EQ (model->getSidechainHighPassCorner(), 95.0);
    EXPECT_NEAR (model->getPresenceAmount(), std::log (300.0 / 95.0) / std::log (600.0 / 95.0), 1e-12);
}

TEST (BVEL8Circuit, RatioOneNeverCompressesButLoudSignalsAreStillShaped)
{
    auto model = prepared<BVEL8>();
    model->setRatio (1.0);
    model->setThresholdDb (-30.0);      // drive 2.07: the clipper bends at about 1.56 / 2.07 = 0.75

    auto audio = sine (8820, 200.0, 44100.0, 0.9f, 0.9f);
    run (*model, audio);

    EXPECT_EQ (model->getGainReductionDb(), 0.0);
    EXPECT_EQ (model->getMeterGr(), 0.0);
    // The 0.9 input must come out below 0.8 with no gain reduction reported, so the clipper alone
    // lowers the peak. The lower bound makes sure the signal is bent and not lost.
    EXPECT_LT (peak (audio.left, 4410), 0.8);
    EXPECT_GT (peak (audio.left, 4410), 0.6);

    // A quiet signal passes (almost) unchanged, delayed by the latency.
    auto quiet = sine (8820, 200.0, 44100.0, 0.05f, 0.05f);
    const auto input = quiet;
    run (*model, quiet);
    // Starting at 4410 skips the first 0.1 s, which may still hold traces of the loud run on the
    // same model. The index less 23 lines the output up with the input at 44.1 kHz.
    for (size_t i = 4410; i < 8820; ++i)
        ASSERT_NEAR (quiet.left[i], input.left[i - 23], 2e-3) << i;
}

TEST (BVEL8Circuit, LoudSignalIsCompressedAndReportedAsNegativeReduction)
{
    auto model = prepared<BVEL8>();
    model->setRatio (4.0);
    model->setThresholdDb (-40.0);
    // Mode 0 gives each channel its own detector, which is why the two reductions can differ
    // below.
    model->setStereoMode (0);

    auto audio = sine (22050, 1000.0, 44100.0, 0.5f, 0.1f);
    run (*model, audio);

    EXPECT_LT (model->getGainReductionDb(), -3.0);
    EXPECT_LT (model->getGainReductionBDb(), model->getGainReductionCDb());      // left louder than right
    // The overall figure is the more strongly reduced channel, here the left one, and not an
    // average of the two.
    EXPECT_DOUBLE_EQ (model->getGainReductionDb(), model->getGainReductionBDb());
    EXPECT_LT (model->getMeterGr(), -1.0);
    EXPECT_LE (model->getMeterGrB(), model->getMeterGrC());
}

TEST (BVEL8Circuit, SingleDetectorHearsOneSidedSignalsAtHalfLevel)
{
    // One detector on (L + R) / 2: a signal in the left only reads like both at half level.
    auto oneSided = prepared<BVEL8>();
    auto bothHalf = prepared<BVEL8>();
    // The loop only borrows raw pointers; oneSided and bothHalf keep ownership of the models.
    for (auto* m : { oneSided.get(), bothHalf.get() })
    {
        m->setRatio (10.0);
        m->setThresholdDb (-45.0);
        m->setStereoMode (1);
    }

    // Both signals give the detector the same level: (0.6 + 0) / 2 = 0.3 and (0.3 + 0.3) / 2 =
    // 0.3.
    auto a = sine (8820, 500.0, 44100.0, 0.6f, 0.0f);
    auto b = sine (8820, 500.0, 44100.0, 0.3f, 0.3f);
    run (*oneSided, a);
    run (*bothHalf, b);

    EXPECT_LT (oneSided->getGainReductionDb(), -1.0);
    EXPECT_NEAR (oneSided->getGainReductionDb(), bothHalf->getGainReductionDb(), 1e-9);
    // With a single detector both channels must get the same reduction, although the right one is
    // silent here.
    EXPECT_EQ (oneSided->getGainReductionBDb(), oneSided->getGainReductionCDb());
}

TEST (BVEL8Circuit, AudioModeIsSetThroughSetCharacterAndDistortionFollowsOnlyInAMode)
{
    auto model = prepared<BVEL8>();

    struct Case { double value; int mode; };
    // The value is rounded to the nearest mode, so 1.6 gives 2, and then limited to 0..3.
    for (const Case c : { Case { 0.0, 0 }, Case { 1.0, 1 }, Case { 2.0, 2 }, Case { 1.6, 2 }, Case { 7.0, 3 }, Case { -1.0, 0 } })
    {
        model->setCharacter (c.value);
        EXPECT_EQ (model->getAudioMode(), c.mode) << c.value;
    }

    // Mode 0: the amount does not move.
    model->setCharacter (0.0);
    model->distortionTarget = 0.8;
    Stereo audio (4410);
    run (*model, audio);
    EXPECT_EQ (model->getDistortion(), 0.0);

    // Mode 2: it follows with 15 ms.
    model->setCharacter (2.0);
    // 8820 samples are 0.2 s at 44.1 kHz, about 13 time constants of 15 ms, so what remains of the
    // step is far below the tolerance. Silent audio is enough, since the smoothing runs whatever
    // the signal.
    Stereo more (8820);
    run (*model, more);
    EXPECT_NEAR (model->getDistortion(), 0.8, 1e-3);

    // Reset keeps the amount.
    model->reset();
    // Unlike the detectors and meters, the distortion amount is a setting in progress, so a reset
    // must not drop it to 0.
    EXPECT_NEAR (model->getDistortion(), 0.8, 1e-3);
}

TEST (BVEL8Circuit, DistortionModesAddHarmonics)
{
    // The same compressed tone with and without the third-order voicing.
    const auto thirdHarmonic = [] (int mode, double amount)
    {
        auto model = prepared<BVEL8>();
        model->setRatio (4.0);
        model->setThresholdDb (-40.0);
        model->setCharacter ((double) mode);
        model->distortionTarget = amount;

        auto audio = sine (44100, 441.0, 44100.0, 0.3f, 0.3f);
        run (*model, audio);

        double re = 0.0, im = 0.0;
        // Only the second half is measured, after the compressor and the distortion amount have
        // settled. Over its 0.5 s the products of the 441 Hz tone with the 1323 Hz reference, at
        // 882 and 1764 Hz, run through whole cycles, so the fundamental cancels out.
        for (size_t i = 22050; i < 44100; ++i)
        {
            re += audio.left[i] * std::cos (2.0 * pi * 1323.0 * (double) i / 44100.0);
            im += audio.left[i] * std::sin (2.0 * pi * 1323.0 * (double) i / 44100.0);
        }
        // Dividing by half the 22050 samples turns the sums into an amplitude. Taking the
        // magnitude of both parts makes the result independent of phase, and so of the model's
        // latency.
        return std::hypot (re, im) / 11025.0;
    };

    EXPECT_GT (thirdHarmonic (2, 1.0), 4.0 * thirdHarmonic (0, 0.0));
}

TEST (BVEL8Circuit, SidechainListenOutputsTheFilteredDetectorSignal)
{
    auto model = prepared<BVEL8>();
    model->setSidechainListen (true);
    model->setSidechainHpfHz (20.0);     // corner 20 Hz: below 25, so no filter at all

    auto audio = sine (2000, 1000.0, 44100.0, 0.25f, -0.125f);
    const auto input = audio;
    run (*model, audio);

    for (size_t i = 0; i < audio.left.size(); ++i)
    {
        // The comparison is exact and at the same index, so the listen path must neither scale the
        // signal nor delay it by the wet path's latency. The different levels and signs of the
        // channels would show a swap or a mix.
        ASSERT_EQ (audio.left[i], input.left[i]) << i;
        ASSERT_EQ (audio.right[i], input.right[i]) << i;
    }
}

TEST (BVEL8Circuit, ExternalKeyDrivesTheDetectorAndNullKeysFallBackToTheInput)
{
    auto keyed = prepared<BVEL8>();
    keyed->setThresholdDb (-40.0);
    keyed->setExternalSidechain (true);

    // A loud key compresses a quiet input.
    auto audio = sine (8820, 300.0, 44100.0, 0.01f, 0.01f);
    const auto key = sine (8820, 300.0, 44100.0, 0.8f, 0.8f);
    run (*keyed, audio, &key);
    EXPECT_LT (keyed->getGainReductionDb(), -3.0);

    // Without key buffers the model detects from its own (quiet) input.
    auto own = prepared<BVEL8>();
    own->setThresholdDb (-40.0);
    // The external sidechain is on while run gets no key, which is the case under test: the model
    // must fall back to its input and not read a missing buffer.
    own->setExternalSidechain (true);
    auto quiet = sine (8820, 300.0, 44100.0, 0.01f, 0.01f);
    run (*own, quiet);
    EXPECT_GT (own->getGainReductionDb(), -0.1);
}

TEST (BVEL8Circuit, OutputStaysFiniteUnderNanInfiniteAndHugeInput)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float huge = std::numeric_limits<float>::max();

    for (int mode = 0; mode <= 2; ++mode)
    {
        for (double ratio : { 1.0, 4.0, 50.0 })
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << ", ratio " << ratio);
            auto model = prepared<BVEL8>();
            model->setCharacter (mode);
            model->distortionTarget = 1.0;
            model->setRatio (ratio);
            model->setThresholdDb (-60.0);
            model->setInputGainDb (20.0);
            model->setMakeupDb (50.0);

            auto audio = sine (4410, 100.0, 44100.0, 0.5f, 0.5f);
            for (size_t i = 100; i < 4410; i += 97)
            {
                // The first bad sample, 100, has 100 / 97 = 1 and puts infinity on the left
                // against minus infinity on the right, a pair whose sum is NaN. Multiples of 3
                // pair NaN with -huge, and the rest pair huge with minus infinity.
                audio.left[i] = (i / 97) % 3 == 0 ? nan : ((i / 97) % 3 == 1 ? inf : huge);
                audio.right[i] = (i / 97) % 3 == 0 ? -huge : -inf;
            }

            const auto key = sine (4410, 100.0, 44100.0, huge, -huge);
            // Only ratio 50 listens to the huge key; the other ratios detect from the damaged
            // input itself.
            model->setExternalSidechain (ratio > 10.0);
            run (*model, audio, &key);
            EXPECT_TRUE (allFinite (audio));
            EXPECT_TRUE (std::isfinite (model->getGainReductionDb()));
            EXPECT_TRUE (std::isfinite (model->getMeterGr()));

            // Afterwards ordinary audio comes out again, as from a fresh model, once the
            // detector's 650 ms memory of some 800 dB of gain reduction has faded.
            model->setExternalSidechain (false);
            // 8 s at 44.1 kHz is about 12 times 650 ms. Taken as a time constant, that shrinks 800
            // dB to roughly 0.004 dB, well inside the 0.05 dB allowed below.
            auto after = sine (352800, 100.0, 44100.0, 0.1f, 0.1f);
            run (*model, after);
            EXPECT_TRUE (allFinite (after));

            // The fresh model needs exactly the settings of the first one, or the comparison would
            // show a difference in settings instead of leftover state.
            auto fresh = prepared<BVEL8>();
            fresh->setCharacter (mode);
            fresh->distortionTarget = 1.0;
            fresh->setRatio (ratio);
            fresh->setThresholdDb (-60.0);
            fresh->setInputGainDb (20.0);
            fresh->setMakeupDb (50.0);
            auto reference = sine (352800, 100.0, 44100.0, 0.1f, 0.1f);
            run (*fresh, reference);
            EXPECT_NEAR (peak (after.left, 348000), peak (reference.left, 348000), 0.01 * peak (reference.left, 348000));
            EXPECT_NEAR (model->getGainReductionDb(), fresh->getGainReductionDb(), 0.05);
        }
    }
}

TEST (BVEL8Circuit, ResetClearsDetectorsAndMeters)
{
    auto model = prepared<BVEL8>();
    model->setThresholdDb (-50.0);
    auto audio = sine (8820, 300.0, 44100.0, 0.8f, 0.8f);
    run (*model, audio);
    // Makes sure there is something to clear; without it the zero checks after the reset could
    // pass on a model that never compressed.
    ASSERT_LT (model->getGainReductionDb(), -1.0);

    model->reset();
    EXPECT_EQ (model->getGainReductionDb(), 0.0);
    EXPECT_EQ (model->getMeterGr(), 0.0);

    // 64 samples outlast the 23 samples of latency, so loud audio left in the delay would come out
    // here and break the exact zeros.
    Stereo silence (64);
    run (*model, silence);
    EXPECT_EQ (model->getGainReductionDb(), 0.0);
    for (float v : silence.left)
        EXPECT_EQ (v, 0.0f);
}

//==============================================================================
// The Character amount through the processor: with el8Audio above 0 on a VA-DOV
// slot it drives the model's distortion and the slot's character stage gets 0.
TEST (BVEL8Circuit, El8AudioMovesTheCharacterAmountIntoTheModel)
{
    bv3ntest::ProcessorHarness host (44100.0, 512);
    auto& engine = *host.processor.slotEngines[0];
    const auto tone = bv3ntest::monoSine (22050, 440.0, 44100.0, 0.25f);

    host.set ("circuitType", 7.0f);
    host.set ("distortion", 0.6f);
    host.set ("el8Audio", 2.0f);
    host.run (tone, tone);

    // The checks on the model below mean something only if slot 0 really runs circuit 7, so the
    // test stops here otherwise.
    ASSERT_EQ (engine.circuitIndex, 7);
    EXPECT_EQ (engine.bvel8().getAudioMode(), 2);
    EXPECT_EQ (engine.character.amountTarget, 0.0);
    EXPECT_NEAR (engine.bvel8().distortionTarget, 0.6, 1e-4);
    EXPECT_NEAR (engine.bvel8().getDistortion(), 0.6, 1e-3);

    // A Character change while the mode is on goes to the model as well.
    host.set ("distortion", 0.3f);
    host.run (tone, tone);
    EXPECT_EQ (engine.character.amountTarget, 0.0);
    EXPECT_NEAR (engine.bvel8().distortionTarget, 0.3, 1e-4);

    // Mode off: the amount goes back to the character stage.
    host.set ("el8Audio", 0.0f);
    host.run (tone, tone);
    EXPECT_EQ (engine.bvel8().getAudioMode(), 0);
    EXPECT_NEAR (engine.character.amountTarget, 0.3, 1e-4);
    EXPECT_EQ (engine.bvel8().distortionTarget, 0.0);

    // Mode on while another model runs: the character stage keeps the amount.
    host.set ("el8Audio", 1.0f);
    host.set ("circuitType", 0.0f);
    host.run (tone, tone);
    EXPECT_EQ (engine.circuitIndex, 0);
    EXPECT_NEAR (engine.character.amountTarget, 0.3, 1e-4);
    EXPECT_EQ (engine.bvel8().distortionTarget, 0.0);
}

TEST (BVEL8Circuit, RunsInThePlugInAtItsLatency)
{
    bv3ntest::ProcessorHarness host (48000.0, 256);
    host.set ("circuitType", 7.0f);
    host.set ("threshold", -40.0f);
    // Silence first, so that the processor takes up the new parameters and has switched the slot
    // to circuit 7 before the pointer check.
    host.run (std::vector<float> (4800, 0.0f), std::vector<float> (4800, 0.0f));

    auto& engine = *host.processor.slotEngines[0];
    ASSERT_EQ (engine.activeCircuit.load(), engine.circuits[7].get());
    // Checks the type behind index 7, since the pointer comparison above only shows that the
    // slot's active circuit is the one stored there.
    EXPECT_NE (dynamic_cast<BVEL8*> (engine.circuits[7].get()), nullptr);

    const auto tone = bv3ntest::monoSine (48000, 1000.0, 48000.0, 0.5f);
    const auto out = host.run (tone, tone);
    EXPECT_LT (engine.activeCircuit.load()->getGainReductionDb(), -3.0);

    for (float v : out[0])
        ASSERT_TRUE (std::isfinite (v));
}
