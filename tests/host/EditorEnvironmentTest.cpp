// When it first draws text the framework finds its font folders from HOME, XDG_DATA_HOME,
// JUCE_FONT_PATH and the working directory, lists every file in them, and keeps what it
// found for the process: each case is a fresh host process.
#include "EditorChild.h"
#include "HostChild.h"
#include "HostFolders.h"
#include "UserBridge.h"
#include "support/IllFormedUtf8.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace
{
// What the framework once sized by decoding and copied by bytes: an overlong zero and a
// lone 0x80 read as the end of the text, and a long tail after them overran the buffer.
// A value need not name a folder that exists.
const std::vector<std::pair<const char*, std::string>>& badBytes()
{
    static const std::vector<std::pair<const char*, std::string>> cases {
        { "C0 80", "\xc0\x80" "ABCDEFGH" },
        { "80", "X\x80" + std::string (200, 'A') },
    };
    return cases;
}

// An empty font file whose name is not UTF-8, where the framework's font scan lists files:
// at the top of ~/.fonts, and in a subfolder of the data folder's fonts.
const std::vector<std::pair<const char*, std::string>>& badFontFiles()
{
    static const std::vector<std::pair<const char*, std::string>> cases {
        { "font file in ~/.fonts", ".fonts/X\x80" + std::string (200, 'A') + ".ttf" },
        { "font file in a subfolder", ".local/share/fonts/sub/X\xc0\x80" + std::string (200, 'A') + ".ttf" },
    };
    return cases;
}

bool writeEmptyFile (const juce::File& home, const std::string& relative)
{
    const auto path = home.getFullPathName().toStdString() + "/" + relative;
    const auto folder = path.substr (0, path.rfind ('/'));
    return juce::File (juce::String::fromUTF8 (folder.c_str())).createDirectory() && bv3ntest::writeBytes (path, "");
}

using bv3nhost::ChildRun;
using bv3nhost::runChild;
} // namespace

void expectEditorOpenAndHostRunning (const ChildRun& run)
{
    ASSERT_TRUE (run.finished) << run.output;
    EXPECT_EQ (run.exitCode, 0u) << run.output;
    EXPECT_TRUE (run.output.contains ("editor: open")) << run.output;
    EXPECT_TRUE (run.output.contains ("processed: yes")) << run.output;
    EXPECT_TRUE (run.output.contains ("state: saved")) << run.output;
}

// Each case is a fresh host process: the framework scans its fonts once a process.
TEST (EditorEnvironment, FontInputsThatAreNotUtf8OpenTheEditorAndKeepTheHostRunning)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display to open editors on";

    const bv3nhost::ScopedTemporaryFolder scratch ("bv3n-editor-environment");
    const auto home = scratch.folder.getChildFile ("home");
    ASSERT_TRUE (bv3nhost::writeBridgeOff (home));

    // Each child gets the home the user database gives, and a network, of its own: the
    // plug-in reads its bridge settings there before HOME's, keeps its update record there
    // when that home holds the application support folder, and falls back to it with HOME
    // unusable. So the real home gains nothing and no controller here is reached.
    const auto isolated = bv3nhost::ownHome (scratch.folder.getChildFile ("user-database-home"), true);
    if (const auto reason = isolated.has_value() ? juce::String() : bv3nhost::userBridgeInTheWay(); reason.isNotEmpty())
        GTEST_SKIP() << reason;
    const auto prefix = isolated.value_or (juce::StringArray());
    const bv3ntest::ScopedEnvironment user ("HOME", home.getFullPathName().toStdString());
    const bv3ntest::ScopedEnvironment data ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toStdString());

    for (const std::string format : { "VST3", "LV2" })
    {
        for (const auto& [what, bytes] : badBytes())
        {
            for (const auto* name : { "HOME", "XDG_DATA_HOME", "JUCE_FONT_PATH" })
            {
                SCOPED_TRACE (format + ", " + name + " with " + what);
                const bool isHome = std::string (name) == "HOME";
                if (isHome && ! isolated.has_value())
                {
                    ADD_FAILURE() << "no network and mount namespace (unshare) for the child with an unusable HOME";
                    continue;
                }

                const bv3ntest::ScopedEnvironment variable (name, bytes);
                expectEditorOpenAndHostRunning (runChild (scratch.folder, prefix, { bv3nhost::editorChildFlag, juce::String (format) }));
            }

            SCOPED_TRACE (format + ", working directory with " + what);
            const auto folder = scratch.folder.getFullPathName().toStdString() + "/" + format + bytes;
            ASSERT_EQ (::mkdir (folder.c_str(), 0700), 0);
            expectEditorOpenAndHostRunning (runChild (juce::File (juce::String::fromUTF8 (folder.c_str())), prefix,
                                                      { bv3nhost::editorChildFlag, juce::String (format) }));
        }

        for (const auto& [what, relative] : badFontFiles())
        {
            SCOPED_TRACE (format + ", " + what);
            ASSERT_TRUE (writeEmptyFile (home, relative));
            const auto run = runChild (scratch.folder, prefix, { bv3nhost::editorChildFlag, juce::String (format) });
            std::remove ((home.getFullPathName().toStdString() + "/" + relative).c_str());
            expectEditorOpenAndHostRunning (run);
        }
    }
}

