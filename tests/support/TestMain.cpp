#include "support/FakeController.h"
#include "support/OwnDisplay.h"
#include "support/TestEnvironment.h"
#include "support/WindowAtoms.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    // Before JUCE looks at any folder: the tests never touch the real user's home.
    bv3ntest::TestEnvironment environment;

    // The release server of every test is a loopback port held bound and never listened
    // on, so no check reaches the real server or waits on it; tests with a server set
    // their own. A port that is free for a moment only could be taken by another test's
    // listener, which the check would then reach.
    const bv3ntest::ClosedLoopbackPort releaseServer;
    setenv ("BV3N_RELEASE_BASE", ("http://127.0.0.1:" + juce::String (releaseServer.port())).toRawUTF8(), 1);

    // Listing the tests is a build step (test discovery): it never touches a display.
    ::testing::InitGoogleTest (&argc, argv);
    if (GTEST_FLAG_GET (list_tests))
        return RUN_ALL_TESTS();

    // Before anything connects to a display; the framework's connection ends before it.
    bv3ntest::OwnDisplay ownDisplay;
    if (! ownDisplay.ok())
        return 1;
    bv3ntest::WindowManagerAtoms windowManagerAtoms (ownDisplay.isOwn());

    juce::ScopedJuceInitialiser_GUI juce;
    const int result = RUN_ALL_TESTS();
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
