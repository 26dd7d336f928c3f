#include "update/SystemOpener.h"

#include "update/ProgramRun.h"

namespace fwc::upd
{
ProgramOpener::ProgramOpener (juce::String programToRun, int wait)
    : program (std::move (programToRun)), waitMs (wait)
{
}

bool ProgramOpener::openFile (const juce::File& file)
{
    return run (file.getFullPathName());
}

bool ProgramOpener::openAddress (const juce::String& address)
{
    return run (address);
}

bool ProgramOpener::run (const juce::String& argument)
{
    if (program.isEmpty() || argument.isEmpty())
        return false;

    // The argument list goes straight to exec: nothing in it is read by a shell.
    ProgramOptions options;
    options.timeoutMs = waitMs;
    return runProgram ({ program, argument }, options).succeeded();
}

namespace
{
#if JUCE_MAC
class NativeOpener : public SystemOpener
{
public:
    bool openFile (const juce::File& file) override { return juce::Process::openDocument (file.getFullPathName(), {}); }
    bool openAddress (const juce::String& address) override { return juce::URL (address).launchInDefaultBrowser(); }
};
#endif
} // namespace

std::unique_ptr<SystemOpener> createSystemOpener (const juce::String& linuxProgram)
{
#if JUCE_MAC
    juce::ignoreUnused (linuxProgram);
    return std::make_unique<NativeOpener>();
#else
    return std::make_unique<ProgramOpener> (linuxProgram);
#endif
}
} // namespace fwc::upd
