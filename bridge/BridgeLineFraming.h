#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

// One line received from the controller, without its line feed.
struct ReceivedLine
{
    juce::String text;      // trimmed; empty for an empty line and for one that is not text
    bool malformed = false; // holds a zero byte or is not valid UTF-8
    size_t bytes = 0;       // its length as received
};

// Cuts the controller's byte stream into lines. A line that grows past maxBytes
// before its line feed arrives empties the buffer, so a peer cannot exhaust memory.
class BridgeLineFramer
{
public:
    static constexpr size_t maxBytes = 1048576;

    // Appends a chunk and returns the complete lines it finished, in order. overflowed
    // tells that the buffer was emptied.
    std::vector<ReceivedLine> append (const char* data, size_t size, bool& overflowed);

    size_t buffered() const { return buffer.size(); }

private:
    std::string buffer;
};

// The text of one received line without its line feed, trimmed; none when a zero byte
// is anywhere in it or it is not valid UTF-8, as the rest of it would pass unseen.
std::optional<juce::String> receivedLineText (const char* data, size_t length);

// The line's JSON value, or void when it has anything but white space after its value
// or parseJsonText gives void (too deep, too many names, not JSON, half a surrogate pair).
juce::var parseJsonLine (const juce::String& text);
