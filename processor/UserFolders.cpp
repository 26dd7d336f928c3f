/*
 * Decides which home folder the application's files live under, lists the JSON files of a folder,
 * and reads the bridge's settings. One shared state, guarded by a mutex, holds the folder sources
 * and the cached home; replacing the sources drops the cache. The home comes from the system
 * source unless the password database names a different one that already has a Library/Application
 * Support folder. Bridge settings are looked up separately, in up to two places, and the first
 * existing file decides.
 */
#include "processor/UserFolders.h"

#include "bridge/ControllerBridge.h"
#include "processor/SystemFolders.h"
#include "processor/Utf8Text.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <strings.h>

namespace
{
juce::String passwordDatabaseHome (const HomeFolderSources& sources)
{
    return sources.passwordDatabaseHome ? sources.passwordDatabaseHome() : passwordDatabaseHomeText();
}

juce::File systemHome (const HomeFolderSources& sources)
{
    return sources.systemHomeFolder ? sources.systemHomeFolder() : systemHomeFolder();
}

juce::File userConfig (const HomeFolderSources& sources)
{
    return sources.userConfigFolder ? sources.userConfigFolder() : userConfigFolder();
}

struct FolderState
{
    std::mutex mutex;
    HomeFolderSources sources;
    juce::File home;
    // A flag of its own, since an empty home can also be the result of the computation.
    bool homeKnown = false;
};

FolderState& folderState()
{
    static FolderState state;
    return state;
}

// Only absolute texts become files: the framework asserts on relative paths.
bool isAbsoluteHomeText (const juce::String& text)
{
    return text.startsWithChar ('/');
}

// Caller holds the state's mutex.
void computeHomeFolder (FolderState& state)
{
    // Both sources run with the mutex held, so an installed one must not call back into
    // appSupportFolder or the other functions here that lock it.
    const auto home = systemHome (state.sources);
    const auto text = passwordDatabaseHome (state.sources);
    state.home = home;

    if (isAbsoluteHomeText (text))
    {
        const juce::File real (text);

        // With a system home of /tmp/box and a database home of /home/me, the latter wins only if
        // /home/me/Library/Application Support exists. Paths that differ only in case count as the
        // same folder, and the system's spelling is kept.
        if (! real.getFullPathName().equalsIgnoreCase (home.getFullPathName())
            && real.getChildFile ("Library").getChildFile ("Application Support").isDirectory())
            state.home = real;
    }

    state.homeKnown = true;
}

// A conversion of the raw number first would overflow for large values.
int clampedPort (const juce::var& value)
{
    constexpr int lowest = 1024;
    constexpr int highest = 65535;

    // The limits are applied in the wide type and the cast to int comes after: 70000.5 is cut to
    // 70000, then limited to 65535.
    if (value.isDouble())
        return (int) juce::jlimit ((double) lowest, (double) highest, std::trunc ((double) value));

    if (value.isInt64())
        return (int) juce::jlimit ((juce::int64) lowest, (juce::int64) highest, (juce::int64) value);

    // Text without leading digits reads as 0 and so ends at 1024, while "9100" gives 9100.
    if (value.isString())
        return (int) juce::jlimit ((juce::int64) lowest, (juce::int64) highest, value.toString().getLargeIntValue());

    return juce::jlimit (lowest, highest, (int) value);
}

juce::File bridgeFileUnder (const juce::File& folder)
{
    return folder.getChildFile ("Application Support").getChildFile ("Brevok").getChildFile ("bridge.json");
}

juce::Array<juce::File> bridgeFileCandidates (const HomeFolderSources& sources)
{
    juce::Array<juce::File> candidates;
    const auto home = passwordDatabaseHome (sources);

    if (isAbsoluteHomeText (home))
        candidates.add (bridgeFileUnder (juce::File (home).getChildFile ("Library")));

    const auto config = userConfig (sources);

    if (config.getFullPathName().isEmpty())
        return candidates;

    const auto fromConfig = bridgeFileUnder (config);

    // On macOS both routes can lead to the same Library folder; the file is then listed once.
    bool alreadyListed = false;
    for (const auto& candidate : candidates)
        alreadyListed = alreadyListed || candidate.getFullPathName().equalsIgnoreCase (fromConfig.getFullPathName());

    if (! alreadyListed)
        candidates.add (fromConfig);

    return candidates;
}
} // namespace

void setHomeFolderSourcesForTesting (HomeFolderSources sources)
{
    auto& state = folderState();
    const std::lock_guard<std::mutex> guard (state.mutex);
    state.sources = std::move (sources);
    state.home = juce::File();
    state.homeKnown = false;
}

void realUserHomeFolder()
{
    auto& state = folderState();
    const std::lock_guard<std::mutex> guard (state.mutex);
    // Computes even when a home is already cached, unlike appSupportFolder, so a call refreshes
    // it.
    computeHomeFolder (state);
}

juce::File appSupportFolder()
{
    auto& state = folderState();
    const std::lock_guard<std::mutex> guard (state.mutex);

    if (! state.homeKnown)
        computeHomeFolder (state);

    return state.home.getChildFile ("Library")
        .getChildFile ("Application Support")
        .getChildFile ("Brevok")
        .getChildFile ("BV-3N");
}

juce::File entryNamed (const juce::File& folder, const juce::String& name)
{
    // The leading "./" keeps getChildFile from taking the name for an absolute or home path:
    // "~a.json" stays an entry of the folder.
    return folder.getChildFile ("./" + name);
}

JsonFileListing jsonFilesIn (const juce::File& folder)
{
    JsonFileListing listing;

    // The framework's iterator makes a text of every name before we could check it.
    auto* dir = ::opendir (folder.getFullPathName().toRawUTF8());
    if (dir == nullptr)
        return listing;

    while (const auto* item = ::readdir (dir))
    {
        const auto length = std::strlen (item->d_name);
        // The length test comes first because the pointer then steps back five bytes from the end.
        // A name of just ".json" passes.
        if (length < 5 || strncasecmp (item->d_name + length - 5, ".json", 5) != 0)
            continue;

        if (const auto name = utf8Text (item->d_name, length))
        {
            listing.files.add (entryNamed (folder, *name));
        }
        else
        {
            listing.illFormedNames.add (repairedUtf8 (item->d_name, length).text);
        }
    }

    ::closedir (dir);
    return listing;
}

BridgeSettings readBridgeSettings()
{
    juce::Array<juce::File> candidates;
    {
        auto& state = folderState();
        const std::lock_guard<std::mutex> guard (state.mutex);
        // Only the paths are gathered under the lock; the files are read after it is released.
        candidates = bridgeFileCandidates (state.sources);
    }

    BridgeSettings settings;

    for (const auto& candidate : candidates)
    {
        if (! candidate.existsAsFile())
            continue;

        const auto parsed = readJsonFile (candidate);

        if (auto* object = parsed.getDynamicObject())
        {
            if (object->hasProperty ("enabled"))
                settings.enabled = (bool) object->getProperty ("enabled");

            if (object->hasProperty ("port"))
                settings.port = clampedPort (object->getProperty ("port"));
        }

        // The first existing file ends the search even when it holds no JSON object, and the
        // defaults then stand. A property it lacks keeps its default too.
        break;
    }

    return settings;
}

void readBridgeConfiguration (ControllerBridge& bridge)
{
    const auto settings = readBridgeSettings();
    bridge.enabled = settings.enabled;
    bridge.port = settings.port;
}
