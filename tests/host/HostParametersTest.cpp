// Parameters as hosts see them through each format's wrapper.
#include "HostedPlugin.h"
#include "UserBridge.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace bv3nhost;

std::vector<float> tone (int length, double rate, float amplitude)
{
    std::vector<float> out ((size_t) length);
    for (int i = 0; i < length; ++i)
        out[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * i / rate);
    return out;
}

juce::String idOf (juce::AudioProcessorParameter* p)
{
    auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
    return hosted != nullptr ? hosted->getParameterID() : juce::String();
}

class HostParameters : public PluginTest<::testing::TestWithParam<std::string>> {};
using HostParametersVST3 = PluginTest<>;
using HostParametersLV2 = PluginTest<>;
} // namespace

TEST_F (HostParametersVST3, EveryParameterTextReadsBackThroughTheHost)
{
    // An LV2 host writes its own texts from the bundle's numbers, so only VST3 asks the
    // plug-in for them.
    auto loaded = load ("VST3");
    ASSERT_NE (loaded.instance, nullptr);
    const float positions[] = { 0.0f, 0.013f, 0.13f, 0.5f, 0.77f, 0.999f, 1.0f };

    for (auto* p : loaded.instance->getParameters())
        for (float v : positions)
        {
            const auto text = p->getText (v, 1024);
            EXPECT_FALSE (text.isEmpty()) << p->getName (100);
            EXPECT_EQ (p->getText (p->getValueForText (text), 1024), text) << p->getName (100) << " at " << v;
        }
}

TEST_F (HostParametersVST3, TypedTextsReadBackAsTyped)
{
    // The host keeps a normalised value and asks for its text: the snapped grid value a hair
    // below a whole step must still show the step that was typed.
    struct Case { const char* name; const char* typed; const char* shown; };
    const Case cases[] = {
        { "Knee", "30%", "30%" },          { "Knee", "5%", "5%" },           { "Mix 3", "57%", "57%" },
        { "Mix", "7", "7%" },              { "Blend 1", "A 70 / B 30", "A 70 / B 30" },
        { "Blend 2", "29", "A 71 / B 29" },   { "Release", "333 ms", "333 ms" }, { "Release", "999", "999 ms" },
        { "SC High Pass 2", "121 Hz", "121 Hz" },
    };

    auto loaded = load ("VST3");
    ASSERT_NE (loaded.instance, nullptr);
    auto& plugin = *loaded.instance;

    auto* knee = findParameter (plugin, "Knee");
    ASSERT_NE (knee, nullptr);
    EXPECT_EQ (knee->getText (knee->getDefaultValue(), 1024), "30%") << "the default Knee";

    for (const auto& c : cases)
    {
        auto* p = findParameter (plugin, c.name);
        ASSERT_NE (p, nullptr) << c.name;
        p->setValueNotifyingHost (p->getValueForText (c.typed));
        EXPECT_EQ (p->getText (p->getValue(), 1024), c.shown) << c.name << " typed \"" << c.typed << "\"";
    }
}

TEST_P (HostParameters, BypassReachesTheHostOnce)
{
    auto loaded = load (GetParam());
    ASSERT_NE (loaded.instance, nullptr);
    auto& plugin = *loaded.instance;

    juce::Array<juce::AudioProcessorParameter*> named;
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == "Bypass")
            named.add (p);

    auto* hostBypass = plugin.getBypassParameter();
    ASSERT_NE (hostBypass, nullptr);

    if (GetParam() == "VST3")
    {
        // The plug-in's bypass is the one the host uses; the wrapper adds none of its own.
        ASSERT_EQ (named.size(), 1);
        EXPECT_EQ (named[0], hostBypass);
        return;
    }

    // LV2 hosts add their own "enabled" control, shown as Bypass; the wrapper writes it
    // into the plug-in's bypass before every block, so that control rules and the
    // plug-in's own Bypass only follows it.
    ASSERT_EQ (named.size(), 2);
    EXPECT_TRUE (named.contains (hostBypass));
    EXPECT_EQ (idOf (hostBypass), "sym:enabled");
    auto* ours = named[0] == hostBypass ? named[1] : named[0];

    plugin.prepareToPlay (48000.0, 512);
    const std::vector<std::vector<float>> silence { std::vector<float> (512), std::vector<float> (512) };

    ours->setValueNotifyingHost (1.0f);
    run (plugin, silence, { 512 });
    EXPECT_EQ (savedPlain (plugin, "bypass"), 0.0f) << "the enabled control wrote its value over the plug-in's";

    hostBypass->setValueNotifyingHost (1.0f);
    run (plugin, silence, { 512 });
    EXPECT_EQ (savedPlain (plugin, "bypass"), 1.0f);
    plugin.releaseResources();
}

