/*
 * Pins down the behaviour of the FET compressor model, from its latency and static curve to its
 * timing, sidechain routing and operation inside the plug-in. A test typically builds a prepared
 * model, applies settings, pushes a stereo tone through it in place and then reads both the audio
 * and the model's meters. Settings and signal history persist between runs, so tests that compare
 * two runs exactly use a fresh model or reset it first. Gain reduction is read as a negative
 * number of dB, so "less than" means more compression.
 */
#include "circuits/CircuitTable.h"
#include "circuits/CompressorSlotEngine.h"
#include "circuits/StudioFET.h"
#include "support/FetModelChecks.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>


namespace
{
    using bv3ntest::everyFetMode;
    using bv3ntest::expectFiniteUnderNonFiniteInput;
    using bv3ntest::expectQuietImpulseAtLatency;
    using bv3ntest::expectRunsInThePlugIn;
    using bv3ntest::FetMode;
    using bv3ntest::fetSoftCurve;
    using bv3ntest::fetTone;
    using bv3ntest::peak;
    using bv3ntest::run;
    using bv3ntest::Stereo;

    // Character is set before prepare, and the other settings are left for each test to choose.
    // The caller owns the model, so no signal history leaks from one test or loop pass into
    // another.
    std::unique_ptr<StudioFET> preparedStudioFet (double fs = 48000.0)
    {
        auto model = std::make_unique<StudioFET>();
        model->setCharacter (1.0);      // as the slot engine does
        model->prepare (fs, 512);
        return model;
    }
}

//==============================================================================
TEST (StudioFET, LatencyAtEachRateAndAQuietImpulseComesOutThere)
{
    // The delay length is one millisecond in whole samples, so 44100 Hz gives 44. Latency adds 22
    // samples to it at 44.1 and 48 kHz and 6 at the higher rates, for example 48 + 22 = 70 and 96
    // + 6 = 102. The 60 kHz row shows that the smaller addition already applies well below 96 kHz.
    struct Case { double fs; int latency; int delayLength; };

    for (const Case c : { Case { 44100.0, 66, 44 }, Case { 48000.0, 70, 48 }, Case { 96000.0, 102, 96 },
                          Case { 192000.0, 198, 192 }, Case { 60000.0, 66, 60 } })
    {
        SCOPED_TRACE (c.fs);
        auto model = preparedStudioFet (c.fs);
        EXPECT_EQ (model->getLatencySamples(), c.latency);
        EXPECT_EQ (model->getDelayLength(), c.delayLength);
        EXPECT_EQ (circuitLatencySamples (3, c.fs), c.latency);
        expectQuietImpulseAtLatency (*model, c.latency);
    }
}

TEST (StudioFET, MixZeroGivesTheInputExactlyDelayedByTheLatency)
{
    auto model = preparedStudioFet (48000.0);
    // At mix 0 neither the 6 dB of input gain nor the 12 dB of makeup may reach the output. The
    // comparison is exact, so the dry path has to be a pure delay without any rounding, starting
    // with one latency of zeros.
    model->setMix (0.0);
    model->setMakeupDb (12.0);
    model->setInputGainDb (6.0);
    model->setThresholdDb (-50.0);

    const auto input = fetTone (4800, 220.0, 48000.0, 0.8f);
    Stereo audio = input;
    run (*model, audio);

    const int latency = model->getLatencySamples();
    for (size_t i = 0; i < audio.left.size(); ++i)
    {
        ASSERT_EQ (audio.left[i], i < (size_t) latency ? 0.0f : input.left[i - (size_t) latency]) << i;
        ASSERT_EQ (audio.right[i], i < (size_t) latency ? 0.0f : input.right[i - (size_t) latency]) << i;
    }

    // It still compresses behind the scenes.
    EXPECT_LT (model->getGainReductionDb(), -10.0);
}

