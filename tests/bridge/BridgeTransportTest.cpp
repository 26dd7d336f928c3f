/*
 * Drives the bridge's socket side with raw bytes and real connections: who is accepted as a
 * controller, how input is split into lines, how attempts are spaced, and how writes and stops
 * behave when the peer misbehaves. Most tests start a ControllerBridge on one processor shared by
 * the suite and watch it from the controller's side through accept times, close times and bytes
 * received. A ping serves as the probe, since it is answered without the message thread. What the
 * bridge logs is read back through StderrCapture, which must exist before the bridge starts.
 */
#include "bridge/BridgePeerCheck.h"
#include "bridge/ControllerBridge.h"
#include "processor/FerrowCompressorProcessor.h"
#include "support/FakeController.h"
#include "support/IllFormedUtf8.h"
#include "support/ScopedBridgeFile.h"
#include "support/UiHarness.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using bv3ntest::FakeController;

// The line feed is part of it: the bridge acts on a command only once its line is complete.
const std::string ping = "{\"t\": \"ping\"}\n";

std::string welcomeFor (const std::string& app)
{
    return "{\"t\": \"welcome\", \"app\": \"" + app + "\"}\n";
}

// A controller that accepts and never welcomes: the bytes a case sends stand in for it.
FakeController::Options silentOptions()
{
    FakeController::Options options;
    options.welcomeApp.reset();
    return options;
}

// Standard error of this test process, kept in a file while the object lives.
class StderrCapture
{
public:
    StderrCapture()
    {
        // Flushed before the switch, so text buffered earlier goes to the real standard error and
        // not into the capture. The old descriptor is kept in saved for the destructor.
        std::fflush (stderr);
        saved = ::dup (2);
        file = std::tmpfile();
        ::dup2 (::fileno (file), 2);
    }

    ~StderrCapture()
    {
        // Flushed while descriptor 2 still points at the file; after the switch back, buffered
        // text would appear in the test's own output.
        std::fflush (stderr);
        ::dup2 (saved, 2);
        ::close (saved);
        std::fclose (file);
    }

    // Can be called while the bridge is still logging. It returns everything captured so far, so
    // repeated calls see the earlier text again.
    std::string text() const
    {
        std::fflush (stderr);
        std::string all;
        char chunk[4096];

        for (off_t offset = 0;;)
        {
            // Descriptor 2 shares its file position with this file. pread takes its own offset and
            // leaves that position alone, so the next log line is still appended at the end.
            const auto count = ::pread (::fileno (file), chunk, sizeof (chunk), offset);

            // Zero is the end of the file and a negative count is an error; both end the reading
            // with what was collected.
            if (count <= 0)
                return all;

            all.append (chunk, (size_t) count);
            offset += count;
        }
    }

    // Counts only matches at the start of a line, so the same words in the middle of a message do
    // not count. The text may be a prefix, or a whole line when it ends in a line feed.
    int countLines (const std::string& start) const
    {
        int count = 0;
        const auto all = text();

        for (size_t at = all.find (start); at != std::string::npos; at = all.find (start, at + 1))
            if (at == 0 || all[at - 1] == '\n')
                ++count;

        return count;
    }

private:
    int saved = -1;
    std::FILE* file = nullptr;
};

class BridgeTransportTest : public ::testing::Test
{
protected:
    // One processor serves the suite; the bridges that tests build on it hold on to it and must be
    // gone before it is reset.
    static void SetUpTestSuite() { processor = std::make_unique<FerrowCompressorProcessor>(); }
    static void TearDownTestSuite() { processor.reset(); }

    static std::unique_ptr<ControllerBridge> startBridge (int port)
    {
        auto bridge = std::make_unique<ControllerBridge> (*processor);
        bridge->port = port;
        bridge->start();
        return bridge;
    }

