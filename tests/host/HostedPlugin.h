#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>
#include <vector>

namespace bv3nhost
{
// The built plug-ins, found and created through JUCE's hosting code as a host does.
struct LoadedPlugin
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

std::unique_ptr<juce::AudioPluginFormat> makeFormat (const std::string& name);
juce::OwnedArray<juce::PluginDescription> scan (juce::AudioPluginFormat& format, const std::string& name);
LoadedPlugin load (const std::string& name, double sampleRate = 48000.0, int blockSize = 512);

// Enables or disables the sidechain bus; false when the layout is refused.
bool setSidechain (juce::AudioPluginInstance& plugin, bool on);

// The parameter with this name; the plug-in's own one, never the LV2 host's control.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name);

// Sets a parameter to a plain value through the host's own text conversion.
void setPlain (juce::AudioPluginInstance& plugin, const juce::String& name, float plain);

// The plug-in's own state block inside the host's saved state, and the host's state
// with another block in its place.
juce::MemoryBlock pluginStateInside (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& hostState);
juce::MemoryBlock hostStateWith (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& hostState,
                                 const juce::MemoryBlock& pluginState);

// The plain value the plug-in saved for a parameter ID; NaN when there is none.
float savedPlain (juce::AudioPluginInstance& plugin, const juce::String& parameterId);

// Runs the channels through in blocks (the sizes repeat) and returns the main outputs.
// Input channels beyond those given get silence.
std::vector<std::vector<float>> run (juce::AudioPluginInstance& plugin, const std::vector<std::vector<float>>& inputs,
                                     const std::vector<int>& blockSizes);

// Lets the message thread deliver what the plug-in reported (latency changes).
void settle();
} // namespace bv3nhost
