#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace fwc::upd
{
// Hands a file or an address to the system's default application.
class SystemOpener
{
public:
    virtual ~SystemOpener() = default;

    // False when the system could not be asked to open it. Neither call waits for the
    // application. ifItFailsLater (may be empty) runs on another thread when the
    // system reports a failure only after openFile returned; never after the opener
    // is destroyed.
    virtual bool openFile (const juce::File& file, std::function<void()> ifItFailsLater) = 0;
    virtual bool openAddress (const juce::String& address) = 0;
};

// Starts one program with the file or address as its only argument, without a shell,
// and returns at once: true when it started. The program is left running in a process
// group of its own and is never killed; when it exits with a code other than 0 or
// dies of a signal, openFile's ifItFailsLater runs.
class ProgramOpener : public SystemOpener
{
public:
    explicit ProgramOpener (juce::String program);
    ~ProgramOpener() override;

    bool openFile (const juce::File& file, std::function<void()> ifItFailsLater) override;
    bool openAddress (const juce::String& address) override;

private:
    struct Liveness;

    bool start (const juce::String& argument, std::function<void()> ifItFailsLater);

    juce::String program;
    std::shared_ptr<Liveness> liveness;
};

// The platform's opener: on Linux a ProgramOpener of the given program,
// on macOS the system's own document and browser calls.
std::unique_ptr<SystemOpener> createSystemOpener (const juce::String& linuxProgram);
} // namespace fwc::upd
