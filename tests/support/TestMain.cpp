#include "support/OwnDisplay.h"
#include "support/TestEnvironment.h"
#include "support/WindowAtoms.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

namespace
{
// The release server of every test is a loopback port nobody listens on, so no
// check reaches the real server or waits on it; tests with a server set their own.
void useClosedReleaseServer()
{
    juce::StreamingSocket socket;
    int port = 9;

    if (socket.createListener (0, "127.0.0.1"))
        port = socket.getBoundPort();

    socket.close();
    setenv ("BV3N_RELEASE_BASE", ("http://127.0.0.1:" + juce::String (port)).toRawUTF8(), 1);
}
} // namespace

int main (int argc, char** argv)
{
    // Before JUCE looks at any folder: the tests never touch the real user's home.
    bv3ntest::TestEnvironment environment;
    useClosedReleaseServer();

    // Before anything connects to a display; the framework's connection ends before it.
    bv3ntest::OwnDisplay ownDisplay;
    if (! ownDisplay.ok())
        return 1;
    bv3ntest::WindowManagerAtoms windowManagerAtoms (ownDisplay.isOwn());

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    const int result = RUN_ALL_TESTS();
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
