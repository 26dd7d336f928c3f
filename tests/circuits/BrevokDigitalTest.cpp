/*
 * Drives a look-ahead compressor model as a black box and compares its output, meters and static
 * curve with values worked out independently in the test. The usual path is to prepare a model,
 * set its controls, run a stereo buffer through it in place, then read the gain reduction and
 * compare the buffer with a saved copy of the input. Since the wet and dry outputs are late by the
 * model's latency, comparisons shift the input by that many samples, except in listen mode. Models
 * are built afresh per case, so no detector or delay state leaks from one case into the next.
 */
#include "circuits/BrevokDigital.h"
#include "circuits/CircuitTable.h"
#include "support/ModelSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>


namespace
{
    using bv3ntest::expectDelayedCopy;
    using bv3ntest::noise;
    using bv3ntest::pi;
    using bv3ntest::prepared;
    using bv3ntest::run;
    using bv3ntest::Stereo;

    // Slopes of the ratio table used below.
    constexpr double slopeAt4 = 0.7661;
    // A slope is the share of the knee-shaped overshoot that is taken off the level. It is close
    // to 1 - 1/ratio but not equal to it (0.8705 against 0.875 at ratio 8), so the formula cannot
    // stand in for the table value.
    constexpr double slopeAt8 = 0.8705;
}

TEST (BrevokDigitalCircuit, LatencyAndQuietSignalPassDelayed)
{
    struct Case { double fs; int latency; };

    for (const Case c : { Case { 44100.0, 65 }, Case { 48000.0, 71 }, Case { 96000.0, 143 } })
    {
        auto model = prepared<BrevokDigital> (c.fs);
        EXPECT_EQ (model->getLatencySamples(), c.latency);
        EXPECT_EQ (model->getLatencySamples(), circuitLatencySamples (0, c.fs));

        // More than 14 dB below the threshold: no gain reduction, the input comes out delayed.
        const auto input = noise (3000, 0.01f, 1);
        auto audio = input;
        run (*model, audio);
        expectDelayedCopy (audio, input, c.latency);
        EXPECT_EQ (model->getGainReductionDb(), 0.0);
    }
}

TEST (BrevokDigitalCircuit, CapabilitiesAndInterfaceDefaults)
{
    auto model = prepared<BrevokDigital>();
    const auto caps = model->getCapabilities();
    const auto expected = circuitCapabilities (0);
    // memcmp also compares padding bytes, whose values are unspecified. The assertion keeps the
    // comparison below valid: a new field that changes the size stops the build here.
    static_assert (sizeof (CircuitCapabilities) == 16 + sizeof (double), "no padding to compare");
    EXPECT_EQ (std::memcmp (&caps, &expected, sizeof (caps)), 0);
    EXPECT_TRUE (caps.hasAutoRelease && caps.hasSidechainLpf && ! caps.hasOptoMode);

    // A low threshold with loud noise forces real reduction. Without it the meters compared below
    // could all be zero and would match whatever they were wired to.
    model->setThresholdDb (-40.0);
    auto audio = noise (4000, 0.8f, 2);
    run (*model, audio);

    ASSERT_LT (model->getGainReductionDb(), -1.0);
    ASSERT_LT (model->getMeterGr(), -1.0);
    // The B and C readings must mirror the main one exactly, while the two auxiliary meters stay
    // at zero even during compression.
    EXPECT_EQ (model->getMeterGrB(), model->getMeterGr());
    EXPECT_EQ (model->getMeterGrC(), model->getMeterGr());
    EXPECT_EQ (model->getGainReductionBDb(), model->getGainReductionDb());
    EXPECT_EQ (model->getGainReductionCDb(), model->getGainReductionDb());
    EXPECT_EQ (model->getAuxMeter(), 0.0);
    EXPECT_EQ (model->getAuxMeter2(), 0.0);
}

