#include "circuits/CircuitTable.h"
#include "circuits/TT2A.h"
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
    using bv3ntest::pi;
    using bv3ntest::prepared;
    using bv3ntest::run;
    using bv3ntest::sine;
    using bv3ntest::Stereo;

    double reductionAt (const TT2A& model, double overDb, double thresholdDb)
    {
        const double input = thresholdDb + overDb;
        return input - model.staticCurve (input);
    }
}

// The dry path and the wet path are both one latency late, so they line up.
TEST (TT2ACircuit, LatencyCapabilitiesAndAlignment)
{
    struct Case { double fs; int latency; };

    for (const Case c : { Case { 44100.0, 93 }, Case { 48000.0, 99 }, Case { 96000.0, 160 } })
    {
        SCOPED_TRACE (c.fs);
        auto model = prepared<TT2A> (c.fs);
        EXPECT_EQ (model->getLatencySamples(), c.latency);
        EXPECT_EQ (model->getLatencySamples(), circuitLatencySamples (5, c.fs));

        // A quiet impulse comes out of the wet path exactly one latency late.
        Stereo impulse ((size_t) c.latency + 100);
        impulse.left[10] = impulse.right[10] = 0.01f;
        run (*model, impulse);
        const auto peak = std::max_element (impulse.left.begin(), impulse.left.end(),
                                            [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_EQ (peak - impulse.left.begin(), 10 + c.latency);

        // At mix 0 the input comes out delayed, only clamped to -4..4.
        model->reset();
        model->setThresholdDb (-50.0);
        model->setMakeupDb (20.0);
        model->setInputGainDb (6.0);
        model->setMix (0.0);
        auto input = noise (4000, 0.9f, 1);
        input.left[100] = 5.0f;
        input.right[200] = -7.0f;
        auto audio = input;
        run (*model, audio);

        EXPECT_LT (model->getGainReductionDb(), -10.0);

        for (size_t i = 0; i < audio.left.size(); ++i)
        {
            const size_t d = (size_t) c.latency;
            ASSERT_EQ (audio.left[i], i < d ? 0.0f : std::clamp (input.left[i - d], -4.0f, 4.0f)) << i;
            ASSERT_EQ (audio.right[i], i < d ? 0.0f : std::clamp (input.right[i - d], -4.0f, 4.0f)) << i;
        }
    }

    auto model = prepared<TT2A>();
    const auto caps = model->getCapabilities();
    const auto expected = circuitCapabilities (5);
    EXPECT_EQ (std::memcmp (&caps, &expected, sizeof (caps)), 0);
    EXPECT_TRUE (caps.hasOptoMode && caps.thresholdIsPeakReduction && ! caps.hasRatio);
}

TEST (TT2ACircuit, StaticCurve)
{
    auto model = prepared<TT2A>();

    for (const double threshold : { -30.0, -10.0 })
    {
        model->setThresholdDb (threshold);
        model->setOptoLimit (false);
        EXPECT_EQ (reductionAt (*model, 0.0, threshold), 0.0);
        EXPECT_EQ (reductionAt (*model, -20.0, threshold), 0.0);
        EXPECT_NEAR (reductionAt (*model, 10.0, threshold), 5.69, 0.005);
        model->setOptoLimit (true);
        EXPECT_NEAR (reductionAt (*model, 10.0, threshold), 6.15, 0.005);
    }

    // The threshold is held to -60..0 dB.
    model->setOptoLimit (false);
    model->setThresholdDb (-80.0);
    EXPECT_EQ (model->staticCurve (-60.0), -60.0);
    EXPECT_NEAR (reductionAt (*model, 10.0, -60.0), 5.69, 0.005);
    model->setThresholdDb (12.0);
    EXPECT_EQ (model->staticCurve (0.0), 0.0);

    // Never more than 60 dB, never less reduction for a louder input, and at the
    // lowest threshold large overs are bent down well below the plain power law.
    for (const bool limit : { false, true })
    {
        model->setOptoLimit (limit);

        for (double threshold = -60.0; threshold <= 0.0; threshold += 2.5)
        {
            model->setThresholdDb (threshold);
            double previous = 0.0;

            for (double over = 0.0; over <= 200.0; over += 0.25)
            {
                const double reduction = reductionAt (*model, over, threshold);
                ASSERT_LE (reduction, 60.0) << threshold << " " << over;
                ASSERT_GE (reduction, previous - 1.0e-9) << threshold << " " << over;
                previous = reduction;
            }
        }

        model->setThresholdDb (-60.0);
        EXPECT_LT (reductionAt (*model, 150.0, -60.0), 55.0);
    }
}

// A steady 3 kHz sine (where the detector's ripple is small) settles on the
// static curve at its peak level, in both modes and on the bent part of the curve.
TEST (TT2ACircuit, SteadySineSettlesOnTheStaticCurve)
{
    struct Case { double thresholdDb; double overDb; bool limit; };
    const Case cases[] =
    {
        { -30.0, 10.0, false },
        { -30.0, 10.0, true },
        { -20.0, -6.0, false },
        { -10.0, 15.0, false },
        { -20.0, 25.0, false },
        { -50.0, 30.0, false },
        { -60.0, 40.0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.thresholdDb << " " << c.overDb << " " << c.limit);
        auto model = prepared<TT2A>();
        model->setThresholdDb (c.thresholdDb);
        model->setOptoLimit (c.limit);

        auto audio = sine (44100 * 4, 3000.0, 44100.0, std::pow (10.0, (c.thresholdDb + c.overDb) / 20.0));
        run (*model, audio);

        const double reduction = reductionAt (*model, c.overDb, c.thresholdDb);
        EXPECT_NEAR (model->getGainReductionDb(), -reduction, 0.1);
        EXPECT_NEAR (model->getMeterGr(), -reduction, 0.1);
        EXPECT_EQ (model->getAuxMeter2(), model->getGainReductionDb());
    }
}

// However hard the makeup drives it, the wet signal stays under 2.035 and above
// -1.665; the loudest cases reach close to both.
TEST (TT2ACircuit, OutputNeverLeavesItsLimits)
{
    struct Case { double makeupDb; double inputGainDb; double thresholdDb; bool reachesLimits; };
    const Case cases[] =
    {
        { -20.0, 20.0, 0.0, false },
        { 0.0, 20.0, 0.0, false },
        { 20.0, 0.0, 0.0, true },
        { 20.0, 20.0, -40.0, false },
        { 50.0, 0.0, -40.0, true },
        { 50.0, 20.0, 0.0, true },
    };

    // A swelling 100 Hz tone with noise, opposite on the two channels.
    Stereo input (44100);
    const auto hiss = noise (input.left.size(), 0.1f, 2);

    for (size_t i = 0; i < input.left.size(); ++i)
    {
        const double t = (double) i / 44100.0;
        input.left[i] = (float) (0.9 * std::sin (2.0 * pi * 100.0 * t) * (0.5 + 0.5 * std::sin (2.0 * pi * 0.7 * t)))
                        + hiss.left[i];
        input.right[i] = -input.left[i];
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.makeupDb << " " << c.inputGainDb << " " << c.thresholdDb);
        auto model = prepared<TT2A>();
        model->setMakeupDb (c.makeupDb);
        model->setInputGainDb (c.inputGainDb);
        model->setThresholdDb (c.thresholdDb);
        auto audio = input;
        run (*model, audio);

        float highest = 0.0f, lowest = 0.0f;

        for (size_t i = 0; i < audio.left.size(); ++i)
        {
            highest = std::max ({ highest, audio.left[i], audio.right[i] });
            lowest = std::min ({ lowest, audio.left[i], audio.right[i] });
        }

        EXPECT_LT (highest, 2.035f);
        EXPECT_GT (lowest, -1.665f);

        if (c.reachesLimits)
        {
            EXPECT_GT (highest, 2.03f);
            EXPECT_LT (lowest, -1.66f);
        }
    }
}

// A tone swelling through the transformer's knee at magnitude 2 comes out
// swelling too: no cycle is quieter than the one before. A silent key keeps the
// gain at unity and the low makeup keeps the output limiter out of the way.
TEST (TT2ACircuit, TransformerClipperIsContinuousThroughItsKnee)
{
    auto model = prepared<TT2A>();
    model->setExternalSidechain (true);
    model->setMakeupDb (-20.0);

    constexpr int period = 40;                      // 1102.5 Hz, whole samples per cycle
    constexpr size_t length = 44100 * 2;
    Stereo audio (length);

    for (size_t i = 0; i < length; ++i)
    {
        const double amplitude = 1.5 + 2.5 * (double) i / (double) length;
        audio.left[i] = audio.right[i] = (float) (amplitude * std::sin (2.0 * pi * (double) (i % period) / period));
    }

    const Stereo key (length);
    run (*model, audio, &key);

    std::vector<float> highs, lows;

    for (size_t start = 4410; start + period <= length; start += period)
    {
        const auto [low, high] = std::minmax_element (audio.left.begin() + (long) start,
                                                      audio.left.begin() + (long) (start + period));
        highs.push_back (*high);
        lows.push_back (*low);
    }

    for (size_t k = 1; k < highs.size(); ++k)
    {
        ASSERT_GE (highs[k], highs[k - 1] * 0.999f) << "cycle " << k;
        ASSERT_LE (lows[k], lows[k - 1] * 0.999f) << "cycle " << k;
    }

    // The swell went well past the knee and the bend held it in.
    EXPECT_GT (highs.back(), highs.front() * 1.25f);
    EXPECT_LT (highs.back(), highs.front() * (4.0f / 1.5f) * 0.8f);
}

// The high-pass control tilts the detector only above 25 Hz, the low-pass acts
// only below 19 kHz, and the key counts only when both key channels are there.
// Listen gives the detector signal one look-ahead late.
TEST (TT2ACircuit, SidechainFiltersKeyAndListen)
{
    const auto input = sine (22050, 150.0, 44100.0, 0.5);
    const auto key = noise (22050, 0.5f, 3);

    const auto output = [&] (double hpfHz, double lpfHz, const float* keyLeft, const float* keyRight)
    {
        auto model = prepared<TT2A>();
        model->setThresholdDb (-30.0);
        model->setSidechainHpfHz (hpfHz);
        model->setSidechainLpfHz (lpfHz);
        model->setExternalSidechain (true);
        auto audio = input;
        run (*model, audio, keyLeft, keyRight);
        return audio.left;
    };

    const auto plain = output (20.0, 20000.0, nullptr, nullptr);
    EXPECT_EQ (output (25.0, 20000.0, nullptr, nullptr), plain);
    EXPECT_NE (output (26.0, 20000.0, nullptr, nullptr), plain);
    EXPECT_EQ (output (20.0, 19000.0, nullptr, nullptr), plain);
    EXPECT_NE (output (20.0, 18000.0, nullptr, nullptr), plain);
    EXPECT_EQ (output (20.0, 20000.0, key.left.data(), nullptr), plain);
    EXPECT_EQ (output (20.0, 20000.0, nullptr, key.right.data()), plain);
    EXPECT_NE (output (20.0, 20000.0, key.left.data(), key.right.data()), plain);

    // A tone at 150 Hz drives the detector less with the tilt fully in.
    const auto reductionWith = [&] (double hpfHz)
    {
        auto model = prepared<TT2A>();
        model->setThresholdDb (-30.0);
        model->setSidechainHpfHz (hpfHz);
        auto audio = input;
        run (*model, audio);
        return -model->getGainReductionDb();
    };

    EXPECT_LT (reductionWith (2000.0), reductionWith (20.0) - 3.0);

    auto model = prepared<TT2A>();
    model->setSidechainListen (true);
    model->setInputGainDb (6.0);
    auto audio = input;
    run (*model, audio);
    const size_t delay = (size_t) std::lround (0.0016 * 44100.0) - 1;
    const double gain = std::pow (10.0, 6.0 / 20.0);

    for (size_t i = 4410; i < audio.left.size(); ++i)
        ASSERT_NEAR (audio.left[i], gain * input.left[i - delay], 0.01) << i;
}

// Non-finite or huge input and key never produce a non-finite sample or one
// outside -4..4. Once the signal is sane again the model converges on what a
// fresh one does with the same signal.
TEST (TT2ACircuit, SurvivesNonFiniteAndHugeInputAndRecovers)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 3.0e38f, -3.0e38f };

    for (const double mix : { 1.0, 0.5 })
    {
        SCOPED_TRACE (mix);

        const auto setUp = [mix] (TT2A& model)
        {
            model.setThresholdDb (-30.0);
            model.setInputGainDb (20.0);
            model.setMakeupDb (50.0);
            model.setMix (mix);
        };

        auto model = prepared<TT2A>();
        setUp (*model);

        Stereo audio (4410), key (4410);

        for (size_t i = 0; i < audio.left.size(); ++i)
        {
            audio.left[i] = bad[i % 5];
            audio.right[i] = bad[(i + 2) % 5];
            key.left[i] = bad[(i + 1) % 5];
            key.right[i] = bad[(i + 3) % 5];
        }

        auto own = audio;
        model->setExternalSidechain (true);
        run (*model, audio, &key);
        model->setExternalSidechain (false);
        run (*model, own);

        for (const auto* buffer : { &audio, &own })
            for (size_t i = 0; i < buffer->left.size(); ++i)
            {
                ASSERT_TRUE (std::abs (buffer->left[i]) <= 4.0f) << i;
                ASSERT_TRUE (std::abs (buffer->right[i]) <= 4.0f) << i;
            }

        ASSERT_TRUE (std::isfinite (model->getMeterGr()));
        ASSERT_LE (model->getMeterGr(), 0.0);

        auto fresh = prepared<TT2A>();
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

// Usable before the first prepare, as a slot may run it then.
TEST (TT2ACircuit, ProcessesBeforePrepare)
{
    TT2A model;
    auto audio = noise (1000, 0.9f, 4);
    run (model, audio);

    for (const float x : audio.left)
        ASSERT_TRUE (std::isfinite (x) && std::abs (x) <= 4.0f);
}
