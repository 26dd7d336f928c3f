/*
 * Tests how commands from a controller are read, refused, written to parameters and answered. The
 * usual path is a JSON line sent through a CommandSession, a settle() that lets it take effect,
 * and then checks of the parameters, the messages sent back, the captured stderr or the host's
 * gesture callbacks. Messages and events left by the set-up are taken or cleared before the
 * command under test, as the checks count what follows. The later tests also look into the
 * bridge's own fields, such as its open gestures and its label.
 */
#include "CommandSession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using bv3ntest::CommandSession;
using bv3ntest::pumpUntil;

// Records what the host is told about gestures, in order.
struct GestureLog : juce::AudioProcessorListener
{
    // The knobs show their read-out while the bridge writes: the depth is up during the write.
    void audioProcessorParameterChanged (juce::AudioProcessor* p, int index, float) override
    {
        // The callback runs inside the write, so the depth read here is the one in force at that
        // moment; read after the write it would be 0 again.
        depths.push_back (idOf (p, index) + " " + juce::String (bridgeEditDepth.load()));
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* p, int index) override
    {
        events.push_back ("begin " + idOf (p, index));
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* p, int index) override
    {
        events.push_back ("end " + idOf (p, index));
    }

    static juce::String idOf (juce::AudioProcessor* p, int index)
    {
        // Only a ranged parameter has an ID to log; others are logged by their index, so an
        // unexpected one still shows up in a failed comparison.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p->getParameters()[index]);
        return ranged != nullptr ? ranged->getParameterID() : juce::String (index);
    }

    int count (const juce::String& event) const { return (int) std::count (events.begin(), events.end(), event); }

    // Gesture begins and ends share one list, so their order across different parameters can be
    // checked.
    std::vector<juce::String> events;
    std::vector<juce::String> depths;
};

TEST (BridgeCommands, SetWritesTheNormalisedValueClampedAndConverted)
{
    struct Case
    {
        const char* command;
        const char* id;
        // The value after clamping to 0 to 1: 1.5 is expected as 1 and -3 as 0.
        float expected; // normalised
    };

    const Case cases[] = {
        { R"({"t": "set", "id": "threshold", "v": 0.75})", "threshold", 0.75f },
        { R"({"t": "set", "id": "threshold_s3", "v": "0.25"})", "threshold_s3", 0.25f }, // a string counts as its number
        { R"({"t": "set", "id": "knee"})", "knee", 0.0f },                              // no "v": 0
        { R"({"t": "set", "id": "ratio_s2", "v": 1.5})", "ratio_s2", 1.0f },             // clamped
        { R"({"t": "set", "id": "mix", "v": -3})", "mix", 0.0f },
        { R"({"t": "set", "id": "slotBypass", "v": true})", "slotBypass", 1.0f },
    };

    CommandSession session;
    ASSERT_TRUE (session.open());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.command);
        // 0.5 is not among the expected values, so a command without effect cannot pass by chance.
        session.parameter (c.id).setValueNotifyingHost (0.5f);
        ASSERT_TRUE (session.settle());
        session.take ("param");

        ASSERT_TRUE (session.send (c.command));
        ASSERT_TRUE (session.settle());

        EXPECT_NEAR (session.parameter (c.id).getValue(), c.expected, 1.0e-6f);
        const auto lines = session.takeParams (c.id);
        // Exactly one line: the write must be reported back once, and marked as the bridge's own.
        ASSERT_EQ (lines.size(), 1u);
        EXPECT_EQ (lines[0]["src"].toString(), "bridge");
        EXPECT_NEAR ((double) lines[0]["v"], c.expected, 1.0e-6);
    }
}

