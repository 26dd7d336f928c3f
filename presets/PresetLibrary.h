#pragma once

#include "presets/PresetEntry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>

class FerrowCompressorProcessor;

// The per-slot base IDs presets reset and save, besides slotRail, slotLane and slotBypass.
extern const std::array<const char*, 30> presetSlotParameterIds;

// The 81 non-slot IDs presets manage: chainSize, then each mixer section's values.
juce::StringArray globalParameterIds();

// Documents / Brevok / BV-3N Presets; only the path, nothing is created or checked.
juce::File presetsFolder();

// The list behind the preset buttons and the browser: the factory presets and chains,
// then the user's preset files once the library is first used. Message thread only.
class PresetLibrary
{
public:
    explicit PresetLibrary (FerrowCompressorProcessor& processor);

    void rescan();
    void applyFilter();
    void ensureLoaded();
    void stepPreset (int direction);

    void applyPreset (int entryIndex);
    void resetAllParameters();
    void setParameterPlain (const juce::String& id, float value);

    std::int32_t circuitFilter = -1;
    std::int32_t instrumentFilter = -1;
    std::int32_t goalFilter = -1;
    bool userOnly = false;
    bool favoritesOnly = false;
    juce::String searchText;
    std::function<void()> onPresetChanged;
    juce::StringArray favorites;
    bool userPresetsLoaded = false;
    juce::AudioProcessorValueTreeState& parameters;
    juce::Array<PresetEntry> entries;
    juce::Array<int> visible;
    std::int32_t current = -1;

    // Tells the user a preset file could not be used; replaced in tests.
    std::function<void (const juce::String& title, const juce::String& message)> onError;

private:
    void addUserPresets();
    bool applyUserPreset (const PresetEntry& entry);
    void applyChain (int row);
    void applyFactoryPreset (int row);

    FerrowCompressorProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE (PresetLibrary)
};
