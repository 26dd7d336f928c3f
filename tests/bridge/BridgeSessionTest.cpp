/*
 * Runs whole bridge sessions against a controller on loopback and checks which lines go out, in
 * what order and in which session. Two threads matter: the bridge's own thread carries the socket,
 * while timer ticks and posted commands run only when a test pumps the message loop. The tests use
 * this by choosing between pumpUntil, which lets ticks happen, and holdsWithin, which holds them
 * back. Counts are taken from the controller's full record of lines, so a test first settles the
 * session with open or flushed and then compares before and after.
 */
#include "bridge/ControlDescriptors.h"
#include "bridge/ControllerBridge.h"
#include "bridge/ControllerValueTexts.h"
#include "processor/FerrowCompressorProcessor.h"
#include "support/FakeController.h"
#include "support/JsonKeys.h"
#include "support/ParameterAccess.h"
#include "support/ScopedBridgeFile.h"
#include "support/UiHarness.h"
#include "update/UpdateChecker.h"
#include "CommandSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace
{
using bv3ntest::FakeController;
using bv3ntest::keysOf;
using bv3ntest::pumpUntil;
using bv3ntest::setPlain;

// Counts over the whole record and over every connection, including lines that waitFor has already
// handed out, so callers compare with an earlier count or know how many the opening sent.
int countOf (const FakeController& controller, const juce::String& type)
{
    int count = 0;
    for (const auto& line : controller.lines())
        if (line.message["t"].toString() == type)
            ++count;
    return count;
}

// A processor whose own bridge talks to the controller, with the opening lines read.
struct Session
{
    explicit Session (FakeController& c) : controller (c), file (c.bridgeJson()) {}

    // Can be called again after a reconnect, as it then takes the next session's five opening
    // lines. waitFor does not run the message loop, so the pumping that lets the first ticks
    // happen comes after it.
    bool open()
    {
        for (const auto type : { "hello", "catalog", "ui", "panel", "state" })
            if (! controller.waitFor (type, 10000))
                return false;

        // The first ticks send the chain again; settle before a test counts.
        return pumpUntil ([this] { return processor.bridge->lastChainSize.load() > 0; }, 5000) && flushed();
    }

    // Every line queued before this call has arrived when it returns true.
    bool flushed()
    {
        // A ping is answered without the message thread, so this works whether or not the loop is
        // being pumped.
        return controller.sendRaw ("{\"t\": \"ping\"}\n") && controller.waitFor ("pong", 10000).has_value();
    }

    // The order of these members matters: the processor reads the bridge file and starts its
    // bridge while it is constructed, so the file must exist first. Destruction runs the other
    // way, and the processor goes before the file. The controller is only referenced and must
    // outlive the session.
    FakeController& controller;
    bv3ntest::ScopedBridgeFile file;
    FerrowCompressorProcessor processor;
};

// Waits on the test's thread without running the message loop.
bool holdsWithin (const std::function<bool()>& done, int timeoutMs)
{
    // For conditions the bridge's thread brings about, such as a dropped connection. Not pumping
    // is the point: posted commands and timer ticks stay waiting while this polls once a
    // millisecond.
    const auto end = FakeController::nowMs() + timeoutMs;
    while (! done())
    {
        if (FakeController::nowMs() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

// The processor's own bridge, pointed at the controller only when the test says so.
void connectTo (FerrowCompressorProcessor& processor, const FakeController& controller)
{
    // The port is set before the start, because the first attempt to connect comes at once.
    processor.bridge->port = controller.port();
    processor.bridge->start();
}

TEST (BridgeSession, OpeningSendsFiveMessagesInOrder)
{
    FakeController controller;
    FerrowCompressorProcessor first, second;

    // Editor opened before any controller: no focus line, but hello tells it.
    first.bridge->editorOpen = true;
    first.bridge->sendFocus ("open");
    connectTo (first, controller);
    // The state line closes the opening, so the first bridge has sent its five lines before the
    // second connects. That keeps the two groups apart in the record and lets the loop below index
    // them as connection * 5 + i.
    ASSERT_TRUE (controller.waitFor ("state", 10000).has_value());

    connectTo (second, controller);
    ASSERT_TRUE (controller.waitForAccepts (2, 10000));
    ASSERT_TRUE (controller.waitFor ("state", 10000).has_value());

    // Nothing pumps the message thread, so the timer adds nothing.
    EXPECT_TRUE (controller.nothingArrivesWithin (300));

    const auto lines = controller.lines();
    // Two openings of five lines; a focus line from the early sendFocus would make eleven.
    ASSERT_EQ (lines.size(), 10u);
    const char* const order[] = { "hello", "catalog", "ui", "panel", "state" };
    const ControllerBridge* bridges[] = { first.bridge.get(), second.bridge.get() };

    for (int connection = 0; connection < 2; ++connection)
    {
        SCOPED_TRACE (connection);
        const auto& bridge = *bridges[connection];

        for (int i = 0; i < 5; ++i)
        {
            const auto& line = lines[(size_t) (connection * 5 + i)];
            EXPECT_EQ (line.connection, connection);
            EXPECT_EQ (line.message["t"].toString(), order[i]);
        }

        const auto hello = lines[(size_t) connection * 5].message;
        EXPECT_EQ (keysOf (hello).joinIntoString (","),
                   "t,proto,plugin,pluginVersion,format,host,instance,runtime,label,track,sampleRate,nonRealtime,editorOpen");
        EXPECT_EQ ((int) hello["proto"], 1);
        EXPECT_EQ (hello["plugin"].toString(), "BV-3N");
        EXPECT_EQ (hello["pluginVersion"].toString(), juce::String (fwc::upd::kPluginVersion));
        // No plug-in wrapper created this processor, so JUCE reports its undefined wrapper type.
        EXPECT_EQ (hello["format"].toString(), "Undefined");
        EXPECT_TRUE (hello["host"].toString().isNotEmpty());
        EXPECT_TRUE (hello["track"].isVoid()) << "null until the host tells a track";
        // Only the first bridge had editorOpen set before it connected.
        EXPECT_EQ (hello["editorOpen"], juce::var (connection == 0));

        // The bridge's thread is still running, so its identity strings are read under its lock.
        const juce::ScopedLock lock (bridge.identityLock);
        EXPECT_EQ (hello["instance"].toString(), bridge.instanceId);
        EXPECT_EQ (hello["runtime"].toString(), bridge.runtimeId);
    }

    // Entries 0 and 5 are the two hellos: two instances in one process still have different
    // runtime ids.
    EXPECT_NE (lines[0].message["runtime"], lines[5].message["runtime"]);
    EXPECT_EQ (lines[3].message["slot"], juce::var (0));
}

TEST (BridgeSession, HelloCarriesAKnownTrack)
{
    FakeController controller;
    FerrowCompressorProcessor processor;
    juce::AudioProcessor::TrackProperties track;
    track.name = "Vox";
    track.colour = juce::Colour (0xff12ab34);
    // Set before connecting, because hello is sent once, at the start of the session.
    processor.updateTrackProperties (track);
    connectTo (processor, controller);

    const auto hello = controller.waitFor ("hello", 10000);
    ASSERT_TRUE (hello.has_value());
    EXPECT_EQ (keysOf (hello->message["track"]).joinIntoString (","), "name,colour");
    EXPECT_EQ (hello->message["track"]["name"].toString(), "Vox");
    // The colour goes out as six upper-case hex digits without the alpha byte: ff12ab34 becomes
    // 12AB34.
    EXPECT_EQ (hello->message["track"]["colour"].toString(), "12AB34");
}

TEST (BridgeSession, FocusOnlyWhileConnected)
{
    FakeController controller;
    Session session (controller);
    ASSERT_TRUE (session.open());

    auto& bridge = *session.processor.bridge;
    // The focus line reports this flag, so it is set before the call.
    bridge.editorOpen = true;
    bridge.sendFocus ("interact");

    const auto focus = controller.waitFor ("focus", 5000);
    ASSERT_TRUE (focus.has_value());
    EXPECT_EQ (keysOf (focus->message).joinIntoString (","), "t,editorOpen,reason");
    EXPECT_EQ (focus->message["editorOpen"], juce::var (true));
    EXPECT_EQ (focus->message["reason"].toString(), "interact");
}

TEST (BridgeSession, ParameterBatchCarriesOneSourceAndTheSlotsCircuit)
{
    FerrowCompressorProcessor processor;
    // This bridge is not started, so no thread empties outQueue and the lines of one pass can be
    // read straight from it. The listener and the sending pass are called by hand for the same
    // reason.
    ControllerBridge bridge (processor);
    auto& tree = processor.parameters;

    setPlain (processor, "circuitType_s3", 6.0f);
    auto* threshold = tree.getParameter ("threshold_s3");
    auto* chainSize = tree.getParameter ("chainSize");
    threshold->setValueNotifyingHost (0.3f);

    // One change for the controller, one by the host, in the same pass.
    bridge.lastChangeFromBridge = 1;
    bridge.parameterValueChanged (chainSize->getParameterIndex(), chainSize->getValue());
    bridge.parameterValueChanged (threshold->getParameterIndex(), threshold->getValue());
    bridge.sendDirtyParameters();

    std::vector<juce::var> sent;
    {
        const juce::ScopedLock lock (bridge.queueLock);
        for (const auto& line : bridge.outQueue)
            sent.push_back (juce::JSON::parse (line));
    }

    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (sent[0]["id"].toString(), "chainSize") << "parameter order";
    EXPECT_EQ (sent[1]["id"].toString(), "threshold_s3");

    for (const auto& message : sent)
    {
        EXPECT_EQ (keysOf (message).joinIntoString (","), "t,id,v,text,pos,src");
        EXPECT_EQ (message["src"].toString(), "bridge");
    }

    // Slots count from zero here while the parameter ids count from one: slot 2 is the one with
    // the suffix _s3, and it was set to circuit 6 above.
    const auto caps = slotCircuitCapabilities (processor, 2, 6);
    const auto descriptors = controlsForCircuit (tree, 2, 6, caps);
    const auto d = std::find_if (descriptors.begin(), descriptors.end(), [] (const auto& x) { return x.id == "threshold_s3"; });
    ASSERT_NE (d, descriptors.end());
    EXPECT_EQ (sent[1]["text"].toString(), formatParamText (*threshold, 6, caps));
    // The same value formatted for circuit 0 reads differently, so the match above can only come
    // from using the slot's own circuit.
    EXPECT_NE (sent[1]["text"].toString(), formatParamText (*threshold, 0, slotCircuitCapabilities (processor, 0, 0)));
    EXPECT_FLOAT_EQ ((float) (double) sent[1]["pos"], controlPosition (*d, *threshold));
    EXPECT_FLOAT_EQ ((float) (double) sent[1]["v"], 0.3f);

    // The pass clears the flag, so a later host change is not credited to the controller.
    EXPECT_EQ (bridge.lastChangeFromBridge.load(), 0);
    EXPECT_FALSE (bridge.paramsDirty.load());
}

TEST (BridgeSession, HostChangesReachTheControllerAsHost)
{
    FakeController controller;
    Session session (controller);
    ASSERT_TRUE (session.open());

    auto* attack = session.processor.parameters.getParameter ("attack_s2");
    attack->setValueNotifyingHost (0.625f);
    // Other parameters may send lines too, so the wait picks this one by its id.
    const auto param = controller.waitFor ("param", 5000, [] (const juce::var& m) { return m["id"] == "attack_s2"; });
    ASSERT_TRUE (param.has_value());
    EXPECT_EQ (param->message["src"].toString(), "host");
    EXPECT_FLOAT_EQ ((float) (double) param->message["v"], attack->getValue());
}

TEST (BridgeSession, CircuitChangeSendsOneChainAndPanelPair)
{
    FakeController controller;
    Session session (controller);
    ASSERT_TRUE (session.open());
    // Taken after open has settled, so the chain that the first ticks send again is not counted as
    // part of the change.
    const auto uiBefore = countOf (controller, "ui");
    const auto panelsBefore = countOf (controller, "panel");

    setPlain (session.processor, "circuitType", 5.0f);
    ASSERT_TRUE (pumpUntil ([&] { return countOf (controller, "panel") > panelsBefore; }, 5000));

    // Several more ticks: a second pair would come one tick after the first.
    bv3ntest::pumpMessages (400);
    ASSERT_TRUE (session.flushed());
    EXPECT_EQ (countOf (controller, "ui"), uiBefore + 1);
    EXPECT_EQ (countOf (controller, "panel"), panelsBefore + 1);

    const auto panel = controller.waitFor ("panel", 1000, [] (const juce::var& m) { return m["circuit"] == juce::var (5); });
    ASSERT_TRUE (panel.has_value());
    EXPECT_EQ (panel->message["circuitName"].toString(), "BV-2A");

    // A flag raised later still gives its own pair.
    session.processor.bridge->chainResendPending = true;
    // The total is checked against the count from before both changes: one pair for the circuit
    // and one for the flag.
    ASSERT_TRUE (pumpUntil ([&] { return countOf (controller, "panel") == panelsBefore + 2; }, 5000));
    bv3ntest::pumpMessages (200);
    ASSERT_TRUE (session.flushed());
    EXPECT_EQ (countOf (controller, "ui"), uiBefore + 2);
}

TEST (BridgeSession, StateAndMixerFollowTheirFlags)
{
    FakeController controller;
    Session session (controller);
    ASSERT_TRUE (session.open());
    auto& bridge = *session.processor.bridge;

    // Flags and parameter are all set before the loop is pumped. The opening has sent one state
    // and no mixer line, so the expected totals are two states and one mixer.
    bridge.stateResendPending = true;
    setPlain (session.processor, "sectionDrive1", 0.0f);
    bridge.mixerDirty = true;
    ASSERT_TRUE (pumpUntil ([&] { return countOf (controller, "state") == 2 && countOf (controller, "mixer") == 1; }, 5000));

    const auto mixer = controller.waitFor ("mixer", 1000);
    ASSERT_TRUE (mixer.has_value());
    EXPECT_EQ (mixer->message["strips"][0]["text"].toString(), "+0.0 dB");
    EXPECT_FALSE (bridge.stateResendPending.load());
    EXPECT_FALSE (bridge.mixerDirty.load());
}

TEST (BridgeSession, MeterStreamRunsAtTheTimersRateUnlessOffline)
{
    FakeController controller;
    Session session (controller);
    // Set before the session opens; the meter line later carries one entry in "slots" for each of
    // these three.
    setPlain (session.processor, "chainSize", 3.0f);
    ASSERT_TRUE (session.open());
    auto& processor = session.processor;

    processor.bridge->metersOn = true;
    ASSERT_TRUE (session.flushed());
    // Lines queued before the measured second are flushed out first, and lines queued during it
    // are flushed in before the second count.
    const auto before = countOf (controller, "meter");
    const auto started = FakeController::nowMs();
    bv3ntest::pumpMessages (1000);
    const auto elapsed = FakeController::nowMs() - started;
    ASSERT_TRUE (session.flushed());
    const auto meters = countOf (controller, "meter") - before;

    // 30 a second; a loaded machine may skip ticks, never add them.
    EXPECT_GE (meters, 10);
    // For a pass of exactly 1000 ms the limit is 30 + 3 = 33. It uses the time that really passed,
    // because pumping may run longer than asked.
    EXPECT_LE (meters, (int) (elapsed / 33.0) + 3);

    const auto meter = controller.waitFor ("meter", 1000);
    ASSERT_TRUE (meter.has_value());
    EXPECT_EQ (keysOf (meter->message).joinIntoString (","), "t,slot,gr,grL,grR,grPeak,inL,inR,outL,outR,slots");
    EXPECT_EQ (meter->message["slots"].size(), 3);
    EXPECT_DOUBLE_EQ ((double) meter->message["inL"], -100.0) << "silence";

    processor.setNonRealtime (true);
    ASSERT_TRUE (session.flushed());
    const auto offlineBefore = countOf (controller, "meter");
    const auto statesBefore = countOf (controller, "state");
    // The state line proves that the timer still ticks, so the missing meter lines come from the
    // offline mode and not from a timer that stands still.
    processor.bridge->stateResendPending = true;
    ASSERT_TRUE (pumpUntil ([&] { return countOf (controller, "state") > statesBefore; }, 5000)) << "others still go";
    bv3ntest::pumpMessages (300);
    ASSERT_TRUE (session.flushed());
    EXPECT_EQ (countOf (controller, "meter"), offlineBefore);
    processor.setNonRealtime (false);
}
// Commands wait for the message thread and may run after their session has ended. They
// are dropped then: none of their replies reaches the next session, and the pause after
// the session lasts its two seconds.
TEST (BridgeSession, CommandsOfAnEndedSessionAreDropped)
{
    FakeController controller;
    Session session (controller);
    ASSERT_TRUE (session.open());
    auto& bridge = *session.processor.bridge;

    // The sum of 200 must stay within maxPendingCommands, or the wait for the full count below
    // could not succeed.
    constexpr int panels = 150, mixers = 50;
    std::string bytes;
    // The opening panel is for slot 0, so a panel for slot 5 can only be an answer to one of these
    // questions.
    for (int i = 0; i < panels; ++i)
        bytes += R"({"t": "panel?", "slot": 5})" "\n";
    for (int i = 0; i < mixers; ++i)
        bytes += R"({"t": "mixer?"})" "\n";
    ASSERT_TRUE (controller.sendRaw (bytes));
    // Waits without pumping, so the commands are still pending when the connection closes.
    ASSERT_TRUE (holdsWithin ([&] { return bridge.pendingCommands->load() == panels + mixers; }, 5000));

    controller.closeConnection();
    const auto closed = FakeController::nowMs();
    ASSERT_TRUE (holdsWithin ([&] { return ! bridge.connected.load(); }, 5000));
    // Pumping now runs the commands after their session has ended; each one still has to give back
    // its place in the count.
    ASSERT_TRUE (pumpUntil ([&] { return bridge.pendingCommands->load() == 0; }, 10000));

    ASSERT_TRUE (pumpUntil ([&] { return controller.acceptTimes().size() == 2; }, 10000));
    // Two seconds less 100 ms of slack. A queued reply must not wake the bridge early.
    EXPECT_GE (controller.acceptTimes()[1] - closed, 1900.0);
    ASSERT_TRUE (session.open());

    int mixerLines = 0, slotFivePanels = 0;
    for (const auto& line : controller.lines())
    {
        if (line.connection != 1)
            continue;
        mixerLines += line.message["t"] == "mixer" ? 1 : 0;
        slotFivePanels += line.message["t"] == "panel" && (int) line.message["slot"] == 5 ? 1 : 0;
    }
    // An opening holds no mixer line, so even one here would be left over from the ended session.
    EXPECT_EQ (mixerLines, 0);
    EXPECT_EQ (slotFivePanels, 0);
}

// "state?" is answered at the timer's next tick. A session that ends before that tick
// takes its question with it: the next session gets its own opening state and no other.
TEST (BridgeSession, StateQuestionIsAnsweredInItsOwnSessionOnly)
{
    FakeController controller;
    Session session (controller);
    ASSERT_TRUE (session.open());
    auto& bridge = *session.processor.bridge;
    const auto question = juce::JSON::parse (R"({"t": "state?"})");

    // Asked, and the session ends before the message loop runs a tick.
    bridge.handleCommand (question, bridge.pictures.session());
    controller.closeConnection();
    ASSERT_TRUE (holdsWithin ([&] { return ! bridge.connected.load(); }, 5000));

    ASSERT_TRUE (pumpUntil ([&] { return controller.acceptTimes().size() == 2; }, 10000));
    ASSERT_TRUE (session.open());
    // Several ticks at about 30 a second, enough for a leftover question to show itself as a
    // second state line.
    bv3ntest::pumpMessages (300);
    ASSERT_TRUE (session.flushed());

    const auto statesIn = [&controller] (int connection)
    {
        int states = 0;
        for (const auto& line : controller.lines())
            states += line.connection == connection && line.message["t"] == "state" ? 1 : 0;
        return states;
    };
    EXPECT_EQ (statesIn (1), 1) << "the opening state only";

    // Asked in the session under way, it is answered there, once.
    bridge.handleCommand (question, bridge.pictures.session());
    ASSERT_TRUE (pumpUntil ([&] { return statesIn (1) == 2; }, 5000));
    bv3ntest::pumpMessages (300);
    ASSERT_TRUE (session.flushed());
    // The extra pumping above would reveal a question that stayed set and was answered again at a
    // later tick.
    EXPECT_EQ (statesIn (1), 2);
}

// Lines queued between two sessions (a label) wait for the next one and do not cut the
// pause short; the stop does.
TEST (BridgeSession, PauseAfterASessionEndsOnlyForTheStop)
{
    FakeController controller;
    Session session (controller);
    ASSERT_TRUE (session.open());
    auto& bridge = *session.processor.bridge;

    controller.closeConnection();
    const auto closed = FakeController::nowMs();
    // The label must be queued after the session has ended, or it could go out on the old
    // connection.
    ASSERT_TRUE (holdsWithin ([&] { return ! bridge.connected.load(); }, 5000));
    std::this_thread::sleep_for (std::chrono::milliseconds (100)); // into the pause
    bridge.setLabel ("between sessions");

    ASSERT_TRUE (controller.waitForAccepts (2, 5000));
    EXPECT_GE (controller.acceptTimes()[1] - closed, 1900.0);
    const auto label = controller.waitFor ("label", 5000);
    ASSERT_TRUE (label.has_value());
    // Connections count from zero, so this is the second session.
    EXPECT_EQ (label->connection, 1);
    EXPECT_EQ (label->message["label"].toString(), "between sessions");

    // Waits for the full opening, so the close that follows ends an established session and leads
    // into the pause.
    ASSERT_TRUE (controller.waitFor ("state", 5000).has_value());
    controller.closeConnection();
    ASSERT_TRUE (holdsWithin ([&] { return ! bridge.connected.load(); }, 5000));
    const auto stopping = FakeController::nowMs();
    bridge.stop();
    // Far below the two-second pause, so the stop must have cut it short.
    EXPECT_LT (FakeController::nowMs() - stopping, 500.0);
}
} // namespace