TEST (StudioFET, CapabilitiesAndInterfaceDefaults)
{
    StudioFET model;
    const CircuitCapabilities caps = model.getCapabilities();
    const CircuitCapabilities expected = circuitCapabilities (3);
    EXPECT_TRUE (caps.hasRatio && caps.hasAttack && caps.hasRelease && caps.hasAllButtons && caps.thresholdIsInput);
    EXPECT_FALSE (caps.hasKnee || caps.hasAutoRelease || caps.hasOptoMode || caps.thresholdIsPeakReduction
                  || caps.hasTimeConstant || caps.hasStereoMode || caps.hasAudioMode || caps.hasAttackReleaseSelect
                  || caps.hasChannelB || caps.hasDcThreshold || caps.hasSidechainLpf);
    EXPECT_EQ (caps.maxSidechainHpfHz, 2000.0);
    // Comparing the whole record with the one looked up by circuit index 3 keeps the model and the
    // table in step, including for fields that the lines above don't name.
    EXPECT_EQ (std::memcmp (&caps, &expected, sizeof (caps)), 0);

    // Before prepare the model runs for 44.1 kHz.
    EXPECT_EQ (model.getLatencySamples(), 66);

    Stereo audio = fetTone (2000, 1000.0, 44100.0, 0.9f);
    run (model, audio);
    EXPECT_LT (model.getGainReductionDb(), -3.0);
    // The B and C readings have to mirror the first one, so a display that asks for them gets the
    // real gain reduction and not a stale or zero value.
    EXPECT_EQ (model.getMeterGrB(), model.getMeterGr());
    EXPECT_EQ (model.getMeterGrC(), model.getMeterGr());
    EXPECT_EQ (model.getGainReductionBDb(), model.getGainReductionDb());
    EXPECT_EQ (model.getGainReductionCDb(), model.getGainReductionDb());
    EXPECT_EQ (model.getAuxMeter2(), model.getGainReductionDb());
    EXPECT_GT (model.getAuxMeter(), 0.1);
}

