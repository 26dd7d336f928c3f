/*
 * Keeps user presets and the list of favourites on disk. A preset save checks the name and picks
 * the file, makes the folder, writes JSON through a temporary file, then rescans and looks the
 * entry up again, as indices do not survive a rescan. A change to the favourites takes two steps:
 * planFavourites works out the new list without changing members or files, and commitFavourites
 * stores it. Deleting and renaming plan before they touch a preset file, so a refused list stops
 * them while nothing has changed. After an unreadable favourites file, damagedFavoritesAside and
 * removedFavourites carry that state until a commit settles it.
 */
#include "presets/PresetLibrary.h"

#include "presets/FavouritesText.h"
#include "processor/ParameterIds.h"
#include "processor/UserFolders.h"
#include "processor/Utf8Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace
{
const juce::String userPresetNote ("User preset");
constexpr int keysAndOtherInstrument = 5;

juce::File favoritesFile() { return presetsFolder().getChildFile ("favorites.json"); }

bool holdsControlCharacter (const juce::String& text)
{
    // Walks code points, not bytes, so a UTF-8 continuation byte between 0x80 and 0x9f inside an
    // accented letter is not taken for a control code.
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
    // stat follows symbolic links, so a link and its target count as one file. If either path
    // cannot be examined the answer is false, which callers read as two different files.
    struct stat sa {}, sb {};
    if (::stat (a.getFullPathName().toRawUTF8(), &sa) != 0 || ::stat (b.getFullPathName().toRawUTF8(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The preset name a file holds as the list would show it; void when it is no preset.
juce::var presetNameIn (const juce::File& file)
{
    const auto parsed = readJsonFile (file);
    if (parsed.getDynamicObject() == nullptr || ! parsed.isObject())
        return {};
    return listedPresetName (parsed, file);
}

// Creates the folder and any missing parents; the error number of the failure, 0 when it is there.
int makeFolder (const juce::File& folder)
{
    if (isFolder (folder))
        return 0;

    // Parents are made first, from the top down. The root directory is its own parent, which ends
    // the recursion.
    const auto parent = folder.getParentDirectory();
    if (parent != folder)
        if (const int error = makeFolder (parent))
            return error;

    if (::mkdir (folder.getFullPathName().toRawUTF8(), 0777) == 0)
        return 0;

    // errno is copied before isFolder can change it. EEXIST is a success when another process made
    // the folder in between, but stays an error when a file holds the name.
    const int error = errno;
    return error == EEXIST && isFolder (folder) ? 0 : error;
}

// Writes all size bytes or returns false with errno set. write may take only part: of 10 bytes it
// may accept 4, and the loop goes on with the remaining 6. A call interrupted by a signal is
// repeated.
bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            // A write of zero bytes sets no errno, so one is supplied; otherwise the caller could
            // report error 0, which FileWriteOutcome treats as success.
            if (written == 0)
                errno = EIO;
            return false;
        }
        data += written;
        size -= (size_t) written;
    }
    return true;
}

// Output without line breaks leaves nothing for the line-ending conversion in writeFileAtomically
// to alter.
juce::String oneLine (const juce::var& value) { return juce::JSON::toString (value, true, 15); }

// Appends the names a readable list of favourites holds; false, adding nothing, when the
// file is missing or holds no such list.
bool readFavouritesList (const juce::File& file, juce::StringArray& names)
{
    const auto parsed = readJsonFile (file);
    // The array is reference-counted and also held by parsed, so the pointer outlives the
    // temporary var it was taken from.
    auto* list = parsed.getProperty ("favorites", {}).getArray();
    if (list == nullptr || ! parsed.isObject())
        return false;

    // Items without a text form are skipped one by one; they do not make the whole list
    // unreadable.
    for (const auto& name : *list)
        if (hasNameText (name))
            names.add (name.toString());
    return true;
}

juce::String largerThanReadBack()
{
    return "larger than " + juce::String (maxJsonFileBytes / (1024 * 1024)) + " MB, more than BV-3N can read back";
}

// Writes bytes as they stand through a dot-named file in the same folder that is then
// renamed into place, so a crash never leaves half a file.
FileWriteOutcome writeBytesAtomically (const juce::File& target, const std::string& bytes)
{
    const auto folder = target.getParentDirectory();
    // The dot, the underscore, up to 16 hex digits and ".tmp" add 1 + 1 + 16 + 4 = 22 bytes to the
    // stem, the 22 that maxPresetStemBytes takes off 255. The same folder keeps the later rename
    // within one file system, and the leading dot makes addUserPresets pass over a leftover.
    const auto temp = folder.getChildFile ("." + presetStemWithinLimit (target.getFileNameWithoutExtension()) + "_"
                                           + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())
                                           + ".tmp");

    // The error number arrives by value, so unlink cannot overwrite it through errno.
    auto failed = [&temp] (int error, const juce::String& step)
    {
        ::unlink (temp.getFullPathName().toRawUTF8());
        return FileWriteOutcome { error, step };
    };

    // O_EXCL makes the call fail if the name exists, so another writer's temporary file is never
    // opened. For that reason a failure here returns without the unlink.
    const int fd = ::open (temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return FileWriteOutcome { errno, "Creating a file in " + folder.getFullPathName() };

    if (! writeAll (fd, bytes.data(), bytes.size()))
    {
        // Saved before close, which may set errno itself.
        const int error = errno;
        ::close (fd);
        return failed (error, "Writing " + target.getFileName());
    }

    // Some file systems report a failed write only at close, so the result is checked before the
    // target is replaced.
    if (::close (fd) != 0)
        return failed (errno, "Writing " + target.getFileName());

    // rename swaps the file in one step: a reader finds either the old content or the complete new
    // one.
    if (::rename (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return failed (errno, "Replacing " + target.getFileName());

    return {};
}
} // namespace

juce::String presetStemWithinLimit (const juce::String& stem)
{
    int bytes = 0;
    // end stays just behind the last character that fits, so a cut never splits a UTF-8 sequence.
    // With two-byte characters, 116 take 232 bytes and the next would make 234, over the limit of
    // 233, so 116 are kept.
    auto end = stem.getCharPointer();

    for (auto p = stem.getCharPointer(); ! p.isEmpty(); ++p)
    {
        bytes += (int) juce::CharPointer_UTF8::getBytesRequiredFor (*p);
        if (bytes > maxPresetStemBytes)
            return juce::String (stem.getCharPointer(), end);
        end = p + 1;
    }

    return stem;
}

bool hasNameText (const juce::var& value)
{
    // An infinite double stands for a number too large to read, whose text is not known.
    return value.isString() || value.isInt() || value.isInt64() || (value.isDouble() && std::isfinite ((double) value));
}

juce::String listedPresetName (const juce::var& object, const juce::File& file)
{
    const auto name = object.getProperty ("name", {});
    return hasNameText (name) ? name.toString() : file.getFileNameWithoutExtension();
}

bool isFavouritesFileName (const juce::String& fileName)
{
    // The prefix test also covers the numbered names getNonexistentSibling makes when
    // favorites.damaged.json is taken. Case is ignored because a file system may ignore it too.
    return fileName.equalsIgnoreCase ("favorites.json")
           || (fileName.startsWithIgnoreCase ("favorites.damaged") && fileName.endsWithIgnoreCase (".json"));
}

bool FileWriteOutcome::deniedPermission() const { return error == EACCES || error == EPERM; }

juce::String FileWriteOutcome::describe() const
{
    return step + " failed: " + juce::String (std::strerror (error)) + ".";
}

// Expects a trimmed name. The checks run from the text of the name to what lies on disk, and the
// first that fails supplies the refusal. Nothing is created or changed here.
PresetFileChoice userPresetFileFor (const juce::String& name, const juce::File& ownFile)
{
    if (name.isEmpty())
        return { {}, "The preset needs a name." };

    if (holdsControlCharacter (name))
        return { {}, "A preset name cannot hold control characters." };

    // Half a surrogate pair has no UTF-8 form: the file written under it would never list.
    if (! isWellFormedUtf8 (name))
        return { {}, "The name holds a code that is no character, so it cannot name a file. Choose another name." };

    // Characters that are illegal in file names are dropped, so different names can lead to one
    // file: "A/B" and "AB" both give AB.json. The comparison of preset names further down tells
    // them apart.
    const auto legal = presetStemWithinLimit (juce::File::createLegalFileName (name));
    // A leading dot is refused because addUserPresets skips dot-files, and the saved preset would
    // not be listed.
    if (legal.isEmpty() || legal.startsWithChar ('.'))
        return { {}, "\"" + name + "\" cannot be used as a file name. Choose a name that starts with a letter or digit." };

    const auto file = entryNamed (presetsFolder(), legal + ".json");
    if (isFavouritesFileName (file.getFileName()))
        return { {}, "\"" + name + "\" is reserved for the list of favourites. Choose another name." };

    if (isFolder (file))
        return { {}, "A folder named " + file.getFileName() + " is in the way." };

    // A FIFO, socket or device under the name is never opened nor replaced.
    if (file.exists() && ! isRegularFile (file))
        return { {}, "The name " + file.getFileName() + " is held by something that is not a regular file. "
                     "Choose another name." };

    if (file.exists())
    {
        if (ownFile != juce::File())
        {
            // During a rename the file in the way may be the preset's own, for instance when only
            // the case changes on a file system that ignores case.
            if (! sameFileOnDisk (file, ownFile))
                return { {}, "The file " + file.getFileName() + " is already used by another preset." };
        }
        else
        {
            // Saving again under exactly the same name replaces the preset. Any other readable
            // preset in this file is kept and named in the refusal.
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

FileWriteOutcome writeFileAtomically (const juce::File& target, const juce::String& text)
{
    // CRLF is first reduced to LF so that existing pairs do not become CR CR LF; afterwards each
    // line ends in CRLF.
    return writeBytesAtomically (target, text.replace ("\r\n", "\n").replace ("\n", "\r\n").toStdString());
}

bool PresetLibrary::saveUserPreset (const juce::String& typedName)
{
    // The rescan after the save lists user files only once the library is loaded.
    ensureLoaded();

    const auto name = typedName.trim();
    const auto choice = userPresetFileFor (name);
    if (choice.refusal.isNotEmpty())
    {
        if (onError)
            onError ("Preset not saved", choice.refusal);
        return false;
    }

    auto* params = new juce::DynamicObject();
    // Stores the normalised value from 0 to 1, not the plain one. An ID without a parameter is
    // left out of the file.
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

    // Unlike the values in params this is the plain value, since the list filters on it. Rounding
    // keeps a converted 2.9999 at 3, where a cast alone would give 2.
    int circuit = 0;
    if (auto* p = parameters.getParameter ("circuitType"))
        circuit = (int) std::lround (p->convertFrom0to1 (p->getValue()));

    auto* object = new juce::DynamicObject();
    const juce::var preset (object); // owns it on every path, the failed ones included
    object->setProperty ("name", name);
    object->setProperty ("note", userPresetNote);
    object->setProperty ("circuit", circuit);
    object->setProperty ("instrument", keysAndOtherInstrument);
    object->setProperty ("goals", 0);
    object->setProperty ("params", juce::var (params));

    FileWriteOutcome outcome;
    // The folder is made only when something is to be saved. If that fails, no write is attempted
    // and the same error path reports it.
    if (const int error = makeFolder (presetsFolder()))
        outcome = { error, "Creating the folder" };
    else
        outcome = writeFileAtomically (choice.file, oneLine (preset));

    if (! outcome)
    {
        if (onError)
        {
            auto message = "BV-3N could not save \"" + name + "\" in " + presetsFolder().getFullPathName() + ".\n"
                           + outcome.describe();
            if (outcome.deniedPermission())
                message << "\nAllow your DAW access to the Documents folder (System Settings > Privacy & Security > "
                           "Files and Folders), then save again.";
            onError ("Preset not saved", message);
        }
        return false;
    }

    rescan();

    // The search covers entries, not visible, so the saved preset becomes current even when the
    // filters hide it. User entries come last, so counting down meets them first.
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
    favorites.clearQuick();
    removedFavourites.clear();
    damagedFavoritesAside = juce::File();

    const auto file = favoritesFile();
    // A missing file is an ordinary empty list: no alert, and nothing to move aside.
    if (! file.exists())
        return;

    if (! readFavouritesList (file, favorites))
    {
        // Kept for the user: the next write would otherwise replace it.
        damagedFavoritesAside = presetsFolder().getChildFile ("favorites.damaged.json").getNonexistentSibling();

        if (onError != nullptr)
            onError ("Favourites not read",
                     "The list of favourites " + file.getFullPathName() + " could not be read, so no favourites are "
                     "shown. It is kept: before favourites are saved again it is moved to "
                         + damagedFavoritesAside.getFileName() + ".");
    }
}

// The list is written plainly whenever that fits what the reader takes. A change that
// leaves the list no larger is never refused for its size: past the bound it is written in
// the tightest form, which fits whenever the list before it was read or saved, as a list
// read from a file is never longer in that form than the file. Any other change that takes
// the list past the bound is refused.
std::optional<PresetLibrary::FavouritesSave> PresetLibrary::planFavourites (const std::function<void()>& change)
{
    FavouritesSave save;

    // Read again right before: another editor may have moved the damaged list aside and
    // written a good one, which must not be taken for damaged.
    juce::StringArray onDisk;
    // A set damagedFavoritesAside means the file was unreadable at load and has not been dealt
    // with. If it reads well now it is merged; if it is still unreadable it is moved aside; if it
    // has gone, neither applies and a new list is written.
    const bool damaged = damagedFavoritesAside != juce::File();
    const bool merging = damaged && readFavouritesList (favoritesFile(), onDisk);
    save.moveAside = damaged && ! merging && favoritesFile().exists();

    // Called before and after the change, so both sizes compared below include the names merged
    // from disk.
    const auto listToWrite = [this, merging, &onDisk]
    {
        if (! merging)
            return favorites;

        // Other editors' stars stay; what this one unstarred or deleted stays gone.
        auto list = onDisk;
        for (const auto& name : removedFavourites)
            list.removeString (name);

        for (const auto& name : favorites)
            if (! list.contains (name))
                list.add (name);
        return list;
    };

    // change works on the members themselves, so both lists are copied first and put back after
    // the result is taken. A refused plan therefore leaves no trace.
    const auto favouritesBefore = favorites;
    const auto removedBefore = removedFavourites;
    const auto listBefore = listToWrite();
    change();
    save.favourites = favorites;
    save.removed = removedFavourites;
    save.list = listToWrite();
    favorites = favouritesBefore;
    removedFavourites = removedBefore;

    // A list the reader refuses is lost whole at the next load.
    save.text = plainFavouritesText (save.list);
    if ((juce::int64) save.text.size() > maxJsonFileBytes)
    {
        // If the bound were 100 bytes, a list going from 90 to 120 would be refused, while one
        // going from 130 to 120 would be tried in the tightest form. An equal size, as when
        // nothing changes, also gets that try.
        if (save.text.size() > plainFavouritesText (listBefore).size())
            return std::nullopt;

        save.text = tightestFavouritesText (save.list);
        if ((juce::int64) save.text.size() > maxJsonFileBytes)
            return std::nullopt;
    }

    return save;
}

void PresetLibrary::commitFavourites (const FavouritesSave& save)
{
    // Taken over before any file work, so the change holds in memory even if the folder cannot be
    // made or the old list cannot be moved.
    favorites = save.favourites;
    removedFavourites = save.removed;

    // Returning here, or after the failed rename below, leaves damagedFavoritesAside set, so the
    // next commit tries again.
    if (makeFolder (presetsFolder()) != 0)
        return;

    const auto file = favoritesFile();

    if (save.moveAside)
    {
        const auto announced = damagedFavoritesAside;
        // The name announced at load may have been taken since, and rename would silently replace
        // that file, so a free sibling is chosen.
        const auto aside = announced.exists() ? announced.getNonexistentSibling() : announced;

        // Never write over a list that could not be kept.
        if (::rename (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) != 0)
            return;

        if (aside != announced && onError != nullptr)
            onError ("Favourites moved aside",
                     "The list of favourites that could not be read was moved to " + aside.getFullPathName()
                         + ", as " + announced.getFileName() + " was taken meanwhile.");
    }

    // The unreadable file has been moved, merged or found gone by now. The noted removals are
    // already applied in save.list and must not affect later changes.
    if (damagedFavoritesAside != juce::File())
    {
        damagedFavoritesAside = juce::File();
        removedFavourites.clear();
    }

    // After a merge this also brings in the names that were found on disk.
    favorites = save.list;
    writeBytesAtomically (file, save.text);
}

bool PresetLibrary::saveFavorites()
{
    // Even without a change the full plan runs, so a pending unreadable list is merged or moved
    // aside here as well.
    return changeFavourites ([] {});
}

bool PresetLibrary::changeFavourites (const std::function<void()>& change)
{
    const auto save = planFavourites (change);
    if (! save)
    {
        if (onError != nullptr)
            onError ("Favourites not saved",
                     "This change would make the list of favourites " + largerThanReadBack()
                         + ", so it was not made. Remove some favourites, then try again.");
        return false;
    }

    commitFavourites (*save);
    return true;
}

void PresetLibrary::toggleFavorite (const juce::String& name)
{
    // Loading clears favorites, so it has to come before the change or the new star would be lost.
    ensureLoaded();

    changeFavourites ([this, &name]
                     {
                         if (favorites.contains (name))
                             removeFavourite (name);
                         else
                             favorites.add (name);
                     });
}

void PresetLibrary::removeFavourite (const juce::String& name)
{
    favorites.removeString (name);

    // The list on disk is not known yet: the removal is applied to it when it is merged.
    if (damagedFavoritesAside != juce::File())
        removedFavourites.addIfNotAlreadyThere (name);
}

void PresetLibrary::deleteUserPreset (int entryIndex)
{
    if (! juce::isPositiveAndBelow (entryIndex, entries.size()) || ! entries.getReference (entryIndex).isUser)
        return;

    const auto name = entries.getReference (entryIndex).name;
    const auto file = entries.getReference (entryIndex).file;

    // Decided before the file goes, so a star never outlives its preset.
    const auto save = planFavourites ([this, &name] { removeFavourite (name); });
    if (! save)
    {
        if (onError != nullptr)
            onError ("Preset not deleted",
                     "Without \"" + name + "\" the list of favourites would still be " + largerThanReadBack()
                         + ", so nothing was deleted. Remove some favourites, then try again.");
        return;
    }

    // deleteFile also returns true when the file is already gone, so its star and entry are still
    // cleared. On failure the plan is dropped and the favourites stay as they were.
    if (! file.deleteFile())
        return;

    commitFavourites (*save);

    if (current == entryIndex)
        current = -1;

    rescan();
}

bool PresetLibrary::deleteUserPresetFile (const juce::File& file, const juce::String& name)
{
    int index = -1;
    // Looked up by file, so the caller need not hold an index that a rescan may have made stale.
    for (int i = 0; i < entries.size() && index < 0; ++i)
        if (entries.getReference (i).isUser && entries.getReference (i).file == file)
            index = i;

    // Read from disk again rather than taken from entries, because the file may have been replaced
    // since the last scan.
    const auto held = presetNameIn (file);
    if (index < 0 || held.isVoid() || held.toString() != name)
    {
        if (onError)
            onError ("Preset not deleted",
                     "The file " + file.getFileName() + " no longer holds the preset \"" + name + "\". Nothing was deleted.");
        return false;
    }

    deleteUserPreset (index);
    // deleteUserPreset returns nothing, so the outcome is read from the disk: a refused favourites
    // plan or a failed deletion leaves the file there.
    return ! file.exists();
}

bool PresetLibrary::renameUserPreset (int entryIndex, const juce::String& typedName)
{
    if (! juce::isPositiveAndBelow (entryIndex, entries.size()) || ! entries.getReference (entryIndex).isUser)
        return false;

    const auto newName = typedName.trim();
    // Copied out of entries, as the rescan below rebuilds that array.
    const auto oldName = entries.getReference (entryIndex).name;
    const auto oldFile = entries.getReference (entryIndex).file;
    if (newName.isEmpty() || newName == oldName)
        return false;

    // The whole object is read and written back with only its name replaced, so the parameters and
    // any extra keys survive the rename.
    auto parsed = readJsonFile (oldFile);
    auto* object = parsed.getDynamicObject();
    if (object == nullptr || ! parsed.isObject())
        return false;

    const auto choice = userPresetFileFor (newName, oldFile);
    if (choice.refusal.isNotEmpty())
        return false;

    // The star moves with the name, so it is decided before any file changes.
    std::optional<FavouritesSave> save;
    if (favorites.contains (oldName))
    {
        // Both steps go into one plan, so the size check sees the final list and the star cannot
        // be removed without being added under the new name.
        save = planFavourites ([this, &oldName, &newName]
                               {
                                   removeFavourite (oldName);
                                   favorites.add (newName);
                               });
        if (! save)
        {
            if (onError != nullptr)
                onError ("Preset not renamed",
                         "\"" + oldName + "\" is a favourite, and under the new name the list of favourites would be "
                             + largerThanReadBack() + ", so the preset keeps its name. Remove some favourites, "
                             "then try again.");
            return false;
        }
    }

    object->setProperty ("name", newName);
    // The new file is written before the old one is deleted, so a failed write leaves the preset
    // under its old name.
    if (! writeFileAtomically (choice.file, oneLine (parsed)))
        return false;

    // When both names lead to one file, deleting the old path would remove what was just written.
    if (! sameFileOnDisk (oldFile, choice.file))
        oldFile.deleteFile();

    if (save)
        commitFavourites (*save);

    // Compared before the rescan, while entryIndex still refers to the renamed entry. The index is
    // then found again by the new name, and onPresetChanged is called only if this preset was
    // current.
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
