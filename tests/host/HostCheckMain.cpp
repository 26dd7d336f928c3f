#include "EditorChild.h"
#include "HostFolders.h"
#include "support/FakeController.h"
#include "support/OwnDisplay.h"
#include "support/WindowAtoms.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <cstring>

int main (int argc, char** argv)
{
    // A child of the editor test keeps the environment it was started with.
    if (argc == 3 && std::strcmp (argv[1], bv3nhost::editorChildFlag) == 0)
        return bv3nhost::runEditorChild (argv[2]);
    if (argc == 2 && std::strcmp (argv[1], bv3nhost::pictureChildFlag) == 0)
        return bv3nhost::runPictureChild();

    // Keep the scan away from plug-ins installed in the real home, and the plug-ins'
    // bridge away from any controller on this machine. A bridge.json of the user's under
    // the password database's home is read before this one: the tests it would turn the
    // bridge on for are skipped (UserBridge.h), and listing the tests never reads it.
    const bv3nhost::ScopedTemporaryFolder home ("bv3n-host-home");
    setenv ("HOME", home.folder.getFullPathName().toRawUTF8(), 1);

    if (! bv3nhost::writeBridgeOff (home.folder))
        return 1;

    // The framework's LV2 host leaves its resource folder behind in the temporary folder:
    // it goes into this one.
    const auto temporary = home.folder.getChildFile ("tmp");
    if (! temporary.createDirectory())
        return 1;
    setenv ("TMPDIR", temporary.getFullPathName().toRawUTF8(), 1);

    // The release server of the editors' update checks: a loopback port held bound and
    // never listened on, so no check leaves this machine.
    const bv3ntest::ClosedLoopbackPort releaseServer;
    setenv ("BV3N_RELEASE_BASE", ("http://127.0.0.1:" + juce::String (releaseServer.port())).toRawUTF8(), 1);

    // Listing the tests is a build step (test discovery): it never touches a display.
    ::testing::InitGoogleTest (&argc, argv);
    if (GTEST_FLAG_GET (list_tests))
        return RUN_ALL_TESTS();

    // Before anything connects to a display.
    bv3ntest::OwnDisplay ownDisplay;
    if (! ownDisplay.ok())
        return 1;
    const bv3ntest::WindowManagerAtoms windowManagerAtoms (false);

    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