TEST (BridgeCommands, UnusableCommandsChangeNothingAndSendNothing)
{
    // Two of these do act, and the checks below allow for them: the step and the huge slot number
    // are out of range but finite, so they are clamped. Their order counts, as the step is
    // expected on "threshold", the name without a slot suffix, and the slot command after it moves
    // the focus to 9.
    const char* const commands[] = {
        R"({"t": "set", "id": "threshold", "v": 1e999})", // infinite
        R"({"t": "set", "id": "threshold", "v": "nan"})",
        R"({"t": "set", "id": "threshold", "v": [1]})",
        R"({"t": "set", "id": "thresh", "v": 0.1})",
        R"({"t": "set", "id": "threshold_s11", "v": 0.1})",
        R"({"t": "set", "v": 0.1})",
        R"({"t": "SET", "id": "threshold", "v": 0.1})",
        R"({"t": "nonsense", "id": "threshold", "v": 0.1})",
        R"({"id": "threshold", "v": 0.1})",
        R"({"t": "gesture", "id": "nothing", "begin": true})",
        R"({"t": "fader", "id": "sectionOut1", "pos": "inf"})",
        R"({"t": "nudge", "id": "threshold_s99", "detents": 1e300})",
        R"({"t": "step", "role": "threshold", "delta": "-1e300"})",
        R"({"t": "slot", "n": 1e300})",
        R"({"t": "chain", "op": "remove"})",
        R"({"t": "mixer", "op": "open"})", // no editor
        R"({"t": "focused", "on": true})",
        R"({"t": "welcome"})",
        R"({"t": "pong"})",
        R"([1, 2, 3])",
        R"("set")",
    };

    CommandSession session;
    ASSERT_TRUE (session.open());
    // Taken before the first command, as the reference for each parameter, whether or not a
    // command names it.
    const auto before = session.processor.captureParameterValues();
    session.take ("");

    // Capturing starts before the first command and ends after settle(), so that the log holds
    // what was written while the commands ran.
    testing::internal::CaptureStderr();

    for (const auto* command : commands)
        ASSERT_TRUE (session.send (command));

    ASSERT_TRUE (session.settle());
    const auto log = testing::internal::GetCapturedStderr();

    // The huge step moves to the end of the range; everything else is refused.
    const auto after = session.processor.captureParameterValues();
    // The one parameter that is left out of the comparison, because the step is meant to move it;
    // its new value has a check of its own.
    const auto threshold = session.parameter ("threshold").getParameterIndex();

    for (size_t i = 0; i < before.size(); ++i)
        if ((int) i != threshold)
        {
            EXPECT_EQ (before[i], after[i]) << session.processor.getParameters()[(int) i]->getName (40);
        }

    EXPECT_EQ (session.parameter ("threshold").getValue(), 0.0f) << "\"-1e300\" steps to the bottom";
    EXPECT_EQ (session.processor.focusedSlot.load(), 9) << "a huge slot number is clamped";

    // The clamped step and the focus change may send these three types. Anything else would be a
    // reply to a command that should have been ignored.
    for (const auto& line : session.take (""))
        EXPECT_TRUE (line["t"] == "param" || line["t"] == "ui" || line["t"] == "panel") << juce::JSON::toString (line);

    // The two reasons are told apart in the log: a type that is not known, and a known type with
    // an id that is not.
    EXPECT_NE (log.find ("[bridge] ignored \"nonsense\": unknown command"), std::string::npos) << log;
    EXPECT_NE (log.find ("[bridge] ignored \"set\": unknown parameter \"thresh\""), std::string::npos) << log;
}

// Only a line that is one object in UTF-8, give or take white space, runs; the rest is logged.
TEST (BridgeCommands, BytesAfterTheObjectMakeTheLineMalformed)
{
    struct Case
    {
        std::string bytes; // sent as they are, line feed included
        bool runs;
    };

    // The two objects write different values, neither of them the 0.5 each case starts from. If a
    // line with both were run, the value would show which one was taken: 0.25 for the first, 0.75
    // for the second.
    const std::string set = R"({"t": "set", "id": "threshold", "v": 0.25})";
    const std::string other = R"({"t": "set", "id": "threshold", "v": 0.75})";
    // Strings with a zero byte are built with an explicit length, because the constructor from a
    // plain literal stops at the first zero; 11 and 4 count the zero and the line feed. A lone
    // carriage return does not end a line, so two objects around one are a single malformed line,
    // while one before the line feed is just white space.
    const Case cases[] = {
        { set + "}}]]\n", false },
        { set + other + "\n", false },
        { set + "\r" + other + "\r\n", false },
        { set + " {\n", false },
        // A zero byte anywhere, and what follows it, is looked at as well.
        { set + std::string ("\0junk{\"x\":\n", 11), false },
        { set + std::string ("\0\xff\xfe\n", 4), false },
        { std::string (1, '\0') + set + "\n", false },
        { set + "\xff\n", false },
        { set + " \t \n", true },
        { set + "\r\n", true },
    };

    CommandSession session;
    ASSERT_TRUE (session.open());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bytes);
        session.parameter ("threshold").setValueNotifyingHost (0.5f);
        ASSERT_TRUE (session.settle());
        session.take ("");

        testing::internal::CaptureStderr();
        // Sent as raw bytes, since going through a JSON value could not produce these lines.
        ASSERT_TRUE (session.controller.sendRaw (c.bytes));
        ASSERT_TRUE (session.settle());
        const auto log = testing::internal::GetCapturedStderr();

        EXPECT_EQ (session.parameter ("threshold").getValue(), c.runs ? 0.25f : 0.5f);
        // The log line must appear exactly when the object does not run, so a line dropped without
        // a word fails as well.
        EXPECT_EQ (log.find ("[bridge] ignored a line that is not a JSON object") != std::string::npos, ! c.runs) << log;
    }
}

