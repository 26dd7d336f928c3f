// The chain strip in a real window: adding, removing, reordering, bypassing and routing
// slots, each as one undo step, the model buttons, and the strip's layout.
#include "processor/FerrowCompressorProcessor.h"
#include "support/ParameterAccess.h"
#include "support/UiHarness.h"
#include "ui/editor/FerrowCompressorEditor.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using bv3ntest::param;
using bv3ntest::plainValue;
using bv3ntest::setPlain; // without a gesture, so it leaves no undo entry

// Reads the value in the parameter's own units, such as dB or a circuit number, not the 0 to 1
// value a host sees.
float slotPlain (FerrowCompressorProcessor& p, const char* baseId, int slot)
{
    return plainValue (p, makeSlotParamId (baseId, slot));
}

// A chain of the given size with circuit i and a threshold of -10 - i dB in slot i, and
// the given lanes.
void setNumberedChain (FerrowCompressorProcessor& p, int size, std::vector<int> lanes = {})
{
    setPlain (p, "chainSize", (float) size);
    // Writes every slot, including those beyond the chain size, so nothing is left over from the
    // defaults. There are ten slots but nine circuits, so slot 9 repeats circuit 0; its threshold
    // of -19 dB still tells it apart. Slots without a given lane get 0, which means series.
    for (int i = 0; i < numSlots; ++i)
    {
        setPlain (p, makeSlotParamId ("circuitType", i), (float) (i % 9));
        setPlain (p, makeSlotParamId ("threshold", i), -10.0f - (float) i);
        setPlain (p, makeSlotParamId ("slotLane", i), i < (int) lanes.size() ? (float) lanes[(size_t) i] : 0.0f);
    }
}

struct ChainEditor : bv3ntest::OpenEditor
{
    explicit ChainEditor (std::function<void (FerrowCompressorProcessor&)> before = {})
        : OpenEditor (std::move (before))
    {
        // Brings the chips, buttons and origin in line with the parameters set beforehand, so that
        // a test can click at once.
        ed->refreshChainStrip();
    }

    juce::Component& find (const juce::String& id)
    {
        auto* c = win->find (id);
        EXPECT_NE (c, nullptr) << id;
        return *c;
    }

    // The point is in the component's own coordinates, but the click goes through the window, so
    // nothing may cover the component.
    void clickCentre (const juce::String& id)
    {
        auto& c = find (id);
        win->click (c, c.getLocalBounds().getCentre().toFloat());
    }

    // Tests compare this with an earlier reading and never with a fixed number, so entries made
    // during setup do not matter.
    size_t undoDepth() const { return proc->undoStack.size(); }
};
} // namespace

