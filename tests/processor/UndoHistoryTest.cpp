/*
 * Drives the undo history, the slot reset and the A/B memories through parameter edits and checks
 * what ends up in undoStack and redoStack. A step is recorded when the outermost gesture or
 * transaction closes and the values differ from those at its start. Undo and redo write whole
 * snapshots back as one bulk change, which adds no step of its own. Memory switches and slot
 * resets are recorded as steps too, while loading a host state drops the history.
 */
#include "processor/FerrowCompressorProcessor.h"

#include "processor/ParameterIds.h"
#include "support/ParameterAccess.h"
#include "support/StateBlocks.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Processor = FerrowCompressorProcessor;
using bv3ntest::expectSameValues;
using bv3ntest::loadState;
using bv3ntest::param;
using bv3ntest::plainViaNormalised;
using bv3ntest::saveState;

// An edit as the editor makes it: one complete gesture.
void edit (Processor& p, const juce::String& id, float plainValue)
{
    auto& parameter = param (p, id);
    // plainValue is in the parameter's own unit, such as -20 for threshold, and has to be brought
    // into the 0 to 1 range before it is written.
    setParameterWithGesture (&parameter, parameter.convertTo0to1 (plainValue));
}
} // namespace

TEST (UndoHistory, KeepsTheNewestHundredStepsAndANewEditClearsRedo)
{
    Processor p;
    // Edit 1 gives -0.5 and edit 101 gives -50.5. No two edits share a value, so each one makes a
    // step and the value shows which snapshot came back.
    auto thresholdAfter = [] (int edit) { return -0.5f * (float) edit; };

    for (int i = 1; i <= 101; ++i)
        edit (p, "threshold", thresholdAfter (i));

    EXPECT_EQ (p.undoStack.size(), 100u);

    // With 101 edits and 100 kept steps, the snapshot from before edit 1 is gone, so 100 undos end
    // at -0.5 and not at the default.
    for (int i = 0; i < 100; ++i)
        p.undo();
    EXPECT_FLOAT_EQ (plainViaNormalised (p, "threshold"), thresholdAfter (1)) << "the first step was dropped";

    p.undo();
    EXPECT_FLOAT_EQ (plainViaNormalised (p, "threshold"), thresholdAfter (1)) << "undo on an empty history";
    EXPECT_EQ (p.redoStack.size(), 100u);

    // Goes forward to -1.0 and leaves further steps to redo, so the ratio edit below has something
    // to clear.
    p.redo();
    EXPECT_FLOAT_EQ (plainViaNormalised (p, "threshold"), thresholdAfter (2));

    edit (p, "ratio", 8.0f);
    EXPECT_TRUE (p.redoStack.empty());
    p.redo();
    EXPECT_FLOAT_EQ (plainViaNormalised (p, "threshold"), thresholdAfter (2)) << "redo after a new edit";
}

TEST (UndoHistory, UndoAndRedoWriteSnapshotsAsOneBulkChange)
{
    Processor p;
    edit (p, "threshold", -20.0f);
    edit (p, "makeupGain_s4", 6.0f);

    // Cleared by hand, so that a true value afterwards must come from undo.
    p.reapplyAllPending = false;
    p.undo();
    EXPECT_FLOAT_EQ (plainViaNormalised (p, "makeupGain_s4"), 0.0f);
    EXPECT_FLOAT_EQ (plainViaNormalised (p, "threshold"), -20.0f);
    EXPECT_TRUE (p.reapplyAllPending.load());
    // A depth of zero shows that the bulk change was closed again.
    EXPECT_EQ (p.bulkChangeDepth.load(), 0);
    EXPECT_EQ (p.undoStack.size(), 1u) << "writing the snapshot records no step of its own";

    p.redo();
    EXPECT_FLOAT_EQ (plainViaNormalised (p, "makeupGain_s4"), 6.0f);
    EXPECT_EQ (p.undoStack.size(), 2u);
    EXPECT_TRUE (p.redoStack.empty());

    p.redo();
    EXPECT_EQ (p.undoStack.size(), 2u) << "redo on an empty redo history";
}