TEST (StudioFET, RatioSelectsModeAndRowAtTheBoundaries)
{
    auto model = preparedStudioFet (48000.0);
    struct Case { double ratio; int row; bool combination; double slope, offset; };

    // Row -1 means that no combination is selected. From 20.5 to 38 the ratio is a code that snaps
    // to the nearest of 22, 25, 28, 31, 34 and 37, giving rows 0 to 5. So 23.6 is 1.6 from 22 but
    // 1.4 from 25 and takes row 1, while 29.5 lies midway between 28 and 31 and takes the lower
    // one, row 2. Outside that range the curve is held at its end values, so 1 behaves like 4 and
    // 40 like 20.
    const Case cases[] = {
        { 20.0, -1, false, 0.967, 5.7 },
        { 20.4, -1, false, 0.967, 5.7 },
        { 20.5, 0, true, 0.887, -0.7 },
        { 23.5, 0, true, 0.887, -0.7 },     // equally far from 22 and 25: the lower code
        { 23.6, 1, true, 0.938, 0.3 },
        { 29.5, 2, true, 0.96, 1.9 },
        { 34.0, 4, true, 0.97, 1.4 },
        { 38.0, 5, true, 0.962, 2.1 },
        { 38.001, -1, false, 0.967, 5.7 },  // just above 38: normal mode
        { 40.0, -1, false, 0.967, 5.7 },
        { 1.0, -1, false, 0.825, 0.0 },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.ratio);
        model->setRatio (c.ratio);
        EXPECT_EQ (model->getButtonRow(), c.row);
        EXPECT_EQ (model->isCombinationMode(), c.combination);
        EXPECT_EQ (model->isSpecialMode(), c.combination);

        const auto curve = StudioFET::curveFor (c.ratio, false);
        EXPECT_DOUBLE_EQ (curve.slope, c.slope);
        EXPECT_DOUBLE_EQ (curve.offsetDb, c.offset);

        // Normal mode must leave the extra stages neutral: unity drive, unity output gain and a
        // low-pass frequency of 0, which stands for no filter. A value left over from an earlier
        // combination row would show up here, because all cases share one model.
        if (c.row < 0)
        {
            EXPECT_EQ (model->getModeDrive(), 1.0);
            EXPECT_EQ (model->getModeOutputGain(), 1.0);
            EXPECT_EQ (model->getStageLowpassHz(), 0.0);
        }
    }

    // At 20 (and 20.4, and above 38) the stage law is the 20 button's.
    for (const double r : { 20.0, 20.4, 38.001 })
    {
        model->setRatio (r);
        EXPECT_NEAR (model->getStageCurveK(), 4.2236e-4, 1.0e-15) << r;
        EXPECT_NEAR (model->getStageCurveExponent(), 0.286, 1.0e-15) << r;
    }

    model->setRatio (4.0);
    EXPECT_EQ (model->getStageCurveK(), 8.0e-6);
    EXPECT_EQ (model->getStageCurveExponent(), 2.0);
    // Halfway between the 4 and 8 settings the factor is interpolated geometrically and the
    // exponent linearly. The exponent comes out as (2.0 + 0.987) / 2 = 1.4935, and the factor as
    // the square root of the product of its two neighbours.
    model->setRatio (6.0);
    EXPECT_NEAR (model->getStageCurveK(), std::sqrt (8.0e-6 * 8.0054e-5), 1.0e-15);
    EXPECT_NEAR (model->getStageCurveExponent(), 0.5 * (2.0 + 0.987), 1.0e-15);

    // Combination row 0 at 48 kHz: drive 3 + 10 dB, 0.06 ms smoothing, 1.5 m of look-ahead.
    model->setRatio (22.0);
    EXPECT_NEAR (model->getModeDrive(), std::pow (10.0, 13.0 / 20.0), 1.0e-12);
    EXPECT_NEAR (model->getModeOutputGain(), std::pow (10.0, 1.15 / 20.0), 1.0e-12);
    // The smoothing time is 0.06 * 48 = 2.88 samples, so each sample moves about 0.29 of the way
    // to the target.
    EXPECT_NEAR (model->getComboSmoothCoeff(), 1.0 - std::exp (-1.0 / (0.06 * 48.0)), 1.0e-15);
    EXPECT_EQ (model->getComboLookahead(), 4);
    EXPECT_EQ (model->getStageLowpassHz(), 88.0);
    // This is the inverse of a first-order low-pass's gain at 1 kHz, about 11.41 for an 88 Hz
    // corner. Multiplying by it brings a 1 kHz tone back to its level before the filter.
    EXPECT_NEAR (model->getStageLowpassNorm(), std::sqrt ((1000.0 / 88.0) * (1000.0 / 88.0) + 1.0), 1.0e-12);

    // Row 1 has no smoothing.
    model->setRatio (25.0);
    // A coefficient of 1 reaches the target in a single sample, so it is the neutral value for "no
    // smoothing", whereas 0 would freeze the smoother.
    EXPECT_EQ (model->getComboSmoothCoeff(), 1.0);
    EXPECT_EQ (model->getComboLookahead(), 0);

    // All-buttons: row 5 without the 3 dB drive offset and without combination mode.
    model->setAllButtons (true);
    EXPECT_EQ (model->getButtonRow(), 5);
    EXPECT_FALSE (model->isCombinationMode());
    EXPECT_TRUE (model->isSpecialMode());
    EXPECT_NEAR (model->getModeDrive(), std::pow (10.0, 23.8 / 20.0), 1.0e-12);
    EXPECT_EQ (model->getComboSmoothCoeff(), 1.0);
    EXPECT_EQ (model->getStageLowpassHz(), 820.0);
    // All-buttons overrides the ratio without overwriting it. Switching it off has to bring back
    // row 1 from the ratio of 25 that was set before.
    model->setAllButtons (false);
    EXPECT_EQ (model->getButtonRow(), 1);
    EXPECT_TRUE (model->isCombinationMode());

    // A ratio that is not a number counts as 1.
    model->setRatio (std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (model->getButtonRow(), -1);
    EXPECT_EQ (model->getStageCurveExponent(), 2.0);
}