TEST (ChainStripWindow, AddingASlotIsOneUndoStepWithinTheLimits)
{
    SKIP_WITHOUT_DISPLAY()

    struct Case
    {
        const char* name;
        int size;
        std::vector<int> lanes;
        bool adds;
        // Read only when adds is true.
        int newLane;
    };

    // A parallel chain stops at six slots, one per lane, while a series chain may fill all ten. A
    // new parallel slot takes the lowest free lane: 3 when 1, 2 and 4 are in use, 1 when 2, 3 and
    // 4 are.
    const Case cases[] = {
        { "series, one slot", 1, {}, true, 0 },
        { "series, full", 10, {}, false, 0 },
        { "parallel, six", 6, { 1, 2, 3, 4, 5, 6 }, false, 0 },
        { "parallel, lanes 1 2 4", 3, { 1, 2, 4 }, true, 3 },
        { "parallel, lanes 2 3 4", 3, { 2, 3, 4 }, true, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ChainEditor e ([&] (FerrowCompressorProcessor& p) { setNumberedChain (p, c.size, c.lanes); });
        // The new slot starts from its defaults, whatever it held before.
        setPlain (*e.proc, makeSlotParamId ("threshold", c.size % numSlots), -5.0f);
        // Read after the setup above, so the difference below comes from the click alone.
        const auto before = e.undoDepth();

        e.clickCentre ("addSlotButton");

        if (! c.adds)
        {
            EXPECT_EQ (plainValue (*e.proc, "chainSize"), (float) c.size);
            EXPECT_EQ (e.undoDepth(), before);
            continue;
        }

        // Slots count from 0, so the old size is the index of the new slot.
        const int added = c.size;
        EXPECT_EQ (plainValue (*e.proc, "chainSize"), (float) (c.size + 1));
        EXPECT_EQ (e.undoDepth(), before + 1);
        EXPECT_EQ (e.ed->selectedSlot, added);
        // The editor's selection and the processor's focused slot are stored separately and have
        // to move together.
        EXPECT_EQ (e.proc->focusedSlot.load(), added);
        EXPECT_EQ (slotPlain (*e.proc, "slotLane", added), (float) c.newLane);
        auto* threshold = &param (*e.proc, makeSlotParamId ("threshold", added));
        EXPECT_FLOAT_EQ (threshold->getValue(), threshold->getDefaultValue());
        // Back at 0, so every bulk change that was opened has also been closed.
        EXPECT_EQ (e.proc->bulkChangeDepth.load(), 0);

        e.proc->undo();
        EXPECT_EQ (plainValue (*e.proc, "chainSize"), (float) c.size);
        // Undo brings back even the value the unused slot held before the defaults replaced it,
        // not just the chain size.
        EXPECT_EQ (slotPlain (*e.proc, "threshold", added), -5.0f);
    }
}

TEST (ChainStripWindow, DraggingAChipMovesTheSlotWithItsSettingsInOneUndoStep)
{
    SKIP_WITHOUT_DISPLAY()

    ChainEditor e ([] (FerrowCompressorProcessor& p) {
        setNumberedChain (p, 4);
        setPlain (p, makeSlotParamId ("slotBypass", 0), 1.0f);
    });
    // The full snapshot lets the end of the test prove that undo restores every parameter, not
    // only those checked by name.
    const auto before = e.proc->captureParameterValues();
    const auto depth = e.undoDepth();

    auto& plate = e.find ("plateView");
    auto& chip = e.find ("slotChips0");
    // The whole drag is given in plate coordinates, because the chip moves with the pointer and a
    // point relative to it would shift at each step.
    const auto start = plate.getLocalPoint (&chip, chip.getLocalBounds().getCentre()).toFloat();
    e.win->moveTo (plate, start);
    e.win->press (plate, start);
    // Twelve steps of 14 px make 168 px, which is two chip pitches of 84, so the chip from slot 0
    // is dropped at slot 2. Small steps imitate a real drag and let the chip pass its neighbour on
    // the way.
    for (int step = 1; step <= 12; ++step)
        e.win->dragTo (plate, start.translated (14.0f * (float) step, 0.0f));
    e.win->release (plate, start.translated (168.0f, 0.0f));

    // Entry i is the original slot whose settings should now be in slot i: taking 0 out of 0 1 2 3
    // and putting it in at index 2 gives 1 2 0 3. The bypass set on slot 0 therefore turns up in
    // slot 2.
    const int expected[] = { 1, 2, 0, 3 };
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (slotPlain (*e.proc, "circuitType", i), (float) expected[i]);
        EXPECT_EQ (slotPlain (*e.proc, "threshold", i), -10.0f - (float) expected[i]);
        EXPECT_EQ (slotPlain (*e.proc, "slotBypass", i), expected[i] == 0 ? 1.0f : 0.0f);
    }
    // The dragged slot keeps the focus at its new index.
    EXPECT_EQ (e.ed->selectedSlot, 2);
    EXPECT_EQ (e.undoDepth(), depth + 1);
    EXPECT_EQ (e.proc->bulkChangeDepth.load(), 0);
    EXPECT_EQ (chip.getX(), e.ed->chipOriginX); // every chip snaps back to its slot

    e.proc->undo();
    EXPECT_EQ (e.proc->captureParameterValues(), before);
}

