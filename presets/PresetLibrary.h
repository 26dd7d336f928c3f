#pragma once

#include "presets/PresetEntry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <optional>
#include <string>

class FerrowCompressorProcessor;

// The per-slot base IDs presets reset and save, besides slotRail, slotLane and slotBypass.
extern const std::array<const char*, 30> presetSlotParameterIds;

// The 81 non-slot IDs presets manage: chainSize, then each mixer section's values.
juce::StringArray globalParameterIds();

// Documents / Brevok / BV-3N Presets; only the path, nothing is created or checked.
juce::File presetsFolder();

// Where a preset of this name is kept, or why it cannot be saved under it. The file lies
// directly in presetsFolder(). An existing file is only replaced when it is ownFile (a
// rename), or, without ownFile, when it already holds a preset of exactly this name.
struct PresetFileChoice
{
    juce::File file;
    juce::String refusal; // empty when file may be written
};
PresetFileChoice userPresetFileFor (const juce::String& trimmedName, const juce::File& ownFile = {});

// The file name stem of a user preset, cut to whole characters so that the file's name
// and the name of the temporary file it is written through fit the file system's limit.
constexpr int maxPresetStemBytes = 255 - 22;
juce::String presetStemWithinLimit (const juce::String& stem);

// True for a preset name or favourite read from file that has a text form: a string, or
// a number read as the file holds it, which stands for its text. Objects, arrays, null,
// booleans and numbers too large to read name nothing.
bool hasNameText (const juce::var& value);

// The name the list shows for a parsed preset object read from file: its "name" as
// text, or the file's stem when that has no text form.
juce::String listedPresetName (const juce::var& object, const juce::File& file);

// True for favorites.json and the names a damaged list of favourites is kept under;
// such files are never listed as presets nor written as one.
bool isFavouritesFileName (const juce::String& fileName);

// How a write ended: error is the system's error number of the step that failed.
struct FileWriteOutcome
{
    int error = 0;
    juce::String step;

    explicit operator bool() const { return error == 0; }
    bool deniedPermission() const;
    juce::String describe() const;
};

// Writes text as UTF-8 without byte-order mark through a dot-named file in the same
// folder that is then renamed into place, so a crash never leaves half a file.
FileWriteOutcome writeFileAtomically (const juce::File& target, const juce::String& text);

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

    bool saveUserPreset (const juce::String& name);
    void loadFavorites();
    // Writes favorites to favorites.json. A list larger than the reader takes back is not
    // written (see planFavourites): the user is told, and false says favorites is as it
    // was. A failed write is silent.
    bool saveFavorites();
    void toggleFavorite (const juce::String& name);
    void deleteUserPreset (int entryIndex);

    // Deletes the listed user preset kept in file, but only while the file still holds
    // the preset called name; says why otherwise. True when it was deleted.
    bool deleteUserPresetFile (const juce::File& file, const juce::String& name);

    // Gives a user preset a new name and file; false when nothing changed.
    bool renameUserPreset (int entryIndex, const juce::String& newName);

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

    // Files already reported as unreadable, so a rescan does not repeat the alert.
    juce::StringArray reportedUnreadable;

    // Set when favorites.json exists but is no readable list: the name the user was told it
    // is moved to before favourites are first written, so the user's list is kept. Should
    // it read as a good list by then, it is kept and merged instead.
    juce::File damagedFavoritesAside;

    // Names this editor unstarred or deleted while that merge is pending.
    juce::StringArray removedFavourites;
    void removeFavourite (const juce::String& name);

    // What saving the favourites writes, worked out before any file is touched.
    struct FavouritesSave
    {
        juce::StringArray favourites, removed; // favorites and removedFavourites after the change
        juce::StringArray list;                // the names written, merged with a list found on disk
        std::string text;
        bool moveAside = false;
    };

    // The save of the favourites as change leaves them; the members stay as they were.
    // Nothing when the list it writes would be larger than the reader takes.
    std::optional<FavouritesSave> planFavourites (const std::function<void()>& change);
    void commitFavourites (const FavouritesSave& save);

    // Applies change to the favourites and saves them; says so, and false, changing
    // nothing, when the list is refused.
    bool changeFavourites (const std::function<void()>& change);

    bool applyUserPreset (const PresetEntry& entry);
    void applyChain (int row);
    void applyFactoryPreset (int row);

    FerrowCompressorProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE (PresetLibrary)
};