// The controller's meter and keycap pictures carry text and are asked for without any
// editor, so they reach the same font scan. With HOME unusable the plug-in reads the real
// user's bridge settings, so that case is left to the editor test.
TEST (EditorEnvironment, ControllerPicturesWithTextAreDrawnWhateverTheFontInputs)
{
    const bv3nhost::ScopedTemporaryFolder scratch ("bv3n-picture-environment");
    int index = 0;

    // The child points its bridge at a controller of its own through HOME; a bridge file
    // of the user's would take its place, so the child then gets a home without one.
    juce::StringArray prefix;
    if (bv3nhost::userBridgeFileTakesPrecedence())
    {
        const auto own = bv3nhost::ownHome (scratch.folder.getChildFile ("user-database-home"), false);
        if (! own.has_value())
            GTEST_SKIP() << bv3nhost::passwordHomeBridgeFile().getFullPathName()
                         << " takes the place of the bridge settings this test gives its plug-in, and no mount "
                            "namespace (unshare) can hide it; move it aside to run this test";
        prefix = *own;
    }

    const auto askPictures = [&] (const char* name, const std::string& value, const std::string& fontFile)
    {
        const auto home = scratch.folder.getChildFile ("home" + juce::String (index++));
        ASSERT_TRUE (home.getChildFile (".config/Application Support/Brevok").createDirectory());
        if (! fontFile.empty())
        {
            ASSERT_TRUE (writeEmptyFile (home, fontFile));
        }

        const bv3ntest::ScopedEnvironment user ("HOME", home.getFullPathName().toStdString());
        const bv3ntest::ScopedEnvironment data ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toStdString());
        std::optional<bv3ntest::ScopedEnvironment> variable;
        if (name != nullptr)
            variable.emplace (name, value);
        const auto run = runChild (scratch.folder, prefix, { bv3nhost::pictureChildFlag });

        ASSERT_TRUE (run.finished) << run.output;
        EXPECT_EQ (run.exitCode, 0u) << run.output;
        for (const auto* kind : { "button", "art", "fader" })
            EXPECT_TRUE (run.output.contains (juce::String (kind) + ": ok\n")) << run.output;
    };

    for (const auto& [what, bytes] : badBytes())
    {
        for (const auto* name : { "XDG_DATA_HOME", "JUCE_FONT_PATH" })
        {
            SCOPED_TRACE (std::string (name) + " with " + what);
            askPictures (name, bytes, {});
        }
    }

    for (const auto& [what, relative] : badFontFiles())
    {
        SCOPED_TRACE (what);
        askPictures (nullptr, {}, relative);
    }
}