TEST (StudioFET, StaticCurveAtItsBreakpoints)
{
    StudioFET model;
    model.setThresholdDb (-30.0);

    struct Case { double ratio; bool allButtons; double slope, offset; };
    // Between the buttons at 4, 8, 12 and 20, slope and offset are interpolated linearly: 6 gives
    // (0.825 + 0.897) / 2 = 0.861 and (0 + 2.4) / 2 = 1.2 dB. The last row sets all-buttons at a
    // ratio of 8 and must get the same curve as code 37, which shows that the ratio is ignored
    // there.
    const Case cases[] = {
        { 1.0, false, 0.825, 0.0 },   { 4.0, false, 0.825, 0.0 },   { 6.0, false, 0.861, 1.2 },
        { 8.0, false, 0.897, 2.4 },   { 10.0, false, 0.9135, 3.1 }, { 12.0, false, 0.93, 3.8 },
        { 16.0, false, 0.9485, 4.75 }, { 20.0, false, 0.967, 5.7 }, { 20.4, false, 0.967, 5.7 },
        { 22.0, false, 0.887, -0.7 }, { 25.0, false, 0.938, 0.3 },  { 28.0, false, 0.96, 1.9 },
        { 31.0, false, 0.92, -0.35 }, { 34.0, false, 0.97, 1.4 },   { 37.0, false, 0.962, 2.1 },
        { 40.0, false, 0.967, 5.7 },  { 8.0, true, 0.962, 2.1 },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.ratio << (c.allButtons ? " all buttons" : ""));
        model.setRatio (c.ratio);
        model.setAllButtons (c.allButtons);

        for (double x = -80.0; x <= 20.0; x += 0.5)
            ASSERT_NEAR (model.staticCurve (x), x + fetSoftCurve (x - (-30.0 + c.offset), c.slope), 1.0e-12) << x;

        // No gain reduction 12 dB or more below threshold plus offset; slope k far above it.
        EXPECT_EQ (model.staticCurve (-30.0 + c.offset - 12.01), -30.0 + c.offset - 12.01);
        EXPECT_NEAR (model.staticCurve (0.0) - model.staticCurve (-1.0), 1.0 - c.slope, 1.0e-6);
    }

    // At most 60 dB of gain reduction.
    model.setThresholdDb (-60.0);
    model.setRatio (20.0);
    // An input of 40 dB is 94.3 dB above the threshold of -60 plus the offset of 5.7. The slope
    // alone would ask for about 91 dB of reduction, so the limit of 60 takes over and 40 - 60 =
    // -20.
    EXPECT_DOUBLE_EQ (model.staticCurve (40.0), -20.0);
}

TEST (StudioFET, SilenceKeepsTheCellGainAtOneAndTheOutputAtZero)
{
    for (const FetMode& mode : everyFetMode)
    {
        SCOPED_TRACE (mode.name);
        auto model = preparedStudioFet (48000.0);
        model->setRatio (mode.ratio);
        model->setAllButtons (mode.allButtons);
        // The lowest threshold used here, together with 20 dB of makeup, is the hardest case for
        // silence: any offset, ripple or noise made inside the model would be amplified into a
        // non-zero sample.
        model->setThresholdDb (-60.0);
        model->setReleaseMs (100.0);        // release ripple on in normal mode
        model->setMakeupDb (20.0);

        Stereo audio (48000);
        run (*model, audio);

        for (size_t i = 0; i < audio.left.size(); ++i)
        {
            ASSERT_EQ (audio.left[i], 0.0f) << i;
            ASSERT_EQ (audio.right[i], 0.0f) << i;
        }

        EXPECT_EQ (model->getCellGain(), 1.0);
        EXPECT_EQ (model->getGainReductionDb(), 0.0);
        EXPECT_EQ (model->getMeterGr(), 0.0);
        // One second of silence must not trigger the lazily computed coefficients, so an idle
        // model doesn't pay for them.
        EXPECT_FALSE (model->levelStateMachine().lazyCoefficientsReady());
    }
}