TEST (ChainStripWindow, ASmallMoveChangesNothing)
{
    SKIP_WITHOUT_DISPLAY()

    ChainEditor e ([] (FerrowCompressorProcessor& p) { setNumberedChain (p, 3); });
    const auto before = e.proc->captureParameterValues();

    auto& chip = e.find ("slotChips1");
    const auto c = chip.getLocalBounds().getCentre().toFloat();
    e.win->moveTo (chip, c);
    e.win->press (chip, c);
    // Four pixels are too few to count as a drag, so the press and release remain a plain click.
    e.win->dragTo (chip, c.translated (4.0f, 0.0f));
    e.win->release (chip, c.translated (4.0f, 0.0f));

    EXPECT_FALSE (e.ed->chipDragMoved); // the click that follows still focuses the chip
    // Slot 1 starts one pitch of 84 px after the origin, so the chip has not stayed shifted by the
    // 4 px.
    EXPECT_EQ (chip.getX(), e.ed->chipOriginX + 84);
    EXPECT_EQ (e.proc->captureParameterValues(), before);
}

TEST (ChainStripWindow, RemovingTheFirstOfFourSlotsIsOneUndoStep)
{
    SKIP_WITHOUT_DISPLAY()

    ChainEditor e ([] (FerrowCompressorProcessor& p) { setNumberedChain (p, 4); });
    auto* earlier = &param (*e.proc, "threshold");
    const float original = earlier->getValue();
    // Each gesture leaves an undo entry of its own. These three edit the very slot that is removed
    // next, which shows whether older entries survive a removal.
    for (float v : { 0.2f, 0.4f, 0.6f })
        setParameterWithGesture (earlier, v);

    const auto before = e.proc->captureParameterValues();
    const auto depth = e.undoDepth();
    // The remove button acts on the focused slot, so the focus decides which one goes.
    e.ed->focusSlot (0);
    e.clickCentre ("removeSlotButton");

    EXPECT_EQ (plainValue (*e.proc, "chainSize"), 3.0f);
    // The remaining circuits 1, 2 and 3 each move down one slot.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (slotPlain (*e.proc, "circuitType", i), (float) (i + 1));
    EXPECT_EQ (e.undoDepth(), depth + 1);
    // The focus stays at index 0, which now holds what used to be slot 1.
    EXPECT_EQ (e.ed->selectedSlot, 0);

    e.proc->undo();
    EXPECT_EQ (e.proc->captureParameterValues(), before);

    // With the removal undone, the three older edits must unwind too and lead back to the value
    // from before them.
    for (int i = 0; i < 3; ++i)
        e.proc->undo();
    EXPECT_FLOAT_EQ (earlier->getValue(), original);
}

TEST (ChainStripWindow, RoutingButtonSwitchesLanesAndTheDockedMixer)
{
    SKIP_WITHOUT_DISPLAY()

    {
        ChainEditor e ([] (FerrowCompressorProcessor& p) { setNumberedChain (p, 3); });
        const auto depth = e.undoDepth();
        e.clickCentre ("routingButton");

        // Going parallel gives the three used slots lanes 1 to 3 in order and leaves the unused
        // slots at lane 0.
        for (int i = 0; i < numSlots; ++i)
            EXPECT_EQ (slotPlain (*e.proc, "slotLane", i), i < 3 ? (float) (i + 1) : 0.0f) << i;
        EXPECT_EQ (e.undoDepth(), depth + 1);
        EXPECT_TRUE (e.find ("mixerPanel").isVisible());
        EXPECT_TRUE (e.find ("mixerButton").isVisible());
        EXPECT_EQ (e.ed->routingButton.getButtonText(), "PARALLEL");

        e.ed->toggleRoutingAction(); // the docked mixer covers the strip while open
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ (slotPlain (*e.proc, "slotLane", i), 0.0f);
            EXPECT_EQ (e.ed->mixerPanel->slotLanes[i], 0) << "the hidden docked mixer is rebuilt at once";
        }
        EXPECT_FALSE (e.find ("mixerPanel").isVisible());
        EXPECT_FALSE (e.find ("mixerButton").isVisible());
        EXPECT_EQ (e.ed->routingButton.getButtonText(), "SERIES");
        // Switching there and back makes two entries, one for each change of routing.
        EXPECT_EQ (e.undoDepth(), depth + 2);
    }
    {
        // Seven slots are more than the six lanes, so the click must change nothing and leave no
        // undo entry.
        ChainEditor e ([] (FerrowCompressorProcessor& p) { setNumberedChain (p, 7); });
        const auto before = e.proc->captureParameterValues();
        const auto depth = e.undoDepth();
        e.clickCentre ("routingButton");
        EXPECT_EQ (e.proc->captureParameterValues(), before);
        EXPECT_EQ (e.undoDepth(), depth);
        EXPECT_FALSE (e.find ("mixerPanel").isVisible());
    }
}