TEST (UndoHistory, DragEndingOnItsStartAddsNoStep)
{
    Processor p;
    // Edit and undo leave one redo entry. A recorded step would clear it, so its survival shows
    // that the drag added none.
    edit (p, "ratio", 6.0f);
    p.undo();
    ASSERT_EQ (p.redoStack.size(), 1u);

    auto& ratio = param (p, "ratio");
    const float start = ratio.getValue();
    ratio.beginChangeGesture();
    ratio.setValueNotifyingHost (0.9f);
    // Writes back the exact value read before the drag, so no rounding difference can count as a
    // change.
    ratio.setValueNotifyingHost (start);
    ratio.endChangeGesture();

    EXPECT_TRUE (p.undoStack.empty());
    EXPECT_EQ (p.redoStack.size(), 1u);
}

TEST (UndoHistory, NestedTransactionsMakeOneStep)
{
    Processor p;
    auto& threshold = param (p, "threshold");

    // A preset applied while a knob drag is open joins the drag's step.
    threshold.beginChangeGesture();
    threshold.setValueNotifyingHost (0.2f);
    // Opens a second level inside the drag. The two edits open and close their own gestures within
    // it, so the single step waits for threshold.endChangeGesture().
    p.beginUndoTransaction();
    edit (p, "ratio", 10.0f);
    edit (p, "attack_s2", 50.0f);
    p.endUndoTransaction();
    EXPECT_TRUE (p.undoStack.empty()) << "nothing recorded while the drag is open";
    threshold.setValueNotifyingHost (0.3f);
    threshold.endChangeGesture();

    ASSERT_EQ (p.undoStack.size(), 1u);
    // One undo takes back all three parameters, whether they were changed before, inside or after
    // the inner transaction.
    p.undo();
    EXPECT_FLOAT_EQ (plainViaNormalised (p, "threshold"), -30.0f);
    EXPECT_FLOAT_EQ (plainViaNormalised (p, "ratio"), 4.0f);
    EXPECT_FLOAT_EQ (plainViaNormalised (p, "attack_s2"), 10.0f);
}

TEST (UndoHistory, UnmatchedEndIsHeldAtZero)
{
    Processor p;
    p.endUndoTransaction();
    p.endUndoTransaction();
    // A count below zero would upset the nesting of the edit that follows, which still has to
    // record its step.
    EXPECT_EQ (p.undoNesting, 0);

    edit (p, "ratio", 6.0f);
    EXPECT_EQ (p.undoStack.size(), 1u);
}

TEST (UndoHistory, ResetSlotIsOneStepAndLeavesTheRestAlone)
{
    Processor p;
    const int slot = 2;
    auto id = [slot] (const char* base) { return makeSlotParamId (base, slot); };

    // Edits inside the slot are mixed with edits outside it: chainSize, sectionMix1 and the next
    // slot's threshold have to keep their values through the reset.
    edit (p, "chainSize", 4.0f);
    edit (p, "sectionMix1", 0.2f);
    edit (p, id ("circuitType"), 6.0f);
    edit (p, id ("threshold"), -12.0f);
    edit (p, id ("slotLane"), 3.0f);
    edit (p, id ("slotBypass"), 1.0f);
    edit (p, makeSlotParamId ("threshold", slot + 1), -40.0f);
    const auto before = p.captureParameterValues();
    const auto steps = p.undoStack.size();

    p.reapplyAllPending = false;
    p.resetSlotToDefaults (slot);

    for (auto* base : slotParameterIds)
    {
        auto& parameter = param (p, id (base));
        EXPECT_FLOAT_EQ (parameter.getValue(), parameter.getDefaultValue()) << base;
    }
    EXPECT_EQ (plainViaNormalised (p, "chainSize"), 4.0f);
    EXPECT_FLOAT_EQ (plainViaNormalised (p, "sectionMix1"), 0.2f);
    EXPECT_FLOAT_EQ (plainViaNormalised (p, makeSlotParamId ("threshold", slot + 1)), -40.0f);
    // The reset changes four edited slot parameters but adds one step, which the single undo at
    // the end takes back.
    EXPECT_EQ (p.undoStack.size(), steps + 1);
    EXPECT_TRUE (p.reapplyAllPending.load());
    EXPECT_EQ (p.bulkChangeDepth.load(), 0);

    p.resetSlotToDefaults (slot);
    EXPECT_EQ (p.undoStack.size(), steps + 1) << "a slot at its defaults adds no step";

    p.undo();
    expectSameValues (p.captureParameterValues(), before, "after undo");
}

