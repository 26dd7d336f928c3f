#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>

namespace fwc::upd
{
// How a program started by runProgram ended.
struct ProgramResult
{
    enum Ending
    {
        NotStarted,
        Exited,
        Signalled,
        TimedOut,
        Stopped,
        NotReaped
    };

    Ending ending = NotStarted;
    int exitCode = -1;   // only when Exited
    juce::String output; // standard output and error, when collected

    // Only a program that exited on its own with status 0 succeeded.
    bool succeeded() const noexcept { return ending == Exited && exitCode == 0; }
};

struct ProgramOptions
{
    int timeoutMs = 60000;
    bool collectOutput = false;       // standard output and error in one pipe; otherwise both are discarded
    size_t keepBytes = 1 << 20;       // output beyond this is read and dropped
    bool killGroup = false;           // on time-out or stop, also kill what the program started
    std::function<bool()> shouldStop; // polled while the program runs
};

// Runs the program (a bare name is looked up on PATH) with the other texts as its
// arguments, straight through exec with no shell, and waits for its real exit
// status. A time-out or a stop request kills the program and reaps it (one the system
// still holds a second after the kill is reaped later, on another thread). The program
// holds no descriptor of ours beyond its standard input, output and error.
ProgramResult runProgram (const juce::StringArray& command, const ProgramOptions& options);

// Starts the program like runProgram, in a process group of its own with its standard
// streams on /dev/null, and returns at once: false when it could not be started. It is
// never killed; a thread of the process reaps it when it ends and then calls whenEnded
// (may be empty) on that thread.
bool startProgram (const juce::StringArray& command, std::function<void (const ProgramResult&)> whenEnded);
} // namespace fwc::upd