TEST (StudioFET, GainReductionHoldsForTheHoldTimeAfterTheSignalStops)
{
    struct Case { double fs; int hold; };

    for (const Case c : { Case { 44100.0, 44 }, Case { 48000.0, 48 }, Case { 96000.0, 96 } })
    {
        SCOPED_TRACE (c.fs);
        auto model = preparedStudioFet (c.fs);
        model->setThresholdDb (-30.0);
        model->setReleaseMs (350.0);

        // A DC level 10 dB over the threshold rising by 1e-7 dB a sample: every sample
        // is an attack sample, and the gain reduction settles.
        const int rise = (int) (0.4 * c.fs);
        float one[1], other[1];

        for (int i = 0; i < rise; ++i)
        {
            one[0] = other[0] = (float) (0.1 * std::pow (10.0, 1.0e-7 * i / 20.0));
            // Blocks of one sample let the gain reduction be read after each sample, which is the
            // resolution needed to find the exact end of the hold.
            model->process (one, other, nullptr, nullptr, 1);
        }

        ASSERT_LT (model->getGainReductionDb(), -6.0);
        ASSERT_EQ (model->levelStateMachine().holdCountdown, c.hold);

        double previous = model->getGainReductionDb();

        // The hold lasts one millisecond, 48 samples at 48 kHz. During it the reading may stay or
        // go deeper but must not move back towards 0. The very next silent sample has to show the
        // first release step, so a countdown that is off by one fails on one side or the other.
        for (int i = 0; i < c.hold; ++i)
        {
            one[0] = other[0] = 0.0f;
            model->process (one, other, nullptr, nullptr, 1);
            ASSERT_LE (model->getGainReductionDb(), previous) << i;
            previous = model->getGainReductionDb();
        }

        one[0] = other[0] = 0.0f;
        model->process (one, other, nullptr, nullptr, 1);
        EXPECT_GT (model->getGainReductionDb(), previous);
    }
}

TEST (StudioFET, EveryModeCompressesALoudToneAndStaysBounded)
{
    for (const FetMode& mode : everyFetMode)
    {
        SCOPED_TRACE (mode.name);

        struct Times { double release, attack; };

        for (const Times times : { Times { 90.0, 0.02 }, Times { 300.0, 0.3 }, Times { 1100.0, 0.8 } })
            {
                const double release = times.release;
                const double attack = times.attack;
                auto model = preparedStudioFet (48000.0);
                model->setRatio (mode.ratio);
                model->setAllButtons (mode.allButtons);
                model->setThresholdDb (-30.0);
                model->setReleaseMs (release);
                model->setAttackMs (attack);

                // A loud tone, then a quiet one: compression, then release.
                Stereo audio = fetTone (12000, 150.0, 48000.0, 0.7f);
                run (*model, audio);

                const double loud = model->getGainReductionDb();
                EXPECT_LT (loud, -8.0) << release << " " << attack;
                EXPECT_LT (model->getMeterGr(), -3.0);
                // Measuring from sample 6000 skips the attack, where the tone may still pass with
                // little reduction. With no makeup set, the settled output may not exceed the
                // input's 0.7, and the lower bound catches a model that mutes the tone.
                EXPECT_LE (peak (audio.left, 6000), 0.7);
                EXPECT_GT (peak (audio.left, 6000), 0.005);

                Stereo quiet = fetTone (96000, 150.0, 48000.0, 0.001f);
                run (*model, quiet);

                for (size_t i = 0; i < quiet.left.size(); ++i)
                    ASSERT_TRUE (std::isfinite (quiet.left[i]) && std::abs (quiet.left[i]) <= 10.0f);

                // Both readings are negative, so with -12 dB while loud this requires better than
                // -3 dB after two seconds of the quiet tone. At least three quarters of the
                // reduction must be gone, even with the 1100 ms release.
                EXPECT_GT (model->getGainReductionDb(), 0.25 * loud) << release << " " << attack;
            }
    }
}