TEST (UndoHistory, FirstSwitchToBKeepsTheSoundAndSwitchesAreSteps)
{
    Processor p;
    edit (p, "threshold", -18.0f);
    const auto soundA = p.captureParameterValues();
    const auto steps = p.undoStack.size();

    p.selectABMemory (false);
    EXPECT_FALSE (p.memoryBActive) << "A while A is active does nothing";

    // B has no sound of its own yet, so the first visit takes over the present values.
    p.selectABMemory (true);
    EXPECT_TRUE (p.memoryBActive);
    EXPECT_EQ (p.captureParameterValues(), soundA);
    EXPECT_EQ (p.undoStack.size(), steps) << "a switch that changes nothing adds no step";

    edit (p, "threshold", -6.0f);
    edit (p, "ratio_s5", 20.0f);
    const auto soundB = p.captureParameterValues();

    p.selectABMemory (false);
    expectSameValues (p.captureParameterValues(), soundA, "back on A");

    p.undo();
    expectSameValues (p.captureParameterValues(), soundB, "undo takes back the switch's values");
    EXPECT_FALSE (p.memoryBActive) << "but not the active memory";

    // A is still the active memory while the values are those of B, so this call is a real switch
    // and not the no-op seen at the start.
    p.selectABMemory (true);
    expectSameValues (p.captureParameterValues(), soundB, "B again");
}

TEST (UndoHistory, SwitchNeverTouchesHostBypass)
{
    Processor p;
    p.selectABMemory (true);
    // From here B differs from A in both bypass and slotBypass_s2, so each switch shows which of
    // the two follows the memory.
    edit (p, "bypass", 1.0f);
    edit (p, "slotBypass_s2", 1.0f);

    p.selectABMemory (false);
    EXPECT_EQ (plainViaNormalised (p, "bypass"), 1.0f) << "A holds bypass off";
    EXPECT_EQ (plainViaNormalised (p, "slotBypass_s2"), 0.0f) << "slot bypass belongs to the memory";

    // Turned off while A is active, so the bypass that was on when B was left would show up if the
    // switch wrote it.
    edit (p, "bypass", 0.0f);
    p.selectABMemory (true);
    EXPECT_EQ (plainViaNormalised (p, "bypass"), 0.0f) << "B holds bypass on";
    EXPECT_EQ (plainViaNormalised (p, "slotBypass_s2"), 1.0f);
}

TEST (UndoHistory, HostStateLoadDropsHistory)
{
    Processor other;
    edit (other, "threshold", -25.0f);
    edit (other, "ratio", 3.0f);
    // The state comes from a second instance, with values that match neither snapshot held by p,
    // so an undo or redo that still worked would be noticed.
    const auto loaded = saveState (other);

    Processor p;
    edit (p, "threshold", -40.0f);
    edit (p, "ratio", 8.0f);
    // One undo leaves an entry on each stack, so both have something to lose in the load.
    p.undo();
    ASSERT_EQ (p.undoStack.size(), 1u);
    ASSERT_EQ (p.redoStack.size(), 1u);

    loadState (p, loaded);
    const auto afterLoad = p.captureParameterValues();

    p.undo();
    EXPECT_EQ (p.captureParameterValues(), afterLoad) << "undo wrote the values from before the load";
    p.redo();
    EXPECT_EQ (p.captureParameterValues(), afterLoad) << "redo wrote the values from before the load";

    // A drag open across the load records nothing when it ends.
    auto& ratio = param (p, "ratio");
    ratio.beginChangeGesture();
    ratio.setValueNotifyingHost (0.7f);
    // Loading in the middle of the gesture also ends the recording it began: the ratio still moves
    // to 0.8 afterwards, yet the stack stays empty.
    loadState (p, loaded);
    ratio.setValueNotifyingHost (0.8f);
    ratio.endChangeGesture();
    EXPECT_TRUE (p.undoStack.empty());

    // This edit can record its step only if the gesture that closed after the load left the
    // nesting count balanced.
    edit (p, "ratio", 2.0f);
    EXPECT_EQ (p.undoStack.size(), 1u) << "recording goes on after the load";
}
