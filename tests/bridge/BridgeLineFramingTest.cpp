/*
 * Checks how received bytes become lines and how a line becomes JSON. BridgeLineFramer collects
 * bytes, splits them at line feeds, marks lines that are not valid text and drops its whole buffer
 * when it grows past maxBytes. parseJsonLine then accepts a line only if it is a single complete
 * value. The tests feed the framer directly, without a connection.
 */
#include "bridge/BridgeLineFraming.h"
#include "support/IllFormedUtf8.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace
{
TEST (BridgeLineFraming, BufferIsEmptiedOnlyPastOneMebibyte)
{
    const auto max = BridgeLineFramer::maxBytes;
    // Starts as true so that the first EXPECT_FALSE proves that append writes the flag even when
    // nothing overflows.
    bool overflowed = true;

    {
        BridgeLineFramer framer;
        const auto longest = std::string (max - 1, 'x') + "\n"; // the whole buffer, line feed included
        const auto lines = framer.append (longest.data(), longest.size(), overflowed);
        EXPECT_FALSE (overflowed);
        ASSERT_EQ (lines.size(), 1u);
        EXPECT_EQ (lines[0].text.length(), (int) max - 1);
    }

    BridgeLineFramer framer;
    const std::string full (max, 'x');
    EXPECT_TRUE (framer.append (full.data(), full.size(), overflowed).empty());
    EXPECT_FALSE (overflowed);
    // Exactly maxBytes without a line feed is still kept; the limit is passed only by the next
    // byte.
    EXPECT_EQ (framer.buffered(), max);

    // One byte more, even the line feed, and everything goes.
    EXPECT_TRUE (framer.append ("\n{}\n", 4, overflowed).empty());
    EXPECT_TRUE (overflowed);
    // The complete line {} in the same append is lost too, but the framer stays usable, as the
    // next append shows.
    EXPECT_EQ (framer.buffered(), 0u);

    const auto lines = framer.append ("{\"t\": 1}\n", 9, overflowed);
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_EQ (lines[0].text, "{\"t\": 1}");
}

// A zero byte anywhere makes the whole line malformed: the text checks stop at it, so
// what follows would otherwise pass unseen.
TEST (BridgeLineFraming, LinesThatAreNotTextAreMalformed)
{
    struct Case
    {
        std::string line; // without its line feed
        bool malformed;
    };

    using namespace std::string_literals;
    // The s suffix makes a std::string of the full length. As a plain C string, a literal with a
    // zero byte would end there, and the cases below would lose what they test.
    const auto set = R"({"t": "set"})"s;
    const Case cases[] = {
        { "\xff\xfe{}", true },
        { "\0{}"s, true },
        { set + "\0"s, true },
        { set + "\0junk{\"x\":"s, true },
        { set + "\0\xff\xfe"s, true },
        { R"({"t": "se)" + "\0"s + R"(t"})", true },
        { set + "\xc3", true },
        { "", false },
        { " \t{\"a\": \"\xc3\xa9\"}\r", false },
    };

    std::vector<Case> all;
    // The order matters later: ill-formed lines come first, then the well-formed one at index
    // illFormedUtf8().size(), then the fixed cases, whose last entry is lines.back().
    for (const auto& bad : bv3ntest::illFormedUtf8())
        all.push_back ({ set + bad.bytes + std::string (200, 'A'), true });
    all.push_back ({ "{\"s\": \"" + bv3ntest::wellFormedMultiByte + "\"}", false });
    all.insert (all.end(), std::begin (cases), std::end (cases));

    std::string bytes;
    for (const auto& c : all)
        bytes += c.line + "\n";

    BridgeLineFramer framer;
    bool overflowed = false;
    const auto lines = framer.append (bytes.data(), bytes.size(), overflowed);
    ASSERT_EQ (lines.size(), all.size());

    for (size_t i = 0; i < lines.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (lines[i].malformed, all[i].malformed);
        // The byte count is that of the raw line without its line feed, and it is kept for
        // malformed lines although their text is empty.
        EXPECT_EQ (lines[i].bytes, all[i].line.size());
        if (all[i].malformed)
        {
            EXPECT_TRUE (lines[i].text.isEmpty());
        }
    }

    EXPECT_EQ (parseJsonLine (lines.back().text)["a"].toString(), juce::String::fromUTF8 ("\xc3\xa9"));
    EXPECT_EQ (parseJsonLine (lines[bv3ntest::illFormedUtf8().size()].text)["s"].toString().toStdString(),
               bv3ntest::wellFormedMultiByte);
    EXPECT_FALSE (receivedLineText (cases[3].line.data(), cases[3].line.size()).has_value()) << "the welcome's check too";

    // Escapes of half a surrogate pair are no characters: such a line is no command.
    for (const auto* escaped : { R"({"t": "label", "label": "S\ud800E"})", R"({"t": "label", "label": "\udc00"})",
                                 R"({"t": "label", "\ud800": 1})" })
        EXPECT_TRUE (parseJsonLine (escaped).isVoid()) << escaped;
    // A complete pair of escapes, by contrast, gives one character.
    EXPECT_EQ (parseJsonLine (R"({"t": "label", "label": "\ud83d\ude00"})")["label"].toString(),
               juce::String::fromUTF8 ("\xf0\x9f\x98\x80"));
}

TEST (BridgeLineFraming, ALineIsOneValueAndNothingButWhiteSpace)
{
    struct Case
    {
        const char* line;
        bool object;
    };

    // A carriage return counts as white space and not as the end of a line, so two objects with
    // one between them are still two values and fail.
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
