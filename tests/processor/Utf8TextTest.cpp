/*
 * Checks the UTF-8 gate used before bytes become text: validation, strict conversion and repair. A
 * shared list of ill-formed samples runs through all three, alone or between good characters, and
 * a well-formed multi-byte sample must come through byte for byte. A table of range edges covers
 * validation on its own.
 */
#include "processor/Utf8Text.h"
#include "support/IllFormedUtf8.h"

#include <gtest/gtest.h>

namespace
{
// Passes the size along, so a zero byte is checked as data and does not end the input.
bool wellFormed (const std::string& bytes) { return isWellFormedUtf8 (bytes.data(), bytes.size()); }
} // namespace

TEST (Utf8Text, OnlyWellFormedBytesBecomeText)
{
    for (const auto& c : bv3ntest::illFormedUtf8())
    {
        SCOPED_TRACE (c.what);
        EXPECT_FALSE (wellFormed (c.bytes));
        // Good characters on both sides must not hide the bad bytes in the middle.
        EXPECT_FALSE (wellFormed ("a" + c.bytes + "b"));
        EXPECT_FALSE (utf8Text (c.bytes.data(), c.bytes.size()).has_value());
        // A String's own bytes, all of them: the framework counts its bytes by decoding,
        // which ends at a stray 0x80 or an overlong zero.
        EXPECT_FALSE (isWellFormedUtf8 (juce::String (juce::CharPointer_UTF8 (("a" + c.bytes + "b").c_str()))));
    }
    EXPECT_TRUE (isWellFormedUtf8 (juce::String (juce::CharPointer_UTF8 (("a" + bv3ntest::wellFormedMultiByte + "b").c_str()))));

    // The edges of each range: the last value before a hole and the first after it.
    const struct
    {
        const char* what;
        // "\xc3" and "a" are separate literals because "a" is a hex digit and would join the
        // escape. The row with a zero byte gives its length, as a plain literal would end there.
        std::string bytes;
        bool wellFormed;
    } edges[] = {
        { "U+0080", "\xc2\x80", true },
        { "overlong U+007F", "\xc1\xbf", false },
        { "U+07FF", "\xdf\xbf", true },
        { "U+0800", "\xe0\xa0\x80", true },
        { "overlong U+07FF", "\xe0\x9f\xbf", false },
        { "U+D7FF", "\xed\x9f\xbf", true },
        { "U+DFFF", "\xed\xbf\xbf", false },
        { "U+E000", "\xee\x80\x80", true },
        { "U+FFFF", "\xef\xbf\xbf", true },
        { "U+10000", "\xf0\x90\x80\x80", true },
        { "overlong U+FFFF", "\xf0\x8f\xbf\xbf", false },
        { "U+10FFFF", "\xf4\x8f\xbf\xbf", true },
        { "F5 lead", "\xf5\x80\x80\x80", false },
        { "a lone continuation byte", "\x80", false },
        { "a lead without its continuation", "\xc3" "a", false },
        { "a four-byte form cut after three", "\xf0\x9f\x98", false },
        { "a zero byte", std::string ("a\0b", 3), true },
        { "nothing", "", true },
    };

    // C2 80 decodes to 2 * 64 + 0 = 128, the first value that needs two bytes. C1 BF decodes to 1
    // * 64 + 63 = 127, which fits in one byte, so the longer form is refused.
    for (const auto& e : edges)
        EXPECT_EQ (wellFormed (e.bytes), e.wellFormed) << e.what;

    const auto& good = bv3ntest::wellFormedMultiByte;
    const auto text = utf8Text (good.data(), good.size());
    ASSERT_TRUE (text.has_value());
    // Counts characters, not bytes.
    EXPECT_EQ (text->length(), 5);
    EXPECT_EQ (text->toStdString(), good);
}

TEST (Utf8Text, RepairShowsEachIllFormedRunAsOneReplacement)
{
    const std::string replacement = "\xef\xbf\xbd";

    for (const auto& c : bv3ntest::illFormedUtf8())
    {
        SCOPED_TRACE (c.what);
        // The text after the bad run shows that repair resumes at the right byte and swallows
        // nothing that follows.
        const auto input = "[" + c.bytes + "]" + bv3ntest::wellFormedMultiByte;
        const auto repaired = repairedUtf8 (input.data(), input.size());
        EXPECT_TRUE (repaired.repaired);
        EXPECT_EQ (repaired.text.toStdString(), "[" + replacement + "]" + bv3ntest::wellFormedMultiByte);
    }

    const auto& good = bv3ntest::wellFormedMultiByte;
    const auto untouched = repairedUtf8 (good.data(), good.size());
    // The flag reports whether anything was replaced, so good input must leave it false.
    EXPECT_FALSE (untouched.repaired);
    EXPECT_EQ (untouched.text.toStdString(), good);
}