    // Pongs that arrive until the reply to a final ping, and none after it.
    static int pongsUpToSentinel (FakeController& controller, int expected)
    {
        // The bridge handles lines in order, so the pong for this last ping shows that everything
        // sent before it has been dealt with. A failed send gives -1, which no row expects.
        if (! controller.sendRaw (ping))
            return -1;

        int count = 0;

        // With three expected it waits for four. If one is missing, the wait times out after five
        // seconds with three counted, and the result is two.
        while (count < expected + 1 && controller.waitFor ("pong", 5000))
            ++count;

        // Catches pongs beyond the expected number, which would otherwise be counted for the next
        // row.
        while (controller.waitFor ("pong", 200))
            ++count;

        return count - 1;
    }

    static inline std::unique_ptr<FerrowCompressorProcessor> processor;
};

TEST_F (BridgeTransportTest, WelcomeDecidesTheSession)
{
    const std::string app = BV3N_CONTROLLER_APP;

    struct Case
    {
        const char* name;
        std::string firstBytes;
        bool session;
        // Set for rows whose bytes hold no line feed: the bridge must give up on their length and
        // not wait for the line to end.
        bool refusedBeforeTheTimeOut = false; // by its length alone
    };

    // A UTF-8 character takes at most four bytes, so 8192 characters fit in 32768 bytes. The row
    // of 40000 bytes is over that limit whatever they decode to.
    const Case cases[] = {
        { "the expected app", welcomeFor (app), true },
        { "blanks, other key order, CRLF", "  {\"app\":\"" + app + "\" , \"t\":\"welcome\"}\r\n", true },
        { "another app", welcomeFor ("Some Other App"), false },
        { "the app in other case", welcomeFor (juce::String (app).toLowerCase().toStdString()), false },
        { "not a welcome", "{\"t\": \"hello\", \"app\": \"" + app + "\"}\n", false },
        { "not an object", "[\"welcome\", \"" + app + "\"]\n", false },
        { "longer than 8192 characters", "{\"t\": \"welcome\", \"pad\": \"" + std::string (9000, 'x'), false, true },
        { "more bytes than 8192 characters hold", "{\"t\": \"welcome\", \"pad\": \"" + std::string (40000, '\x80'), false, true },
        { "nothing at all", "", false },
        { "well-formed characters beyond ASCII", "{\"t\": \"welcome\", \"x\": \"" + bv3ntest::wellFormedMultiByte + "\", \"app\": \"" + app + "\"}\n", true },
    };

    // Ill-formed UTF-8 after the object: the trailing-bytes check must never see it as text.
    std::vector<Case> all (std::begin (cases), std::end (cases));
    for (const auto& bad : bv3ntest::illFormedUtf8())
        all.push_back ({ bad.what, "{\"t\": \"welcome\", \"app\": \"" + app + "\"}" + bad.bytes + std::string (200, 'A') + "\n", false });

    for (const auto& c : all)
    {
        SCOPED_TRACE (c.name);
        FakeController controller (silentOptions());
        // Written before the processor is constructed, since the constructor reads it to find the
        // port.
        bv3ntest::ScopedBridgeFile file (controller.bridgeJson());
        FerrowCompressorProcessor instance; // reads bridge.json and starts its bridge

        ASSERT_TRUE (controller.waitForAccepts (1, 3000));

        if (! c.firstBytes.empty())
        {
            ASSERT_TRUE (controller.sendRaw (c.firstBytes));
        }

        if (c.session)
        {
            // The pong proves that a session runs; an accepted connection alone does not, because
            // refused controllers are accepted at the socket too.
            ASSERT_TRUE (controller.sendRaw (ping));
            EXPECT_TRUE (controller.waitFor ("pong", 3000).has_value());
            EXPECT_TRUE (instance.bridge->connected.load());
            continue;
        }

        ASSERT_TRUE (controller.waitForPeerCloses (1, 4000));
        // The bridge must stay silent until the welcome has been checked, so even hello would be a
        // failure here.
        EXPECT_EQ (controller.bytesReceived().at (0), 0u) << "a refused controller gets nothing";
        EXPECT_FALSE (instance.bridge->connected.load());

        const auto waited = controller.peerCloseTimes()[0] - controller.acceptTimes()[0];
        if (c.firstBytes.empty())
        {
            // With nothing sent, only the bridge's own time-out can end the attempt, and the
            // window shows that it really waited.
            EXPECT_GE (waited, 1400.0);
            EXPECT_LT (waited, 3000.0);
        }
        if (c.refusedBeforeTheTimeOut)
        {
            // Well under the time-out seen for a silent controller, so the length must have caused
            // the refusal.
            EXPECT_LT (waited, 1000.0);
        }
    }
}

