#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

constexpr int numSlots = 10;
constexpr int numSections = 5;
constexpr int numBranches = 6;
constexpr int numHostParameters = 432;

// The ID of a per-slot parameter's copy in one slot: the base ID for slot index 0
// (and below), otherwise the base with "_s" and the slot number.
juce::String makeSlotParamId (const juce::String& baseId, int slotIndex);

// The display name of a per-slot parameter's copy: the base name, then a blank and the
// slot number for every index but 0.
juce::String makeSlotParamName (const juce::String& baseName, int slotIndex);

// Writes one normalised value as a complete gesture, so hosts and the undo history
// record it as one edit. A null parameter is ignored.
void setParameterWithGesture (juce::AudioProcessorParameter* parameter, float normalisedValue);

// Per-slot base IDs in walking order: the first 32 are listened to in every slot.
extern const std::array<const char*, 35> slotParameterIds;
constexpr int numListenedSlotParameters = 32;

// Read and smoothed every sub-block; the position is the index of the per-slot caches.
extern const std::array<const char*, 13> continuousSlotParameterIds;

// Applied as events; the position is the bit in the slot's dirty word.
extern const std::array<const char*, 19> discreteSlotParameterIds;

// Branch j (1..6) is written as the letters A..F in names.
juce::String branchLetter (int branch);

// Section parameter IDs, built by concatenation of word, section and branch number.
juce::String sectionParamId (const char* word, int section);
juce::String sectionBranchParamId (const char* word, int section, int branch);
