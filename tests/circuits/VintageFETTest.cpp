#include "circuits/CircuitTable.h"
#include "circuits/CompressorSlotEngine.h"
#include "circuits/VintageFET.h"
#include "support/FetModelChecks.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <complex>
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
    using bv3ntest::pi;
    using bv3ntest::rms;
    using bv3ntest::run;
    using bv3ntest::Stereo;

    std::unique_ptr<VintageFET> preparedVintageFet (double fs = 48000.0, double stageAmount = 1.0)
    {
        auto model = std::make_unique<VintageFET>();
        model->setCharacter (stageAmount);      // the slot engine gives 1.0
        model->prepare (fs, 512);
        return model;
    }

}

//==============================================================================
TEST (VintageFET, LatencyCapabilitiesAndAQuietImpulseComingOutAtTheLatency)
{
    struct Case { double fs; int latency; };

    for (const Case c : { Case { 44100.0, 66 }, Case { 48000.0, 70 }, Case { 96000.0, 102 },
                          Case { 60000.0, 66 }, Case { 192000.0, 198 } })
    {
        SCOPED_TRACE (c.fs);
        auto model = preparedVintageFet (c.fs);
        EXPECT_EQ (model->getLatencySamples(), c.latency);
        EXPECT_EQ (circuitLatencySamples (4, c.fs), c.latency);
        expectQuietImpulseAtLatency (*model, c.latency);
    }

    VintageFET model;
    EXPECT_EQ (model.getLatencySamples(), 66);      // built for 44.1 kHz
    const CircuitCapabilities caps = model.getCapabilities();
    const CircuitCapabilities expected = circuitCapabilities (4);
    EXPECT_EQ (std::memcmp (&caps, &expected, sizeof (caps)), 0);
    EXPECT_TRUE (caps.hasRatio && caps.hasAttack && caps.hasRelease && caps.hasAllButtons && caps.thresholdIsInput);
    EXPECT_FALSE (caps.hasSidechainLpf || caps.hasKnee || caps.hasAutoRelease);
    EXPECT_EQ (caps.maxSidechainHpfHz, 2000.0);
}

TEST (VintageFET, StaticCurveOfEveryMode)
{
    VintageFET model;
    model.setThresholdDb (-24.0);

    struct Case { double ratio; bool allButtons; double slope, offset; };
    const Case cases[] = {
        // Normal mode, over the segments between the buttons.
        { 1.0, false, 0.828, 0.0 },   { 4.0, false, 0.828, 0.0 },   { 6.0, false, 0.867, 1.65 },
        { 8.0, false, 0.906, 3.3 },   { 10.0, false, 0.923, 3.6 },  { 12.0, false, 0.94, 3.9 },
        { 16.0, false, 0.955, 4.7 },  { 20.0, false, 0.97, 5.5 },   { 20.4, false, 0.97, 5.5 },
        { 38.001, false, 0.97, 5.5 }, { 40.0, false, 0.97, 5.5 },
        // Combination rows, by their nearest code (a tie goes to the lower one).
        { 20.5, false, 0.868, -0.6 }, { 23.5, false, 0.868, -0.6 }, { 25.0, false, 0.928, 1.3 },
        { 28.0, false, 0.953, 1.9 },  { 31.0, false, 0.9, -1.4 },   { 34.0, false, 0.948, 0.4 },
        { 38.0, false, 0.957, 1.1 },
        // All buttons, whatever the ratio.
        { 8.0, true, 0.957, 1.1 },    { 25.0, true, 0.957, 1.1 },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.ratio << (c.allButtons ? " all buttons" : ""));
        model.setRatio (c.ratio);
        model.setAllButtons (c.allButtons);

        const auto curve = VintageFET::curveFor (c.ratio, c.allButtons);
        EXPECT_NEAR (curve.slope, c.slope, 1.0e-12);
        EXPECT_NEAR (curve.offsetDb, c.offset, 1.0e-12);

        for (double x = -80.0; x <= 20.0; x += 0.5)
            ASSERT_NEAR (model.staticCurve (x), x + fetSoftCurve (x - (-24.0 + c.offset), c.slope), 1.0e-12) << x;
    }
}

