#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace bv3nhost
{
namespace
{
const juce::String lv2Uri = "https://brevok.audio/plugins/bv3n";

juce::String environment (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String (value) : juce::String();
}
} // namespace

std::unique_ptr<juce::AudioPluginFormat> makeFormat (const std::string& name)
{
    if (name == "VST3")
        return std::make_unique<juce::VST3PluginFormat>();
    return std::make_unique<juce::LV2PluginFormat>();
}

juce::OwnedArray<juce::PluginDescription> scan (juce::AudioPluginFormat& format, const std::string& name)
{
    juce::OwnedArray<juce::PluginDescription> found;

    if (name == "VST3")
    {
        // The build puts both bundles under one artefacts folder: <artefacts>/LV2/BV-3N.lv2.
        const auto artefacts = juce::File (environment ("BV3N_LV2_BUNDLE")).getParentDirectory().getParentDirectory();
        format.findAllTypesForFile (found, artefacts.getChildFile ("VST3/BV-3N.vst3").getFullPathName());
    }
    else
    {
        const juce::File bundle (environment ("BV3N_LV2_BUNDLE"));
        format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), true, false);
        format.findAllTypesForFile (found, lv2Uri);
    }

    return found;
}

LoadedPlugin load (const std::string& name, double sampleRate, int blockSize)
{
    LoadedPlugin loaded;
    loaded.format = makeFormat (name);
    auto found = scan (*loaded.format, name);

    if (found.size() != 1)
        return loaded;

    loaded.description = *found[0];
    juce::String error;
    loaded.instance = loaded.format->createInstanceFromDescription (loaded.description, sampleRate, blockSize, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return loaded;
}

bool setSidechain (juce::AudioPluginInstance& plugin, bool on)
{
    auto layout = plugin.getBusesLayout();
    if (layout.inputBuses.size() < 2)
        return ! on;

    layout.inputBuses.getReference (1) = on ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
    return plugin.setBusesLayout (layout);
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name && p != plugin.getBypassParameter())
            return p;

    // VST3: the plug-in's bypass is the host's bypass.
    if (name == "Bypass")
        return plugin.getBypassParameter();

    return nullptr;
}

void setPlain (juce::AudioPluginInstance& plugin, const juce::String& name, float plain)
{
    auto* p = findParameter (plugin, name);
    ASSERT_NE (p, nullptr) << name;

    // The LV2 host reads enumerations by label only; their values run from 0 in steps of 1.
    if (plugin.getPluginDescription().pluginFormatName == "LV2" && ! p->getAllValueStrings().isEmpty())
    {
        p->setValueNotifyingHost (plain / (float) (p->getNumSteps() - 1));
        return;
    }

    p->setValueNotifyingHost (p->getValueForText (juce::String (plain)));
}

std::vector<std::vector<float>> run (juce::AudioPluginInstance& plugin, const std::vector<std::vector<float>>& inputs,
                                     const std::vector<int>& blockSizes)
{
    const int total = inputs.empty() ? 0 : (int) inputs[0].size();
    const int channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    const int outputs = plugin.getMainBusNumOutputChannels();
    int largest = 1;
    for (int size : blockSizes)
        largest = juce::jmax (largest, size);

    juce::AudioBuffer<float> buffer (channels, largest);
    juce::MidiBuffer midi;
    std::vector<std::vector<float>> out ((size_t) outputs, std::vector<float> ((size_t) total));

    size_t step = 0;
    for (int start = 0; start < total; ++step)
    {
        const int n = juce::jmin (blockSizes[step % blockSizes.size()], total - start);
        buffer.setSize (channels, n, false, false, true);
        buffer.clear();
        for (int ch = 0; ch < juce::jmin (channels, (int) inputs.size()); ++ch)
            buffer.copyFrom (ch, 0, inputs[(size_t) ch].data() + start, n);

        plugin.processBlock (buffer, midi);

        for (int ch = 0; ch < outputs; ++ch)
            std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + n, out[(size_t) ch].begin() + start);
        start += n;
    }

    return out;
}

void settle()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
}
} // namespace bv3nhost
