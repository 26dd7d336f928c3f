/*
 * Drives ControllerBridge from the inside: the tests call its methods or set its fields directly,
 * then read the flags, queue and gesture list that result. The suite shares one processor, while
 * the tests build their own bridges on it, so a test that moves a parameter or adds a listener has
 * to undo that before it ends. Bridges that get started go through startRefused, so their thread
 * runs but finds nobody to talk to. Work handed to the message thread is run by pumping messages,
 * and timer ticks are mostly made by calling timerCallback by hand.
 */
#include "bridge/ControllerBridge.h"
#include "processor/FerrowCompressorProcessor.h"
#include "processor/UserFolders.h"
#include "support/FakeController.h"
#include "support/TestEnvironment.h"
#include "support/UiHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace
{
class ControllerBridgeTest : public ::testing::Test
{
protected:
    // gtest makes a new fixture object for each test, so what the suite shares has to be static
    // and is built here, once, before the first test.
    static void SetUpTestSuite()
    {
        processor = std::make_unique<FerrowCompressorProcessor>();
        closedPort = std::make_unique<bv3ntest::ClosedLoopbackPort>();
    }

    static void TearDownTestSuite()
    {
        // Released here rather than at static destruction, so the processor is gone before the
        // program starts to shut down. The bridges are locals of the tests, so none still refers
        // to it.
        processor.reset();
        closedPort.reset();
    }

    // Started bridges try a port where connecting is refused, never a real controller's.
    static void startRefused (ControllerBridge& bridge)
    {
        // The port comes first, because the thread may use it as soon as start() has been called.
        bridge.port = closedPort->port();
        bridge.start();
    }

    static juce::AudioProcessorParameter* parameter (const juce::String& id)
    {
        return processor->parameters.getParameter (id);
    }

    // An unknown id gives -1, which callers must rule out before they use the result as an array
    // index.
    static int indexOf (const juce::String& id)
    {
        auto* p = parameter (id);
        return p != nullptr ? p->getParameterIndex() : -1;
    }

    static std::vector<juce::String> queuedLines (ControllerBridge& bridge)
    {
        // The copy is complete before the lock is released, so callers can look at the lines
        // without holding it.
        const juce::ScopedLock lock (bridge.queueLock);
        return { bridge.outQueue.begin(), bridge.outQueue.end() };
    }

    // Looks at each parameter's own flag and at the three summary flags. It only loads them, so
    // asking does not clear anything.
    static bool anyDirty (ControllerBridge& bridge)
    {
        for (int i = 0; i < bridge.paramCount; ++i)
            if (bridge.paramDirty[(size_t) i].load())
                return true;

        return bridge.paramsDirty.load() || bridge.structureDirty.load() || bridge.mixerDirty.load();
    }

    static inline std::unique_ptr<FerrowCompressorProcessor> processor;
    static inline std::unique_ptr<bv3ntest::ClosedLoopbackPort> closedPort;
};

bool isLowerHexId (const juce::String& id)
{
    // 32 hex digits are 128 bits written without dashes. containsOnly is case-sensitive, so an
    // uppercase digit fails.
    return id.length() == 32 && id.containsOnly ("0123456789abcdef");
}

// Goes through JUCE's JSON writer, so the blanks are those of a really written message and not of
// a literal typed here.
juce::String meterLineAsWritten()
{
    auto meter = std::make_unique<juce::DynamicObject>();
    meter->setProperty ("t", "meter");
    meter->setProperty ("gr", 3.5);
    // The var takes over the released object by reference count, and true keeps the text on one
    // line.
    return juce::JSON::toString (juce::var (meter.release()), true);
}

// Records gesture begins and ends on the parameters it is attached to.
struct GestureRecorder : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int index, bool starting) override { events.emplace_back (index, starting); }
    // Pairs of parameter index and true for a begin or false for an end. One recorder can listen
    // to several parameters, so the list also shows the order between them.
    std::vector<std::pair<int, bool>> events;
};