TEST (VintageFET, RatioConfigurationTakesTheModelsOwnTables)
{
    // Before any ratio is set the stage law is that of a ratio of 4.
    VintageFET fresh;
    EXPECT_EQ (fresh.getStageCurveK(), 2.2e-4);
    EXPECT_EQ (fresh.getStageCurveExponent(), 0.6);

    auto model = preparedVintageFet (48000.0);

    struct Law { double ratio; double k, e; };
    for (const Law c : { Law { 4.0, 2.2e-4, 0.6 }, Law { 6.0, std::sqrt (2.2e-4 * 4.6012e-4), 0.475 },
                         Law { 12.0, 4.4752e-4, 0.377 }, Law { 20.0, 6.0154e-4, 0.282 } })
    {
        model->setRatio (c.ratio);
        EXPECT_NEAR (model->getStageCurveK(), c.k, 1.0e-15) << c.ratio;
        EXPECT_NEAR (model->getStageCurveExponent(), c.e, 1.0e-15) << c.ratio;
        EXPECT_EQ (model->getModeDrive(), 1.0);
        EXPECT_EQ (model->getModeOutputGain(), 1.0);
    }

    struct Row { double ratio; bool allButtons; double driveDb, outputDb, lowpassHz, k, e; };
    const Row rows[] = {
        { 22.0, false, 3.0 + 7.5, 0.84, 84.0, 0.00035155, 0.511 },
        { 31.0, false, 3.0 + 10.3, 0.85, 56.0, 0.00044391, 0.519 },
        { 34.0, false, 3.0 + 17.1, 0.84, 225.0, 0.0010576, 0.499 },
        { 37.0, false, 3.0 + 16.0, 0.84, 188.0, 0.0025133, 0.122 },
        { 4.0, true, 16.0, 0.84, 188.0, 0.0025133, 0.122 },     // all buttons: no 3 dB offset
    };

    for (const Row& r : rows)
    {
        SCOPED_TRACE (testing::Message() << r.ratio << (r.allButtons ? " all buttons" : ""));
        model->setRatio (r.ratio);
        model->setAllButtons (r.allButtons);
        EXPECT_NEAR (model->getModeDrive(), std::pow (10.0, r.driveDb / 20.0), 1.0e-12);
        EXPECT_NEAR (model->getModeOutputGain(), std::pow (10.0, r.outputDb / 20.0), 1.0e-12);
        EXPECT_EQ (model->getStageLowpassHz(), r.lowpassHz);
        EXPECT_EQ (model->getStageCurveK(), r.k);
        EXPECT_EQ (model->getStageCurveExponent(), r.e);
        model->setAllButtons (false);
    }

    // The all-buttons switch leaves the attack constants alone: after a prepare
    // they stay at 0.2 ms until the attack is set again.
    model->setAttackMs (0.8);
    model->prepare (48000.0, 512);
    model->setAllButtons (true);
    Stereo audio (16);
    run (*model, audio);
    EXPECT_EQ (model->levelStateMachine().settings().stageAttackMs, 0.2);
}

// How many samples ahead of the audio the gain acts, measured. With the stage
// off the wet path is linear, so a lone audio impulse comes out scaled by exactly
// the gain it met; a key that steps up at t0 first lowers the gain met by the audio
// sample t0 + 1 - lead. In all-buttons mode the output dip starts with the gain
// reduction, so there the first output sample that differs from a run without
// the key is the one processed when the reduced gain is first read, t0 + N - lead.
TEST (VintageFET, LookAheadIsFixedExceptInTheSmoothedCombinationRows)
{
    struct Case { double fs; double ratio; bool allButtons; int lead; };
    const Case cases[] = {
        { 48000.0, 4.0, false, 3 },     // lround(2.88)
        { 48000.0, 25.0, false, 3 },    // row 1 has no smoothing
        { 48000.0, 22.0, false, 4 },    // row 0: 1.5 x 0.06 ms
        { 48000.0, 28.0, false, 17 },   // row 2: 1.5 x 0.23 ms
        { 48000.0, 4.0, true, 7 },      // lround(7.2)
        { 44100.0, 12.0, false, 3 },
        { 44100.0, 4.0, true, 7 },
        { 96000.0, 8.0, false, 6 },
        { 96000.0, 4.0, true, 14 },
    };

    constexpr int t0 = 400;
    constexpr size_t length = 700;

    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fs << " Hz, ratio " << c.ratio << (c.allButtons ? ", all buttons" : ""));

        const auto runWith = [&c] (const Stereo& input, bool keyed)
        {
            auto model = preparedVintageFet (c.fs, 0.0);
            model->setThresholdDb (-40.0);
            model->setAttackMs (0.02);
            model->setRatio (c.ratio);
            model->setAllButtons (c.allButtons);
            model->setExternalSidechain (true);

            Stereo key (length);
            if (keyed)
                for (size_t i = t0; i < length; ++i)
                    key.left[i] = key.right[i] = 1.0f;

            Stereo audio = input;
            run (*model, audio, &key);
            return std::make_pair (audio, model->getDelayLength());
        };

        int measured = -1;

        if (c.allButtons)
        {
            const Stereo input = fetTone (length, 1000.0, c.fs, 0.5f);
            const auto [plain, N] = runWith (input, false);
            const auto keyed = runWith (input, true).first;

            for (size_t i = 0; i < length && measured < 0; ++i)
                if (keyed.left[i] != plain.left[i])
                    measured = t0 + N - (int) i;
        }
        else
        {
            const auto impulseAt = [] (int at) { Stereo s (length); s.left[(size_t) at] = s.right[(size_t) at] = 1.0e-3f; return s; };
            const int latency = preparedVintageFet (c.fs)->getLatencySamples();
            const double unreduced = runWith (impulseAt (t0 - 40), false).first.left[(size_t) (t0 - 40 + latency)];
            ASSERT_GT (unreduced, 5.0e-4);

            for (int at = t0 - 30; at <= t0 + 1 && measured < 0; ++at)
            {
                const double gain = runWith (impulseAt (at), true).first.left[(size_t) (at + latency)] / unreduced;
                if (gain < 0.999)
                    measured = t0 + 1 - at;
                else
                    ASSERT_NEAR (gain, 1.0, 1.0e-6) << at;
            }
        }

        EXPECT_EQ (measured, c.lead);
    }
}

