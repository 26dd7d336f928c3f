#include "processor/JsonText.h"

#include <gtest/gtest.h>

namespace
{
// An escape of half a surrogate pair is no character, wherever it stands: the text is no
// JSON, as ill-formed bytes make it. A whole pair is its one character, in names too.
TEST (JsonText, OnlyWholeCharactersBecomeText)
{
    const struct
    {
        const char* json;
        const char* text; // the value of "s", or nullptr when the text must not parse
    } cases[] = {
        { R"({"s": "S\ud800E"})", nullptr },
        { R"({"s": "\udfff"})", nullptr },
        { R"({"s": "\ud83dx"})", nullptr },
        { R"({"s": "\ude00\ud83d"})", nullptr },
        { R"({"s": "\ud83d\ud83d"})", nullptr },
        { R"({"s": "x", "list": [["\udbff"]]})", nullptr },
        { R"({"s": "x", "k\ud800": 1})", nullptr },
        { R"({"s": "x", "o": {"\udc00": 1}})", nullptr },
        { R"({"s": "\ud83d\ude00"})", "\xf0\x9f\x98\x80" },
        { R"({"s": "\udbff\udfff"})", "\xf4\x8f\xbf\xbf" },
        { R"({"s": "\ud7ff\ue000\u00e9"})", "\xed\x9f\xbf\xee\x80\x80\xc3\xa9" },
    };

    for (const auto& c : cases)
    {
        const auto parsed = parseJsonText (c.json);
        if (c.text == nullptr)
        {
            EXPECT_TRUE (parsed.isVoid()) << c.json;
            continue;
        }
        ASSERT_TRUE (parsed.isObject()) << c.json;
        EXPECT_EQ (parsed["s"].toString().toStdString(), c.text) << c.json;
    }

    const auto named = parseJsonText (R"({"\ud83d\ude00": {"\ud83d\ude00": 1}})");
    const auto emoji = juce::String::fromUTF8 ("\xf0\x9f\x98\x80");
    EXPECT_EQ ((int) named[juce::Identifier (emoji)][juce::Identifier (emoji)], 1);
}

juce::String namesInOneObject (int count)
{
    juce::MemoryOutputStream json;
    json << "{";
    for (int i = 0; i < count; ++i)
        json << (i > 0 ? ", " : "") << "\"k" << i << "\": 0";
    json << "}";
    return json.toString();
}

// Every text is checked before the parser sees it: it recurses once a bracket, and it
// takes time by the square of the names it reads.
TEST (JsonText, TextsPastTheNestingOrNameLimitAreNoJson)
{
    const auto open = [] (const char* bracket, int count) { return juce::String::repeatedString (bracket, count); };
    const auto nested = [&] (int depth) { return open ("[", depth) + open ("]", depth); };

    const struct
    {
        const char* name;
        juce::String json;
        bool parses;
    } cases[] = {
        { "nesting at the limit", nested (maxJsonNesting), true },
        { "one level deeper", nested (maxJsonNesting + 1), false },
        { "objects one level deeper", open ("{\"a\": ", maxJsonNesting + 1) + "1" + open ("}", maxJsonNesting + 1), false },
        { "brackets enough to exhaust the stack", open ("[", 65535), false },
        { "brackets inside strings",
          "[\"" + open ("[", 100) + "\", '" + open ("{", 100) + "', \"\\\"" + open ("[", 100) + "\"]", true },
        { "names at the limit", namesInOneObject (maxJsonNames), true },
        { "one name more", namesInOneObject (maxJsonNames + 1), false },
        { "one name more, across objects", "[" + open ("{\"k\": 0}, ", maxJsonNames + 1) + "0]", false },
        { "colons inside strings", "{\"a\": \"" + open (":", maxJsonNames + 1) + "\"}", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (! parseJsonText (c.json).isVoid(), c.parses) << c.name;
}
} // namespace
