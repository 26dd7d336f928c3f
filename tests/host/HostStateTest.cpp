// State through the format wrappers: what a host hands back must load, what it should
// never have stored must change nothing.
#include "HostedPlugin.h"
#include "UserBridge.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using namespace bv3nhost;

// JUCE's binary form of XML: a magic number and a length, four bytes each, then the text.
// getXmlFromBinary reads it back.
juce::MemoryBlock binaryOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// The whole state as the host saves it, with the format's wrapping around the plug-in's own block.
juce::MemoryBlock hostState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock block;
    plugin.getStateInformation (block);
    return block;
}

// Parameter changes and loaded states may need both an audio block and the message thread to take
// effect, so the tests call this before they read a state back.
void runBlock (juce::AudioPluginInstance& plugin)
{
    run (plugin, { std::vector<float> (512), std::vector<float> (512) }, { 512 });
    settle();
}

class HostState : public PluginTest<::testing::TestWithParam<std::string>> {};
} // namespace

// Takes a host state as the baseline, puts bad blocks inside its intact wrapping, and expects the
// saved state to stay equal to the baseline byte for byte.
TEST_P (HostState, BlocksThatAreNoStateChangeNothing)
{
    auto loaded = load (GetParam());
    ASSERT_NE (loaded.instance, nullptr);
    auto& plugin = *loaded.instance;
    plugin.prepareToPlay (48000.0, 512);
    // Values set by hand, so that a load which fell back to defaults would differ from the
    // baseline.
    setPlain (plugin, "Chain Size", 3.0f);
    setPlain (plugin, "Threshold 2", -17.0f);
    setPlain (plugin, "Circuit Type 3", 5.0f);
    runBlock (plugin);

    const auto before = hostState (plugin);
    const auto valid = pluginStateInside (plugin, before);
    // The cases below cut this block to 8 bytes and to half, which means something only if a real
    // state was found.
    ASSERT_GT (valid.getSize(), 100u);
    ASSERT_EQ (savedPlain (plugin, "chainSize"), 3.0f);

    // The same wrapping carries a real state to the plug-in.
    setPlain (plugin, "Chain Size", 5.0f);
    runBlock (plugin);
    const auto other = pluginStateInside (plugin, hostState (plugin));
    // Loading the baseline must give back identical bytes, or the comparisons in the loop below
    // would prove nothing.
    plugin.setStateInformation (before.getData(), (int) before.getSize());
    runBlock (plugin);
    ASSERT_EQ (hostState (plugin), before);
    // The state with chain size 5 travels in the baseline's wrapping and must arrive. Otherwise
    // the bad blocks could pass merely because the replaced block never reached the plug-in.
    const auto carried = hostStateWith (plugin, before, other);
    plugin.setStateInformation (carried.getData(), (int) carried.getSize());
    runBlock (plugin);
    ASSERT_EQ (savedPlain (plugin, "chainSize"), 5.0f);
    plugin.setStateInformation (before.getData(), (int) before.getSize());
    runBlock (plugin);

    std::mt19937 rng (7);
    juce::MemoryBlock noise (600), noiseBehindHeader (600);
    for (size_t i = 0; i < 600; ++i)
    {
        static_cast<juce::uint8*> (noise.getData())[i] = (juce::uint8) rng();
        static_cast<juce::uint8*> (noiseBehindHeader.getData())[i] = (juce::uint8) rng();
    }
    // Eight bytes cover the magic number and the length, so this noise gets past a check of the
    // header alone.
    noiseBehindHeader.copyFrom (valid.getData(), 0, 8);

    // Well-formed XML with a parameter ID the plug-in knows, but under another root name and
    // without a value.
    juce::XmlElement foreign ("Settings");
    foreign.createNewChildElement ("PARAM")->setAttribute ("id", "chainSize");

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "empty", {} },
        { "truncated to its header", juce::MemoryBlock (valid.getData(), 8) },
        { "cut in half", juce::MemoryBlock (valid.getData(), valid.getSize() / 2) },
        { "random bytes", noise },
        { "random bytes behind a valid header", noiseBehindHeader },
        { "another plug-in's state", binaryOf (foreign) },
    };

    // Each case relies on the one before having left the baseline in place. EXPECT lets the
    // remaining cases run after a failure.
    for (const auto& [name, block] : cases)
    {
        const auto wrapped = hostStateWith (plugin, before, block);
        plugin.setStateInformation (wrapped.getData(), (int) wrapped.getSize());
        runBlock (plugin);
        EXPECT_EQ (hostState (plugin), before) << name;
    }
    plugin.releaseResources();
}

TEST_P (HostState, EarlierVersionStateMigrates)
{
    // Written before lanes and mixer sections: slots on rails, a blend, no root flags.
    juce::XmlElement older ("Parameters");
    const std::pair<const char*, double> values[] = {
        { "chainSize", 3 }, { "slotRail", 0 }, { "slotRail_s2", 1 }, { "slotRail_s3", 2 },
        { "sectionMix1", 0.3 }, { "threshold", -12 },
    };
    for (const auto& [id, value] : values)
    {
        auto* child = older.createNewChildElement ("PARAM");
        child->setAttribute ("id", id);
        child->setAttribute ("value", value);
    }

    auto loaded = load (GetParam());
    ASSERT_NE (loaded.instance, nullptr);
    auto& plugin = *loaded.instance;
    plugin.prepareToPlay (48000.0, 512);
    runBlock (plugin);

    // A fresh host state supplies the wrapping, and the old XML takes the place of the plug-in's
    // block in it.
    const auto wrapped = hostStateWith (plugin, hostState (plugin), binaryOf (older));
    plugin.setStateInformation (wrapped.getData(), (int) wrapped.getSize());
    runBlock (plugin);

    // Rails 0, 1 and 2 become lanes with the same numbers, and the blend of 0.3 becomes two
    // returns, 1 - 0.3 = 0.7 and 0.3. The old state holds no ratio, so 4 has to come from the
    // plug-in.
    const std::pair<const char*, float> expected[] = {
        { "chainSize", 3.0f }, { "threshold", -12.0f }, { "slotLane", 0.0f }, { "slotLane_s2", 1.0f },
        { "slotLane_s3", 2.0f }, { "sectionRet1_1", 0.7f }, { "sectionRet1_2", 0.3f }, { "ratio", 4.0f },
    };
    // An ID missing from the saved state reads as NaN, which fails this comparison too.
    for (const auto& [id, plain] : expected)
        EXPECT_NEAR (savedPlain (plugin, id), plain, 1.0e-5f) << id;

    // The host sees the loaded values too.
    auto* chainSize = findParameter (plugin, "Chain Size");
    ASSERT_NE (chainSize, nullptr);
    EXPECT_NEAR (chainSize->getValue(), chainSize->getValueForText ("3"), 1.0e-6f);
    plugin.releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, HostState, ::testing::Values ("VST3", "LV2"),
                          [] (const auto& info) { return info.param; });