// Expected reductions are built from the slope and knee tables.
TEST (BrevokDigitalCircuit, StaticCurveFollowsTheRatioAndKneeTables)
{
    // Between table ratios the slope is interpolated on the logarithm of the ratio. For 4.5
    // between 4 and 5 the weight is ln 1.125 / ln 1.25 = 0.528, so the slope is 0.7661 + 0.528 *
    // 0.0421 = 0.7883; linear weighting would give 0.7872 and miss the 1e-9 tolerance.
    const double slopeAt45 = slopeAt4 + std::log (4.5 / 4.0) / std::log (5.0 / 4.0) * (0.8082 - slopeAt4);
    // From 20 to 30 dB over, the shape rises 1 dB per dB from its value at 20, plus a small extra
    // slope over the last 4 dB: 18.9962 + 10 + 0.252 = 29.2482. The cases at 25 dB over have no
    // such extra term.
    const double shape18At30 = 18.9962 + 10.0 + 0.063 * 4.0;
    const double shape36At30 = 18.9808 + 10.0 + 0.104 * 4.0;

    struct Case { double ratio; double knee; double over; double reduction; };
    // Knees between the table's columns are blended linearly. Knee 0.375 lies halfway between 0.25
    // and 0.5, so at the threshold the shape is 0.6534 + 0.5 * 1.0991 = 1.203 dB, and ratio 4
    // takes off 0.7661 of that, about 0.92 dB. Ratio 1 has slope 0, so even the widest knee at 30
    // dB over reduces nothing.
    const Case cases[] =
    {
        { 4.0, 0.0, -20.0, 0.0 },
        { 4.0, 0.0, 0.0, slopeAt4 * 0.0047 },
        { 4.0, 0.0, 1.0, slopeAt4 * 0.4249 },
        { 4.0, 0.0, 30.0, slopeAt4 * (18.464 + 10.0) },
        { 4.0, 1.0, -14.0, 0.0 },
        { 4.0, 1.0, -13.0, slopeAt4 * 0.0505 },
        { 4.0, 1.0, 5.0, slopeAt4 * 5.8528 },
        { 4.0, 1.0, 30.0, slopeAt4 * shape36At30 },
        { 4.0, 0.25, -4.0, slopeAt4 * 0.0074 },
        { 4.0, 0.25, 25.0, slopeAt4 * (18.7937 + 5.0) },
        { 4.0, 0.5, 25.0, slopeAt4 * (18.9962 + 5.0) },
        { 4.0, 0.375, 0.0, slopeAt4 * (0.6534 + 0.5 * (1.7525 - 0.6534)) },
        { 4.0, 0.75, 30.0, slopeAt4 * 0.5 * (shape18At30 + shape36At30) },
        { 8.0, 0.0, 10.0, slopeAt8 * 8.487 },
        { 4.5, 0.0, 10.0, slopeAt45 * 8.487 },
        { 1.0, 1.0, 30.0, 0.0 },
    };

    // Two thresholds with the same expectations show that the reduction depends on the distance
    // from the threshold and not on the absolute level.
    for (const double threshold : { -30.0, -12.0 })
    {
        for (const auto& c : cases)
        {
            auto model = prepared<BrevokDigital>();
            model->setThresholdDb (threshold);
            model->setRatio (c.ratio);
            model->setKnee (c.knee);
            const double input = threshold + c.over;
            EXPECT_NEAR (input - model->staticCurve (input), c.reduction, 1.0e-9)
                << "ratio " << c.ratio << " knee " << c.knee << " over " << c.over;
        }
    }

    // Just above -14 dB over, the widest knee already reduces.
    auto model = prepared<BrevokDigital>();
    model->setKnee (1.0);
    EXPECT_GT (-30.0 - 13.9 - model->staticCurve (-30.0 - 13.9), 0.0);
}

