/*
 * Supplies byte strings for tests of UTF-8 checking and puts such bytes on disk. illFormedUtf8()
 * holds the strings to reject, wellFormedMultiByte those to accept, and the two writeBytes
 * overloads store bytes unaltered.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <fstream>
#include <string>
#include <vector>

namespace bv3ntest
{
struct Utf8Case
{
    const char* what;
    std::string bytes;
};

// Byte runs that are not UTF-8 although JUCE's own check lets most of them pass.
inline const std::vector<Utf8Case>& illFormedUtf8()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. In the cut sequence, E6 announces three bytes but the string ends after two.
    static const std::vector<Utf8Case> cases {
        { "overlong zero (C0 80)", "\xc0\x80" },
        { "overlong two bytes (C1 BF)", "\xc1\xbf" },
        { "overlong three bytes (E0 80 80)", "\xe0\x80\x80" },
        { "overlong U+07FF (E0 9F BF)", "\xe0\x9f\xbf" },
        { "overlong four bytes (F0 80 80 80)", "\xf0\x80\x80\x80" },
        { "surrogate (ED A0 80)", "\xed\xa0\x80" },
        { "last surrogate (ED BF BF)", "\xed\xbf\xbf" },
        { "past U+10FFFF (F4 90 80 80)", "\xf4\x90\x80\x80" },
        { "F5 lead (F5 80 80 80)", "\xf5\x80\x80\x80" },
        { "five-byte form (F8 88 80 80 80)", "\xf8\x88\x80\x80\x80" },
        { "FE", "\xfe" },
        { "FF", "\xff" },
        { "lone continuation byte (80)", "\x80" },
        { "cut sequence (E6 97)", "\xe6\x97" },
    };
    return cases;
}

// Multi-byte characters that must still pass: two, three and four bytes.
inline const std::string wellFormedMultiByte = "\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80";

inline bool writeBytes (const std::string& path, const std::string& bytes)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    // After a failed open this writes nothing, and good() below is false.
    out.write (bytes.data(), (std::streamsize) bytes.size());
    return out.good();
}

inline bool writeBytes (const juce::File& file, const std::string& bytes)
{
    // The folder comes first: an ofstream does not create missing parents.
    return file.getParentDirectory().createDirectory() && writeBytes (file.getFullPathName().toStdString(), bytes);
}
} // namespace bv3ntest
