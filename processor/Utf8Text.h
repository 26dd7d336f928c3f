#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

// The halves of a UTF-16 surrogate pair, and the code points that are characters: above
// zero (which ends a String), no surrogate, nothing past U+10FFFF.
constexpr bool isHighSurrogate (juce::int64 c) { return c >= 0xd800 && c <= 0xdbff; }
constexpr bool isLowSurrogate (juce::int64 c) { return c >= 0xdc00 && c <= 0xdfff; }
constexpr bool isScalarValue (juce::int64 c) { return c > 0 && c <= 0x10ffff && ! isHighSurrogate (c) && ! isLowSurrogate (c); }

// JUCE keeps overlong forms in a String and later sizes copies by decoded characters but
// copies bytes, so bytes from outside are checked here before any String is built from
// them. Well-formed as RFC 3629 has it: no overlong form, no surrogate, nothing past
// U+10FFFF, no cut sequence. A zero byte is well-formed; callers that refuse it say so.
bool isWellFormedUtf8 (const void* data, size_t size);

// The same check of a String's own bytes: the framework also writes half a surrogate
// pair, or a value past U+10FFFF, into a String as bytes that are no UTF-8.
bool isWellFormedUtf8 (const juce::String& text);

// The text of the bytes, or nothing when they are not well-formed UTF-8. The String ends
// at a zero byte, as JUCE's do.
std::optional<juce::String> utf8Text (const void* data, size_t size);

// The text of the bytes with each ill-formed sequence replaced by U+FFFD, and whether
// any was.
struct RepairedUtf8
{
    juce::String text;
    bool repaired = false;
};
RepairedUtf8 repairedUtf8 (const void* data, size_t size);