// A square wave keeps the peak detector steady; the output settles where the
// static curve plus the overshoot term put it.
TEST (BrevokDigitalCircuit, SteadyToneSettlesAtThePredictedLevel)
{
    struct Case { double levelDb; double thresholdDb; double ratio; double slope; double knee; double attackMs; double makeupDb; };
    // The third case sits 5 dB below its threshold, yet the widest knee already reduces there. The
    // last one is 20 dB below with knee 0, so only its makeup gain may show.
    const Case cases[] =
    {
        { -6.0, -20.0, 4.0, slopeAt4, 0.0, 10.0, 0.0 },
        { -10.0, -30.0, 8.0, slopeAt8, 0.5, 5.0, 6.0 },
        { -20.0, -15.0, 4.0, slopeAt4, 1.0, 2.0, 0.0 },
        { -40.0, -20.0, 4.0, slopeAt4, 0.0, 10.0, 3.0 },
    };

    for (const auto& c : cases)
    {
        auto model = prepared<BrevokDigital>();
        model->setThresholdDb (c.thresholdDb);
        model->setRatio (c.ratio);
        model->setKnee (c.knee);
        model->setAttackMs (c.attackMs);
        model->setMakeupDb (c.makeupDb);

        const auto amplitude = (float) std::pow (10.0, c.levelDb / 20.0);
        Stereo audio (44100 * 3);

        // The sign flips every 20 samples while the magnitude stays constant, so a peak detector
        // sees no ripple and the result can be compared with a static prediction.
        for (size_t i = 0; i < audio.left.size(); ++i)
            audio.left[i] = audio.right[i] = (i / 20) % 2 == 0 ? amplitude : -amplitude;

        run (*model, audio);

        // Attacks of 10 ms or less give the full overshoot of the slope.
        const double staticReduction = c.levelDb - model->staticCurve (c.levelDb);
        // For ratio 8 this is (0.8705 / 0.766)^0.65, about 1.087 dB; for ratio 4 it is almost
        // exactly 1 dB.
        const double overshoot = std::pow (c.slope / 0.766, 0.65);
        // The overshoot fades in with the static reduction: 3 dB of it brings 63 % of the
        // overshoot, 14 dB about 99 %. Without static reduction nothing is added.
        const double reduction = staticReduction > 0.0
                                     ? staticReduction + (1.0 - std::exp (-staticReduction / 3.0)) * overshoot
                                     : 0.0;
        const double expected = amplitude * std::pow (10.0, (c.makeupDb - reduction) / 20.0);

        EXPECT_NEAR (model->getGainReductionDb(), -reduction, 1.0e-6) << c.levelDb;

        // The last 100 samples span two and a half periods of the square wave, so both polarities
        // are checked, far beyond the latency and the attack.
        for (size_t i = audio.left.size() - 100; i < audio.left.size(); ++i)
        {
            ASSERT_NEAR (std::abs (audio.left[i]), expected, 1.0e-5 * expected) << c.levelDb;
            ASSERT_NEAR (std::abs (audio.right[i]), expected, 1.0e-5 * expected) << c.levelDb;
        }
    }
}

TEST (BrevokDigitalCircuit, MixZeroGivesTheDelayedInputWhateverTheGains)
{
    auto model = prepared<BrevokDigital>();
    // Each control here would change the wet signal strongly, so a leak of input, makeup or output
    // gain into the dry path would show up in the exact comparison.
    model->setThresholdDb (-50.0);
    model->setRatio (20.0);
    model->setInputGainDb (6.0);
    model->setMakeupDb (20.0);
    model->setOutputGainDb (10.0);
    model->setMix (0.0);

    const auto input = noise (5000, 0.9f, 3);
    auto audio = input;
    run (*model, audio);

    // Proves that the compressor really was working while the output stayed dry.
    EXPECT_LT (model->getGainReductionDb(), -10.0);
    expectDelayedCopy (audio, input, model->getLatencySamples());
}