TEST (ChainStripWindow, ModelClickIsOneUndoStepForTypeAndGains)
{
    SKIP_WITHOUT_DISPLAY()

    ChainEditor e ([] (FerrowCompressorProcessor& p) { setNumberedChain (p, 4); });
    e.ed->focusSlot (3); // runs circuit type 3; its level offset moves the gains on a switch
    const auto before = e.proc->captureParameterValues();
    const auto depth = e.undoDepth();

    e.clickCentre ("modelButtons5");
    // The ids count slots from 1, so "_s4" belongs to index 3. Circuit 5 in a range of 0 to 8 is
    // stored as 5 / 8 = 0.625.
    EXPECT_FLOAT_EQ (param (*e.proc, "circuitType_s4").getValue(), 0.625f);
    EXPECT_EQ (e.undoDepth(), depth + 1);
    EXPECT_EQ (e.ed->modelIndex, 5);
    EXPECT_TRUE (e.ed->modelButtons[5]->getToggleState());
    EXPECT_FALSE (e.ed->modelButtons[3]->getToggleState());
    // Either gain may take up the level offset, so the test asks only that one of them has left 0.
    const bool gainsMoved = slotPlain (*e.proc, "outputGain", 3) != 0.0f || slotPlain (*e.proc, "makeupGain", 3) != 0.0f;
    EXPECT_TRUE (gainsMoved);

    // Clicking the model already in use adds no undo entry, and it must not switch its button off.
    e.clickCentre ("modelButtons5");
    EXPECT_EQ (e.undoDepth(), depth + 1);
    EXPECT_TRUE (e.ed->modelButtons[5]->getToggleState());

    // A single undo has to bring back the circuit type and the gains together.
    e.proc->undo();
    EXPECT_EQ (e.proc->captureParameterValues(), before);
}

TEST (ChainStripWindow, RightClickTogglesBypassWithoutFocusing)
{
    SKIP_WITHOUT_DISPLAY()

    ChainEditor e ([] (FerrowCompressorProcessor& p) { setNumberedChain (p, 3); });
    auto& chip = e.find ("slotChips2");
    auto* peer = e.ed->getPeer();
    ASSERT_NE (peer, nullptr);
    // The events go straight to the native window, so the chip's centre is converted to editor
    // coordinates first.
    const auto at = e.ed->getLocalPoint (&chip, chip.getLocalBounds().getCentre().toFloat());
    auto time = juce::Time::currentTimeMillis();

    // The first right click switches the bypass on, the second switches it off again.
    for (float expected : { 1.0f, 0.0f })
    {
        // The right button held is the press; no button held is the release that completes the
        // click.
        for (int buttons : { (int) juce::ModifierKeys::rightButtonModifier, 0 })
        {
            time += 400; // never a double click
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys (buttons),
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
            bv3ntest::pumpMessages (5);
        }

        EXPECT_EQ (slotPlain (*e.proc, "slotBypass", 2), expected);
        // Slot 2 was clicked but slot 0 keeps the focus, unlike after a left click.
        EXPECT_EQ (e.ed->selectedSlot, 0);
        EXPECT_NEAR (chip.getAlpha(), expected > 0.5f ? 0.35f : 1.0f, 0.005f);
    }
}

