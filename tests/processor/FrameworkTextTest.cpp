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
#include <juce_data_structures/juce_data_structures.h>

#include <sys/stat.h>

#include <cwchar>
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

// The cases with E0 41, whose E0 decodes as 0 before a letter it leaves alone.
std::vector<bv3ntest::Utf8Case> strayCases()
{
    auto cases = frameworkTextCases();
    cases.push_back ({ "E0 before a letter", "\xe0" "A" });
    return cases;
}

juce::String textOf (const std::string& bytes)
{
    return juce::String (juce::CharPointer_UTF8 (bytes.c_str()));
}

int sign (int value)
{
    return (value > 0) - (value < 0);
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

// A character that decodes as 0 no longer ends a comparison: texts are equal only where
// their bytes are, and so are files.
TEST (FrameworkText, IllFormedTextIsEqualOnlyToTheSameBytes)
{
    for (const auto& c : strayCases())
    {
        SCOPED_TRACE (c.what);
        const auto text = textOf ("abc" + c.bytes + "x");
        EXPECT_EQ (text, textOf ("abc" + c.bytes + "x"));
        EXPECT_NE (text, textOf ("abc" + c.bytes + "y"));
        EXPECT_LT (text, textOf ("abc" + c.bytes + "y"));
        EXPECT_NE (textOf ("abc"), text);
        EXPECT_NE (textOf ("abc"), ("abc" + c.bytes + "x").c_str());
        EXPECT_FALSE (textOf ("abc").startsWith (text));
        EXPECT_EQ (text.compare (textOf ("abc")), 1);
        EXPECT_TRUE (text.equalsIgnoreCase (textOf ("ABC" + c.bytes + "X")));
        EXPECT_FALSE (text.equalsIgnoreCase (textOf ("ABC" + c.bytes + "Y")));
        EXPECT_FALSE (textOf ("abc").equalsIgnoreCase (text));

        const juce::File folder ("/tmp/h" + text);
        EXPECT_NE (folder.getChildFile ("a"), folder.getChildFile ("b"));
        EXPECT_NE (folder.getChildFile ("a").getParentDirectory(), folder.getChildFile ("a"));
    }

    // Well-formed text keeps the order of its code points, and compare() answers -1, 0 or 1.
    const std::vector<std::string> wellFormed { "", "a", "ab", "b", "A", "aB", "\xc3\xa9", "\xc3\x89", "\x7f", "\xc2\x80", "\xc2\x80" "a", "\xdf\xbf",
                                                "\xe0\xa0\x80", "\xed\x9f\xbf", "\xee\x80\x80", "\xef\xbf\xbf",
                                                "\xf0\x90\x80\x80", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf" "a" };
    const auto codePoints = [] (const juce::String& t) { return std::wstring (t.toWideCharPointer()); };
    for (const auto& a : wellFormed)
        for (const auto& b : wellFormed)
        {
            SCOPED_TRACE (a + " against " + b);
            const auto first = textOf (a), second = textOf (b);
            EXPECT_EQ (first.compare (second), sign (codePoints (first).compare (codePoints (second))));
            EXPECT_EQ (first.compareIgnoreCase (second),
                       sign (codePoints (first.toUpperCase()).compare (codePoints (second.toUpperCase()))));
            EXPECT_EQ (first.startsWith (second), codePoints (first).rfind (codePoints (second), 0) == 0);
        }
}

// Folders whose paths hold such a character are made: the framework gave up when a
// folder compared equal to its parent, or trimmed a stray byte off its name. So is the
// settings file the Standalone's wrapper keeps under HOME.
TEST (FrameworkText, FoldersAndSettingsUnderIllFormedNamesAreMade)
{
    const auto base = juce::File (juce::String (bv3ntest::TestEnvironment::home())).getChildFile ("framework-folders");
    base.deleteRecursively();

    for (const auto& c : strayCases())
    {
        if (hasOverlongSlash (c.bytes))
            continue;

        SCOPED_TRACE (c.what);
        const auto home = base.getChildFile ("h" + textOf (c.bytes));
        const auto inner = home.getChildFile ("inner" + textOf (c.bytes)).getChildFile ("inner");
        EXPECT_TRUE (inner.createDirectory().wasOk());
        EXPECT_TRUE (std::filesystem::is_directory (bytesOf (inner.getFullPathName())));

        const bv3ntest::ScopedEnvironment homeVariable ("HOME", bytesOf (home.getFullPathName()));
        juce::PropertiesFile::Options options;
        options.applicationName = "settings";
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        {
            juce::PropertiesFile settings (options);
            settings.setValue ("kept", "yes");
            EXPECT_TRUE (settings.save());
        }
        EXPECT_TRUE (std::filesystem::is_regular_file (bytesOf (home.getFullPathName()) + "/.config/settings.settings"));
        EXPECT_EQ (juce::PropertiesFile (options).getValue ("kept"), "yes");
    }

    std::error_code ignored;
    std::filesystem::remove_all (bytesOf (base.getFullPathName()), ignored);
}

// A needle holding such a character is found only where it stands: it was found at the
// end of every text, so replace() grew its result without end.
TEST (FrameworkText, SearchesFindIllFormedNeedlesOnlyWhereTheyStand)
{
    for (const auto& c : strayCases())
    {
        SCOPED_TRACE (c.what);
        const auto needle = textOf (c.bytes);
        const auto text = textOf ("a" + c.bytes + "b" + c.bytes);

        EXPECT_EQ (text.indexOf (needle), 1);
        ASSERT_EQ (textOf ("ab").indexOf (needle), -1);
        EXPECT_EQ (textOf ("ab").replace (needle, "-"), "ab");
        EXPECT_EQ (text.replace (needle, "-"), "a-b-");

        ASSERT_EQ (textOf ("ab").indexOfIgnoreCase (needle), -1);
        EXPECT_EQ (textOf ("ab").replace (needle, "-", true), "ab");
    }
}

// Conversions to UTF-32 are sized by length() and filled a character at a time: runs of
// continuation bytes beyond what their lead announces were written past the buffer.
TEST (FrameworkText, WideCopiesStayWithinTheirBuffer)
{
    for (const std::string lead : { "", "X", "\xc2\xbf", "\xe6\x97\xa5", "\xf0\x9f\x98\x80", "\xff" })
    {
        SCOPED_TRACE (lead);
        const auto text = textOf (lead + std::string (200, '\xbf') + "Y");
        const auto length = (size_t) text.length();
        EXPECT_LE (std::wcslen (text.toUTF32().getAddress()), length);
        EXPECT_LE (std::wcslen (text.toWideCharPointer()), length);
    }
}