// Listen puts out the detector signal without the look-ahead delay.
TEST (BrevokDigitalCircuit, ListenOutputsTheFilteredDetectorSignal)
{
    const auto input = noise (2000, 0.5f, 4);
    const auto key = noise (2000, 0.25f, 5);

    {
        auto model = prepared<BrevokDigital>();
        model->setInputGainDb (6.0);
        model->setSidechainListen (true);
        auto audio = input;
        run (*model, audio);
        const double gain = std::pow (10.0, 6.0 / 20.0);

        // Equal indices on both sides check that there is no delay. The comparison is exact, so
        // the gain must be applied in double and rounded to float once, as written here.
        for (size_t i = 0; i < audio.left.size(); ++i)
            ASSERT_EQ (audio.left[i], (float) (gain * input.left[i])) << i;
    }
    {
        auto model = prepared<BrevokDigital>();
        model->setSidechainListen (true);
        model->setExternalSidechain (true);
        auto audio = input;
        run (*model, audio, &key);

        // The input gain was left alone in this block, so the key must come out bit for bit.
        for (size_t i = 0; i < audio.right.size(); ++i)
            ASSERT_EQ (audio.right[i], key.right[i]) << i;
    }
    {
        // A DC key through the sidechain high-pass dies away.
        auto model = prepared<BrevokDigital>();
        model->setSidechainHpfHz (200.0);
        model->setSidechainListen (true);
        model->setExternalSidechain (true);
        Stereo dcKey (4000, 0.5f);
        // The main input is silent, so whatever is heard must come from the key. The first sample
        // passes the step almost whole, and 4000 samples, about 91 ms, are enough for the filter
        // to drain.
        Stereo audio (4000);
        run (*model, audio, &dcKey);
        EXPECT_GT (audio.left[0], 0.4f);
        EXPECT_LT (std::abs (audio.left.back()), 1.0e-6f);
    }
}

TEST (BrevokDigitalCircuit, ExternalSidechainDetectsFromTheKeyOrOwnInputWithoutKey)
{
    struct Case { float inputLevel; float keyLevel; bool giveKey; bool expectReduction; };
    // Input and key levels are set far apart so that the result tells which one was detected. The
    // last two rows differ in whether a key is passed at all: a silent key means no reduction, a
    // null key makes the model fall back to its own loud input.
    const Case cases[] =
    {
        { 0.001f, 0.9f, true, true },
        { 0.9f, 0.0f, true, false },
        { 0.9f, 0.0f, false, true },
    };

    for (const auto& c : cases)
    {
        auto model = prepared<BrevokDigital>();
        model->setThresholdDb (-20.0);
        model->setExternalSidechain (true);
        auto audio = noise (4000, c.inputLevel, 6);
        const auto key = noise (4000, c.keyLevel, 7);
        run (*model, audio, c.giveKey ? &key : nullptr);

        if (c.expectReduction)
            EXPECT_LT (model->getGainReductionDb(), -3.0);
        else
            EXPECT_EQ (model->getGainReductionDb(), 0.0);
    }
}

TEST (BrevokDigitalCircuit, EmptyBlockLeavesBuffersAndReturnsTheNeedle)
{
    auto model = prepared<BrevokDigital>();
    model->setThresholdDb (-40.0);
    auto audio = noise (2000, 0.8f, 8);
    run (*model, audio);
    const double needle = model->getMeterGr();
    ASSERT_LT (needle, 0.0);

    float left[4] = { 0.5f, 0.5f, 0.5f, 0.5f };
    float right[4] = { 0.25f, 0.25f, 0.25f, 0.25f };

    // A negative count must act like zero: no sample is touched, and the needle neither moves nor
    // decays.
    for (const int n : { 0, -3 })
    {
        EXPECT_NEAR (model->process (left, right, nullptr, nullptr, n), needle, 1.0e-12) << n;
        EXPECT_NEAR (model->getMeterGr(), needle, 1.0e-12);
    }

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (left[i], 0.5f);
        EXPECT_EQ (right[i], 0.25f);
    }
}

