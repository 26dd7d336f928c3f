#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// Cuts the controller's byte stream into lines. A line that grows past maxBytes
// before its line feed arrives empties the buffer, so a peer cannot exhaust memory.
class BridgeLineFramer
{
public:
    static constexpr size_t maxBytes = 1048576;

    // Appends a chunk and returns the complete lines it finished, trimmed, in order.
    // An empty line, or one that starts with a zero byte, comes out empty; a line that
    // is not valid UTF-8 comes out empty too. overflowed tells that the buffer was emptied.
    std::vector<juce::String> append (const char* data, size_t size, bool& overflowed);

    size_t buffered() const { return buffer.size(); }

private:
    std::string buffer;
};

// The text of one received line without its line feed: trimmed; empty when it starts
// with a zero byte or is not valid UTF-8.
juce::String receivedLineText (const char* data, size_t length);

// The line's JSON value, or void when it nests deeper than 32 levels, is not JSON, or has
// anything but white space after its value.
juce::var parseJsonLine (const juce::String& text);
