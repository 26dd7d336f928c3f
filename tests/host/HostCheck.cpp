// Loads the built plug-ins through JUCE's hosting code and drives them as a host does.
#include "HostedPlugin.h"
#include "UserBridge.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using bv3nhost::load;
using bv3nhost::makeFormat;
using bv3nhost::PluginTest;
using bv3nhost::scan;
using bv3nhost::setSidechain;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// A stereo tone through the plug-in in host-sized blocks; returns the main output.
juce::AudioBuffer<float> processTone (juce::AudioPluginInstance& plugin, int numBlocks, float amplitude)
{
    plugin.prepareToPlay (sampleRate, blockSize);

    const int totalChannels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> block (totalChannels, blockSize);
    juce::AudioBuffer<float> output (2, numBlocks * blockSize);
    juce::MidiBuffer midi;

    for (int b = 0; b < numBlocks; ++b)
    {
        block.clear();
        for (int i = 0; i < blockSize; ++i)
        {
            const auto n = static_cast<double> (b * blockSize + i);
            block.setSample (0, i, amplitude * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * n / sampleRate)));
            block.setSample (1, i, amplitude * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 1500.0 * n / sampleRate)));
        }

        // The sidechain gets a tone of its own.
        for (int ch = 2; ch < plugin.getTotalNumInputChannels(); ++ch)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (ch, i, 0.25f * static_cast<float> (std::sin (0.05 * (b * blockSize + i))));

        plugin.processBlock (block, midi);

        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, b * blockSize, block, ch, 0, blockSize);
    }

    plugin.releaseResources();

    // Hosts learn of latency changes through the message thread.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
    return output;
}

// A quiet tone stays below every threshold: it must come out unchanged, delayed by
// exactly the latency the host is told.
void expectDelayedCopy (const juce::AudioBuffer<float>& output, float amplitude, int latency)
{
    for (int i = latency; i < output.getNumSamples(); ++i)
    {
        const auto n = static_cast<double> (i - latency);
        const float left = amplitude * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * n / sampleRate));
        const float right = amplitude * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 1500.0 * n / sampleRate));
        ASSERT_NEAR (output.getSample (0, i), left, amplitude * 1.0e-4f) << "left, sample " << i;
        ASSERT_NEAR (output.getSample (1, i), right, amplitude * 1.0e-4f) << "right, sample " << i;
    }

    for (int i = 0; i < latency; ++i)
        ASSERT_EQ (output.getSample (0, i), 0.0f) << "before the latency, sample " << i;
}

class HostCheck : public PluginTest<::testing::TestWithParam<std::string>> {};
} // namespace

TEST_P (HostCheck, ScanFindsOneEffectNamedAfterTheProduct)
{
    auto format = makeFormat (GetParam());
    auto found = scan (*format, GetParam());

    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]->name, "BV-3N");
    EXPECT_FALSE (found[0]->isInstrument);
    EXPECT_EQ (found[0]->numInputChannels >= 2, true);
    EXPECT_EQ (found[0]->numOutputChannels, 2);
}

TEST_P (HostCheck, PublishesAllParameters)
{
    auto loaded = load (GetParam());
    ASSERT_NE (loaded.instance, nullptr);
    const auto& params = loaded.instance->getParameters();

    if (GetParam() == "VST3")
    {
        ASSERT_EQ (params.size(), 432);
        EXPECT_EQ (params[0]->getName (64), "Chain Size");
        EXPECT_EQ (params[1]->getName (64), "Bypass");
        EXPECT_EQ (params[2]->getName (64), "Circuit Type");
        EXPECT_EQ (params[431]->getName (64), "Send 5F");
        EXPECT_EQ (params[4]->getName (64), "Threshold");
        EXPECT_EQ (params[4]->getCurrentValueAsText(), "-30.0 dB");
        EXPECT_EQ (loaded.instance->getBypassParameter(), params[1]);
        return;
    }

    // LV2 has no parameter order, and the host adds its own "enabled" control, which
    // the wrapper feeds into the plug-in's bypass.
    auto reference = load ("VST3");
    ASSERT_NE (reference.instance, nullptr);

    juce::StringArray expected, published;
    for (auto* p : reference.instance->getParameters())
        expected.add (p->getName (64));
    for (auto* p : params)
        published.add (p->getName (64));

    expected.add ("Bypass");
    expected.sort (false);
    published.sort (false);
    EXPECT_EQ (published, expected);
}

