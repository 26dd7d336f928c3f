#pragma once

#include <juce_core/juce_core.h>

#include <optional>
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

// A command prefix that runs a program with a scratch folder mounted over another, and
// with ownNetwork in a network of its own too (nothing outside answers it, and the
// abstract sockets it sees are its own), as root or in a user namespace of its own; none
// where neither is allowed.
inline std::optional<juce::StringArray> withFolderOver (const juce::File& scratch, const juce::File& over, bool ownNetwork)
{
    const auto flagSets = ownNetwork ? juce::StringArray { "-mn", "-rmn" } : juce::StringArray { "-m", "-rm" };
    for (const auto& flags : flagSets)
    {
        const juce::StringArray prefix { "unshare", flags, "sh", "-c",
                                         "mount --bind \"$0\" \"$1\" || exit 97; shift; exec \"$@\"",
                                         scratch.getFullPathName(), over.getFullPathName() };
        auto probe = prefix;
        probe.add ("true");
        juce::ChildProcess child;
        if (child.start (probe, 0) && child.waitForProcessToFinish (10000) && child.getExitCode() == 0)
            return prefix;
    }

    return std::nullopt;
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