TEST (BridgeCommands, CircuitTypeSwitchPreparesGainsAndIsOneUndoStep)
{
    CommandSession session;
    ASSERT_TRUE (session.open());

    // From a FET model with its input drive away from the middle, the switch moves the gains.
    session.setPlain ("circuitType", 3.0f);
    // The gains have something to make up for only when the threshold is away from its middle.
    // Slot 0 is used here, so the IDs carry no suffix.
    session.setPlain ("threshold", -40.0f);
    ASSERT_TRUE (session.settle());
    session.take ("");
    // The set-up must not count towards the single undo step expected at the end.
    session.processor.undoStack.clear();

    const auto makeupBefore = session.plain ("makeupGain");
    const auto outputBefore = session.plain ("outputGain");

    // The models lie on a range of eight steps, so 0.625 is 0.625 * 8 = 5, the number waited for
    // in lastCircuit below.
    ASSERT_TRUE (session.send (R"({"t": "set", "id": "circuitType", "v": 0.625})"));
    ASSERT_TRUE (session.settle());

    EXPECT_EQ (session.parameter ("circuitType").getCurrentValueAsText(), "BV-2A");
    const auto lines = session.takeParams ("circuitType");
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_EQ (lines[0]["text"].toString(), "BV-2A");
    EXPECT_EQ (lines[0]["src"].toString(), "bridge");
    // Passes when at least one of the two gains has moved; which of them does is left open.
    EXPECT_FALSE (session.plain ("makeupGain") == makeupBefore && session.plain ("outputGain") == outputBefore)
        << "the switch cancels the loudness jump";

    // The timer tells the new model once: one chain and one panel message for slot 0.
    ASSERT_TRUE (pumpUntil ([&] { return session.processor.bridge->lastCircuit.load() == 5; }, 5000));
    ASSERT_TRUE (session.settle());
    EXPECT_EQ (session.take ("ui").size(), 1u);
    // Panels of other slots are not counted, only those for the slot whose model changed.
    int panels = 0;
    for (const auto& panel : session.take ("panel"))
        panels += (int) panel["slot"] == 0 ? 1 : 0;
    EXPECT_EQ (panels, 1);

    // The undo stack is looked at only after the gestures have ended, so the step is complete by
    // then.
    ASSERT_TRUE (session.gesturesEnded());
    ASSERT_EQ (session.processor.undoStack.size(), 1u);
    session.processor.undo();

    // One undo must bring back the model and both gains together. If the gains were a step of
    // their own, the model or the gains would still be changed here.
    EXPECT_EQ (session.parameter ("circuitType").getCurrentValueAsText(), "BV-76");
    EXPECT_FLOAT_EQ (session.plain ("makeupGain"), makeupBefore);
    EXPECT_FLOAT_EQ (session.plain ("outputGain"), outputBefore);
}

TEST (BridgeCommands, CircuitSwitchIsPreparedForTheModelTheParameterShows)
{
    CommandSession session;
    ASSERT_TRUE (session.open());
    // The same start as in the test before, a model of 3 and a threshold of -40, for which a
    // switch to 5 does move the gains. Unchanged gains therefore show that the switch was prepared
    // for 4.
    session.setPlain ("circuitType_s3", 3.0f);
    session.setPlain ("threshold_s3", -40.0f);
    ASSERT_TRUE (session.settle());
    const auto makeupBefore = session.plain ("makeupGain_s3");
    const auto outputBefore = session.plain ("outputGain_s3");

    // 4.5 rounds to 4 (BV-76B, a FET like BV-76, so no level moves), not to 5 (BV-2A).
    ASSERT_TRUE (session.send (R"({"t": "set", "id": "circuitType_s3", "v": 0.5625})"));
    ASSERT_TRUE (session.settle());

    EXPECT_EQ (session.parameter ("circuitType_s3").getCurrentValueAsText(), "BV-76B");
    // Compared exactly, because the gains must not be written at all, not even with a value close
    // to the old one.
    EXPECT_EQ (session.plain ("makeupGain_s3"), makeupBefore);
    EXPECT_EQ (session.plain ("outputGain_s3"), outputBefore);
}

