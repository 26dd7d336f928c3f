/*
 * Builds the preset list and moves through it. rescan refills entries in a fixed order, factory
 * presets, factory chains, then user files, and ends in applyFilter, which puts the indices of the
 * entries that pass the filters into visible, sorted by name. Those indices hold only until
 * entries is rebuilt, so the filter has to follow every refill. User files and favourites stay
 * unread until ensureLoaded, which stepPreset calls before it goes from current to a neighbour in
 * visible.
 */
#include "presets/PresetLibrary.h"

#include "presets/FactoryPresets.h"
#include "processor/FerrowCompressorProcessor.h"
#include "processor/SystemFolders.h"
#include "processor/UserFolders.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

juce::File presetsFolder()
{
    return userDocumentsFolder()
        .getChildFile ("Brevok")
        .getChildFile ("BV-3N Presets");
}

// userPresetsLoaded is still false here, so the rescan lists factory rows only and construction
// reads no preset folder.
PresetLibrary::PresetLibrary (FerrowCompressorProcessor& owner)
    : parameters (owner.parameters),
      onError ([] (const juce::String& title, const juce::String& message)
               { juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message); }),
      processor (owner)
{
    rescan();
}

void PresetLibrary::rescan()
{
    entries.clearQuick();

    for (int r = 0; r < numFactoryPresets; ++r)
    {
        const auto& row = factoryPresetTable[(size_t) r];
        PresetEntry entry;
        entry.name = juce::String::fromUTF8 (row.name);
        entry.note = juce::String::fromUTF8 (row.note);
        entry.circuit = row.circuit;
        entry.instrument = row.instrument;
        entry.goals = row.goals;
        entry.grLo = row.grLo;
        entry.grHi = row.grHi;
        entry.partial = row.partial;
        entry.factoryIndex = r;
        entries.add (std::move (entry));
    }

    for (int c = 0; c < numFactoryChains; ++c)
    {
        const auto& row = factoryChainTable[(size_t) c];
        PresetEntry entry;
        entry.name = juce::String::fromUTF8 (row.name);
        entry.note = juce::String::fromUTF8 (row.note);
        entry.circuit = row.stages[0].circuit;
        entry.instrument = row.instrument;
        entry.goals = row.goals;
        entry.grLo = row.grLo;
        entry.grHi = row.grHi;
        entry.chainIndex = c;
        entries.add (std::move (entry));
    }

    if (userPresetsLoaded)
        addUserPresets();

    applyFilter();
}

void PresetLibrary::addUserPresets()
{
    const auto folder = presetsFolder();
    if (! isFolder (folder))
        return;

    const auto listing = jsonFilesIn (folder);
    juce::StringArray unreadable;

    // Names are gathered first and reported together, so one scan raises at most one alert, and a
    // name already reported is left out.
    for (const auto& name : listing.illFormedNames)
        if (! reportedUnreadable.contains (name))
            unreadable.add (name);

    // Only real folders are left out: sockets and block devices are named as unreadable.
    for (const auto& file : listing.files)
    {
        const auto fileName = file.getFileName();

        // Dot-files are not the user's: an interrupted atomic save leaves one behind.
        if (fileName.startsWithChar ('.') || isFavouritesFileName (fileName) || isFolder (file))
            continue;

        const auto parsed = readJsonFile (file);
        auto* object = parsed.getDynamicObject();
        if (object == nullptr || ! parsed.isObject())
        {
            if (! reportedUnreadable.contains (fileName))
                unreadable.add (fileName);
            continue;
        }

        // The fallback serves only a missing key. A value of another type goes through juce::var's
        // conversion, so a circuit of "abc" is listed as 0.
        auto property = [object] (const char* key, const juce::var& fallback)
        {
            return object->hasProperty (key) ? object->getProperty (key) : fallback;
        };

        PresetEntry entry;
        entry.isUser = true;
        entry.file = file;
        entry.name = listedPresetName (parsed, file);
        entry.note = property ("note", "User preset").toString();
        entry.circuit = (int) property ("circuit", 0);
        entry.instrument = (int) property ("instrument", 5);
        entry.goals = (int) property ("goals", 0);
        entry.grLo = (float) (double) property ("grLo", 0.0);
        entry.grHi = (float) (double) property ("grHi", 0.0);
        entries.add (std::move (entry));
    }

    if (! unreadable.isEmpty())
    {
        unreadable.sort (true);
        reportedUnreadable.addArray (unreadable);

        if (onError != nullptr)
            onError ("Presets not listed",
                     "These files in " + folder.getFullPathName() + " could not be read as presets:\n"
                         + unreadable.joinIntoString ("\n"));
    }
}

void PresetLibrary::applyFilter()
{
    visible.clearQuick();

    for (int i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries.getReference (i);

        if (circuitFilter >= 0 && entry.circuit != circuitFilter)
            continue;
        if (instrumentFilter >= 0 && entry.instrument != instrumentFilter)
            continue;
        // goals is a bit set: a value of 10 has bits 1 and 3 set, so goalFilter 1 or 3 keeps the
        // entry and 2 drops it. A filter above 30 matches nothing, which keeps the shift within
        // the positive range of int.
        if (goalFilter >= 0 && (goalFilter > 30 || (entry.goals & (1 << goalFilter)) == 0))
            continue;
        if (userOnly && ! entry.isUser)
            continue;
        if (favoritesOnly && ! favorites.contains (entry.name))
            continue;
        if (searchText.isNotEmpty() && ! entry.name.containsIgnoreCase (searchText) && ! entry.note.containsIgnoreCase (searchText))
            continue;

        visible.add (i);
    }

    // The sort is stable, so names that differ only in case stay in entries order, factory before
    // user.
    std::stable_sort (visible.begin(), visible.end(), [this] (int a, int b)
                      { return entries.getReference (a).name.compareIgnoreCase (entries.getReference (b).name) < 0; });
}

void PresetLibrary::ensureLoaded()
{
    if (userPresetsLoaded)
        return;

    // Set before rescan, which reads user files only under this flag. Favourites are loaded first
    // because the filter at the end of rescan consults them.
    userPresetsLoaded = true;
    loadFavorites();
    rescan();
}

void PresetLibrary::stepPreset (int direction)
{
    ensureLoaded();

    const int n = visible.size();
    if (n == 0)
        return;

    // current indexes entries, not visible. When it is -1 or filtered out, a step back starts at
    // the last visible entry and a step forward at the first.
    const int k = visible.indexOf (current);
    int target;

    // Adding n keeps the left side from going negative: with n 5 and k 0, a step back gives (0 + 5
    // - 1) % 5 = 4.
    if (k >= 0)
        target = direction < 0 ? (k + n - 1) % n : (k + 1) % n;
    else
        target = direction < 0 ? n - 1 : 0;

    applyPreset (visible[target]);
}