// Non-finite or huge input (and key) never produce a non-finite sample or meter,
// and the model comes back to unity gain afterwards. Ratio 1 with 50 dB of makeup
// pushes a huge input beyond the float range.
TEST (BrevokDigitalCircuit, SurvivesNonFiniteAndHugeInputAndRecovers)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 3.0e38f, -3.0e38f };

    for (const double ratio : { 1.0, 4.0 })
    {
        auto model = prepared<BrevokDigital>();
        model->setRatio (ratio);
        // 50 dB is a factor of about 316, which takes 3.0e38 to about 9.5e40, beyond the largest
        // float of 3.4e38. Ratio 1 keeps compression from pulling the level back down.
        model->setMakeupDb (ratio == 1.0 ? 50.0 : 0.0);
        model->setExternalSidechain (ratio > 1.0);

        Stereo audio (44100 / 10);
        Stereo key (audio.left.size());

        for (size_t i = 0; i < audio.left.size(); ++i)
        {
            // The offsets 0, 2, 1 and 3 put a different bad value on each of the four signals at
            // any instant, and every signal goes through all five values. At i = 0 they are NaN,
            // minus infinity, plus infinity and 3.0e38.
            audio.left[i] = bad[i % 5];
            audio.right[i] = bad[(i + 2) % 5];
            key.left[i] = bad[(i + 1) % 5];
            key.right[i] = bad[(i + 3) % 5];
        }

        run (*model, audio, &key);

        for (size_t i = 0; i < audio.left.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (audio.left[i])) << i;
            ASSERT_TRUE (std::isfinite (audio.right[i])) << i;
        }

        ASSERT_TRUE (std::isfinite (model->getMeterGr()));
        ASSERT_LE (model->getMeterGr(), 0.0);

        model->setMakeupDb (0.0);
        model->setExternalSidechain (false);
        // Five seconds at a peak of -40 dB give the detector and the needle time to release from
        // the huge level; only the end is compared.
        Stereo quiet (44100 * 5);

        for (size_t i = 0; i < quiet.left.size(); ++i)
            quiet.left[i] = quiet.right[i] = 0.01f * (float) std::sin (2.0 * pi * 440.0 * (double) i / 44100.0);

        auto output = quiet;
        run (*model, output);

        const int delay = model->getLatencySamples();

        for (size_t i = output.left.size() - 1000; i < output.left.size(); ++i)
            ASSERT_NEAR (output.left[i], quiet.left[i - (size_t) delay], 1.0e-7) << ratio;

        EXPECT_NEAR (model->getMeterGr(), 0.0, 1.0e-3);
    }
}

// A NaN setting falls back to the gentlest value: mix 0, knee 0, ratio 1, the
// shortest attack and release.
TEST (BrevokDigitalCircuit, NanSettingsFallBackToTheirLowestValues)
{
    using Setter = void (BrevokDigital::*) (double);
    struct Case { Setter setter; double fallback; };
    const Case cases[] =
    {
        { &BrevokDigital::setMix, 0.0 },
        { &BrevokDigital::setKnee, 0.0 },
        { &BrevokDigital::setRatio, 1.0 },
        { &BrevokDigital::setAttackMs, 0.01 },
        { &BrevokDigital::setReleaseMs, 20.0 },
    };

    const auto input = noise (8000, 0.9f, 9);

    for (const auto& c : cases)
    {
        auto withNan = prepared<BrevokDigital>();
        auto withFallback = prepared<BrevokDigital>();

        // Mix, knee, attack and release start away from their fallbacks. A setter that merely
        // ignored NaN would keep mix at 0.7, for example, and the two outputs would differ.
        for (auto* model : { withNan.get(), withFallback.get() })
        {
            model->setThresholdDb (-30.0);
            model->setKnee (0.5);
            model->setMix (0.7);
            model->setAttackMs (30.0);
            model->setReleaseMs (300.0);
        }

        (withNan.get()->*c.setter) (std::numeric_limits<double>::quiet_NaN());
        (withFallback.get()->*c.setter) (c.fallback);

        auto a = input, b = input;
        run (*withNan, a);
        run (*withFallback, b);
        // Both models go through the same arithmetic, so whole buffers can be compared for
        // equality without a tolerance.
        EXPECT_EQ (a.left, b.left);
        EXPECT_EQ (a.right, b.right);
    }
}

// Usable before the first prepare, as a slot may run it then.
TEST (BrevokDigitalCircuit, ProcessesBeforePrepare)
{
    BrevokDigital model;
    auto audio = noise (1000, 0.9f, 10);
    run (model, audio);

    for (const float x : audio.left)
        ASSERT_TRUE (std::isfinite (x));
}