TEST_F (BridgeTransportTest, FailedAttemptsBackOffTwoThenThreeSeconds)
{
    FakeController::Options options;
    // A welcome from the wrong app makes each attempt fail after the connection, so every attempt
    // leaves an accept time to measure.
    options.welcomeApp = "Some Other App";
    FakeController controller (options);

    const auto started = FakeController::nowMs();
    const auto bridge = startBridge (controller.port());
    ASSERT_TRUE (controller.waitForAccepts (3, 9000));
    bridge->stop();

    const auto times = controller.acceptTimes();
    EXPECT_LT (times[0] - started, 1000.0) << "the first attempt comes at once";
    // The windows start 100 ms early for timer slack and do not overlap, so a second pause of two
    // seconds would fail the check for three.
    EXPECT_GE (times[1] - times[0], 1900.0);
    EXPECT_LT (times[1] - times[0], 2900.0);
    EXPECT_GE (times[2] - times[1], 2900.0);
    EXPECT_LT (times[2] - times[1], 3900.0);
}

// However long something holds the bridge's thread, the stop waits for it to return and
// never kills it: a thread killed by force takes the host with it.
TEST_F (BridgeTransportTest, StopWaitsForAHeldThreadInsteadOfKillingIt)
{
    FakeController controller;
    ControllerBridge bridge (*processor);
    bridge.port = controller.port();

    std::atomic<bool> entered { false }, returned { false };
    // Runs on the bridge's own thread during the owner check, which makes it a way to hold that
    // thread. It is set before the start, because the first attempt calls it at once.
    bridge.peerOwner = [&] (int) {
        entered = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (3500));
        returned = true;
        return std::optional<uid_t>();
    };
    bridge.start();

    const auto end = FakeController::nowMs() + 5000;
    // The stop must arrive while the thread is inside the sleep; stopping earlier would test
    // nothing.
    while (! entered.load() && FakeController::nowMs() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    ASSERT_TRUE (entered.load());
    bridge.stop();
    // True only if stop waited out the rest of the 3.5 seconds.
    EXPECT_TRUE (returned.load());
    EXPECT_FALSE (bridge.isThreadRunning());
}

TEST_F (BridgeTransportTest, DisabledBridgeNeverConnects)
{
    FakeController controller;
    bv3ntest::ScopedBridgeFile file ("{\"enabled\": false, \"port\": " + juce::String (controller.port()) + "}");
    FerrowCompressorProcessor instance;

    // The port is a live listener and a first attempt would come at once, so a second of silence
    // is down to "enabled".
    EXPECT_FALSE (controller.waitForAccepts (1, 1000));
}

