/*
 * Prints bridge diagnostics through a fixed time window, which opens when a line arrives and not
 * on a timer.
 */
#include "bridge/BridgeLog.h"

#include <cstdio>

void BridgeLog::write (const juce::String& text)
{
    const auto now = juce::Time::getMillisecondCounter();

    // Unsigned subtraction stays right when the millisecond counter wraps to zero.
    if (! started || now - windowStart >= windowMs)
    {
        if (suppressed > 0)
            print (juce::String (suppressed) + " more lines held back");

        started = true;
        windowStart = now;
        writtenInWindow = 0;
        suppressed = 0;
    }

    if (writtenInWindow >= linesPerWindow)
    {
        ++suppressed;
        return;
    }

    ++writtenInWindow;
    print (text);
}

void BridgeLog::print (const juce::String& text)
{
    std::fprintf (stderr, "[bridge] %s\n", text.toRawUTF8());
    std::fflush (stderr);
}
