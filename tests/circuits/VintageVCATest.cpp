#include "circuits/CircuitTable.h"
#include "circuits/VintageVCA.h"
#include "support/ModelSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>


namespace
{
    using bv3ntest::noise;
    using bv3ntest::peak;
    using bv3ntest::prepared;
    using bv3ntest::run;
    using bv3ntest::sine;
    using bv3ntest::Stereo;

    constexpr double nanSetting = std::numeric_limits<double>::quiet_NaN();

    // Noise bursts of 50 ms with 100 ms pauses: exercises attack and release.
    Stereo bursts (size_t n, float amplitude, unsigned seed)
    {
        auto s = noise (n, amplitude, seed);

        for (size_t i = 0; i < n; ++i)
            if ((i / 2205) % 3 != 0)
                s.left[i] = s.right[i] = 0.02f * s.left[i];

        return s;
    }

}

TEST (VintageVCACircuit, NoLatencyAndTheCapabilitiesOfTheTable)
{
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (fs);
        auto model = prepared<VintageVCA> (fs);
        EXPECT_EQ (model->getLatencySamples(), 0);
        EXPECT_EQ (circuitLatencySamples (2, fs), 0);

        // Below the curve the wet path is the input times the makeup, sample for sample.
        model->setMakeupDb (6.0);
        const auto input = noise (3000, 0.001f, 1);
        auto audio = input;
        run (*model, audio);

        const double makeup = std::pow (10.0, 6.0 / 20.0);

        for (size_t i = 0; i < audio.left.size(); ++i)
        {
            ASSERT_NEAR (audio.left[i], makeup * input.left[i], 1.0e-9) << i;
            ASSERT_NEAR (audio.right[i], makeup * input.right[i], 1.0e-9) << i;
        }
    }

    auto model = prepared<VintageVCA>();
    const auto caps = model->getCapabilities();
    const auto expected = circuitCapabilities (2);
    EXPECT_EQ (std::memcmp (&caps, &expected, sizeof (caps)), 0);
    EXPECT_TRUE (caps.hasAutoRelease && ! caps.hasKnee && ! caps.hasSidechainLpf);
    EXPECT_EQ (caps.maxSidechainHpfHz, 500.0);
}

// A stepped setter picks the nearest step, the lower one on a tie, the first on
// NaN: the model then runs exactly as with the step itself, and differently from
// the neighbouring step.
TEST (VintageVCACircuit, SteppedControlsPickTheirSteps)
{
    using Setter = void (VintageVCA::*) (double);
    struct Case { Setter setter; double value; double step; double neighbour; };

    const Setter ratio = &VintageVCA::setRatio;
    const Setter attack = &VintageVCA::setAttackMs;
    const Setter release = &VintageVCA::setReleaseMs;

    const Case cases[] =
    {
        { ratio, 3.0, 2.0, 4.0 },
        { ratio, 7.0, 4.0, 10.0 },
        { ratio, 8.0, 10.0, 4.0 },
        { ratio, 1.0, 2.0, 4.0 },
        { ratio, 40.0, 10.0, 4.0 },
        { ratio, nanSetting, 2.0, 4.0 },
        { attack, 0.15, 0.1, 0.3 },
        { attack, 0.2, 0.1, 0.3 },
        { attack, 0.65, 0.3, 1.0 },
        { attack, 2.0, 1.0, 3.0 },
        { attack, 2.01, 3.0, 1.0 },
        { attack, 6.5, 3.0, 10.0 },
        { attack, 20.0, 10.0, 30.0 },
        { attack, 200.0, 30.0, 10.0 },
        { attack, nanSetting, 0.1, 0.3 },
        { release, 5.0, 100.0, 300.0 },
        { release, 200.0, 100.0, 300.0 },
        { release, 450.0, 300.0, 600.0 },
        { release, 900.0, 600.0, 1200.0 },
        { release, 5000.0, 1200.0, 600.0 },
        { release, nanSetting, 100.0, 300.0 },
    };

    const auto input = bursts (44100, 0.5f, 2);

    const auto output = [&] (Setter setter, double value)
    {
        auto model = prepared<VintageVCA>();
        model->setThresholdDb (-40.0);
        (model.get()->*setter) (value);
        auto audio = input;
        run (*model, audio);
        return audio.left;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        const auto picked = output (c.setter, c.value);
        EXPECT_EQ (picked, output (c.setter, c.step));
        EXPECT_NE (picked, output (c.setter, c.neighbour));
    }
}

