#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class FerrowCompressorProcessor;

// Messages that mirror the plug-in to the controller. Each builder reads the processor
// afresh and takes no lock of its own; keys keep the order in which they are set.

// The chain size the processor runs: 1..10, 1 when the parameter is missing.
int bridgeChainSize (const juce::AudioProcessorValueTreeState& tree);

// Lane 0..6 and bypass of a slot as the routing reads them.
int bridgeSlotLane (const juce::AudioProcessorValueTreeState& tree, int slotIndex);
bool bridgeSlotBypassed (const juce::AudioProcessorValueTreeState& tree, int slotIndex);

// "BV-D1" .. "VO-1D" for circuit types 0..8; the mixer's short form "D1" .. "1B".
juce::String circuitModelName (int circuitType);
juce::String circuitShortName (int circuitType);

// "ui": the focused slot as stored and one object per slot of the chain.
juce::var buildChainMessage (const FerrowCompressorProcessor& processor);

// "panel": the 31 controls of one slot with values, positions and texts.
juce::var buildPanelMessage (const FerrowCompressorProcessor& processor, int slotIndex);

// "state": value and text of every parameter of the chain's slots, globals and sections.
juce::var buildStateMessage (const FerrowCompressorProcessor& processor);

// "mixer": drive, one strip per slot with its own section's return and send, dry, master.
juce::var buildMixerMessage (const FerrowCompressorProcessor& processor);

// Appends one mixer strip for the parameter `id` to `strips`.
void buildMixerStrip (const juce::AudioProcessorValueTreeState& tree, juce::Array<juce::var>& strips,
                      const juce::String& kind, const juce::String& label, const juce::String& id,
                      int slot, int lane, bool bipolar, bool muted);

// The mixer section (1..5) whose return and send a slot's strip shows: each run of
// parallel slots is one section, as the routing counts them; serial slots read 1.
int mixerSectionOfSlot (const juce::AudioProcessorValueTreeState& tree, int slotIndex);