TEST_P (HostParameters, BypassSurvivesSaveAndReload)
{
    const double rate = 48000.0;
    juce::MemoryBlock saved;
    {
        auto first = load (GetParam(), rate, 512);
        ASSERT_NE (first.instance, nullptr);
        first.instance->prepareToPlay (rate, 512);
        first.instance->getBypassParameter()->setValueNotifyingHost (1.0f);
        const auto in = tone ((int) (0.2 * rate), rate, 0.5f);
        run (*first.instance, { in, in }, { 512 });
        first.instance->getStateInformation (saved);
        first.instance->releaseResources();
    }

    auto second = load (GetParam(), rate, 512);
    ASSERT_NE (second.instance, nullptr);
    auto& plugin = *second.instance;
    plugin.prepareToPlay (rate, 512);
    plugin.setStateInformation (saved.getData(), (int) saved.getSize());

    // Bypassed from the first block: the input, exactly, the reported latency late.
    const auto in = tone ((int) (0.1 * rate), rate, 0.9f);
    const auto out = run (plugin, { in, in }, { 512 });
    settle();
    const int latency = plugin.getLatencySamples();
    ASSERT_GT (latency, 0);
    EXPECT_EQ (plugin.getBypassParameter()->getValue(), 1.0f);

    for (int i = 0; i < (int) in.size(); ++i)
        ASSERT_EQ (out[0][(size_t) i], i >= latency ? in[(size_t) (i - latency)] : 0.0f) << "sample " << i;
    plugin.releaseResources();
}

TEST_F (HostParametersLV2, EnumerationLabelsSelectTheirValues)
{
    // LV2 hosts offer choices and switches as lists of labels and send the value the
    // bundle gives for the label chosen.
    struct Case { const char* name; const char* label; const char* id; float plain; };
    const Case cases[] = {
        { "Circuit Type", "BV-D1", "circuitType", 0.0f },  { "Circuit Type", "BV-160", "circuitType", 1.0f },
        { "Circuit Type", "BV-76", "circuitType", 3.0f },  { "Circuit Type", "BV-670", "circuitType", 6.0f },
        { "Circuit Type", "VO-1D", "circuitType", 8.0f },  { "Stereo Mode", "Dual M/S", "stereoMode", 2.0f },
        { "Auto Gain", "-12 dB", "autoGain", 2.0f },       { "SC External", "On", "scExternal", 1.0f },
    };

    auto loaded = load ("LV2");
    ASSERT_NE (loaded.instance, nullptr);
    auto& plugin = *loaded.instance;
    plugin.prepareToPlay (48000.0, 512);

    for (const auto& c : cases)
    {
        auto* p = findParameter (plugin, c.name);
        ASSERT_NE (p, nullptr) << c.name;
        EXPECT_TRUE (p->getAllValueStrings().contains (c.label)) << c.name << " offers " << p->getAllValueStrings().joinIntoString (", ");
        p->setValueNotifyingHost (p->getValueForText (c.label));
        run (plugin, { std::vector<float> (512), std::vector<float> (512) }, { 512 });
        EXPECT_EQ (savedPlain (plugin, c.id), c.plain) << c.name << " \"" << c.label << "\"";
    }
    plugin.releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, HostParameters, ::testing::Values ("VST3", "LV2"),
                          [] (const auto& info) { return info.param; });
