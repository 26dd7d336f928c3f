#include "presets/PresetLibrary.h"

#include "processor/ParameterIds.h"
#include "processor/UserFolders.h"

#include <sys/stat.h>

#include <cmath>

namespace
{
const juce::String userPresetNote ("User preset");
constexpr int keysAndOtherInstrument = 5;

juce::File favoritesFile() { return presetsFolder().getChildFile ("favorites.json"); }

bool holdsControlCharacter (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0))
            return true;
    }
    return false;
}

// Same device and inode: on a file system that ignores case two spellings name one file.
bool sameFileOnDisk (const juce::File& a, const juce::File& b)
{
    struct stat sa {}, sb {};
    if (::stat (a.getFullPathName().toRawUTF8(), &sa) != 0 || ::stat (b.getFullPathName().toRawUTF8(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The preset name a file holds as the list would show it; void when it is no preset.
juce::var presetNameIn (const juce::File& file)
{
    const auto parsed = readJsonFile (file);
    auto* object = parsed.getDynamicObject();
    if (object == nullptr || ! parsed.isObject())
        return {};
    return object->hasProperty ("name") ? object->getProperty ("name").toString()
                                        : file.getFileNameWithoutExtension();
}

juce::String oneLine (const juce::var& value) { return juce::JSON::toString (value, true, 15); }
} // namespace

PresetFileChoice userPresetFileFor (const juce::String& name, const juce::File& ownFile)
{
    if (name.isEmpty())
        return { {}, "The preset needs a name." };

    if (holdsControlCharacter (name))
        return { {}, "A preset name cannot hold control characters." };

    const auto legal = juce::File::createLegalFileName (name);
    if (legal.isEmpty() || legal.startsWithChar ('.'))
        return { {}, "\"" + name + "\" cannot be used as a file name. Choose a name that starts with a letter or digit." };

    const auto file = presetsFolder().getChildFile (legal + ".json");
    if (file.getFileName().equalsIgnoreCase ("favorites.json"))
        return { {}, "\"" + name + "\" is reserved for the list of favourites. Choose another name." };

    if (file.isDirectory())
        return { {}, "A folder named " + file.getFileName() + " is in the way." };

    if (file.exists())
    {
        if (ownFile != juce::File())
        {
            if (! sameFileOnDisk (file, ownFile))
                return { {}, "The file " + file.getFileName() + " is already used by another preset." };
        }
        else
        {
            const auto existing = presetNameIn (file);
            if (existing.isVoid())
                return { {}, "The file " + file.getFileName() + " is in the way and is not a readable preset." };
            if (existing.toString() != name)
                return { {}, "The preset \"" + existing.toString() + "\" already uses the file " + file.getFileName()
                                 + ". Choose another name." };
        }
    }

    return { file, {} };
}

bool writeFileAtomically (const juce::File& target, const juce::String& text)
{
    const auto folder = target.getParentDirectory();
    const auto temp = folder.getChildFile ("." + target.getFileNameWithoutExtension() + "_"
                                           + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())
                                           + ".tmp");
    {
        juce::FileOutputStream out (temp);
        if (! out.openedOk() || ! out.writeText (text, false, false, "\r\n"))
        {
            temp.deleteFile();
            return false;
        }
        out.flush();
        if (! out.getStatus().wasOk())
        {
            temp.deleteFile();
            return false;
        }
    }

    if (temp.replaceFileIn (target))
        return true;

    temp.deleteFile();
    return false;
}

bool PresetLibrary::saveUserPreset (const juce::String& typedName)
{
    ensureLoaded();

    const auto name = typedName.trim();
    const auto choice = userPresetFileFor (name);
    if (choice.refusal.isNotEmpty())
    {
        if (onError)
            onError ("Preset not saved", choice.refusal);
        return false;
    }

    presetsFolder().createDirectory();

    auto* params = new juce::DynamicObject();
    auto addParam = [this, params] (const juce::String& id)
    {
        if (auto* p = parameters.getParameter (id))
            params->setProperty (id, (double) p->getValue());
    };

    for (auto* id : presetSlotParameterIds)
        for (int k = 0; k < numSlots; ++k)
            addParam (makeSlotParamId (id, k));

    for (int k = 0; k < numSlots; ++k)
        for (auto* id : { "slotRail", "slotBypass", "slotLane" })
            addParam (makeSlotParamId (id, k));

    for (const auto& id : globalParameterIds())
        addParam (id);

    int circuit = 0;
    if (auto* p = parameters.getParameter ("circuitType"))
        circuit = (int) std::lround (p->convertFrom0to1 (p->getValue()));

    auto* object = new juce::DynamicObject();
    object->setProperty ("name", name);
    object->setProperty ("note", userPresetNote);
    object->setProperty ("circuit", circuit);
    object->setProperty ("instrument", keysAndOtherInstrument);
    object->setProperty ("goals", 0);
    object->setProperty ("params", juce::var (params));

    if (! writeFileAtomically (choice.file, oneLine (juce::var (object))))
    {
        if (onError)
            onError ("Preset not saved",
                     "BV-3N could not write to " + presetsFolder().getFullPathName()
                         + ".\nAllow your DAW access to the Documents folder (System Settings > Privacy & Security > "
                           "Files and Folders), then save again.");
        return false;
    }

    rescan();

    for (int i = entries.size(); --i >= 0;)
        if (entries.getReference (i).isUser && entries.getReference (i).name == name)
        {
            current = i;
            break;
        }

    if (onPresetChanged)
        onPresetChanged();
    return true;
}

void PresetLibrary::loadFavorites()
{
    const auto parsed = readJsonFile (favoritesFile());
    favorites.clearQuick();

    if (auto* list = parsed.getProperty ("favorites", {}).getArray(); list != nullptr && parsed.isObject())
        for (const auto& name : *list)
            favorites.add (name.toString());
}

void PresetLibrary::saveFavorites()
{
    presetsFolder().createDirectory();

    juce::Array<juce::var> names;
    for (const auto& name : favorites)
        names.add (name);

    auto* object = new juce::DynamicObject();
    object->setProperty ("favorites", names);
    writeFileAtomically (favoritesFile(), oneLine (juce::var (object)));
}

void PresetLibrary::toggleFavorite (const juce::String& name)
{
    ensureLoaded();

    if (favorites.contains (name))
        favorites.removeString (name);
    else
        favorites.add (name);

    saveFavorites();
}

void PresetLibrary::deleteUserPreset (int entryIndex)
{
    if (! juce::isPositiveAndBelow (entryIndex, entries.size()) || ! entries.getReference (entryIndex).isUser)
        return;

    const auto name = entries.getReference (entryIndex).name;
    const auto file = entries.getReference (entryIndex).file;
    if (! file.deleteFile())
        return;

    favorites.removeString (name);
    saveFavorites();

    if (current == entryIndex)
        current = -1;

    rescan();
}

bool PresetLibrary::renameUserPreset (int entryIndex, const juce::String& typedName)
{
    if (! juce::isPositiveAndBelow (entryIndex, entries.size()) || ! entries.getReference (entryIndex).isUser)
        return false;

    const auto newName = typedName.trim();
    const auto oldName = entries.getReference (entryIndex).name;
    const auto oldFile = entries.getReference (entryIndex).file;
    if (newName.isEmpty() || newName == oldName)
        return false;

    auto parsed = readJsonFile (oldFile);
    auto* object = parsed.getDynamicObject();
    if (object == nullptr || ! parsed.isObject())
        return false;

    const auto choice = userPresetFileFor (newName, oldFile);
    if (choice.refusal.isNotEmpty())
        return false;

    object->setProperty ("name", newName);
    if (! writeFileAtomically (choice.file, oneLine (parsed)))
        return false;

    if (! sameFileOnDisk (oldFile, choice.file))
        oldFile.deleteFile();

    if (favorites.contains (oldName))
    {
        favorites.removeString (oldName);
        favorites.add (newName);
        saveFavorites();
    }

    const bool wasCurrent = current == entryIndex;
    rescan();

    if (wasCurrent)
        for (int i = 0; i < entries.size(); ++i)
            if (entries.getReference (i).isUser && entries.getReference (i).name == newName)
            {
                current = i;
                if (onPresetChanged)
                    onPresetChanged();
            }

    return true;
}