TEST_F (ControllerBridgeTest, ConstructionGivesDefaultsAndFreshIdentity)
{
    ControllerBridge first (*processor);
    // The second bridge on the same processor shows that the ids belong to an instance and are not
    // constants.
    ControllerBridge second (*processor);

    EXPECT_TRUE (first.enabled);
    EXPECT_EQ (first.port, 9006);
    EXPECT_FALSE (first.connected.load());
    EXPECT_FALSE (first.isThreadRunning());
    EXPECT_FALSE (first.isTimerRunning());
    EXPECT_EQ (first.getThreadName(), "Brevok bridge");
    EXPECT_EQ (first.paramCount, processor->getParameters().size());
    EXPECT_FALSE (anyDirty (first));

    EXPECT_TRUE (isLowerHexId (first.instanceId)) << first.instanceId;
    EXPECT_TRUE (isLowerHexId (first.runtimeId)) << first.runtimeId;
    EXPECT_NE (first.instanceId, first.runtimeId);
    EXPECT_NE (first.instanceId, second.instanceId);
    EXPECT_NE (first.runtimeId, second.runtimeId);

    EXPECT_TRUE (first.userLabel.isEmpty());
    EXPECT_TRUE (first.trackName.isEmpty());
    EXPECT_EQ (first.trackColour, 0u);
    EXPECT_FALSE (first.trackKnown);

    // Ten circuit types, ten lanes, ten slot bypasses and the chain size; four
    // values per mixer section and a send and a return per branch.
    EXPECT_EQ (first.structuralParams.size(), 31u);
    // That makes 20 + 60 = 80. The 31 structural parameters are not counted here, although a
    // change to one of them raises the mixer flag as well.
    EXPECT_EQ (first.mixerParams.size(), 5u * 4u + 5u * 6u * 2u);
}

