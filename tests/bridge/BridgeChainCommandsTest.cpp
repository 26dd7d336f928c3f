/*
 * Tests the controller commands that change the chain's size, its lanes, the focused slot and the
 * mixer faders. Each test opens one CommandSession and runs its cases through it in turn, so a
 * case first puts the processor into a known state, settles it and takes the messages that caused.
 * It then sends one JSON command, settles again and compares both the parameters and the "param"
 * lines sent back. A lane of 0 means a slot in series, 1 to 6 a parallel lane.
 */
#include "CommandSession.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using bv3ntest::CommandSession;

// Chain size and lanes set as a host would, then settled.
bool arrange (CommandSession& session, int chainSize, const std::vector<int>& lanes)
{
    // Slots past the end of the list are put on lane 0 rather than left alone, as the previous
    // case may have used them.
    session.setPlain ("chainSize", (float) chainSize);

    for (int i = 0; i < numSlots; ++i)
        session.setPlain (makeSlotParamId ("slotLane", i), i < (int) lanes.size() ? (float) lanes[(size_t) i] : 0.0f);

    session.processor.focusedSlot = 0;
    // The result is returned instead of asserted here because gtest's fatal assertions need a
    // function that returns void. Messages are taken only after settling, so that those of the
    // set-up do not count as the command's.
    const auto settled = session.settle();
    session.take ("");
    return settled;
}

std::vector<int> lanesOf (CommandSession& session)
{
    // Reads the slots past the chain's end as well, since a layout command must clear their lanes
    // too.
    std::vector<int> lanes;

    for (int i = 0; i < numSlots; ++i)
        lanes.push_back (ControllerBridge::getSlotLane (session.processor, i));

    return lanes;
}

TEST (BridgeChainCommands, AddAppendsADefaultSlotOnTheFirstFreeLane)
{
    struct Case
    {
        const char* name;
        int chainSize;
        std::vector<int> lanes;
        int newLane; // -1: nothing is added
    };

    // The new slot gets the lowest free lane, not the one after the highest: with 1, 2 and 4 in
    // use it is 3. A chain with no lane in use stays in series, which is why six slots still take
    // a seventh there but not when they fill all six lanes.
    const Case cases[] = {
        { "series", 3, { 0, 0, 0 }, 0 },
        { "parallel with a gap", 3, { 1, 2, 4 }, 3 },
        { "a serial slot in a parallel chain holds no lane", 3, { 0, 6, 2 }, 1 },
        { "six in series take a seventh", 6, { 0, 0, 0, 0, 0, 0 }, 0 },
        { "six in parallel are full", 6, { 1, 2, 3, 4, 5, 6 }, -1 },
        { "ten are full", 10, {}, -1 },
    };

    CommandSession session;
    ASSERT_TRUE (session.open());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (arrange (session, c.chainSize, c.lanes));
        // The old chain fills indices 0 to chainSize - 1, so chainSize is the index of the slot to
        // be added. With ten slots that index does not exist, and the last slot stands in.
        const auto next = makeSlotParamId ("threshold", std::min (c.chainSize, numSlots - 1));
        session.setPlain (next, -12.0f); // left over from an earlier, longer chain

        ASSERT_TRUE (session.send (R"({"t": "chain", "op": "add"})"));
        ASSERT_TRUE (session.settle());

        // A refused add must leave the focus where arrange() put it and send no "chainSize" line,
        // not even one with the old value.
        if (c.newLane < 0)
        {
            EXPECT_EQ ((int) session.plain ("chainSize"), c.chainSize);
            EXPECT_EQ (session.processor.focusedSlot.load(), 0);
            EXPECT_TRUE (session.takeParams ("chainSize").empty());
            continue;
        }

        EXPECT_EQ ((int) session.plain ("chainSize"), c.chainSize + 1);
        EXPECT_EQ (ControllerBridge::getSlotLane (session.processor, c.chainSize), c.newLane);
        EXPECT_FLOAT_EQ (session.plain (next), -30.0f) << "the new slot starts from its defaults";
        EXPECT_EQ (session.processor.focusedSlot.load(), c.chainSize);
    }
}

