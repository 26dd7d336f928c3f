// Every build of the LV2 runs the framework's description writer on the new library. It
// makes an instance and an editor that it never shows: that must ask no server and write
// no update record into the home of whoever builds.
#include "HostFolders.h"
#include "UserBridge.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace
{
// The record's place under a home, whichever home the plug-in takes for the user's.
juce::File recordUnder (const juce::File& home)
{
    return home.getChildFile ("Library/Application Support/Brevok/BV-3N/update.json");
}
} // namespace

TEST (Lv2DescriptionWriter, AsksNoServerAndWritesNoRecord)
{
    if (const auto reason = bv3nhost::userBridgeInTheWay(); reason.isNotEmpty())
        GTEST_SKIP() << reason;

    const juce::File helper (BV3N_LV2_HELPER);
    const auto* bundle = std::getenv ("BV3N_LV2_BUNDLE");
    ASSERT_TRUE (helper.existsAsFile());
    ASSERT_NE (bundle, nullptr);

    const bv3nhost::ScopedTemporaryFolder scratch ("bv3n-description");
    const auto& folder = scratch.folder;
    const auto library = folder.getChildFile ("bundle/libBV-3N.so");
    const auto home = folder.getChildFile ("home");
    ASSERT_TRUE (library.getParentDirectory().createDirectory());
    ASSERT_TRUE (home.getChildFile ("Library/Application Support").createDirectory());
    ASSERT_TRUE (bv3nhost::writeBridgeOff (home));
    ASSERT_TRUE (juce::File (juce::String (bundle)).getChildFile ("libBV-3N.so").copyFileTo (library));

    // A release server on loopback that would see the check's connection.
    juce::StreamingSocket server;
    ASSERT_TRUE (server.createListener (0, "127.0.0.1"));

    const auto otherRecord = recordUnder (bv3nhost::passwordDatabaseHome());
    const auto otherBefore = otherRecord.getLastModificationTime();
    {
        // The writer runs with the test's environment.
        const bv3ntest::ScopedEnvironment base ("BV3N_RELEASE_BASE", "http://127.0.0.1:" + std::to_string (server.getBoundPort()));
        const bv3ntest::ScopedEnvironment user ("HOME", home.getFullPathName().toStdString());
        juce::ChildProcess writer;
        ASSERT_TRUE (writer.start (juce::StringArray { helper.getFullPathName(), library.getFullPathName() }));
        ASSERT_TRUE (writer.waitForProcessToFinish (120000)) << writer.readAllProcessOutput();
        EXPECT_EQ (writer.getExitCode(), 0u);
    }

    EXPECT_TRUE (library.getSiblingFile ("dsp.ttl").existsAsFile()) << "the writer ran";
    EXPECT_EQ (server.waitUntilReady (true, 1000), 0) << "a connection reached the release server";
    EXPECT_FALSE (recordUnder (home).exists());
    EXPECT_EQ (otherRecord.getLastModificationTime(), otherBefore);
}
