#include "HostChild.h"

#include "HostFolders.h"

namespace bv3nhost
{
ChildRun runChild (const juce::File& folder, const juce::StringArray& prefix, const juce::StringArray& arguments)
{
    auto command = prefix;
    command.addArray ({ "env", "-C", folder.getFullPathName() });
    command.add (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName());
    command.addArray (arguments);

    ChildRun result;
    juce::ChildProcess child;
    if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;

    result.output = child.readAllProcessOutput();
    result.finished = child.waitForProcessToFinish (120000);
    result.exitCode = child.getExitCode();
    return result;
}

std::optional<juce::StringArray> ownHome (const juce::File& scratchHome, bool ownNetwork)
{
    const auto realHome = passwordDatabaseHome();
    if (realHome == juce::File() || ! scratchHome.createDirectory())
        return std::nullopt;

    // As root, or as a user mapped to root in a user namespace of its own.
    const auto flagSets = ownNetwork ? juce::StringArray { "-mn", "-rmn" } : juce::StringArray { "-m", "-rm" };
    for (const auto& flags : flagSets)
    {
        const juce::StringArray prefix { "unshare", flags, "sh", "-c",
                                         "mount --bind \"$0\" \"$1\" || exit 97; shift; exec \"$@\"",
                                         scratchHome.getFullPathName(), realHome.getFullPathName() };
        auto probe = prefix;
        probe.add ("true");
        juce::ChildProcess child;
        if (child.start (probe, 0) && child.waitForProcessToFinish (10000) && child.getExitCode() == 0)
            return prefix;
    }

    return std::nullopt;
}
} // namespace bv3nhost