// The threshold only places the curve, within -50..-10 dB; the table's entries
// sit 0.35 dB below the detector level they belong to.
TEST (VintageVCACircuit, StaticCurveFollowsTheTableWithinTheThresholdRange)
{
    struct Case { double thresholdDb; double offsetDb; };
    const Case cases[] = { { -5.0, 20.0 }, { -10.0, 20.0 }, { -30.0, 0.0 }, { -42.0, -12.0 }, { -50.0, -20.0 }, { -60.0, -20.0 } };

    struct Point { double ratio; double g; double reduction; };
    const Point points[] =
    {
        { 2.0, -40.0, 0.01 }, { 2.0, 0.0, 17.29 }, { 2.0, 20.0, 29.42 }, { 2.0, 30.0, 29.42 + 5.0 * 1.38 },
        { 4.0, -28.0, 0.4 }, { 4.0, -11.0, 0.5 * (11.26 + 12.76) }, { 4.0, 20.0, 36.91 },
        { 10.0, -24.0, 0.48 }, { 10.0, 0.0, 21.67 }, { 10.0, 24.0, 39.71 + 2.0 * 1.82 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.thresholdDb);

        for (const auto& p : points)
        {
            auto model = prepared<VintageVCA>();
            model->setThresholdDb (c.thresholdDb);
            model->setRatio (p.ratio);
            const double input = p.g - 0.35 + c.offsetDb;
            EXPECT_NEAR (input - model->staticCurve (input), p.reduction, 1.0e-9) << p.ratio << " " << p.g;
        }

        // No reduction at the foot of the curve and below it.
        auto model = prepared<VintageVCA>();
        model->setThresholdDb (c.thresholdDb);
        model->setRatio (2.0);

        for (const double input : { c.offsetDb - 46.35, c.offsetDb - 60.0, -200.0 })
            EXPECT_EQ (model->staticCurve (input), input);
    }
}

// With the fastest attack a steady 1 kHz sine settles just under the static curve
// at its peak level: the detector tops up to the peak each cycle and the release
// pull between peaks costs a little. Below the curve nothing is reduced.
TEST (VintageVCACircuit, SteadySineSettlesJustUnderTheStaticCurve)
{
    struct Case { double thresholdDb; double peakDb; double ratio; double makeupDb; };
    const Case cases[] =
    {
        { -20.0, -10.0, 2.0, 0.0 },
        { -20.0, -10.0, 4.0, 0.0 },
        { -20.0, -10.0, 10.0, 3.0 },
        { -40.0, -10.0, 4.0, 0.0 },
        { -60.0, -30.0, 10.0, 0.0 },
        { 0.0, -6.0, 2.0, 0.0 },
        { -20.0, -30.0, 4.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.thresholdDb << " " << c.peakDb << " " << c.ratio);
        auto model = prepared<VintageVCA>();
        model->setThresholdDb (c.thresholdDb);
        model->setRatio (c.ratio);
        model->setAttackMs (0.1);
        model->setReleaseMs (1200.0);
        model->setMakeupDb (c.makeupDb);

        auto audio = sine (44100 * 3, 1000.0, 44100.0, std::pow (10.0, c.peakDb / 20.0));
        run (*model, audio);

        const double reduction = c.peakDb - model->staticCurve (c.peakDb);
        const double settled = -model->getGainReductionDb();

        if (reduction == 0.0)
        {
            EXPECT_EQ (settled, 0.0);
        }

        EXPECT_LE (settled, reduction);
        EXPECT_GE (settled, reduction - 0.15);

        const size_t end = audio.left.size();
        const double outputPeakDb = 20.0 * std::log10 (peak (audio.left, end - 4410, end));
        EXPECT_NEAR (outputPeakDb, c.peakDb - reduction + c.makeupDb, 0.15);
    }
}

TEST (VintageVCACircuit, MixZeroPassesTheInputUnchanged)
{
    auto model = prepared<VintageVCA>();
    model->setThresholdDb (-50.0);
    model->setRatio (10.0);
    model->setInputGainDb (12.0);
    model->setMakeupDb (20.0);
    model->setOutputGainDb (6.0);
    model->setMix (0.0);

    const auto input = noise (5000, 0.9f, 3);
    auto audio = input;
    run (*model, audio);

    EXPECT_LT (model->getGainReductionDb(), -20.0);
    EXPECT_EQ (audio.left, input.left);
    EXPECT_EQ (audio.right, input.right);
}

