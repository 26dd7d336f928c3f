#pragma once

#include <juce_core/juce_core.h>

#include <pwd.h>
#include <unistd.h>

namespace bv3nhost
{
// A fresh temporary folder, removed with everything in it however the scope ends.
struct ScopedTemporaryFolder
{
    explicit ScopedTemporaryFolder (const char* prefix) : folder (juce::File::createTempFile (prefix))
    {
        folder.createDirectory();
    }
    ~ScopedTemporaryFolder() { folder.deleteRecursively(); }

    ScopedTemporaryFolder (const ScopedTemporaryFolder&) = delete;
    ScopedTemporaryFolder& operator= (const ScopedTemporaryFolder&) = delete;

    const juce::File folder;
};

inline juce::File passwordDatabaseHome()
{
    const auto* entry = getpwuid (getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? juce::File (juce::String::fromUTF8 (entry->pw_dir)) : juce::File();
}

// The plug-ins read bridge.json first under the home the password database gives, then
// under the settings folder of HOME; a file in the first place overrides the tests' own.
inline juce::File passwordHomeBridgeFile()
{
    return passwordDatabaseHome().getChildFile ("Library/Application Support/Brevok/bridge.json");
}

// Turns the bridge of the plug-ins started with this HOME off, so no test session
// reaches a controller that listens on this machine.
inline bool writeBridgeOff (const juce::File& home)
{
    const auto file = home.getChildFile (".config/Application Support/Brevok/bridge.json");
    return file.getParentDirectory().createDirectory() && file.replaceWithText ("{\"enabled\": false}");
}
} // namespace bv3nhost