TEST_F (ControllerBridgeTest, ParameterChangesRaiseTheirFlags)
{
    struct Case
    {
        juce::String id;
        bool structural;
        bool mixer;
    };

    // Structural parameters raise both summary flags, mixer parameters only their own. The last
    // two rows raise neither, so just the parameter's own flag and paramsDirty are set.
    const Case cases[] = {
        { "chainSize", true, true },
        { "circuitType_s3", true, true },
        { "slotLane_s10", true, true },
        { "slotBypass", true, true },
        { "sectionDrive2", false, true },
        { "sectionRet3_4", false, true },
        { "threshold_s4", false, false },
        { "slotRail_s2", false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const auto index = indexOf (c.id);
        ASSERT_GE (index, 0);

        // A fresh bridge per case, since flags raised by the previous row would otherwise still be
        // set.
        ControllerBridge bridge (*processor);
        bridge.parameterValueChanged (index, 0.5f);

        EXPECT_TRUE (bridge.paramDirty[(size_t) index].load());
        EXPECT_TRUE (bridge.paramsDirty.load());
        EXPECT_EQ (bridge.structureDirty.load(), c.structural);
        EXPECT_EQ (bridge.mixerDirty.load(), c.mixer);
    }
}

TEST_F (ControllerBridgeTest, OutOfRangeParameterIndexChangesNothing)
{
    ControllerBridge bridge (*processor);

    // The valid indices run from 0 to paramCount - 1, so these are the nearest ones outside on
    // either side.
    for (const int index : { -1, bridge.paramCount })
        bridge.parameterValueChanged (index, 1.0f);

    EXPECT_FALSE (anyDirty (bridge));
}

TEST_F (ControllerBridgeTest, StartedBridgeFollowsParametersUntilStopped)
{
    auto* threshold = parameter ("threshold_s4");
    ASSERT_NE (threshold, nullptr);
    const auto index = threshold->getParameterIndex();
    const auto original = threshold->getValue();

    ControllerBridge bridge (*processor);
    startRefused (bridge);
    EXPECT_TRUE (bridge.isThreadRunning());
    EXPECT_TRUE (bridge.isTimerRunning());
    EXPECT_EQ (bridge.getTimerInterval(), 33);

    // Picks a value that surely differs from the original: 0.9 becomes 0.25 and 0.3 becomes 0.75.
    threshold->setValueNotifyingHost (original > 0.5f ? 0.25f : 0.75f);
    // exchange reads and clears in one step, so that the last check can only see a flag raised
    // after stop().
    EXPECT_TRUE (bridge.paramDirty[(size_t) index].exchange (false));

    bridge.stop();
    // Cleared only after stop(), when the bridge should no longer follow the parameter. Restoring
    // the value then doubles as the test: a listener still attached would raise the flags again.
    bridge.paramsDirty = false;
    threshold->setValueNotifyingHost (original);
    EXPECT_FALSE (anyDirty (bridge));
}

TEST_F (ControllerBridgeTest, StopEndsTheThreadPromptlyAndOnlyOnce)
{
    ControllerBridge bridge (*processor);
    startRefused (bridge);
    ASSERT_TRUE (bridge.isThreadRunning());

    // The time is taken around stop() alone. One second is a generous bound for a thread that may
    // be between connection attempts.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    bridge.stop();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 1000.0);
    EXPECT_FALSE (bridge.isThreadRunning());
    EXPECT_FALSE (bridge.isTimerRunning());
    EXPECT_FALSE (bridge.aliveToken->load());

    // A second stop leaves gestures opened since then alone.
    GestureRecorder recorder;
    auto* ratio = parameter ("ratio");
    ASSERT_NE (ratio, nullptr);
    ratio->addListener (&recorder);
    // Opens a gesture on a bridge that is already stopped, which the second stop() must not end.
    bridge.touchGesture (ratio);
    bridge.stop();
    EXPECT_EQ (bridge.openGestures.size(), 1u);

    // Called by hand, because stop() has ended the timer.
    bridge.timerCallback(); // not connected: the gesture ends
    // The processor outlives this test, so the recorder has to be detached before it goes out of
    // scope.
    ratio->removeListener (&recorder);
    EXPECT_EQ (recorder.events.size(), 2u);
}

TEST_F (ControllerBridgeTest, NeverStartedBridgeStopsCleanly)
{
    // The test holds its own share of the flag, so it can still read it once the bridge is
    // destroyed.
    auto token = std::shared_ptr<std::atomic<bool>>();
    {
        ControllerBridge bridge (*processor);
        token = bridge.aliveToken;
        bridge.stop();
        EXPECT_FALSE (bridge.isThreadRunning());
    }
    EXPECT_FALSE (token->load());
}

TEST_F (ControllerBridgeTest, StopEndsOpenGesturesInOpeningOrder)
{
    auto* first = parameter ("makeupGain_s2");
    auto* second = parameter ("attack");
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    GestureRecorder recorder;
    first->addListener (&recorder);
    second->addListener (&recorder);

    {
        // The bridge dies in this inner scope while the recorder is still attached, so a second
        // end sent by its destructor would show up in the events.
        ControllerBridge bridge (*processor);
        startRefused (bridge);
        bridge.touchGesture (first);
        bridge.touchGesture (second);
        bridge.touchGesture (first); // already open: no second begin
        bridge.stop();
        EXPECT_TRUE (bridge.openGestures.empty());
    }

    first->removeListener (&recorder);
    second->removeListener (&recorder);

    // Both begins, then both ends in the same order. The third touch adds no entry, since the
    // gesture on that parameter was still open.
    const std::vector<std::pair<int, bool>> expected {
        { first->getParameterIndex(), true },
        { second->getParameterIndex(), true },
        { first->getParameterIndex(), false },
        { second->getParameterIndex(), false },
    };
    EXPECT_EQ (recorder.events, expected);
}

TEST_F (ControllerBridgeTest, TimerEndsIdleGesturesOnly)
{
    auto* idle = parameter ("release_s5");
    auto* fresh = parameter ("knee_s5");
    ASSERT_NE (idle, nullptr);
    ASSERT_NE (fresh, nullptr);

    ControllerBridge bridge (*processor);
    // Set by hand, as this bridge is never started. While disconnected, a tick ends every gesture
    // whatever its age, as the end of this test shows.
    bridge.connected = true;
    bridge.touchGesture (idle);
    bridge.touchGesture (fresh);

    const auto now = juce::Time::getMillisecondCounter();
    // Back-dates the touches instead of sleeping. 301 ms counts as idle and 150 ms does not, which
    // leaves the fresh gesture ample room for the time that passes before the tick reads the
    // clock.
    bridge.openGestures[0].lastTouchMs = now - 301;
    bridge.openGestures[1].lastTouchMs = now - 150;
    bridge.timerCallback();

    ASSERT_EQ (bridge.openGestures.size(), 1u);
    EXPECT_EQ (bridge.openGestures[0].parameter, fresh);

    bridge.connected = false;
    bridge.timerCallback();
    EXPECT_TRUE (bridge.openGestures.empty());
}

TEST_F (ControllerBridgeTest, FullQueueDropsTheOldestMeterLineElseTheOldestLine)
{
    struct Case
    {
        const char* name;
        juce::String meterLine;
        bool dropsMeterLine;
    };

    // The meter type has to be recognised with and without a blank after the colon, but not as the
    // mere beginning of a longer type such as "meters".
    const Case cases[] = {
        { "meter line as the JSON writer spells it", meterLineAsWritten(), true },
        { "meter line without blanks", "{\"t\":\"meter\",\"gr\":1}", true },
        { "another message type", "{\"t\": \"meters\"}", false },
        { "no meter line at all", "{\"t\": \"param\"}", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ControllerBridge bridge (*processor);

        // Fills the queue exactly to its limit with special lines at 4 and 8, so nothing is
        // dropped yet and the next line forces out exactly one.
        for (int i = 0; i < (int) ControllerBridge::maxQueuedLines; ++i)
            bridge.enqueueLine (i == 4 || i == 8 ? c.meterLine : "line " + juce::String (i));

        bridge.enqueueLine ("newest");
        const auto lines = queuedLines (bridge);

        ASSERT_EQ (lines.size(), ControllerBridge::maxQueuedLines);
        EXPECT_EQ (lines.back(), "newest");

        if (c.dropsMeterLine)
        {
            EXPECT_EQ (lines[0], "line 0");
            EXPECT_EQ (lines[4], "line 5"); // the 5th line went
            EXPECT_EQ (lines[7], c.meterLine); // the 9th stayed
        }
        else
        {
            // Without a meter line the front goes, so the special line from position 4 is now at
            // 3.
            EXPECT_EQ (lines[0], "line 1");
            EXPECT_EQ (lines[3], c.meterLine);
        }
    }
}

TEST_F (ControllerBridgeTest, SetLabelStoresItAndQueuesOneLine)
{
    ControllerBridge bridge (*processor);
    const juce::String label ("Drums \"room\" bus");
    // Only the line feed goes and the blank after it stays, which gives the single blank in the
    // expected label. The quotes must survive, escaped in the JSON.
    bridge.setLabel ("Drums \"room\"\n bus"); // control characters are dropped

    {
        // The block lets go of the identity lock before queuedLines takes the queue lock.
        const juce::ScopedLock lock (bridge.identityLock);
        EXPECT_EQ (bridge.userLabel, label);
    }

    const auto lines = queuedLines (bridge);
    ASSERT_EQ (lines.size(), 1u);
    // A raw line feed inside the message would cut it in two on the wire, where lines end at that
    // character.
    EXPECT_FALSE (lines[0].containsChar ('\n'));

    const auto message = juce::JSON::parse (lines[0]);
    EXPECT_EQ (message["t"].toString(), "label");
    EXPECT_EQ (message["label"].toString(), label);
}

TEST_F (ControllerBridgeTest, JobsPostedBeforeStopAreDropped)
{
    ControllerBridge bridge (*processor);
    std::vector<int> ran;

    // Pumped while the token is still true, so this job runs and shows that the later one is
    // dropped because of stop().
    ControllerBridge::callWhileAlive (bridge.aliveToken, [&ran] { ran.push_back (1); });
    bv3ntest::pumpMessages (100);

    ControllerBridge::callWhileAlive (bridge.aliveToken, [&ran] { ran.push_back (2); });
    bridge.postCommand (juce::JSON::parse ("{\"t\": \"state?\"}"));
    // The count goes up on posting, before the job has run.
    EXPECT_EQ (bridge.pendingCommands->load(), 1);
    bridge.stop();
    // The queued jobs are still delivered after stop(), but they find the token false. They must
    // lower the count all the same.
    bv3ntest::pumpMessages (100);

    EXPECT_EQ (ran, std::vector<int> { 1 });
    EXPECT_EQ (bridge.pendingCommands->load(), 0) << "a dropped job still leaves the count";
}

TEST_F (ControllerBridgeTest, FullQueueByBytesDropsTheOldestMeterLineElseTheOldestLine)
{
    ControllerBridge bridge (*processor);
    // Two digits, 1,048,573 filler characters and the line feed make 1,048,576 bytes.
    const auto filler = juce::String::repeatedString ("x", (1 << 20) - 3);
    const auto mebibyteLine = [&filler] (int n) {
        return juce::String (n).paddedLeft ('0', 2) + filler; // 1 MiB with its line feed
    };

    bridge.enqueueLine (mebibyteLine (0));
    bridge.enqueueLine (meterLineAsWritten());

    for (int n = 1; n < 64; ++n)
        bridge.enqueueLine (mebibyteLine (n));

    // 64 MiB and the meter line do not fit: the meter line went, not the oldest line.
    auto lines = queuedLines (bridge);
    ASSERT_EQ (lines.size(), 64u);
    EXPECT_TRUE (lines.front().startsWith ("00x"));
    // Exactly at the limit still fits; only going beyond it drops something.
    EXPECT_EQ (bridge.outQueueBytes, ControllerBridge::maxQueuedBytes);

    bridge.enqueueLine ("small");
    lines = queuedLines (bridge);
    ASSERT_EQ (lines.size(), 64u);
    EXPECT_TRUE (lines.front().startsWith ("01x"));
    EXPECT_EQ (lines.back(), "small");

    // A line that could never fit leaves the queue as it was.
    bridge.enqueueLine (juce::String::repeatedString ("y", (int) ControllerBridge::maxQueuedBytes));
    // With its line feed that line is one byte over the limit by itself, so dropping others could
    // not make room for it.
    EXPECT_EQ (queuedLines (bridge).size(), 64u);
}

TEST_F (ControllerBridgeTest, ConfigurationFileSetsEnabledAndPort)
{
    // A folder name not yet in use keeps files of an earlier run out of this one.
    const auto folder = juce::File (juce::String (bv3ntest::TestEnvironment::home()))
                            .getChildFile ("bridge-config")
                            .getNonexistentChildFile ("case", {}, false);
    const auto file = folder.getChildFile ("Library/Application Support/Brevok/bridge.json");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText ("{\"enabled\": false, \"port\": 9300}"));

    // All three lookups lead into the new folder. The lambdas hold copies of it, since the sources
    // are moved away from this scope.
    HomeFolderSources sources;
    sources.passwordDatabaseHome = [folder] { return folder.getFullPathName(); };
    sources.systemHomeFolder = [folder] { return folder; };
    sources.userConfigFolder = [folder] { return folder.getChildFile ("Library"); };
    setHomeFolderSourcesForTesting (std::move (sources));

    ControllerBridge bridge (*processor);
    readBridgeConfiguration (bridge);

    // Restored before the checks, and with no ASSERT in between, so a failure here cannot leave
    // later tests with a deleted home folder.
    bv3ntest::TestEnvironment::useTestHomeFolders();
    folder.deleteRecursively();

    // Both values differ from the defaults, true and 9006, so a file that was not read cannot
    // pass.
    EXPECT_FALSE (bridge.enabled);
    EXPECT_EQ (bridge.port, 9300);
}
} // namespace
