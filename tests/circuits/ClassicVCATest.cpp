#include "circuits/CircuitTable.h"
#include "circuits/ClassicVCA.h"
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
    using bv3ntest::rmsDb;
    using bv3ntest::run;
    using bv3ntest::sine;
    using bv3ntest::Stereo;

    // The ratio the model runs with, read back from its static curve 10 dB over the threshold.
    double ratioOf (const ClassicVCA& model)
    {
        const double reduction = -20.0 - model.staticCurve (-20.0);
        return 10.0 / (10.0 - reduction);
    }
}

TEST (ClassicVCACircuit, LatencyCapabilitiesAndMixZero)
{
    struct Case { double fs; int latency; };

    for (const Case c : { Case { 44100.0, 23 }, Case { 48000.0, 23 }, Case { 96000.0, 7 }, Case { 60000.0, 7 } })
    {
        SCOPED_TRACE (c.fs);
        auto model = prepared<ClassicVCA> (c.fs);
        EXPECT_EQ (model->getLatencySamples(), c.latency);
        EXPECT_EQ (model->getLatencySamples(), circuitLatencySamples (1, c.fs));

        // A quiet impulse comes out of the wet path exactly one latency late.
        Stereo impulse (200);
        impulse.left[10] = impulse.right[10] = 0.01f;
        run (*model, impulse);
        const auto peak = std::max_element (impulse.left.begin(), impulse.left.end(),
                                            [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_EQ (peak - impulse.left.begin(), 10 + c.latency);

        // At mix 0 the input comes out delayed, untouched by gains and compression.
        model->reset();
        model->setThresholdDb (-50.0);
        model->setRatio (40.0);
        model->setInputGainDb (12.0);
        model->setMakeupDb (20.0);
        model->setOutputGainDb (6.0);
        model->setMix (0.0);
        const auto input = noise (4000, 0.9f, 1);
        auto audio = input;
        run (*model, audio);

        EXPECT_LT (model->getGainReductionDb(), -20.0);

        for (size_t i = 0; i < audio.left.size(); ++i)
        {
            const size_t d = (size_t) c.latency;
            ASSERT_EQ (audio.left[i], i < d ? 0.0f : input.left[i - d]) << i;
            ASSERT_EQ (audio.right[i], i < d ? 0.0f : input.right[i - d]) << i;
        }
    }

    auto model = prepared<ClassicVCA>();
    const auto caps = model->getCapabilities();
    const auto expected = circuitCapabilities (1);
    EXPECT_EQ (std::memcmp (&caps, &expected, sizeof (caps)), 0);
    EXPECT_TRUE (caps.hasRatio && ! caps.hasAttack && ! caps.hasSidechainLpf);
    EXPECT_EQ (caps.maxSidechainHpfHz, 2000.0);
}

// At each node of the knob curve the ratio is the node's value plus 0.001; the
// ends give exactly 1 and 120, and values beyond the knob's range are clamped.
TEST (ClassicVCACircuit, RatioKnobMapHitsItsNodes)
{
    struct Case { double knob; double ratio; double tolerance; };

    const auto nodeKnob = [] (double y) { return 1.0 + 39.0 * std::pow (y, 1.0 / 0.28); };
    const Case cases[] =
    {
        { 1.0, 1.0, 0.0 },
        { nodeKnob (0.2), 2.091, 1.0e-9 },
        { nodeKnob (0.35), 3.051, 1.0e-9 },
        { nodeKnob (0.5), 4.241, 1.0e-9 },
        { nodeKnob (0.65), 5.961, 1.0e-9 },
        { nodeKnob (0.8), 9.501, 1.0e-9 },
        { nodeKnob (0.95), 42.401, 1.0e-9 },
        { 40.0, 120.0, 1.0e-9 },
        // Between the nodes (values rounded to 0.001).
        { 2.0, 3.105, 5.0e-4 },
        { 4.0, 4.121, 5.0e-4 },
        { 10.0, 6.203, 5.0e-4 },
        { 20.0, 11.239, 5.0e-4 },
        { 30.0, 31.290, 5.0e-4 },
        // Out of range.
        { 0.0, 1.0, 0.0 },
        { -5.0, 1.0, 0.0 },
        { 55.0, 120.0, 1.0e-9 },
        { std::numeric_limits<double>::quiet_NaN(), 1.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        auto model = prepared<ClassicVCA>();
        model->setThresholdDb (-30.0);
        model->setRatio (c.knob);
        EXPECT_NEAR (ratioOf (*model), c.ratio, c.tolerance) << "knob " << c.knob;
    }
}

// A steady 1 kHz sine settles where the RMS detector and the static curve put it:
// the reduction of the curve at the sine's RMS level, input gain included.
TEST (ClassicVCACircuit, SteadySineSettlesOnTheStaticCurve)
{
    struct Case { double thresholdDb; double rmsDb; double knob; double inputGainDb; double makeupDb; };
    const Case cases[] =
    {
        { -20.0, -10.0, 4.0, 0.0, 0.0 },
        { -30.0, -20.0, 40.0, 0.0, 0.0 },
        { -10.0, 0.0, 10.0, 0.0, 6.0 },
        { -40.0, -36.0, 20.0, 6.0, 0.0 },
        { -20.0, -25.0, 10.0, 0.0, 0.0 },
        { -30.0, -6.0, 1.0, 0.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rmsDb);
        auto model = prepared<ClassicVCA>();
        model->setThresholdDb (c.thresholdDb);
        model->setRatio (c.knob);
        model->setInputGainDb (c.inputGainDb);
        model->setMakeupDb (c.makeupDb);

        auto audio = sine (44100 * 2, 1000.0, 44100.0, std::sqrt (2.0) * std::pow (10.0, c.rmsDb / 20.0));
        run (*model, audio);

        const double level = c.rmsDb + c.inputGainDb;
        const double reduction = level - model->staticCurve (level);
        EXPECT_NEAR (model->getGainReductionDb(), -reduction, 0.05);

        const size_t end = audio.left.size();
        EXPECT_NEAR (rmsDb (audio.left, end - 4410, end), level - reduction + c.makeupDb, 0.05);
        EXPECT_NEAR (rmsDb (audio.right, end - 4410, end), level - reduction + c.makeupDb, 0.05);
    }

    // The needle has come to rest on the reduction.
    auto model = prepared<ClassicVCA>();
    model->setThresholdDb (-20.0);
    auto audio = sine (44100 * 3, 1000.0, 44100.0, std::sqrt (2.0) * std::pow (10.0, -10.0 / 20.0));
    run (*model, audio);
    EXPECT_NEAR (model->getMeterGr(), model->getGainReductionDb(), 0.05);
}

// The sidechain high-pass control drives the tilt network: off at 25 Hz and
// below, on from just above; at 2000 Hz bass counts for less and treble for more.
TEST (ClassicVCACircuit, HighPassControlTiltsTheDetector)
{
    const auto reductionFor = [] (double hpfHz, double toneHz)
    {
        auto model = prepared<ClassicVCA>();
        model->setThresholdDb (-30.0);
        model->setRatio (10.0);
        model->setSidechainHpfHz (hpfHz);
        auto audio = sine (44100, toneHz, 44100.0, 0.2);
        run (*model, audio);
        return -model->getGainReductionDb();
    };

    for (const double tone : { 60.0, 1000.0, 8000.0 })
    {
        SCOPED_TRACE (tone);
        EXPECT_EQ (reductionFor (25.0, tone), reductionFor (20.0, tone));
        EXPECT_NE (reductionFor (26.0, tone), reductionFor (20.0, tone));
    }

    EXPECT_LT (reductionFor (2000.0, 60.0), reductionFor (20.0, 60.0) - 5.0);
    EXPECT_GT (reductionFor (2000.0, 8000.0), reductionFor (20.0, 8000.0) + 5.0);
}

// Listen gives the 20 Hz high-passed detector signal: without the tilt, without
// the delay, from the key when both key channels are there.
TEST (ClassicVCACircuit, ListenAndExternalKey)
{
    const auto input = sine (8000, 1000.0, 44100.0, 0.5);
    const auto key = noise (8000, 0.3f, 2);

    const auto listen = [&] (double hpfHz, bool external, const float* keyLeft, const float* keyRight)
    {
        auto model = prepared<ClassicVCA>();
        model->setSidechainListen (true);
        model->setExternalSidechain (external);
        model->setSidechainHpfHz (hpfHz);
        model->setInputGainDb (6.0);
        auto audio = input;
        run (*model, audio, keyLeft, keyRight);
        return audio;
    };

    const auto plain = listen (20.0, false, nullptr, nullptr);
    const auto tilted = listen (2000.0, false, nullptr, nullptr);
    EXPECT_EQ (plain.left, tilted.left);

    const double gain = std::pow (10.0, 6.0 / 20.0);

    for (size_t i = 4000; i < input.left.size(); ++i)
        ASSERT_NEAR (plain.left[i], gain * input.left[i], 0.02) << i;

    const auto keyed = listen (20.0, true, key.left.data(), key.right.data());

    for (size_t i = 4000; i < input.left.size(); ++i)
        ASSERT_NEAR (keyed.right[i], key.right[i], 0.05) << i;

    // With one key channel missing the model listens to its own input.
    EXPECT_EQ (listen (20.0, true, key.left.data(), nullptr).left, plain.left);
    EXPECT_EQ (listen (20.0, true, nullptr, key.right.data()).left, plain.left);

    // A loud key compresses a quiet input.
    auto model = prepared<ClassicVCA>();
    model->setThresholdDb (-30.0);
    model->setExternalSidechain (true);
    auto audio = noise (8000, 0.01f, 3);
    run (*model, audio, &key);
    EXPECT_LT (model->getGainReductionDb(), -5.0);
}

// Non-finite or huge input and key never produce a non-finite sample or meter.
// Once the signal is sane again the model converges on what a fresh one does
// with the same signal, after the RMS detector has let go of the huge level.
TEST (ClassicVCACircuit, SurvivesNonFiniteAndHugeInputAndRecovers)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 3.0e38f, -3.0e38f };

    for (const bool external : { false, true })
    {
        SCOPED_TRACE (external);
        auto model = prepared<ClassicVCA>();
        model->setThresholdDb (-30.0);
        model->setRatio (10.0);
        model->setInputGainDb (20.0);
        model->setMakeupDb (50.0);
        model->setExternalSidechain (external);

        Stereo audio (4410), key (4410);

        for (size_t i = 0; i < audio.left.size(); ++i)
        {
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

        model->setExternalSidechain (false);
        auto fresh = prepared<ClassicVCA>();
        fresh->setThresholdDb (-30.0);
        fresh->setRatio (10.0);
        fresh->setInputGainDb (20.0);
        fresh->setMakeupDb (50.0);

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
TEST (ClassicVCACircuit, ProcessesBeforePrepare)
{
    ClassicVCA model;
    auto audio = noise (1000, 0.9f, 4);
    run (model, audio);

    for (const float x : audio.left)
        ASSERT_TRUE (std::isfinite (x));
}
