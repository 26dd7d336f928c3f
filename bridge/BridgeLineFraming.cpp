#include "bridge/BridgeLineFraming.h"

#include "processor/JsonText.h"
#include "processor/Utf8Text.h"

#include <cstring>

std::vector<ReceivedLine> BridgeLineFramer::append (const char* data, size_t size, bool& overflowed)
{
    std::vector<ReceivedLine> lines;
    overflowed = false;

    // Only the new bytes can hold a line feed the buffer did not have.
    auto searchFrom = buffer.size();
    buffer.append (data, size);

    if (buffer.size() > maxBytes)
    {
        buffer.clear();
        buffer.shrink_to_fit();
        overflowed = true;
        return lines;
    }

    size_t start = 0;

    for (auto end = buffer.find ('\n', searchFrom); end != std::string::npos; end = buffer.find ('\n', start))
    {
        const auto text = receivedLineText (buffer.data() + start, end - start);
        lines.push_back ({ text.value_or (juce::String()), ! text.has_value(), end - start });
        start = end + 1;
    }

    buffer.erase (0, start);
    return lines;
}

std::optional<juce::String> receivedLineText (const char* data, size_t length)
{
    if (length == 0)
        return juce::String();

    // A zero byte would end the text early, so the rest of the line would pass unseen.
    if (std::memchr (data, 0, length) != nullptr)
        return std::nullopt;

    const auto text = utf8Text (data, length);
    return text.has_value() ? std::optional<juce::String> (text->trim()) : std::nullopt;
}

namespace
{
// True when nothing but white space follows the object or array the text starts with. The
// parser reads one value and stops there, so bytes after it would pass unseen; quotes and
// escapes are read as the parser reads them.
bool nothingAfterFirstValue (const juce::String& text)
{
    const auto trimmed = text.trimStart();

    if (! trimmed.startsWithChar ('{') && ! trimmed.startsWithChar ('['))
        return true; // not an object or array at all: the parser refuses it

    const auto end = scanJsonShape (trimmed).firstValueEnd;
    return end > 0 && trimmed.substring (end).trim().isEmpty();
}
} // namespace

juce::var parseJsonLine (const juce::String& text)
{
    if (! nothingAfterFirstValue (text))
        return {};

    return parseJsonText (text);
}