TEST_P (HostCheck, ProcessesAToneWithTheSidechainOnAndOff)
{
    for (const bool sidechain : { false, true })
    {
        SCOPED_TRACE (sidechain ? "sidechain on" : "sidechain off");
        auto loaded = load (GetParam());
        ASSERT_NE (loaded.instance, nullptr);

        // LV2 ports are fixed, so an LV2 instance keeps its sidechain connected.
        const bool applied = setSidechain (*loaded.instance, sidechain);
        if (GetParam() == "VST3")
        {
            ASSERT_TRUE (applied);
        }

        const float amplitude = 0.01f;
        const auto output = processTone (*loaded.instance, 20, amplitude);
        const int latency = loaded.instance->getLatencySamples();
        EXPECT_GT (latency, 0);
        expectDelayedCopy (output, amplitude, latency);
    }
}

TEST_P (HostCheck, LoudToneComesOutCompressed)
{
    auto loaded = load (GetParam());
    ASSERT_NE (loaded.instance, nullptr);

    // -6 dBFS against the default threshold of -30 dB at 4:1: about 18 dB of reduction.
    const float amplitude = 0.5f;
    const auto output = processTone (*loaded.instance, 94, amplitude);

    float peak = 0.0f;
    for (int i = output.getNumSamples() - 9600; i < output.getNumSamples(); ++i)
        peak = std::max (peak, std::abs (output.getSample (0, i)));

    const double reductionDb = 20.0 * std::log10 (amplitude / peak);
    EXPECT_GT (reductionDb, 12.0);
    EXPECT_LT (reductionDb, 24.0);
}

TEST_P (HostCheck, StateRestoresIntoAFreshInstance)
{
    auto first = load (GetParam());
    ASSERT_NE (first.instance, nullptr);

    // Hosts hand parameter changes over with the audio (LV2 does so only then).
    auto& params = first.instance->getParameters();
    for (int index = 0; index < params.size(); index += 37)
    {
        // Listen is a monitoring switch that a loaded state always turns off.
        if (params[index]->getName (64).startsWith ("SC Listen"))
            continue;

        float v = 0.2f + 0.6f * static_cast<float> (index % 11) / 10.0f;
        const int steps = params[index]->getNumSteps();
        if (steps > 1 && steps < 1000)
            v = std::round (v * static_cast<float> (steps - 1)) / static_cast<float> (steps - 1);
        params[index]->setValueNotifyingHost (v);
    }
    processTone (*first.instance, 1, 0.0f);

    juce::MemoryBlock state;
    first.instance->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    // Read the values back through the plug-in's own state so they sit on its grids.
    first.instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    processTone (*first.instance, 1, 0.0f);

    auto second = load (GetParam());
    ASSERT_NE (second.instance, nullptr);
    second.instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    processTone (*second.instance, 1, 0.0f);

    const auto& restored = second.instance->getParameters();
    ASSERT_EQ (restored.size(), params.size());
    int differing = 0;
    for (int i = 0; i < params.size(); ++i)
    {
        EXPECT_NEAR (restored[i]->getValue(), params[i]->getValue(), 1.0e-6f) << params[i]->getName (64);
        differing += std::abs (params[i]->getValue() - params[i]->getDefaultValue()) > 1.0e-3f ? 1 : 0;
    }
    EXPECT_GT (differing, 5);

    juce::MemoryBlock again;
    second.instance->getStateInformation (again);
    EXPECT_EQ (again, state);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostCheck, ::testing::Values ("VST3", "LV2"),
                          [] (const auto& info) { return info.param; });