TEST_F (BridgeTransportTest, OnlyThisUsersControllerIsTrusted)
{
    struct Case
    {
        const char* name;
        std::function<std::optional<uid_t> (int)> owner;
        bool session;
    };

    // The first row uses the real lookup and shows that a controller of this user passes; the
    // other two replace it to force a different owner and no owner.
    const Case cases[] = {
        { "the system's lookup", loopbackPeerOwner, true },
        { "another user's socket", [] (int) { return std::optional<uid_t> (geteuid() + 1); }, false },
        { "an owner that cannot be found", [] (int) { return std::optional<uid_t>(); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StderrCapture log;
        FakeController controller;
        ControllerBridge bridge (*processor);
        bridge.port = controller.port();
        bridge.peerOwner = c.owner;
        bridge.setLabel ("waiting line"); // what an unchecked peer would be sent
        bridge.start();

        ASSERT_TRUE (controller.waitForAccepts (1, 3000));

        if (c.session)
        {
            // The label was queued before the start, so this also shows that waiting lines are
            // delivered once the peer has passed the check.
            EXPECT_TRUE (controller.waitFor ("label", 3000).has_value());
            continue;
        }

        ASSERT_TRUE (controller.waitForPeerCloses (1, 3000));
        bridge.stop();
        EXPECT_EQ (controller.bytesReceived().at (0), 0u);
        // At least one, since a second attempt may have logged again before the stop.
        EXPECT_GE (log.countLines ("[bridge] port " + std::to_string (controller.port())), 1);
    }
}

TEST_F (BridgeTransportTest, ListenerOfAnotherUserIsRefused)
{
    auto controller = bv3ntest::OtherUserController::start();

    if (controller == nullptr)
        GTEST_SKIP() << "needs root to listen as another user; the refusal is shown through the lookup seam";

    StderrCapture log;
    ControllerBridge bridge (*processor);
    bridge.port = controller->port();
    bridge.setLabel ("waiting line");
    bridge.start();

    // Zero bytes up to the end of the connection. An empty result does not equal an engaged zero,
    // so a missing answer fails as well.
    EXPECT_EQ (controller->waitForConnectionEnd (5000), std::optional<long> (0));
    bridge.stop();
    EXPECT_FALSE (bridge.connected.load());
    EXPECT_GE (log.countLines ("[bridge] port "), 1);
}

// The log names what the check met: a stranger, no owner at all, or a controller of this
// user that closed while it was being looked up.
TEST_F (BridgeTransportTest, PeerCheckLogsWhatHappened)
{
    struct Case
    {
        const char* name;
        bool controllerCloses;
        std::function<std::optional<uid_t> (int)> owner;
        std::string logged;
    };

    // Looks the owner up only once the controller's close has arrived, as when it closes
    // in the middle of the lookup.
    const auto afterTheClose = [] (int handle) {
        // A close makes the socket readable, so the poll returns when it arrives, or after three
        // seconds at the latest. The real lookup then runs on a connection whose other end is
        // gone.
        pollfd entry { handle, POLLIN, 0 };
        ::poll (&entry, 1, 3000);
        return loopbackPeerOwner (handle);
    };

    // Each text continues directly after the port number, which is why it starts with a blank or a
    // colon.
    const Case cases[] = {
        { "another user's socket", false, [] (int) { return std::optional<uid_t> (geteuid() + 1); },
          " is held by another user (uid " + std::to_string (geteuid() + 1) + "), refused" },
        { "an owner that cannot be found", false, [] (int) { return std::optional<uid_t>(); },
          ": the owner of the connection could not be found, refused" },
        { "a controller that closed during the check", true, afterTheClose,
          ": the controller closed the connection during the owner check" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StderrCapture log;
        FakeController::Options options;
        options.dropOnAccept = c.controllerCloses;
        FakeController controller (options);
        ControllerBridge bridge (*processor);
        bridge.port = controller.port();
        bridge.peerOwner = c.owner;
        bridge.start();

        ASSERT_TRUE (controller.waitForAccepts (1, 3000));
        const auto line = "[bridge] port " + std::to_string (controller.port()) + c.logged;
        const auto end = FakeController::nowMs() + 5000;

        // Polls the log and stops as soon as the line appears. The next attempt is two seconds
        // away, so the stop normally comes before a second line could be written.
        while (log.countLines (line) == 0 && FakeController::nowMs() < end)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        bridge.stop();
        EXPECT_EQ (log.countLines (line), 1) << log.text();
        // The exact line appears once and no other line about the port does, so one event is not
        // logged under two descriptions.
        EXPECT_EQ (log.countLines ("[bridge] port "), 1) << log.text();
    }
}

// A reset while the session waits for input is logged as the reset it is.
TEST_F (BridgeTransportTest, ResetDuringTheInputWaitIsLoggedAsSuch)
{
    StderrCapture log;
    FakeController controller;
    const auto bridge = startBridge (controller.port());
    // After the opening the bridge has nothing left to write, so it is waiting for input when the
    // reset comes.
    ASSERT_TRUE (controller.waitFor ("state", 5000).has_value());

    controller.resetConnection();
    // A second connection means that the first session is over and its line has been logged.
    ASSERT_TRUE (controller.waitForAccepts (2, 5000));
    bridge->stop();

    EXPECT_EQ (log.countLines ("[bridge] waiting for input failed: " + std::string (std::strerror (ECONNRESET))), 1)
        << log.text();
}

TEST_F (BridgeTransportTest, EachWriteIsFramedIntoLines)
{
    const auto nested = [] (int levels) {
        // nested (2) gives "[[]]": the brackets balance, so a row fails by its depth and not by
        // broken JSON.
        return std::string ((size_t) levels, '[') + std::string ((size_t) levels, ']');
    };

    struct Case
    {
        const char* name;
        // Each string is sent on its own, so a row can split a line between two sends. The row
        // with a leading zero byte passes its length, 1 + 13 + 1 = 15, because a plain literal
        // would end at the zero.
        std::vector<std::string> writes;
        int pongs;
    };

    // Inside the object itself, 31 more levels make 32.
    const Case cases[] = {
        { "CRLF", { "{\"t\": \"ping\"}\r\n" }, 1 },
        { "empty lines", { "\n\r\n  \n" + ping }, 1 },
        { "32 levels", { "{\"t\": \"ping\", \"x\": " + nested (31) + "}\n" }, 1 },
        { "33 levels", { "{\"t\": \"ping\", \"x\": " + nested (32) + "}\n" }, 0 },
        { "33 levels after a quote in single quotes", { "{\"t\": \"ping\", \"q\": '\"', \"x\": " + nested (32) + "}\n" }, 0 },
        { "brackets and an escaped quote in a string", { "{\"t\": \"ping\", \"s\": \"\\\"" + std::string (40, '[') + "\"}\n" }, 1 },
        { "three lines in one write", { ping + "{\"t\":\"ping\"}\n" + ping }, 3 },
        { "a line split over two writes", { "{\"t\": \"pi", "ng\"}\n" }, 1 },
        { "not JSON, not an object", { "ping\n[1, 2]\n\"ping\"\n{\"t\": \"ping\"\n" }, 0 },
        { "a zero byte first", { std::string ("\0{\"t\": \"ping\"}\n", 15) }, 0 },
        { "1.2 MB without a line feed", { "{\"t\": \"ping\", \"pad\": \"" + std::string (1200000, 'x'), "\"}\n" }, 0 },
        { "well-formed characters beyond ASCII", { "{\"t\": \"ping\", \"s\": \"" + bv3ntest::wellFormedMultiByte + "\"}\n" }, 1 },
        { "an overlong zero then 4000 bytes", { "{\"t\":\"ping\"}\xc0\x80" + std::string (4000, 'A') + "\n" }, 0 },
    };

    // Once overran the heap: JUCE sized the copy of what follows the object by characters.
    std::vector<Case> all (std::begin (cases), std::end (cases));
    for (const auto& bad : bv3ntest::illFormedUtf8())
    {
        // Tried in two places, since they take different paths: behind a complete object, and
        // inside a string of it.
        all.push_back ({ bad.what, { "{\"t\":\"ping\"}" + bad.bytes + std::string (200, 'A') + "\n" }, 0 });
        all.push_back ({ bad.what, { "{\"t\": \"ping\", \"s\": \"" + bad.bytes + "\"}\n" }, 0 });
    }

    // One session serves all rows, so anything a row leaves in the framer, such as the rest of an
    // overlong line, would spoil the next row's count.
    FakeController controller;
    const auto bridge = startBridge (controller.port());
    ASSERT_TRUE (controller.waitForAccepts (1, 3000));

    for (const auto& c : all)
    {
        SCOPED_TRACE (c.name);

        for (const auto& bytes : c.writes)
        {
            ASSERT_TRUE (controller.sendRaw (bytes));
            // Gives the bridge time to read the first part by itself, so that a split line is
            // likely to reach the framer in two reads.
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        EXPECT_EQ (pongsUpToSentinel (controller, c.pongs), c.pongs);
    }

    // A dropped line must not cost the connection; a reconnect would show as a second accept time.
    EXPECT_EQ (controller.acceptTimes().size(), 1u) << "the session survived every row";
}

TEST_F (BridgeTransportTest, CommandsInTheWelcomesReadAreKept)
{
    FakeController::Options options;
    // Two whole pings and the start of a third follow the welcome directly. The bridge must carry
    // both the complete lines and the unfinished one over into the session; the later send
    // completes the third.
    options.afterWelcome = ping + ping + "{\"t\": \"pi";
    FakeController controller (options);
    const auto bridge = startBridge (controller.port());
    ASSERT_TRUE (controller.waitForAccepts (1, 3000));

    ASSERT_TRUE (controller.sendRaw ("ng\"}\n"));
    EXPECT_EQ (pongsUpToSentinel (controller, 3), 3);
}

TEST_F (BridgeTransportTest, CommandsWaitingForTheMessageThreadAreBounded)
{
    StderrCapture log;
    FakeController controller;
    const auto bridge = startBridge (controller.port());
    ASSERT_TRUE (controller.waitForAccepts (1, 3000));

    // The test holds the message thread, so nothing posted runs yet.
    std::string commands;

    // 44 more than may wait, so the limit is reached and the excess has to be dropped.
    for (int i = 0; i < ControllerBridge::maxPendingCommands + 44; ++i)
        commands += "{\"t\": \"state?\"}\n";

    ASSERT_TRUE (controller.sendRaw (commands));
    // The final pong shows that the bridge has read all the commands, so the pending count below
    // is final.
    EXPECT_EQ (pongsUpToSentinel (controller, 0), 0);
    EXPECT_EQ (bridge->pendingCommands->load(), ControllerBridge::maxPendingCommands);

    // 44 dropped commands, but the log holds back most of its lines.
    const auto logged = log.countLines ("[bridge] ");
    EXPECT_GE (logged, 1);
    EXPECT_LE (logged, BridgeLog::linesPerWindow);

    bv3ntest::pumpMessages (300);
    // Once the message loop runs, the waiting commands are worked off and each gives its place
    // back.
    EXPECT_EQ (bridge->pendingCommands->load(), 0);
}

TEST_F (BridgeTransportTest, PeerClosingWhileLinesStreamLeavesTheHostRunning)
{
    for (const bool reset : { false, true })
    {
        SCOPED_TRACE (reset ? "reset" : "orderly close");
        FakeController controller;
        const auto bridge = startBridge (controller.port());
        ASSERT_TRUE (controller.waitForAccepts (1, 3000));

        // Megabytes of meter lines, so the bridge is still writing when the peer goes.
        const auto line = juce::String::repeatedString ("{\"t\": \"meter\", \"gr\": 1.0}", 200);

        // Each line has 200 x 25 = 5000 characters, so 1900 of them make about 9.5 MB.
        for (int i = 0; i < 1900; ++i)
            bridge->enqueueLine (line);

        ASSERT_TRUE (controller.waitFor ("state", 5000).has_value()); // the opening is written, the queue streams
        reset ? controller.resetConnection() : controller.closeConnection();
        const auto closed = FakeController::nowMs();

        ASSERT_TRUE (controller.waitForAccepts (2, 5000));
        // Measured from the close, so it covers both noticing that the peer has gone and the
        // two-second pause.
        const auto gap = controller.acceptTimes()[1] - closed;
        EXPECT_GE (gap, 1900.0);
        EXPECT_LT (gap, 3500.0);
        // If every line had arrived, the close would not have hit a write in progress and the row
        // would prove nothing.
        EXPECT_LT (controller.lines().size(), 1900u) << "the peer went before all was sent";
    }
}

TEST_F (BridgeTransportTest, WritingToAClosedPeerFailsWithoutASignal)
{
    StderrCapture log;
    FakeController controller;
    // Not started: writeLine is called directly on a socket of the test, so the two writes and
    // their timing are under its control.
    ControllerBridge bridge (*processor);
    juce::StreamingSocket socket;
    ASSERT_TRUE (socket.connect ("127.0.0.1", controller.port(), 1000));
    ASSERT_TRUE (controller.waitForAccepts (1, 3000));

    controller.closeConnection(); // in order: the peer's reply to more data is a reset
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    // The first write still succeeds because the system takes the bytes before the peer's reset
    // comes back. The sleep after it lets that reset arrive, so the next write meets a dead
    // connection.
    EXPECT_TRUE (bridge.writeLine (socket, "{}"));
    std::this_thread::sleep_for (std::chrono::milliseconds (50));

    // Here a plain send raises SIGPIPE, which ends the host.
    EXPECT_FALSE (bridge.writeLine (socket, "{}"));
    // Three bytes are "{}" and the line feed that writeLine adds.
    EXPECT_EQ (log.countLines ("[bridge] write failed after 0 of 3 bytes, errno "), 1);
}

TEST_F (BridgeTransportTest, StalledPeerEndsTheSessionAfterTwentySeconds)
{
    StderrCapture log;
    FakeController::Options options;
    // The connection stays open but nobody reads, so the buffers fill and the bridge's writes stop
    // making progress.
    options.readLines = false;
    FakeController controller (options);
    const auto bridge = startBridge (controller.port());
    ASSERT_TRUE (controller.waitForAccepts (1, 3000));

    // Far more than the loopback buffers hold.
    const auto big = juce::String::repeatedString ("x", 1 << 20);

    // 40 lines of 1 MiB each.
    for (int i = 0; i < 40; ++i)
        bridge->enqueueLine (big);

    ASSERT_TRUE (controller.waitForAccepts (2, 40000));
    // From accept to accept, so it holds the stalled write as well as the pause before the next
    // attempt.
    const auto gap = controller.acceptTimes()[1] - controller.acceptTimes()[0];
    EXPECT_GE (gap, 19000.0); // 200 waits of up to 100 ms, then 2 s
    EXPECT_LT (gap, 35000.0);
    EXPECT_EQ (log.countLines ("[bridge] write stalled for 20 s, giving up\n"), 1);
}

TEST (Threading, BridgeSessionWithBusyProducers)
{
    FerrowCompressorProcessor processor;
    FakeController controller;
    ControllerBridge bridge (processor);
    bridge.port = controller.port();
    bridge.start();
    ASSERT_TRUE (controller.waitForAccepts (1, 5000));

    std::atomic<bool> running { true };
    std::vector<std::thread> producers;

    // Three threads queue lines about every 200 microseconds, and each 50th round changes the
    // label, so both ways into the bridge are used while its own thread sends. The index is
    // captured by value, as the loop changes it.
    for (int t = 0; t < 3; ++t)
        producers.emplace_back ([&bridge, &running, t] {
            for (int i = 0; running.load(); ++i)
            {
                if (i % 50 == 0)
                    bridge.setLabel ("producer " + juce::String (t));
                else
                    bridge.enqueueLine ("{\"t\": \"meter\", \"n\": " + juce::String (i) + "}");

                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });

    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE (controller.sendRaw (ping + "{\"t\": \"state?\"}\n"));

    int pongs = 0;

    // The pongs have to get through among the producers' lines, so this shows that a busy queue
    // does not block the answers.
    while (pongs < 20 && controller.waitFor ("pong", 10000))
        ++pongs;

    EXPECT_EQ (pongs, 20);
    // Runs the state questions that were posted to the message thread while the producers are
    // still at work.
    bv3ntest::pumpMessages (50);

    const auto started = FakeController::nowMs();
    // Called while the producers are still queueing: a steady flow of new lines must not keep the
    // bridge's thread from ending.
    bridge.stop();
    EXPECT_LT (FakeController::nowMs() - started, 1000.0);

    running = false;

    // Joined before the bridge and the flag go out of scope, since the threads hold references to
    // both.
    for (auto& producer : producers)
        producer.join();

    EXPECT_FALSE (bridge.connected.load());
}
} // namespace
