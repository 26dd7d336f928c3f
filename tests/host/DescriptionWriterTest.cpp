// Every build of the LV2 runs the framework's description writer on the new library. It
// makes an instance and an editor that it never shows: that must ask no server, open no
// display and write no update record into the home of whoever builds.
#include "HostFolders.h"
#include "UserBridge.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// The record's place under a home, whichever home the plug-in takes for the user's.
juce::File recordUnder (const juce::File& home)
{
    return home.getChildFile ("Library/Application Support/Brevok/BV-3N/update.json");
}

// A socket listening at a path that counts the connections made to it and closes each at
// once, so a client waiting for a server's greeting gets none and goes on.
class CountingListener
{
public:
    explicit CountingListener (const juce::File& path)
    {
        const auto name = path.getFullPathName().toStdString();
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        if (name.size() >= sizeof (address.sun_path))
            return;
        std::memcpy (address.sun_path, name.c_str(), name.size() + 1);

        socketFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        listening = socketFd >= 0
                    && ::bind (socketFd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0
                    && ::listen (socketFd, 16) == 0;
    }

    ~CountingListener()
    {
        if (socketFd >= 0)
            ::close (socketFd);
    }

    CountingListener (const CountingListener&) = delete;
    CountingListener& operator= (const CountingListener&) = delete;

    bool ok() const { return listening; }

    int takePending()
    {
        int count = 0;
        for (int client; (client = ::accept (socketFd, nullptr, nullptr)) >= 0; ++count)
            ::close (client);
        return count;
    }

private:
    int socketFd = -1;
    bool listening = false;
};

bool copyProgram (const juce::File& from, const juce::File& to)
{
    return to.getParentDirectory().createDirectory() && from.copyFileTo (to) && to.setExecutePermission (true);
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

// Both LV2 build steps (the framework's writer, which loads the plug-in and makes its
// editor, and our scale-point writer) and the listing of a test program's tests (test
// discovery, run after its link) run as on a machine without a display, with DISPLAY
// unset (where the framework takes ":0") or naming one: a server there would see the step
// connect, and the build would die with it. The steps run in a network of their own with
// a scratch /tmp, so the one X server they could reach is our socket at
// /tmp/.X11-unix/X0: the abstract socket of that name and port 6000 hold nothing there.
TEST (Lv2DescriptionWriter, BuildStepsOpenNoDisplay)
{
    const auto* bundle = std::getenv ("BV3N_LV2_BUNDLE");
    ASSERT_NE (bundle, nullptr);

    const bv3nhost::ScopedTemporaryFolder scratch ("bv3n-no-display");
    const auto tmp = scratch.folder.getChildFile ("tmp");
    ASSERT_TRUE (copyProgram (juce::File (BV3N_LV2_HELPER), tmp.getChildFile ("bin/juce_lv2_helper")));
    ASSERT_TRUE (copyProgram (juce::File (BV3N_LV2_SCALEPOINTS), tmp.getChildFile ("bin/bv3n_lv2_scalepoints")));
    ASSERT_TRUE (copyProgram (juce::File::getSpecialLocation (juce::File::currentExecutableFile),
                              tmp.getChildFile ("bin/bv3n_host_check")));
    const auto library = tmp.getChildFile ("bundle/libBV-3N.so");
    ASSERT_TRUE (library.getParentDirectory().createDirectory());
    ASSERT_TRUE (juce::File (juce::String (bundle)).getChildFile ("libBV-3N.so").copyFileTo (library));
    ASSERT_TRUE (bv3nhost::writeBridgeOff (tmp.getChildFile ("home")));

    ASSERT_TRUE (tmp.getChildFile (".X11-unix").createDirectory());
    CountingListener server (tmp.getChildFile (".X11-unix/X0"));
    ASSERT_TRUE (server.ok()) << "cannot listen at " << tmp.getFullPathName() << "/.X11-unix/X0";

    const auto prefix = bv3nhost::withFolderOver (tmp, juce::File ("/tmp"), true);
    ASSERT_TRUE (prefix.has_value()) << "no network and mount namespace (unshare) for the build steps";

    const std::pair<const char*, juce::StringArray> displays[] {
        { "DISPLAY unset", { "-u", "DISPLAY" } },
        { "DISPLAY=:0", { "DISPLAY=:0" } },
    };
    for (const auto& [what, display] : displays)
    {
        SCOPED_TRACE (what);
        library.getSiblingFile ("dsp.ttl").deleteFile();
        library.getSiblingFile ("ui.ttl").deleteFile();

        auto command = *prefix;
        command.add ("env");
        command.addArray (display);
        command.addArray ({ "HOME=/tmp/home", "TMPDIR=/tmp", "sh", "-c",
                            "\"$0\" \"$1\" && \"$2\" \"$3\" && \"$4\" --gtest_list_tests",
                            "/tmp/bin/juce_lv2_helper", "/tmp/bundle/libBV-3N.so",
                            "/tmp/bin/bv3n_lv2_scalepoints", "/tmp/bundle/dsp.ttl", "/tmp/bin/bv3n_host_check" });

        juce::ChildProcess steps;
        ASSERT_TRUE (steps.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        int connections = 0;
        const auto deadline = juce::Time::getMillisecondCounter() + 120000;
        while (steps.isRunning() && juce::Time::getMillisecondCounter() < deadline)
        {
            connections += server.takePending();
            juce::Thread::sleep (10);
        }
        if (steps.isRunning())
        {
            steps.kill();
            FAIL() << "the build steps did not finish";
        }
        connections += server.takePending();
        const auto output = steps.readAllProcessOutput();

        EXPECT_EQ (connections, 0) << "a build step connected to the display";
        EXPECT_EQ (steps.getExitCode(), 0u) << output;
        EXPECT_TRUE (library.getSiblingFile ("ui.ttl").existsAsFile()) << output;
        EXPECT_TRUE (output.contains ("scale points in plain units")) << output;
        EXPECT_TRUE (output.contains ("Lv2DescriptionWriter.")) << output;
    }
}
