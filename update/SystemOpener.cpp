#include "update/SystemOpener.h"

#include "update/ProgramRun.h"

#include <mutex>

namespace fwc::upd
{
// Lets a program's ending reach the opener only while the opener exists.
struct ProgramOpener::Liveness
{
    std::mutex mutex;
    bool alive = true;
};

ProgramOpener::ProgramOpener (juce::String programToRun)
    : program (std::move (programToRun)), liveness (std::make_shared<Liveness>())
{
}

ProgramOpener::~ProgramOpener()
{
    // Waits for a failure report under way, and stops later ones.
    const std::lock_guard<std::mutex> sl (liveness->mutex);
    liveness->alive = false;
}

bool ProgramOpener::openFile (const juce::File& file, std::function<void()> ifItFailsLater)
{
    return start (file.getFullPathName(), std::move (ifItFailsLater));
}

bool ProgramOpener::openAddress (const juce::String& address)
{
    return start (address, {});
}

bool ProgramOpener::start (const juce::String& argument, std::function<void()> ifItFailsLater)
{
    if (program.isEmpty() || argument.isEmpty())
        return false;

    // An opener may stay until the application it started quits, so nobody waits for it.
    // The argument list goes straight to exec: nothing in it is read by a shell.
    return startProgram ({ program, argument },
                         [state = liveness, report = std::move (ifItFailsLater)] (const ProgramResult& result)
                         {
                             const auto failed = result.ending == ProgramResult::Signalled
                                                 || (result.ending == ProgramResult::Exited && result.exitCode != 0);

                             if (! failed || ! report)
                                 return;

                             const std::lock_guard<std::mutex> sl (state->mutex);

                             if (state->alive)
                                 report();
                         });
}

namespace
{
#if JUCE_MAC
class NativeOpener : public SystemOpener
{
public:
    bool openFile (const juce::File& file, std::function<void()>) override
    {
        return juce::Process::openDocument (file.getFullPathName(), {});
    }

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
