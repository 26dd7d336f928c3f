// The framework makes text of outside bytes in places the product cannot stand in for:
// file names in folders it lists (its font scan), environment values and the working
// directory. Whatever the bytes, that text keeps them as they are and stays inside its
// buffer; the sanitizer build checks the second.
#include "support/IllFormedUtf8.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace
{
std::vector<bv3ntest::Utf8Case> frameworkTextCases()
{
    return { { "lone 80", "\x80" },
             { "overlong zero (C0 80)", "\xc0\x80" },
             { "overlong zero (E0 80 80)", "\xe0\x80\x80" },
             { "overlong zero (F0 80 80 80)", "\xf0\x80\x80\x80" },
             { "overlong slash (C0 AF)", "\xc0\xaf" },
             { "cut sequence (F0 9F)", "\xf0\x9f" },
             { "FF", "\xff" } };
}

// Each case where a text ends on it and where a long tail follows it: the tail is what
// a copy sized by the decoded characters wrote past its buffer.
std::vector<std::pair<std::string, std::string>> placedCases()
{
    std::vector<std::pair<std::string, std::string>> placed;
    for (const auto& c : frameworkTextCases())
    {
        placed.push_back ({ std::string (c.what) + " at the end", "X" + c.bytes });
        placed.push_back ({ std::string (c.what) + " before 200 letters", "X" + c.bytes + std::string (200, 'A') + ".ttf" });
    }
    return placed;
}

std::string bytesOf (const juce::String& text)
{
    return text.toStdString();
}

// The framework reads an overlong slash as a slash in its paths, as it reads every
// overlong form as its character; the product's own readers refuse them.
bool hasOverlongSlash (const std::string& bytes)
{
    return bytes.find ("\xc0\xaf") != std::string::npos;
}

// The walks a font scan and a file name go through: each must stay inside the text.
void walk (const juce::String& text)
{
    const auto walked = text.length() + text.toUpperCase().length() + text.toLowerCase().length()
                        + text.trim().length() + text.substring (1).length() + text.replace ("A", "B").length()
                        + text.indexOfChar ('.') + text.lastIndexOfChar ('.') + text.hashCode()
                        + (int) text.getLastCharacter() + text.quoted().length() + text.compareIgnoreCase ("x.ttf");
    juce::ignoreUnused (walked);
    EXPECT_GE (text.paddedLeft (' ', 300).length(), 300);
    EXPECT_GE (text.paddedRight (' ', 300).length(), 300);

    if (hasOverlongSlash (bytesOf (text)))
        return;

    const auto name = text.fromLastOccurrenceOf ("/", false, false);
    const juce::File file ("/fonts/" + name);
    EXPECT_EQ (bytesOf (file.getFileName()), bytesOf (name));
    EXPECT_EQ (file.hasFileExtension ("ttf;otf"), name.endsWith (".ttf"));
    EXPECT_EQ (bytesOf (file.getFileNameWithoutExtension() + file.getFileExtension()), bytesOf (name));
}
} // namespace

TEST (FrameworkText, TextFromBytesKeepsThemWithinItsBuffer)
{
    for (const auto& [what, bytes] : placedCases())
    {
        SCOPED_TRACE (what);
        const juce::String fromPointer (juce::CharPointer_UTF8 (bytes.c_str()));
        EXPECT_EQ (bytesOf (fromPointer), bytes);
        EXPECT_EQ (bytesOf (juce::String::fromUTF8 (bytes.c_str())), bytes);
        EXPECT_EQ (bytesOf (juce::String (juce::StringRef (bytes.c_str()))), bytes);
        EXPECT_EQ (bytesOf (fromPointer + "/" + fromPointer), bytes + "/" + bytes);
        walk (fromPointer);
    }
}

TEST (FrameworkText, FolderListingsEnvironmentAndWorkingDirectoryKeepTheirBytes)
{
    const auto scratch = juce::File (juce::String (bv3ntest::TestEnvironment::home())).getChildFile ("framework-text");
    scratch.deleteRecursively();
    ASSERT_TRUE (scratch.getChildFile ("sub").createDirectory());
    const auto base = scratch.getFullPathName().toStdString();

    std::set<std::string> written;
    for (const auto& [what, bytes] : placedCases())
    {
        ASSERT_TRUE (bv3ntest::writeBytes (base + "/sub/" + bytes, "")) << what;
        if (! hasOverlongSlash (bytes))
            written.insert (bytes);
    }

    // Listed as the font scan lists them: recursively, by the framework's iterator.
    std::set<std::string> listed;
    for (const auto& entry : juce::RangedDirectoryIterator (scratch, true, "*", juce::File::findFiles))
    {
        const auto path = entry.getFile().getFullPathName();
        walk (path);
        if (! hasOverlongSlash (bytesOf (path)))
            listed.insert (bytesOf (entry.getFile().getFileName()));
    }
    EXPECT_EQ (listed, written);

    for (const auto& [what, bytes] : placedCases())
    {
        SCOPED_TRACE (what);
        {
            const bv3ntest::ScopedEnvironment variable ("BV3N_FRAMEWORK_TEXT", bytes);
            const auto value = juce::SystemStats::getEnvironmentVariable ("BV3N_FRAMEWORK_TEXT", {});
            EXPECT_EQ (bytesOf (value), bytes);
            walk (value);
        }

        const auto folder = base + "/" + bytes;
        ASSERT_EQ (::mkdir (folder.c_str(), 0700), 0);
        const bv3ntest::ScopedWorkingDirectory inside (folder);
        ASSERT_TRUE (inside.changed);
        const auto working = juce::File::getCurrentWorkingDirectory().getFullPathName();
        walk (working);
        if (! hasOverlongSlash (bytes))
        {
            EXPECT_EQ (bytesOf (working), folder);
        }
    }

    std::error_code ignored;
    std::filesystem::remove_all (base, ignored);
}