// The two high-pass stages are out at 25 Hz and below, in above it, and never
// higher than 500 Hz. Listen shows the filtered detector signal, undelayed.
TEST (VintageVCACircuit, SidechainHighPassAndListen)
{
    const auto input = noise (4000, 0.5f, 4);
    const auto key = noise (4000, 0.3f, 5);

    const auto listen = [&] (double hpfHz, const float* keyLeft, const float* keyRight)
    {
        auto model = prepared<VintageVCA>();
        model->setSidechainListen (true);
        model->setExternalSidechain (true);
        model->setSidechainHpfHz (hpfHz);
        auto audio = input;
        run (*model, audio, keyLeft, keyRight);
        return audio.left;
    };

    EXPECT_EQ (listen (25.0, nullptr, nullptr), input.left);
    EXPECT_EQ (listen (20.0, key.left.data(), key.right.data()), key.left);
    EXPECT_EQ (listen (20.0, key.left.data(), nullptr), input.left);
    EXPECT_EQ (listen (600.0, nullptr, nullptr), listen (500.0, nullptr, nullptr));
    EXPECT_NE (listen (26.0, nullptr, nullptr), input.left);
    EXPECT_NE (listen (400.0, nullptr, nullptr), listen (500.0, nullptr, nullptr));

    // A 100 Hz tone at 500 Hz loses about 28 dB through two one-pole high-passes.
    auto model = prepared<VintageVCA>();
    model->setSidechainListen (true);
    model->setSidechainHpfHz (500.0);
    auto audio = sine (8000, 100.0, 44100.0, 0.5);
    run (*model, audio);
    EXPECT_LT (peak (audio.left, 4000, 8000), 0.5f * 0.05f);
}

// Silence after a loud passage pulls the reduction down until the curve gives
// none, then lets the detector fall: the reduction ends at exactly 0.
TEST (VintageVCACircuit, SilenceReleasesFully)
{
    auto model = prepared<VintageVCA>();
    model->setThresholdDb (-40.0);
    auto audio = noise (44100, 0.8f, 6);
    run (*model, audio);
    ASSERT_LT (model->getGainReductionDb(), -10.0);

    Stereo silence (44100 * 4);
    run (*model, silence);
    EXPECT_EQ (model->getGainReductionDb(), 0.0);
    EXPECT_NEAR (model->getMeterGr(), 0.0, 1.0e-3);

    // The detector has fallen far: a quiet signal right after is not reduced at all.
    auto quiet = sine (4410, 1000.0, 44100.0, 0.003);
    const auto input = quiet;
    run (*model, quiet);
    EXPECT_EQ (quiet.left, input.left);
}

// Non-finite or huge input and key never produce a non-finite sample or meter.
// Once the signal is sane again the model converges on what a fresh one does
// with the same signal.
TEST (VintageVCACircuit, SurvivesNonFiniteAndHugeInputAndRecovers)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 3.0e38f, -3.0e38f };

    for (const bool autoRelease : { false, true })
    {
        SCOPED_TRACE (autoRelease);

        const auto setUp = [autoRelease] (VintageVCA& model)
        {
            model.setThresholdDb (-30.0);
            model.setRatio (10.0);
            model.setAttackMs (30.0);
            model.setInputGainDb (20.0);
            model.setMakeupDb (50.0);
            model.setAutoRelease (autoRelease);
        };

        auto model = prepared<VintageVCA>();
        setUp (*model);
        model->setExternalSidechain (true);

        Stereo audio (4410), key (4410);

        for (size_t i = 0; i < audio.left.size(); ++i)
        {
            audio.left[i] = bad[i % 5];
            audio.right[i] = bad[(i + 2) % 5];
            key.left[i] = bad[(i + 1) % 5];
            key.right[i] = bad[(i + 3) % 5];
        }

        run (*model, audio, &key);
        model->setExternalSidechain (false);
        run (*model, audio);

        for (size_t i = 0; i < audio.left.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (audio.left[i])) << i;
            ASSERT_TRUE (std::isfinite (audio.right[i])) << i;
        }

        ASSERT_TRUE (std::isfinite (model->getMeterGr()));
        ASSERT_LE (model->getMeterGr(), 0.0);

        auto fresh = prepared<VintageVCA>();
        setUp (*fresh);

        const auto signal = sine (44100 * 12, 440.0, 44100.0, 0.001);
        auto recovered = signal;
        auto reference = signal;
        run (*model, recovered);
        run (*fresh, reference);

        for (size_t i = recovered.left.size() - 2000; i < recovered.left.size(); ++i)
            ASSERT_NEAR (recovered.left[i], reference.left[i], 1.0e-4) << i;

        EXPECT_NEAR (model->getMeterGr(), fresh->getMeterGr(), 1.0e-3);
    }
}
