/*
 * Starts this executable again behind an optional command prefix and gathers its output and exit
 * code.
 */
#include "HostChild.h"

#include "HostFolders.h"

namespace bv3nhost
{
ChildRun runChild (const juce::File& folder, const juce::StringArray& prefix, const juce::StringArray& arguments)
{
    auto command = prefix;
    // env changes folder for the child alone; this process keeps its own.
    command.addArray ({ "env", "-C", folder.getFullPathName() });
    command.add (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName());
    command.addArray (arguments);

    ChildRun result;
    juce::ChildProcess child;
    if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;

    // Reading drains the pipe until it closes, so a full pipe cannot stall the child; the 120 s
    // limit starts only afterwards.
    result.output = child.readAllProcessOutput();
    result.finished = child.waitForProcessToFinish (120000);
    result.exitCode = child.getExitCode();
    return result;
}

std::optional<juce::StringArray> ownHome (const juce::File& scratchHome, bool ownNetwork)
{
    const auto realHome = passwordDatabaseHome();
    // An empty File means the user has no database home to mount over.
    if (realHome == juce::File() || ! scratchHome.createDirectory())
        return std::nullopt;

    return withFolderOver (scratchHome, realHome, ownNetwork);
}
} // namespace bv3nhost
