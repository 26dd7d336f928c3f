// When it first draws text the framework finds its font folders from HOME, XDG_DATA_HOME,
// JUCE_FONT_PATH and the working directory, lists every file in them, and keeps what it
// found for the process: each case is a fresh host process.
#include "EditorChild.h"
#include "HostFolders.h"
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
struct ChildRun
{
    juce::String output;
    bool finished = false;
    juce::uint32 exitCode = 0;
};

// This program again, with the arguments of a child, working in the folder given: what
// it or its helpers write under a relative HOME stays there.
ChildRun runChild (const juce::File& folder, const juce::StringArray& prefix, const juce::StringArray& arguments)
{
    auto command = prefix;
    command.addArray ({ "env", "-C", folder.getFullPathName() });
    command.add (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName());
    command.addArray (arguments);

    ChildRun result;
    juce::ChildProcess child;
    if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;

    result.output = child.readAllProcessOutput();
    result.finished = child.waitForProcessToFinish (120000);
    result.exitCode = child.getExitCode();
    return result;
}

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

// With HOME unusable the plug-in falls back to the home the user database gives, for its
// bridge settings and its update record. The child gets a network of its own, so its
// bridge reaches no controller on this machine, and that home folder is a scratch folder
// mounted over it, so the real one gains nothing.
std::optional<juce::StringArray> ownNetworkAndHome (const juce::File& scratchHome)
{
    const auto realHome = bv3nhost::passwordDatabaseHome();
    if (realHome == juce::File() || ! scratchHome.createDirectory())
        return std::nullopt;

    return bv3nhost::ownNetworkWithFolderOver (scratchHome, realHome);
}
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
    const auto isolated = ownNetworkAndHome (scratch.folder.getChildFile ("user-database-home"));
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
                expectEditorOpenAndHostRunning (runChild (scratch.folder, isHome ? *isolated : juce::StringArray(),
                                                          { bv3nhost::editorChildFlag, juce::String (format) }));
            }

            SCOPED_TRACE (format + ", working directory with " + what);
            const auto folder = scratch.folder.getFullPathName().toStdString() + "/" + format + bytes;
            ASSERT_EQ (::mkdir (folder.c_str(), 0700), 0);
            expectEditorOpenAndHostRunning (runChild (juce::File (juce::String::fromUTF8 (folder.c_str())), {},
                                                      { bv3nhost::editorChildFlag, juce::String (format) }));
        }

        for (const auto& [what, relative] : badFontFiles())
        {
            SCOPED_TRACE (format + ", " + what);
            ASSERT_TRUE (writeEmptyFile (home, relative));
            const auto run = runChild (scratch.folder, {}, { bv3nhost::editorChildFlag, juce::String (format) });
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

    const auto askPictures = [&] (const char* name, const std::string& value, const std::string& fontFile)
    {
        const auto home = scratch.folder.getChildFile ("home" + juce::String (index++));
        ASSERT_TRUE (home.getChildFile (".config/Application Support/Brevok").createDirectory());
        if (! fontFile.empty())
            ASSERT_TRUE (writeEmptyFile (home, fontFile));

        const bv3ntest::ScopedEnvironment user ("HOME", home.getFullPathName().toStdString());
        const bv3ntest::ScopedEnvironment data ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toStdString());
        std::optional<bv3ntest::ScopedEnvironment> variable;
        if (name != nullptr)
            variable.emplace (name, value);
        const auto run = runChild (scratch.folder, {}, { bv3nhost::pictureChildFlag });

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
