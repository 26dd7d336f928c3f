#pragma once

#include "support/ModelSignals.h"
#include "support/ProcessorHarness.h"

#include "circuits/CompressorSlotEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

// What the two FET models' tests share: their modes, their soft curve and a check
// that neither lets a non-finite or huge input through.
namespace bv3ntest
{
// A sine with the right channel 0.3 rad ahead, so the stereo link sees two signals.
inline Stereo fetTone (size_t n, double frequency, double fs, float amplitude)
{
    Stereo s (n);

    for (size_t i = 0; i < n; ++i)
    {
        s.left[i] = amplitude * (float) std::sin (2.0 * pi * frequency * (double) i / fs);
        s.right[i] = amplitude * (float) std::sin (2.0 * pi * frequency * (double) i / fs + 0.3);
    }

    return s;
}

// The gain law's soft knee with slope k, clamped to 0..-60 dB and off below -12 dB.
inline double fetSoftCurve (double x, double k)
{
    return x < -12.0 ? 0.0 : std::max (-60.0, std::min (0.0, -k * 1.5 * std::log (1.0 + std::exp (x / 1.5))));
}

// -60 dBFS stays far below the threshold: an impulse comes out at the latency, its size kept.
inline void expectQuietImpulseAtLatency (ICompressorCircuit& model, int latency)
{
    Stereo audio (1024);
    audio.left[0] = audio.right[0] = 1.0e-3f;
    run (model, audio);

    const int peak = peakIndex (audio.left);
    EXPECT_EQ (peak, latency);
    EXPECT_NEAR (audio.left[(size_t) peak], 1.0e-3f, 2.0e-4f);
}

struct FetMode
{
    const char* name;
    double ratio;
    bool allButtons;
};

inline const FetMode everyFetMode[] = {
    { "4", 4.0, false }, { "8", 8.0, false }, { "12", 12.0, false }, { "20", 20.0, false },
    { "4+8", 22.0, false }, { "8+12", 25.0, false }, { "12+20", 28.0, false },
    { "4+8+12", 31.0, false }, { "8+12+20", 34.0, false }, { "all four (code 37)", 37.0, false },
    { "all buttons", 4.0, true }, { "above 38", 40.0, false },
};

// In every mode, with and without a key: NaN, infinite and huge samples in the input
// and the key leave the output finite and bounded, and the model goes on working.
template <typename Model>
void expectFiniteUnderNonFiniteInput (std::unique_ptr<Model> (*makePrepared)())
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    for (const FetMode& mode : everyFetMode)
        for (const bool externalKey : { false, true })
        {
            SCOPED_TRACE (testing::Message() << mode.name << (externalKey ? ", key" : ""));
            auto model = makePrepared();
            model->setRatio (mode.ratio);
            model->setAllButtons (mode.allButtons);
            model->setReleaseMs (120.0);
            model->setExternalSidechain (externalKey);
            model->setSidechainHpfHz (externalKey ? 20.0 : 300.0);

            Stereo audio = fetTone (9600, 440.0, 48000.0, 0.5f);
            Stereo key = audio;
            const float bad[] = { nan, inf, -inf, 1.0e30f, -3.0e38f, nan };

            for (int k = 0; k < 6; ++k)
            {
                const size_t at = 1000 + 700 * (size_t) k;
                audio.left[at] = bad[k];
                audio.right[at + 3] = bad[(k + 1) % 6];
                key.left[at + 5] = bad[k];
                key.right[at + 9] = bad[(k + 2) % 6];
            }

            run (*model, audio, externalKey ? &key : nullptr);

            for (size_t i = 0; i < audio.left.size(); ++i)
            {
                ASSERT_TRUE (std::isfinite (audio.left[i]) && std::abs (audio.left[i]) <= 10.0f) << i;
                ASSERT_TRUE (std::isfinite (audio.right[i]) && std::abs (audio.right[i]) <= 10.0f) << i;
            }

            // The model goes on processing (after a reset when an infinite key drove it to 60 dB).
            model->reset();
            Stereo after = fetTone (9600, 440.0, 48000.0, 0.5f);
            run (*model, after, externalKey ? &after : nullptr);
            EXPECT_GT (peak (after.left, 4800), 0.005);
            EXPECT_TRUE (std::isfinite (model->getGainReductionDb()));
            EXPECT_TRUE (std::isfinite (model->getMeterGr()));
        }
}

// The model of circuitType in slot 1 of the plug-in: each way of choosing a mode
// reaches it, the controls arrive, and a loud tone comes out compressed and clean.
template <typename Model>
void expectRunsInThePlugIn (float circuitType)
{
    struct Case { const char* name; float ratio; bool allButtonsIn; bool expectAllButtons; bool expectCombination; };
    const Case cases[] = {
        { "normal", 8.0f, false, false, false },
        { "combination 12+20", 28.0f, false, false, true },
        { "all buttons switch", 4.0f, true, true, false },
        { "top of the ratio range", 40.0f, false, true, false },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorHarness h (48000.0, 512);
        h.set ("circuitType", circuitType);
        h.set ("ratio", c.ratio);
        h.set ("allButtonsIn", c.allButtonsIn ? 1.0f : 0.0f);
        h.set ("threshold", -30.0f);
        h.set ("attack", 0.5f);
        h.set ("release", 200.0f);

        const auto signal = monoSine (48000, 200.0, 48000.0, 0.5f);
        const auto out = h.run (signal, signal);

        auto* model = dynamic_cast<Model*> (h.processor.slotEngines[0]->activeCircuit.load());
        ASSERT_NE (model, nullptr);
        EXPECT_EQ (model->isAllButtons(), c.expectAllButtons);
        EXPECT_EQ (model->isCombinationMode(), c.expectCombination);
        EXPECT_NEAR (model->levelStateMachine().settings().releaseMs, 200.0, 1.0e-6);
        EXPECT_NEAR (model->levelStateMachine().settings().thresholdDb, -30.0, 1.0e-6);
        EXPECT_NEAR (model->levelStateMachine().settings().stageAttackMs, 0.5, 1.0e-6);
        EXPECT_LT (model->getGainReductionDb(), -6.0);
        EXPECT_LT (model->getMeterGr(), -3.0);

        for (const auto& channel : out)
            for (size_t i = 0; i < channel.size(); ++i)
                ASSERT_TRUE (std::isfinite (channel[i])) << i;

        // The last half second is well below the input's peak of 0.5.
        const double tailPeak = peak (out[0], 24000);
        EXPECT_LT (tailPeak, 0.3);
        EXPECT_GT (tailPeak, 0.01);
    }
}
} // namespace bv3ntest
