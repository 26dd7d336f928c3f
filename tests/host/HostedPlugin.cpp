/*
 * Loads the built VST3 or LV2 plug-in through JUCE's hosting classes and drives it for the tests.
 * load() makes the format, scans for the plug-in and creates the instance; the other functions
 * then work on that instance, setting parameters by name, running audio and taking saved states
 * apart. Both bundles are located from one environment variable, BV3N_LV2_BUNDLE. Where the
 * formats differ, in parameter scaling and in how the host wraps the plug-in's state, the
 * functions branch on isLv2().
 */
#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace bv3nhost
{
namespace
{
const juce::String lv2Uri = "https://brevok.audio/plugins/bv3n";

// An unset variable reads as an empty string, just like one set to nothing.
juce::String environment (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String (value) : juce::String();
}

// Asks the instance itself, so callers need not pass the format name along.
bool isLv2 (juce::AudioPluginInstance& plugin)
{
    return plugin.getPluginDescription().pluginFormatName == "LV2";
}

// An LV2 host maps a parameter's normalised value linearly onto the plain range the
// bundle declares, so the range is read from there.
juce::Range<float> lv2Range (const juce::String& name)
{
    const auto ttl = juce::File (environment ("BV3N_LV2_BUNDLE")).getChildFile ("dsp.ttl").loadFileAsString();
    // The parameter's description is cut out from its label to the closing " .", so the limits
    // must follow the label in the file.
    const auto at = ttl.indexOf ("rdfs:label \"" + name + "\" ;");
    const auto end = ttl.indexOf (at, " .\n");
    const auto block = ttl.substring (at, end);
    const auto number = [&block] (const char* key)
    {
        // Takes what stands between the key and the next semicolon: "lv2:minimum -60 ;" gives -60.
        return block.fromFirstOccurrenceOf (key, false, false).upToFirstOccurrenceOf (";", false, false).trim().getFloatValue();
    };
    return { number ("lv2:minimum"), number ("lv2:maximum") };
}

// The opening quote belongs to the key, so the encoded state starts right behind it and runs to
// the next quote.
const juce::String lv2StateKey = "<" + lv2Uri + ":StateString> \"";
} // namespace

// Any name other than "VST3" gives the LV2 format.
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
        // LV2 plug-ins are identified by URI rather than by file, so the folder holding the bundle
        // has to be searched before the lookup below can find it.
        format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), true, false);
        format.findAllTypesForFile (found, lv2Uri);
    }

    return found;
}

// On failure the instance stays null, which callers check before use. The format is returned with
// the instance and, being declared first in LoadedPlugin, is destroyed after it.
LoadedPlugin load (const std::string& name, double sampleRate, int blockSize)
{
    LoadedPlugin loaded;
    loaded.format = makeFormat (name);
    auto found = scan (*loaded.format, name);

    // None found, or more than one, leaves it unclear what would be tested.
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
    // Without a second input bus the sidechain is already off, so asking for off succeeds and
    // asking for on fails.
    if (layout.inputBuses.size() < 2)
        return ! on;

    layout.inputBuses.getReference (1) = on ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
    return plugin.setBusesLayout (layout);
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    // The host's bypass control is passed over here, so "Bypass" finds the plug-in's own parameter
    // where it has one and otherwise falls through to the host's below.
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

    if (isLv2 (plugin))
    {
        const auto range = lv2Range (name);
        // In a range of -60 to 0, a plain -40 becomes 20 / 60 = 0.333.
        p->setValueNotifyingHost ((plain - range.getStart()) / range.getLength());
        return;
    }

    // The parameter converts the text itself, so a range that is not linear still comes out right.
    p->setValueNotifyingHost (p->getValueForText (juce::String (plain)));
}

// Returns an empty block when the wrapping holds no state of the plug-in's.
juce::MemoryBlock pluginStateInside (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock block;

    if (isLv2 (plugin))
    {
        const auto text = hostState.toString();
        block.fromBase64Encoding (text.fromFirstOccurrenceOf (lv2StateKey, false, false).upToFirstOccurrenceOf ("\"", false, false));
        return block;
    }

    // JUCE's VST3 host saves XML, with the plug-in's block as base64 text in the IComponent
    // element. MemoryBlock's encoding puts the byte count first, so encoding and decoding both
    // have to go through MemoryBlock.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
            block.fromBase64Encoding (component->getAllSubText());

    return block;
}

juce::MemoryBlock hostStateWith (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& hostState,
                                 const juce::MemoryBlock& pluginState)
{
    juce::MemoryBlock result;

    if (isLv2 (plugin))
    {
        const auto text = hostState.toString();
        // Only the text between the quotes is replaced. The rest of the host's state stays as it
        // was, whatever the new block holds.
        const auto start = text.indexOf (lv2StateKey) + lv2StateKey.length();
        const auto end = text.indexOf (start, "\"");
        const auto replaced = text.replaceSection (start, end - start, pluginState.toBase64Encoding());
        result.append (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
        return result;
    }

    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (xml == nullptr)
        return result;

    if (auto* component = xml->getChildByName ("IComponent"))
    {
        // The old text has to go first, or the new block would be added behind it.
        component->deleteAllTextElements();
        component->addTextElement (pluginState.toBase64Encoding());
    }

    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}

// Fetches a fresh state on each call, so it shows what the plug-in would save now, not what the
// host's parameters say.
float savedPlain (juce::AudioPluginInstance& plugin, const juce::String& parameterId)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    const auto ours = pluginStateInside (plugin, hostState);

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (ours.getData(), (int) ours.getSize()))
        if (auto* child = xml->getChildByAttribute ("id", parameterId))
            return (float) child->getDoubleAttribute ("value");

    return std::numeric_limits<float>::quiet_NaN();
}

// The channels must be as long as the first one, and the block sizes a non-empty list of positive
// numbers, since a size of 0 would never advance. Empty inputs give empty outputs.
std::vector<std::vector<float>> run (juce::AudioPluginInstance& plugin, const std::vector<std::vector<float>>& inputs,
                                     const std::vector<int>& blockSizes)
{
    const int total = inputs.empty() ? 0 : (int) inputs[0].size();
    // processBlock works in place, so the buffer needs room for whichever side has more channels.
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
        // The last block takes what is left: 1000 samples in blocks of 512 run as 512 and 488.
        const int n = juce::jmin (blockSizes[step % blockSizes.size()], total - start);
        // The buffer was allocated for the largest block, so changing its size here does not
        // reallocate.
        buffer.setSize (channels, n, false, false, true);
        // Clears the previous block's output, which would otherwise be fed into the channels that
        // get no input.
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

// Must be called on the message thread. It dispatches messages for 150 ms, whether or not any are
// waiting.
void settle()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
}
} // namespace bv3nhost
