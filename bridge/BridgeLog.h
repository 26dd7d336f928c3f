#pragma once

#include <juce_core/juce_core.h>

// The bridge's diagnostics: lines beginning "[bridge] " on standard error. Limited
// to a few lines per window, so a misbehaving controller cannot flood the host's log;
// the count of lines held back is written when the next window opens.
class BridgeLog
{
public:
    static constexpr int linesPerWindow = 10;
    static constexpr juce::uint32 windowMs = 10000;

    // One thread at a time (the bridge thread).
    void write (const juce::String& text);

    int suppressedCount() const { return suppressed; }

private:
    static void print (const juce::String& text);

    juce::uint32 windowStart = 0;
    int writtenInWindow = 0;
    int suppressed = 0;
    bool started = false;
};