// With a steady key the level settles at the key's level, so the gain reduction
// shows the factor the all-buttons curve is taken with.
TEST (VintageFET, AllButtonsCurveEngagesFrom81PercentAndStaticCurveIgnoresIt)
{
    const double fs = 48000.0;
    auto model = preparedVintageFet (fs);
    model->setThresholdDb (-30.0);
    model->setAttackMs (0.02);
    model->setAllButtons (true);
    model->setExternalSidechain (true);

    const auto& machine = model->levelStateMachine();
    const double keyLevel = 0.5;
    const double unscaled = -fetSoftCurve (20.0 * std::log10 (keyLevel) - (-30.0 + 1.1), 0.957);
    ASSERT_GT (unscaled, 20.0);

    const auto hold = [&] (double seconds, float level)
    {
        Stereo audio ((size_t) (seconds * fs));
        Stereo key ((size_t) (seconds * fs), level);
        run (*model, audio, &key);
    };

    hold (0.03, (float) keyLevel);
    EXPECT_GT (machine.allButtonsScale, 0.81);
    EXPECT_LT (machine.allButtonsScale, 0.83);
    EXPECT_NEAR (machine.gainReductionDb / unscaled, machine.allButtonsScale, 0.01);

    // The transfer curve and level matching see the curve at full depth.
    for (double x = -60.0; x <= 0.0; x += 1.5)
        ASSERT_NEAR (model->staticCurve (x), x + fetSoftCurve (x - (-30.0 + 1.1), 0.957), 1.0e-12) << x;

    hold (0.32, (float) keyLevel);     // 0.35 s: one time constant
    EXPECT_NEAR (machine.allButtonsScale, 0.81 + 0.19 * (1.0 - std::exp (-0.35 / 0.35)), 0.01);

    hold (1.15, (float) keyLevel);     // 1.5 s
    EXPECT_GT (machine.allButtonsScale, 0.99);
    EXPECT_NEAR (machine.gainReductionDb / unscaled, machine.allButtonsScale, 0.01);

    // A quiet passage lets it go back, with 800 ms.
    hold (3.0, 0.0f);
    EXPECT_LT (machine.allButtonsScale, 0.82);

    // Outside all-buttons mode the curve is taken whole.
    model->setAllButtons (false);
    hold (0.01, 0.0f);
    EXPECT_EQ (machine.allButtonsScale, 1.0);
}

