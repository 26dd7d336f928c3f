#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <thread>

#if JUCE_LINUX
namespace juce
{
// The framework's own step of its Linux message loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
#endif

namespace bv3ntest
{
// Runs what was posted to the message thread (the test's own thread) for a while.
inline void pumpMessages (int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);

    while (std::chrono::steady_clock::now() < end)
    {
#if JUCE_LINUX
        if (! juce::dispatchNextMessageOnSystemQueue (true))
#endif
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}
} // namespace bv3ntest