TEST (BridgeCommands, GesturesEndWhenIdleWhenAskedAndBeforeAModelSwitch)
{
    CommandSession session;
    ASSERT_TRUE (session.open());
    GestureLog host;
    // The log sees nothing from before this point. It is removed again at the end of the test,
    // because it is declared after the session and so is destroyed first.
    session.processor.addListener (&host);

    // Two begins open one gesture; left alone it ends after 301 ms.
    const auto started = bv3ntest::FakeController::nowMs();
    ASSERT_TRUE (session.send (R"({"t": "gesture", "id": "threshold", "begin": true})"));
    ASSERT_TRUE (session.send (R"({"t": "gesture", "id": "threshold", "begin": true})"));
    ASSERT_TRUE (session.settle());
    ASSERT_TRUE (pumpUntil ([&] { return host.count ("end threshold") == 1; }, 5000));
    // The clock was read before the first command was sent, so the measured time cannot be shorter
    // than the gesture itself.
    EXPECT_GE (bv3ntest::FakeController::nowMs() - started, 300.0);
    EXPECT_EQ (host.count ("begin threshold"), 1);

    // "begin" false ends an open gesture at once, and does nothing without one.
    host.events.clear();
    ASSERT_TRUE (session.send (R"({"t": "gesture", "id": "ratio", "begin": true})"));
    ASSERT_TRUE (session.send (R"({"t": "gesture", "id": "ratio"})"));
    ASSERT_TRUE (session.send (R"({"t": "gesture", "id": "ratio", "begin": false})"));
    ASSERT_TRUE (session.settle());
    // The whole list is compared, so a second "end ratio" from the last command would fail here.
    EXPECT_EQ (host.events, (std::vector<juce::String> { "begin ratio", "end ratio" }));

    // A model switch ends every open bridge gesture before its own begins.
    host.events.clear();
    host.depths.clear();
    // No gesture command is sent for the threshold: the set opens one by itself, and it is still
    // open when the model switch arrives.
    ASSERT_TRUE (session.send (R"({"t": "set", "id": "threshold", "v": 0.2})"));
    ASSERT_TRUE (session.send (R"({"t": "gesture", "id": "mix", "begin": true})"));
    ASSERT_TRUE (session.send (R"({"t": "set", "id": "circuitType_s2", "v": 0.5})"));
    ASSERT_TRUE (session.settle());
    // More events may follow the five checked here, but fewer would make the indexing below
    // invalid.
    ASSERT_GE (host.events.size(), 5u);
    EXPECT_EQ (host.events[0], "begin threshold");
    EXPECT_EQ (host.events[1], "begin mix");
    // The open gestures end in the order in which they began, and both before the switch opens its
    // own.
    EXPECT_EQ (host.events[2], "end threshold");
    EXPECT_EQ (host.events[3], "end mix");
    EXPECT_EQ (host.events[4], "begin circuitType_s2");
    // The one left is the gesture of the switch itself.
    EXPECT_EQ (session.processor.bridge->openGestures.size(), 1u);
    ASSERT_FALSE (host.depths.empty());
    EXPECT_EQ (host.depths.front(), "threshold 1");
    // The model is the last thing written, so a gain that the switch moves is written before it.
    EXPECT_EQ (host.depths.back(), "circuitType_s2 1");
    // The depth must be back at 0 once the writes are over, or the knobs would go on taking later
    // changes for the bridge's.
    EXPECT_EQ (bridgeEditDepth.load(), 0);

    session.processor.removeListener (&host);
}