// The dip's effect on a 1 kHz tone, measured against a run without gain reduction:
// the gain times |1 - b (LP2500 - LP300)| at 1 kHz, with b = 0.08799 (a 0.8 dB cut)
// once the gain is 0.7 or less and in proportion to 1 - g above that.
TEST (VintageFET, AllButtonsOutputDipDeepensWithTheGainReduction)
{
    const double fs = 48000.0;
    const double f = 1000.0;
    const size_t length = (size_t) (3.5 * fs);
    const size_t from = length - 9600;      // 200 whole periods

    const auto onePole = [fs, f] (double corner)
    {
        const double c = std::exp (-2.0 * pi * corner / fs);
        return (1.0 - c) / (1.0 - c * std::polar (1.0, -2.0 * pi * f / fs));
    };
    const std::complex<double> band = onePole (2500.0) - onePole (300.0);

    const auto runWith = [&] (bool allButtons, float keyLevel)
    {
        auto model = preparedVintageFet (fs, 0.0);
        model->setThresholdDb (-30.0);
        model->setAttackMs (0.02);
        model->setAllButtons (allButtons);
        model->setExternalSidechain (true);

        Stereo audio = fetTone (length, f, fs, 0.2f);
        Stereo key (length, keyLevel);
        run (*model, audio, &key);
        return std::make_pair (rms (audio.left, from, audio.left.size()), model->getCellGain());
    };

    const double plain = runWith (true, 0.0f).first;

    // Without gain reduction only the mode's output gain separates it from normal mode.
    EXPECT_NEAR (plain / runWith (false, 0.0f).first, std::pow (10.0, 0.84 / 20.0), 1.0e-6);

    struct Case { float keyLevel; double lowestGain, highestGain; };
    for (const Case c : { Case { 0.5f, 0.0, 0.7 }, Case { 0.0447f, 0.75, 0.95 } })    // about 22 and 2 dB
    {
        SCOPED_TRACE (c.keyLevel);
        const auto [level, g] = runWith (true, c.keyLevel);
        ASSERT_GT (g, c.lowestGain);
        ASSERT_LT (g, c.highestGain);

        const double b = 0.08798916064409024 * std::clamp ((1.0 - g) / 0.3, 0.0, 1.0);
        EXPECT_NEAR (level / (plain * g), std::abs (1.0 - b * band), 1.0e-3);
        EXPECT_LT (level / (plain * g), 1.0 - 0.5 * b);
    }

    EXPECT_NEAR (1.0 - std::pow (10.0, -0.8 / 20.0), 0.08798916064409024, 1.0e-15);
}

TEST (VintageFET, SidechainShelvesAtTheirOwnCornersAndNoTilt)
{
    // Listen gives the detector signal: DC comes through at the final gain, the
    // Nyquist tone lifted by each of the five shelves.
    const auto listened = [] (double hpf, bool allButtons, bool nyquist)
    {
        auto model = preparedVintageFet (48000.0);
        model->setSidechainListen (true);
        model->setSidechainHpfHz (hpf);
        model->setAllButtons (allButtons);
        Stereo audio (9600);
        for (size_t i = 0; i < audio.left.size(); ++i)
            audio.left[i] = audio.right[i] = nyquist && i % 2 == 1 ? -0.01f : 0.01f;
        run (*model, audio);
        return audio.left;
    };

    const double c = 1.0;       // 0.5 log10(2000 / 20)
    const double lift = std::pow (10.0, 5.52 * c / 20.0) - 1.0;
    const double finalGain = std::pow (10.0, -8.19 * c / 20.0);
    double nyquistGain = finalGain;
    for (const double corner : { 100.0, 380.0, 1500.0, 5800.0, 15000.0 })
    {
        const double pole = std::exp (-2.0 * pi * corner / 48000.0);
        nyquistGain *= 1.0 + lift * 2.0 * pole / (1.0 + pole);
    }

    EXPECT_NEAR (listened (2000.0, false, false).back() / 0.01, finalGain, 1.0e-5);
    EXPECT_NEAR (std::abs (listened (2000.0, false, true).back()) / 0.01, nyquistGain, 1.0e-5);
    EXPECT_EQ (std::abs (listened (25.0, false, true).back()), 0.01f);     // no shelving at 25 Hz

    // No all-buttons tilt on the detector signal.
    EXPECT_EQ (listened (300.0, true, true), listened (300.0, false, true));
}

TEST (VintageFET, EveryModeCompressesALoudToneAndLetsGo)
{
    for (const FetMode& mode : everyFetMode)
    {
        SCOPED_TRACE (mode.name);
        auto model = preparedVintageFet (48000.0);
        model->setRatio (mode.ratio);
        model->setAllButtons (mode.allButtons);
        model->setThresholdDb (-30.0);
        model->setReleaseMs (150.0);
        model->setAttackMs (0.3);

        Stereo audio = fetTone (12000, 150.0, 48000.0, 0.7f);
        run (*model, audio);

        const double loud = model->getGainReductionDb();
        EXPECT_LT (loud, -8.0);
        EXPECT_LT (model->getMeterGr(), -3.0);
        EXPECT_LE (peak (audio.left, 6000), 0.7);
        EXPECT_GT (peak (audio.left, 6000), 0.005);

        Stereo quiet = fetTone (96000, 150.0, 48000.0, 0.001f);
        run (*model, quiet);
        EXPECT_GT (model->getGainReductionDb(), 0.25 * loud);
    }
}

TEST (VintageFET, FiniteOutputUnderNaNInfiniteAndHugeInput)
{
    expectFiniteUnderNonFiniteInput<VintageFET> (+[] { return preparedVintageFet (48000.0); });
}

//==============================================================================
TEST (VintageFET, RunsInThePlugInWithItsControls)
{
    expectRunsInThePlugIn<VintageFET> (4.0f);
}