TEST (StudioFET, FiniteOutputUnderNaNInfiniteAndHugeInput)
{
    // The helper gets a factory so that it can build prepared models itself. The unary plus turns
    // the captureless lambda into a plain function pointer.
    expectFiniteUnderNonFiniteInput<StudioFET> (+[] { return preparedStudioFet (48000.0); });
}

TEST (StudioFET, ListenOutputsTheDetectorSignalDelayedByTheLookAhead)
{
    auto model = preparedStudioFet (48000.0);
    model->setSidechainListen (true);
    model->setMix (0.3);
    model->setMakeupDb (10.0);
    model->setInputGainDb (6.0);
    const double gain = std::pow (10.0, 6.0 / 20.0);

    const auto input = fetTone (2000, 300.0, 48000.0, 0.5f);
    Stereo audio = input;
    run (*model, audio);

    // The listened signal is late by the look-ahead of 48 - 1 = 47 samples, not by the full
    // latency of 70. It carries the input gain, because the detector sees it, but neither the mix
    // nor the makeup set above.
    const size_t delay = (size_t) model->getDelayLength() - 1;
    for (size_t i = 0; i < audio.left.size(); ++i)
        ASSERT_EQ (audio.left[i], i < delay ? 0.0f : (float) (input.left[i - delay] * gain)) << i;

    // 26 Hz switches the shelving chain in; 25 Hz leaves the detector signal alone.
    model->setSidechainHpfHz (26.0);
    Stereo shelved = input;
    run (*model, shelved);
    // The exact comparison with the first run needs an empty delay line and cleared filters. The
    // reset has to keep the settings, since listening and the input gain are still expected in the
    // plain run.
    model->reset();
    model->setSidechainHpfHz (25.0);
    Stereo plain = input;
    run (*model, plain);
    EXPECT_EQ (plain.left, audio.left);
    EXPECT_NE (shelved.left, audio.left);

    // In all-buttons mode the tilt shapes the listened signal too.
    model->reset();
    model->setAllButtons (true);
    Stereo tilted = input;
    run (*model, tilted);
    EXPECT_NE (tilted.left, audio.left);
}

TEST (StudioFET, ExternalKeyDetectsFromTheKeyOrFromItsOwnInputWithoutBothBuffers)
{
    const auto input = fetTone (9600, 500.0, 48000.0, 0.05f);     // -26 dBFS: no reduction at -20 dB
    const auto loudKey = fetTone (9600, 500.0, 48000.0, 0.9f);

    auto setUp = [] (bool external)
    {
        auto model = preparedStudioFet (48000.0);
        model->setThresholdDb (-20.0);
        model->setExternalSidechain (external);
        return model;
    };

    auto internal = setUp (false);
    Stereo reference = input;
    run (*internal, reference);
    EXPECT_GT (internal->getGainReductionDb(), -0.1);

    auto keyed = setUp (true);
    Stereo keyedAudio = input;
    run (*keyed, keyedAudio, &loudKey);
    EXPECT_LT (keyed->getGainReductionDb(), -10.0);

    auto oneMissing = setUp (true);
    Stereo partial = input;
    // One missing key channel must make the detector fall back to the model's own input, with the
    // same samples as the internal run. run() takes its key as a stereo pair, so the null pointer
    // needs direct calls. 9600 is a multiple of 16, so the last block ends exactly at the end of
    // the buffers.
    for (int start = 0; start < (int) partial.left.size(); start += 16)
        oneMissing->process (partial.left.data() + start, partial.right.data() + start,
                             loudKey.left.data() + start, nullptr, 16);
    EXPECT_EQ (partial.left, reference.left);
    EXPECT_EQ (partial.right, reference.right);
}