TEST (BridgeCommands, QueriesReplyAndFlagsFollowTheirCommands)
{
    CommandSession session;
    ASSERT_TRUE (session.open());
    auto& bridge = *session.processor.bridge;
    // Neither the first nor the last slot, so the reply for the focused slot cannot be mixed up
    // with the two clamped ones.
    session.processor.focusedSlot = 2;
    ASSERT_TRUE (session.settle());
    session.take ("");

    // Picks the panel by its slot, so the order of the three replies does not matter.
    const auto panelOf = [&] (int slot) {
        return session.controller.waitFor ("panel", 0, [slot] (const juce::var& m) { return (int) m["slot"] == slot; });
    };

    ASSERT_TRUE (session.send (R"({"t": "panel?", "slot": 12})"));
    ASSERT_TRUE (session.send (R"({"t": "panel?", "slot": -4})"));
    ASSERT_TRUE (session.send (R"({"t": "panel?"})"));
    ASSERT_TRUE (session.send (R"({"t": "mixer?"})"));
    // The flag is sent as a string, which counts as on just as a number does in a set.
    ASSERT_TRUE (session.send (R"({"t": "meters", "on": "1"})"));
    ASSERT_TRUE (session.settle());

    EXPECT_TRUE (panelOf (9).has_value()) << "slot 12 is clamped to the last slot";
    EXPECT_TRUE (panelOf (0).has_value());
    EXPECT_TRUE (panelOf (2).has_value()) << "without a slot: the focused one";
    EXPECT_TRUE (session.controller.waitFor ("mixer", 0).has_value());
    EXPECT_TRUE (bridge.metersOn.load());
    EXPECT_TRUE (pumpUntil ([&] { return session.controller.waitFor ("meter", 0).has_value(); }, 5000));

    // Without "on" the meters are switched off. The state is asked for next, and its reply shows
    // that the command before it has been handled, so the flag can be checked.
    ASSERT_TRUE (session.send (R"({"t": "meters"})"));
    ASSERT_TRUE (session.send (R"({"t": "state?"})"));
    ASSERT_TRUE (pumpUntil ([&] { return session.controller.waitFor ("state", 0).has_value(); }, 5000));
    EXPECT_FALSE (bridge.metersOn.load());

    // A ping that reaches the message thread (sent with the welcome) is answered there too.
    session.take ("pong");
    // Goes straight to the handler without the connection. Earlier pongs were taken above, so the
    // one found next answers this call.
    bridge.handleCommand (juce::JSON::parse (R"({"t": "ping"})"));
    EXPECT_TRUE (session.controller.waitFor ("pong", 5000).has_value());
}

TEST (BridgeCommands, LabelIsCappedAndCleanInTheEchoTheStateAndARestore)
{
    CommandSession session;
    ASSERT_TRUE (session.open());
    auto& bridge = *session.processor.bridge;

    // Five control characters follow "Kick": a tab, 0x01, 0x7f, 0x85 and a line feed. The long run
    // after them uses a letter of two bytes in UTF-8, so a limit counted in bytes would cut it at
    // another place than one counted in characters.
    juce::String label = "Kick\t\x01" + juce::String::charToString (0x7f) + juce::String::charToString (0x85) + "\n";
    label += juce::String::repeatedString (juce::String::charToString (0xe9), 5000) + juce::String::repeatedString ("x", 5000);
    // The command is built as an object, not as text, so that the control characters are escaped
    // by the JSON writer; the var owns the object.
    auto command = juce::var (new juce::DynamicObject());
    command.getDynamicObject()->setProperty ("t", "label");
    command.getDynamicObject()->setProperty ("label", label);
    ASSERT_TRUE (session.controller.send (command));

    ASSERT_TRUE (pumpUntil ([&] { return session.controller.waitFor ("label", 0, [] (const juce::var& m) {
                                             return m["label"].toString().startsWith ("Kick");
                                         }).has_value(); },
                            5000));

    // The limit is 256 characters, counted after the control characters are dropped: 4 for "Kick"
    // and 252 more.
    const auto expected = "Kick" + juce::String::repeatedString (juce::String::charToString (0xe9), 252);
    {
        // The label is read under its lock, and the block gives the lock back before the state is
        // saved.
        const juce::ScopedLock lock (bridge.identityLock);
        EXPECT_EQ (bridge.userLabel, expected);
    }

    juce::MemoryBlock saved;
    session.processor.getStateInformation (saved);
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    // Fatal, because the document is used right after it.
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("bridgeLabel"), expected);

    // A saved label that bypassed the command is cleaned on the way in.
    xml->setAttribute ("bridgeLabel", "Snare\x1b[2J" + juce::String::repeatedString ("y", 300));
    // The edited document is packed the same way a host's saved state is, so the restore takes its
    // normal path.
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary (*xml, edited);
    session.processor.setStateInformation (edited.getData(), (int) edited.getSize());

    const juce::ScopedLock lock (bridge.identityLock);
    // Only the escape character goes and the visible "[2J" stays: 8 characters and 248 more make
    // 256 again.
    EXPECT_EQ (bridge.userLabel, "Snare[2J" + juce::String::repeatedString ("y", 248));
}
} // namespace
