// A bridge.json of the user's under the password database's home is read before the one
// this program writes under its HOME. Each case runs this program again with a scratch
// folder mounted over that home, holding such a file.
#include "HostChild.h"
#include "HostFolders.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

TEST (UserBridgeFile, TestsAreListedWhateverItHoldsAndSkippedWhereItTurnsTheBridgeOn)
{
    const bv3nhost::ScopedTemporaryFolder scratch ("bv3n-user-bridge");
    const auto userHome = scratch.folder.getChildFile ("user-database-home");
    const auto own = bv3nhost::ownHome (userHome, false);
    if (! own.has_value())
        GTEST_SKIP() << "no mount namespace (unshare) to give this program a home of its own";

    // What the child sees at the real home's path.
    const auto file = userHome.getChildFile ("Library/Application Support/Brevok/bridge.json");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    const auto shownPath = bv3nhost::passwordHomeBridgeFile().getFullPathName();

    // An unreadable file leaves the defaults, and so the bridge on at the default port.
    const struct
    {
        const char* text;
        const char* port; // where the bridge stays on; none when it is off
    } cases[] = {
        { "{\"enabled\": false}", nullptr },
        { "{\"port\": 9202}", "9202" },
        { "no settings", "9006" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        ASSERT_TRUE (file.replaceWithText (c.text));

        const auto listing = bv3nhost::runChild (scratch.folder, *own, { "--gtest_list_tests" });
        ASSERT_TRUE (listing.finished);
        EXPECT_EQ (listing.exitCode, 0u) << listing.output;
        EXPECT_TRUE (listing.output.contains ("LoudToneComesOutCompressed/VST3")) << listing.output;

        // A test that loads the plug-in here, and one whose child points the bridge at a
        // controller of its own.
        const auto run = bv3nhost::runChild (scratch.folder, *own,
                                             { "--gtest_filter=Formats/HostCheck.LoudToneComesOutCompressed/VST3"
                                               ":EditorEnvironment.ControllerPictures*" });
        ASSERT_TRUE (run.finished);
        EXPECT_EQ (run.exitCode, 0u) << run.output;

        if (c.port == nullptr)
        {
            EXPECT_TRUE (run.output.contains ("[  PASSED  ] 2 tests")) << run.output;
            EXPECT_FALSE (run.output.contains ("SKIPPED")) << run.output;
        }
        else
        {
            EXPECT_TRUE (run.output.contains ("[  SKIPPED ] Formats/HostCheck.LoudToneComesOutCompressed/VST3")) << run.output;
            EXPECT_TRUE (run.output.contains (shownPath + " leaves the controller bridge of the plug-ins under test on, at port "
                                              + c.port))
                << run.output;
            EXPECT_TRUE (run.output.contains ("[       OK ] EditorEnvironment.ControllerPictures")) << run.output;
        }
    }
}
