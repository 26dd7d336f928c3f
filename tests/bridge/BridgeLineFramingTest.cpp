#include "bridge/BridgeLineFraming.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST (BridgeLineFraming, BufferIsEmptiedOnlyPastOneMebibyte)
{
    const auto max = BridgeLineFramer::maxBytes;
    bool overflowed = true;

    {
        BridgeLineFramer framer;
        const auto longest = std::string (max - 1, 'x') + "\n"; // the whole buffer, line feed included
        const auto lines = framer.append (longest.data(), longest.size(), overflowed);
        EXPECT_FALSE (overflowed);
        ASSERT_EQ (lines.size(), 1u);
        EXPECT_EQ (lines[0].length(), (int) max - 1);
    }

    BridgeLineFramer framer;
    const std::string full (max, 'x');
    EXPECT_TRUE (framer.append (full.data(), full.size(), overflowed).empty());
    EXPECT_FALSE (overflowed);
    EXPECT_EQ (framer.buffered(), max);

    // One byte more, even the line feed, and everything goes.
    EXPECT_TRUE (framer.append ("\n{}\n", 4, overflowed).empty());
    EXPECT_TRUE (overflowed);
    EXPECT_EQ (framer.buffered(), 0u);

    const auto lines = framer.append ("{\"t\": 1}\n", 9, overflowed);
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_EQ (lines[0], "{\"t\": 1}");
}

TEST (BridgeLineFraming, LinesThatAreNotTextComeOutEmpty)
{
    BridgeLineFramer framer;
    bool overflowed = false;
    const std::string bytes ("\xff\xfe{}\n\0{}\n \t{\"a\": \"\xc3\xa9\"}\r\n", 24);
    const auto lines = framer.append (bytes.data(), bytes.size(), overflowed);

    ASSERT_EQ (lines.size(), 3u);
    EXPECT_TRUE (lines[0].isEmpty()) << "invalid UTF-8";
    EXPECT_TRUE (lines[1].isEmpty()) << "a zero byte first";
    EXPECT_EQ (parseJsonLine (lines[2])["a"].toString(), juce::String::fromUTF8 ("\xc3\xa9"));
}

TEST (BridgeLineFraming, ALineIsOneValueAndNothingButWhiteSpace)
{
    struct Case
    {
        const char* line;
        bool object;
    };

    const Case cases[] = {
        { R"({"t": "set"}}}]])", false },
        { R"({"t": "set"}{"t": "ping"})", false },
        { "{\"t\": \"set\"}\r{\"t\": \"ping\"}", false },
        { R"({"t": "set"} x)", false },
        { R"({"t": "set"} 1)", false },
        { R"({"t": "set")", false },
        { "{\"t\": \"set\"}  \t\r", true },
        { R"(  {"t": "set"})", true },
        { R"({"t": "}]\"{'", "u": '"}'})", true }, // brackets and quotes inside strings
        { R"({"t": {"a": [1, {"b": []}]}})", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        EXPECT_EQ (parseJsonLine (c.line).isObject(), c.object);
    }
}
} // namespace
