// The framework reads HOME, XDG_DATA_HOME and JUCE_FONT_PATH itself, unchecked, when it
// first draws text, and caches what it found: each case is a fresh host process started
// with the variable set.
#include "EditorChild.h"
#include "HostFolders.h"
#include "support/IllFormedUtf8.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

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

// The same overlong zero the framework was seen to overrun its buffer on; the folder need
// not exist.
std::string overlongZero()
{
    return "\xc0\x80" "ABCDEFGH";
}

// With HOME unusable the plug-in reads bridge.json under the real user's home, which
// the test cannot turn off; a network of its own keeps the child from any controller.
std::optional<juce::StringArray> ownNetwork()
{
    for (const auto* flags : { "-n", "-rn" })
    {
        const juce::StringArray command { "unshare", flags, "true" };
        juce::ChildProcess probe;
        if (probe.start (command, 0) && probe.waitForProcessToFinish (10000) && probe.getExitCode() == 0)
            return juce::StringArray { "unshare", flags };
    }

    return std::nullopt;
}
} // namespace

TEST (EditorEnvironment, VariableThatIsNotUtf8KeepsTheEditorClosedAndTheHostRunning)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display to open editors on";

    const bv3nhost::ScopedTemporaryFolder scratch ("bv3n-editor-environment");
    const auto home = scratch.folder.getChildFile ("home");
    ASSERT_TRUE (bv3nhost::writeBridgeOff (home));
    const auto isolated = ownNetwork();

    const std::string bad = overlongZero();

    for (const std::string format : { "VST3", "LV2" })
    {
        for (const auto* name : { "HOME", "XDG_DATA_HOME", "JUCE_FONT_PATH" })
        {
            SCOPED_TRACE (format + ", " + name);
            const bool isHome = std::string (name) == "HOME";
            if (isHome && ! isolated.has_value())
            {
                ADD_FAILURE() << "no network namespace (unshare) for the child with an unusable HOME";
                continue;
            }

            const bv3ntest::ScopedEnvironment user ("HOME", home.getFullPathName().toStdString());
            const bv3ntest::ScopedEnvironment variable (name, bad);
            const auto run = runChild (scratch.folder, isHome ? *isolated : juce::StringArray(),
                                       { bv3nhost::editorChildFlag, juce::String (format) });

            ASSERT_TRUE (run.finished) << run.output;
            EXPECT_EQ (run.exitCode, 0u) << run.output;
            EXPECT_TRUE (run.output.contains ("editor: closed")) << run.output;
            EXPECT_TRUE (run.output.contains ("processed: yes")) << run.output;
            EXPECT_TRUE (run.output.contains ("state: saved")) << run.output;

            const auto message = "BV-3N: the environment variable " + juce::String (name)
                                 + " is not well-formed UTF-8; the framework reads it when it draws text, "
                                   "so the editor stays closed.";
            EXPECT_EQ (run.output.indexOf (message), run.output.lastIndexOf (message)) << "said once";
            EXPECT_TRUE (run.output.contains (message)) << run.output;
        }

        // Well-formed values open the editor as ever.
        SCOPED_TRACE (format + ", well-formed");
        const bv3ntest::ScopedEnvironment user ("HOME", home.getFullPathName().toStdString());
        const bv3ntest::ScopedEnvironment data ("XDG_DATA_HOME", home.getChildFile (juce::String::fromUTF8 (bv3ntest::wellFormedMultiByte.c_str())).getFullPathName().toStdString());
        const auto run = runChild (scratch.folder, {}, { bv3nhost::editorChildFlag, juce::String (format) });
        ASSERT_TRUE (run.finished) << run.output;
        EXPECT_EQ (run.exitCode, 0u) << run.output;
        EXPECT_TRUE (run.output.contains ("editor: open")) << run.output;
        EXPECT_TRUE (run.output.contains ("processed: yes")) << run.output;
        EXPECT_FALSE (run.output.contains ("not well-formed")) << run.output;
    }
}

// The controller's meter and keycap pictures carry text too, and are asked for without
// any editor: they are refused the same way, while pictures without text are still drawn.
// With HOME unusable the plug-in reads the real user's bridge settings, so that case is
// left to the editor test.
TEST (EditorEnvironment, ControllerPicturesWithTextAreRefusedTheSameWay)
{
    const bv3nhost::ScopedTemporaryFolder scratch ("bv3n-picture-environment");

    for (const auto* name : { "XDG_DATA_HOME", "JUCE_FONT_PATH", "" })
    {
        const std::string variable (name);
        SCOPED_TRACE (variable.empty() ? "well-formed" : variable);
        const auto home = scratch.folder.getChildFile (variable.empty() ? "well-formed" : name);
        ASSERT_TRUE (home.getChildFile (".config/Application Support/Brevok").createDirectory());

        const bv3ntest::ScopedEnvironment user ("HOME", home.getFullPathName().toStdString());
        const bv3ntest::ScopedEnvironment value (variable.empty() ? "XDG_DATA_HOME" : name,
                                                 variable.empty() ? home.getFullPathName().toStdString() : overlongZero());
        const auto run = runChild (scratch.folder, {}, { bv3nhost::pictureChildFlag });

        ASSERT_TRUE (run.finished) << run.output;
        EXPECT_EQ (run.exitCode, 0u) << run.output;
        const auto answer = variable.empty() ? juce::String ("ok")
                                             : "the environment variable " + juce::String (name) + " is not well-formed UTF-8";
        EXPECT_TRUE (run.output.contains ("button: " + answer + "\n")) << run.output;
        EXPECT_TRUE (run.output.contains ("art: " + answer + "\n")) << run.output;
        EXPECT_TRUE (run.output.contains ("fader: ok\n")) << run.output;
    }
}