TEST (BridgeChainCommands, ModeAndToggleLayOutTheLanes)
{
    struct Case
    {
        const char* command;
        int chainSize;
        std::vector<int> lanesBefore;
        std::vector<int> lanesAfter;
    };

    // In parallel the first six slots of the chain take lanes 1 to 6 and the seventh and eighth
    // stay in series. Slots beyond the chain lose their lanes, as the two fives do. A missing
    // "parallel" means series, and for the toggle a single slot with a lane makes the chain
    // parallel, so { 0, 3 } goes back to series.
    const Case cases[] = {
        { R"({"t": "chain", "op": "mode", "parallel": true})", 8, {}, { 1, 2, 3, 4, 5, 6, 0, 0, 0, 0 } },
        { R"({"t": "chain", "op": "mode", "parallel": true})", 3, { 0, 0, 0, 5, 5 }, { 1, 2, 3, 0, 0, 0, 0, 0, 0, 0 } },
        { R"({"t": "chain", "op": "mode"})", 4, { 1, 2, 0, 3, 0, 0, 0, 0, 0, 4 }, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { R"({"t": "chain", "op": "toggle"})", 1, {}, { 1, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { R"({"t": "chain", "op": "toggle"})", 2, { 0, 3 }, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
    };

    CommandSession session;
    ASSERT_TRUE (session.open());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.command) + " with " + juce::String (c.chainSize));
        ASSERT_TRUE (arrange (session, c.chainSize, c.lanesBefore));

        ASSERT_TRUE (session.send (c.command));
        ASSERT_TRUE (session.settle());
        EXPECT_EQ (lanesOf (session), c.lanesAfter);

        // Only the lanes that change are written.
        int changed = 0;
        // The second case has five changes: three slots gain a lane and the two fives are cleared.
        for (int i = 0; i < numSlots; ++i)
            changed += (i < (int) c.lanesBefore.size() ? c.lanesBefore[(size_t) i] : 0) != c.lanesAfter[(size_t) i] ? 1 : 0;

        int written = 0;
        for (const auto& line : session.take ("param"))
            written += line["id"].toString().startsWith ("slotLane") ? 1 : 0;

        EXPECT_EQ (written, changed);
    }
}

TEST (BridgeChainCommands, SlotFocusIsClampedToTheTenSlots)
{
    CommandSession session;
    ASSERT_TRUE (session.open());
    ASSERT_TRUE (arrange (session, 2, {}));

    // The chain has two slots here, so a clamp to the chain's length would give 1 instead of 9.
    ASSERT_TRUE (session.send (R"({"t": "slot", "n": 15})"));
    ASSERT_TRUE (session.settle());
    EXPECT_EQ (session.processor.focusedSlot.load(), 9) << "past the chain, but a slot";

    // The bridge's own record of the focus must reach 9 before the next command, so that the
    // return to 0 is a change from that record.
    ASSERT_TRUE (bv3ntest::pumpUntil ([&] { return session.processor.bridge->lastFocusedSlot.load() == 9; }, 5000));
    ASSERT_TRUE (session.send (R"({"t": "slot", "n": "-3"})"));
    ASSERT_TRUE (session.settle());
    EXPECT_EQ (session.processor.focusedSlot.load(), 0);
    EXPECT_TRUE (bv3ntest::pumpUntil ([&] { return session.controller.waitFor ("ui", 0, [] (const juce::var& m) {
                                                   return (int) m["slot"] == 0;
                                               }).has_value(); },
                                      5000));
}

TEST (BridgeChainCommands, FadersFollowTheirLawAndStep)
{
    struct Case
    {
        const char* command;
        const char* id;
        float startNormalised;
        // Snapping is applied to this value in the check, so the table can hold the exact result
        // of the law.
        float expected;      // normalised, before the parameter snaps it to its interval
        const char* text;    // of the "param" line; empty: not checked
    };

    // On sectionDry1 and sectionRet1_2 a normalised 0.5 is unity gain, so 6 dB is 0.5 times
    // 1.9952623, and a position of 7 is clamped to that top. The other faders are linear: a step
    // is 0.02 on sectionDrive2 (0.5 - 3 * 0.02 = 0.44) and 0.01 on sectionSend1_2. A fine step
    // there is a quarter of that, 0.0025, and on sectionOut1 it is 0.005.
    const Case cases[] = {
        { R"({"t": "fader", "id": "sectionDry1", "pos": 0.8})", "sectionDry1", 0.0f, 0.5f, "0.0 dB" },
        { R"({"t": "fader", "id": "sectionDry1", "pos": 7})", "sectionDry1", 0.0f, 0.5f * 1.9952623f, "6.0 dB" },
        { R"({"t": "fader", "id": "sectionRet1_2", "pos": 0})", "sectionRet1_2", 0.5f, 0.0f, "-inf" },
        // Unity gain sits at 0.8; two steps up is +1.2 dB on the fader law.
        { R"({"t": "fader", "id": "sectionRet1_2", "delta": 2})", "sectionRet1_2", 0.5f, 0.5f * 1.1481536f, "" },
        { R"({"t": "fader", "id": "sectionOut1", "pos": 0.75})", "sectionOut1", 0.5f, 0.75f, "12.0 dB" },
        { R"({"t": "fader", "id": "sectionOut1", "delta": 1, "fine": true})", "sectionOut1", 0.75f, 0.755f, "" },
        { R"({"t": "fader", "id": "sectionDrive2", "delta": "-3"})", "sectionDrive2", 0.5f, 0.44f, "" },
        { R"({"t": "fader", "id": "sectionSend1_2", "delta": -2})", "sectionSend1_2", 0.5f, 0.48f, "" },
        { R"({"t": "fader", "id": "sectionSend1_2", "delta": 1, "fine": true})", "sectionSend1_2", 0.5f, 0.5025f, "" },
        { R"({"t": "fader", "id": "sectionSend1_2", "pos": -1})", "sectionSend1_2", 0.5f, 0.0f, "" },
    };

    CommandSession session;
    ASSERT_TRUE (session.open());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.command);
        // A delta counts from the current value, so the start must have settled before the command
        // is sent.
        session.parameter (c.id).setValueNotifyingHost (c.startNormalised);
        ASSERT_TRUE (session.settle());
        session.take ("");

        ASSERT_TRUE (session.send (c.command));
        ASSERT_TRUE (session.settle());

        auto& p = session.parameter (c.id);
        // Going to the plain value and back applies the parameter's own interval to the expected
        // number.
        EXPECT_NEAR (p.getValue(), p.convertTo0to1 (p.convertFrom0to1 (c.expected)), 1.0e-6f);
        const auto lines = session.takeParams (c.id);
        // Has to be fatal, since the lines below index the first entry.
        ASSERT_EQ (lines.size(), 1u);
        EXPECT_EQ (lines[0]["src"].toString(), "bridge");

        if (juce::String (c.text).isNotEmpty())
        {
            EXPECT_EQ (lines[0]["text"].toString(), c.text);
        }

        EXPECT_TRUE (bv3ntest::pumpUntil ([&] { return session.controller.waitFor ("mixer", 0).has_value(); }, 5000));
    }
}
} // namespace
