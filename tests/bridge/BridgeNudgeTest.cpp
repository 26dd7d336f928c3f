/*
 * Sends nudge and step commands to a live bridge session, then checks which value the parameter
 * ends on and what the controller is told. The first test runs a table of rows through one
 * CommandSession: set the circuit and start value, settle, send, settle again, then compare the
 * value and the param lines. The second test looks at gestures and undo steps, so it waits for
 * gesturesEnded before it counts the undo stack. Both open the session before anything else.
 */
#include "CommandSession.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using bv3ntest::CommandSession;

TEST (BridgeNudge, MovesFollowTheControlAsTheControllerDrawsIt)
{
    struct Case
    {
        const char* name;
        int circuit;                  // of the focused slot 0
        const char* id;               // the parameter set first and checked after
        float start;                  // plain
        const char* command;
        std::optional<float> expected; // plain; none: nothing is written
    };

    // The threshold figures come from 0.01 per detent and 0.05 per step on a span of 60 dB: three
    // detents give 0.03 x 60 = 1.8, so -30 becomes -28.2, and one step adds 3, so -28.2 becomes
    // -25.2. The stepped attack moves from the step nearest to the value: 2 counts as 3, and one
    // detent lands on 10.
    const Case cases[] = {
        { "plain knob, 3 detents: +0.03", 0, "threshold", -30.0f, R"({"t": "nudge", "role": "threshold", "detents": 3})", -28.2f },
        { "plain knob, one step: +0.05", 0, "threshold", -28.2f, R"({"t": "step", "role": "threshold"})", -25.2f },
        { "a step ignores fine", 0, "threshold", -30.0f, R"({"t": "step", "id": "threshold", "fine": true})", -27.0f },
        { "four fine detents make one", 0, "threshold", -30.0f, R"({"t": "nudge", "role": "threshold", "detents": 4, "fine": true})", -29.4f },
        { "top of the range", 0, "threshold", 0.0f, R"({"t": "nudge", "role": "threshold"})", std::nullopt },
        { "inverted knob: up lowers the value", 5, "threshold", -30.0f, R"({"t": "nudge", "role": "threshold"})", -30.6f },
        { "descending map: up lowers the value", 6, "threshold", -30.0f, R"({"t": "nudge", "role": "threshold"})", -30.6f },
        { "log-nearest step of 2 ms is 3 ms", 2, "attack", 2.0f, R"({"t": "nudge", "role": "attack"})", 10.0f },
        { "steps stop at the last", 2, "attack", 10.0f, R"({"t": "step", "role": "attack", "delta": 9})", 30.0f },
        { "choice by index", 6, "timeConstant", 2.0f, R"({"t": "nudge", "role": "time_constant", "detents": 10})", 5.0f },
        { "less than an interval moves one", 0, "mix", 0.5f, R"({"t": "nudge", "role": "mix", "fine": true})", 0.51f },
        { "and down", 0, "mix", 0.5f, R"({"t": "nudge", "role": "mix", "detents": -1, "fine": true})", 0.49f },
        { "switch: zero does nothing", 0, "slotBypass", 0.0f, R"({"t": "nudge", "role": "bypass", "detents": 0})", std::nullopt },
        { "switch: any amount toggles", 0, "slotBypass", 0.0f, R"({"t": "nudge", "role": "bypass", "detents": -1})", 1.0f },
        { "unavailable control", 5, "attack", 10.0f, R"({"t": "nudge", "role": "attack"})", std::nullopt },
        { "another slot's parameter: 0.01 normalised", 0, "ratio_s5", 4.0f, R"({"t": "nudge", "id": "ratio_s5"})", 4.2f },
        { "chain size up from 10 stays", 0, "chainSize", 10.0f, R"({"t": "nudge", "id": "chainSize"})", std::nullopt },
        { "chain size down from 10", 0, "chainSize", 10.0f, R"({"t": "nudge", "id": "chainSize", "detents": -1})", 9.0f },
        { "chain size by index from 1", 0, "chainSize", 1.0f, R"({"t": "step", "id": "chainSize", "delta": 2})", 3.0f },
    };

    CommandSession session;
    ASSERT_TRUE (session.open());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Rows share one session, so each sets its own circuit and start value and does not lean
        // on what the row before left.
        session.setPlain ("circuitType", (float) c.circuit);
        session.setPlain (c.id, c.start);
        ASSERT_TRUE (session.settle());
        session.take ("");
        // Read after settling, so the exact comparison below is with the value the parameter
        // really holds for this start.
        const auto before = session.parameter (c.id).getValue();

        ASSERT_TRUE (session.send (c.command));
        ASSERT_TRUE (session.settle());
        const auto lines = session.takeParams (c.id);

        if (! c.expected.has_value())
        {
            // The value alone would not show a write of the same value, so the param lines must be
            // empty too.
            EXPECT_EQ (session.parameter (c.id).getValue(), before);
            EXPECT_TRUE (lines.empty());
            continue;
        }

        EXPECT_NEAR (session.plain (c.id), *c.expected, 1.0e-3f);
        // One command gives one line, however many detents it carries.
        ASSERT_EQ (lines.size(), 1u);
        EXPECT_EQ (lines[0]["src"].toString(), "bridge");
    }
}

TEST (BridgeNudge, AMoveThatEndsWhereItStartedOpensNoGesture)
{
    CommandSession session;
    ASSERT_TRUE (session.open());
    session.setPlain ("threshold", 0.0f);
    ASSERT_TRUE (session.gesturesEnded());

    // The threshold already stands at the top of its range, so five detents up have nowhere to go.
    ASSERT_TRUE (session.send (R"({"t": "nudge", "role": "threshold", "detents": 5})"));
    ASSERT_TRUE (session.send (R"({"t": "step", "role": "bypass", "delta": 0})"));
    ASSERT_TRUE (session.settle());
    EXPECT_TRUE (session.processor.bridge->openGestures.empty());

    // A run of detents on one control stays one gesture and one undo step.
    session.processor.undoStack.clear();
    // Four detents of 0.6 dB down from 0 give -2.4.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (session.send (R"({"t": "nudge", "role": "threshold", "detents": -1})"));

    ASSERT_TRUE (session.settle());
    // Settling leaves the gesture open; the undo step is counted only once gesturesEnded has
    // returned.
    EXPECT_EQ (session.processor.bridge->openGestures.size(), 1u);
    EXPECT_NEAR (session.plain ("threshold"), -2.4f, 1.0e-3f);
    ASSERT_TRUE (session.gesturesEnded());
    EXPECT_EQ (session.processor.undoStack.size(), 1u);
}
} // namespace