TEST (ChainStripWindow, ChipsAndButtonsFollowTheChain)
{
    SKIP_WITHOUT_DISPLAY()

    struct Case
    {
        int size;
        std::vector<int> lanes;
        int origin;
    };

    // Narrow strips are centred in the viewport; wide ones start 8 px in.
    const Case cases[] = { { 1, {}, 281 }, { 2, { 1, 2 }, 197 }, { 9, {}, 8 } };

    const juce::StringArray codes { "D1", "160", "4K", "76", "76B", "2A", "670", "DST", "1B" };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.size);
        ChainEditor e ([&] (FerrowCompressorProcessor& p) { setNumberedChain (p, c.size, c.lanes); });
        EXPECT_EQ (e.ed->chipOriginX, c.origin);

        // Runs over all slots, since the chips exist for the whole range and those past the
        // chain's end are only hidden.
        for (int k = 0; k < numSlots; ++k)
        {
            auto& chip = e.find ("slotChips" + juce::String (k));
            EXPECT_EQ (chip.isVisible(), k < c.size);
            if (k < c.size)
            {
                // A chip is 70 px wide with a 14 px gap after it, which makes the pitch of 84.
                EXPECT_EQ (chip.getBounds(), juce::Rectangle<int> (c.origin + 84 * k, 0, 70, 26));
                EXPECT_EQ (e.ed->slotChips[k]->getButtonText(), juce::String (k + 1) + " BV-" + codes[k % 9]);
            }
        }

        // Where the next chip would start; the buttons after the strip are placed relative to it.
        const int v = c.origin + 84 * c.size;
        EXPECT_EQ (e.find ("addSlotButton").getBounds(), juce::Rectangle<int> (v - 2, 0, 26, 26));
        // The last remaining slot cannot be removed, so a chain of one hides the button.
        EXPECT_EQ (e.find ("removeSlotButton").isVisible(), c.size >= 2);
        EXPECT_EQ (e.find ("routingButton").getBounds(), juce::Rectangle<int> (v + 62, 0, 66, 26));
        EXPECT_EQ (e.find ("chainViewport").getBounds(), juce::Rectangle<int> (188, 68, 744, 34));
    }
}

TEST (ChainStripWindow, HostShrinkingTheChainMovesTheFocusToTheLastSlot)
{
    SKIP_WITHOUT_DISPLAY()

    ChainEditor e ([] (FerrowCompressorProcessor& p) { setNumberedChain (p, 5); });
    e.ed->focusSlot (4);
    // Changes the parameter alone, as a host would, without going through the editor's own
    // actions.
    setPlain (*e.proc, "chainSize", 2.0f);
    e.ed->refreshChainStrip();

    // Slot 4 no longer exists, so the focus falls to the last valid index, 2 - 1 = 1.
    EXPECT_EQ (e.ed->selectedSlot, 1);
    EXPECT_EQ (e.proc->focusedSlot.load(), 1);
    EXPECT_TRUE (e.ed->slotChips[1]->getToggleState());
    EXPECT_FALSE (e.find ("slotChips2").isVisible());
}

