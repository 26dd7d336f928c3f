#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace fwc::upd
{
// Hands a file or an address to the system's default application.
class SystemOpener
{
public:
    virtual ~SystemOpener() = default;

    // False when the system could not open it.
    virtual bool openFile (const juce::File& file) = 0;
    virtual bool openAddress (const juce::String& address) = 0;
};

// Runs one program with the file or address as its only argument, without a
// shell. Opened only when it exits on its own with 0 within the wait; a program
// that cannot start, exits with another code, dies of a signal or is still
// running after the wait (it is then killed) fails.
class ProgramOpener : public SystemOpener
{
public:
    explicit ProgramOpener (juce::String program, int waitMs = 5000);

    bool openFile (const juce::File& file) override;
    bool openAddress (const juce::String& address) override;

private:
    bool run (const juce::String& argument);

    juce::String program;
    int waitMs;
};

// The platform's opener: on Linux a ProgramOpener of the given program,
// on macOS the system's own document and browser calls.
std::unique_ptr<SystemOpener> createSystemOpener (const juce::String& linuxProgram);
} // namespace fwc::upd
