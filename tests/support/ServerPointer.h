#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace bv3ntest
{
// The X server's own pointer, moved and clicked through its test extension (XTEST) on a
// connection of this object's own: the events reach a window as a person's do, through
// the server and the framework's connection to it, and wait there like any other input
// until the message loop takes them. The pointer goes back where it was when this object
// ends. Use it from one thread at a time, and only on a display the test started itself
// (OwnDisplay::active): elsewhere the pointer is a person's.
class ServerPointer
{
public:
    ServerPointer();
    ~ServerPointer();

    ServerPointer (const ServerPointer&) = delete;
    ServerPointer& operator= (const ServerPointer&) = delete;

    // False when there is no display or the server lacks the extension.
    bool ok() const { return display != nullptr; }

    // Moves the pointer to a point of the screen, in physical pixels, and clicks the left
    // button there; returns once the server has taken both events.
    bool click (juce::Point<int> screen);

private:
    bool moveTo (juce::Point<int> screen);

    void* x11 = nullptr;
    void* xtst = nullptr;
    void* display = nullptr;
    std::optional<juce::Point<int>> startedAt;
};
} // namespace bv3ntest