// Two parallel slots, the second bypassed, rendered at each scale (scripts/render-views.sh).
TEST (ChainStripWindow, RendersTwoParallelSlotsWithTheirMarks)
{
    SKIP_WITHOUT_DISPLAY()

    for (float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        ChainEditor e ([&] (FerrowCompressorProcessor& p) {
            p.editorScale = scale;
            setNumberedChain (p, 2, { 1, 2 });
            setPlain (p, makeSlotParamId ("slotBypass", 1), 1.0f);
        });
        e.ed->refreshChainStrip();
        const int x0 = e.ed->chipOriginX;

        for (int k = 0; k < 2; ++k)
        {
            auto& chip = *e.ed->slotChips[k];
            const auto onEditor = e.ed->getLocalArea (&chip, chip.getLocalBounds());
            // The viewport's corner at (188, 68) is added because x0 counts from inside the strip,
            // and the whole rectangle is then scaled to match the editor's size.
            const auto expected = juce::Rectangle<int> (188 + x0 + 84 * k, 68, 70, 26).toFloat() * scale;
            EXPECT_EQ (onEditor, expected.toNearestInt()) << k;
            EXPECT_NEAR (chip.getAlpha(), k == 1 ? 0.35f : 1.0f, 0.005f);
        }
        EXPECT_EQ (e.ed->slotChips[0]->getButtonText(), "1 BV-D1");
        EXPECT_EQ (e.ed->slotChips[1]->getButtonText(), "2 BV-160");

        // The "+" sits in the gap between the chips; the strip paints nothing before the first chip.
        const auto markBox = juce::Rectangle<int> (x0 + 84 - 14, 0, 14, 26);
        const auto marks = e.ed->chainContent.createComponentSnapshot (markBox, false);
        // Covers x0 - 16 to x0 - 2, the same size as the mark's box but ending 2 px short of the
        // first chip.
        const auto gap = e.ed->chainContent.createComponentSnapshot (markBox.withX (x0 - 16), false); // before chip 0
        // Counts the pixels that differ from the top left one, so the background colour need not
        // be known.
        auto inked = [] (const juce::Image& image)
        {
            int count = 0;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    count += image.getPixelAt (x, y) != image.getPixelAt (0, 0) ? 1 : 0;
            return count;
        };
        EXPECT_GT (inked (marks), 4);
        EXPECT_EQ (inked (gap), 0);

        // One pass is enough, since a single call is expected to give three renders.
        if (scale == 1.0f)
        {
            EXPECT_EQ (bv3ntest::renderView (*e.win, "chain-parallel-two").size(), 3);
        }
    }
}

TEST (ChainStripWindow, FocusingAChipOfAWideStripScrollsItIntoView)
{
    SKIP_WITHOUT_DISPLAY()

    ChainEditor e ([] (FerrowCompressorProcessor& p) { setNumberedChain (p, 10); });

    // Chip 9 spans 764..834 from origin 8: its right edge comes to 736 px into the view.
    e.ed->focusSlot (9);
    EXPECT_EQ (e.ed->chainViewport.getViewPositionX(), 834 - 736);
    // Chip 5 spans 428 to 498, already inside the visible 98 to 834, so the view must not move.
    // Chip 0 starts at 8, left of that, and brings the view back to 0.
    e.ed->focusSlot (5);
    EXPECT_EQ (e.ed->chainViewport.getViewPositionX(), 834 - 736);
    e.ed->focusSlot (0);
    EXPECT_EQ (e.ed->chainViewport.getViewPositionX(), 0);
}

TEST (ChainStripWindow, FocusFollowsTheFocusedSlotThroughAMove)
{
    SKIP_WITHOUT_DISPLAY()

    struct Case
    {
        int from, to, focused, expected;
    };

    // In the first row the order becomes 1 2 0 3, so the slot focused at index 1 is found at index
    // 0.
    const Case cases[] = {
        { 0, 2, 1, 0 }, // the focused slot shifts left
        { 3, 1, 2, 3 }, // the focused slot shifts right
        { 1, 3, 1, 3 }, // the dragged slot keeps the focus
        { 2, 3, 0, 0 }, // untouched
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        ChainEditor e ([] (FerrowCompressorProcessor& p) { setNumberedChain (p, 4); });
        e.ed->focusSlot (c.focused);
        // Calls the move directly, so the cases depend on its index arithmetic and not on mouse
        // distances.
        e.ed->moveSlot (c.from, c.to);

        EXPECT_EQ (e.ed->selectedSlot, c.expected);
        // The circuit number started out equal to the slot index, so it shows that the focus is
        // still on the same settings and not merely on a plausible index.
        EXPECT_EQ (slotPlain (*e.proc, "circuitType", c.expected), (float) c.focused);
        EXPECT_EQ (slotPlain (*e.proc, "circuitType", c.to), (float) c.from);
    }
}