TEST (StudioFET, InputDriveModeCompensatesTheWetSignalByTheThreshold)
{
    const auto input = fetTone (4800, 200.0, 48000.0, 0.001f);     // -60 dBFS, no reduction

    auto runWith = [&input] (bool driveMode, double threshold)
    {
        auto model = preparedStudioFet (48000.0);
        model->setInputDriveMode (driveMode);
        model->setThresholdDb (threshold);
        Stereo audio = input;
        run (*model, audio);
        EXPECT_EQ (model->getGainReductionDb(), 0.0);
        return audio;
    };

    const auto plain = runWith (false, -40.0);
    const auto raised = runWith (true, -40.0);
    // The compensation at a threshold of -40 dB is 10 dB, a factor of about 3.16, and at -30 dB it
    // is none. The tone stays 20 dB below the lower threshold, so the gain reduction is 0 and the
    // factor is the sole difference between the two runs.
    const double factor = std::pow (10.0, 10.0 / 20.0);

    for (size_t i = 0; i < plain.left.size(); ++i)
        ASSERT_NEAR (raised.left[i], plain.left[i] * factor, 1.0e-7) << i;

    EXPECT_EQ (runWith (true, -30.0).left, runWith (false, -30.0).left);

    StudioFET model;
    model.setThresholdDb (-40.0);
    EXPECT_EQ (model.getDriveCompensation(), 1.0);
    model.setInputDriveMode (true);
    EXPECT_NEAR (model.getDriveCompensation(), factor, 1.0e-12);
    model.setThresholdDb (-30.0);
    EXPECT_EQ (model.getDriveCompensation(), 1.0);
}

TEST (StudioFET, EmptyBlockLeavesBuffersAndReturnsTheNeedle)
{
    auto model = preparedStudioFet (48000.0);
    Stereo loud = fetTone (4800, 1000.0, 48000.0, 0.9f);
    run (*model, loud);
    const double meter = model->getMeterGr();
    ASSERT_LT (meter, -1.0);

    float left[1] = { 0.25f }, right[1] = { -0.25f };
    // A block of zero samples lets no time pass, so the needle may not move and the one-sample
    // buffers must not be touched. The meter is still returned, because a caller may show the
    // result of any block.
    const double value = model->process (left, right, nullptr, nullptr, 0);
    EXPECT_EQ (left[0], 0.25f);
    EXPECT_EQ (right[0], -0.25f);
    EXPECT_EQ (value, model->getMeterGr());
    EXPECT_NEAR (value, meter, 1.0e-9);
}

TEST (StudioFET, PrepareRestoresTheDefaultsThePartNames)
{
    auto model = preparedStudioFet (48000.0);
    model->setReleaseMs (900.0);
    model->setRatio (22.0);
    const double coefficient = model->getComboSmoothCoeff();

    // prepare sets the release to 350 ms and keeps the ratio configuration's rate.
    model->prepare (96000.0, 512);
    Stereo audio (16);
    run (*model, audio);
    EXPECT_EQ (model->levelStateMachine().settings().releaseMs, 350.0);
    // The coefficient was worked out for 48 kHz, about 0.29. The same 0.06 ms at 96 kHz would give
    // about 0.16, so equality here shows that prepare leaves the ratio's derived values alone.
    EXPECT_EQ (model->getComboSmoothCoeff(), coefficient);
    EXPECT_EQ (model->levelStateMachine().settings().stageAttackMs, 0.2);
}

//==============================================================================
TEST (StudioFET, RunsInThePlugInInEveryMode)
{
    // The argument is the circuit number, the same index 3 that the latency and capability lookups
    // use above.
    expectRunsInThePlugIn<StudioFET> (3.0f);
}
