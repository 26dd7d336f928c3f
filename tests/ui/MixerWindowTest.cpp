// The mixer in the editor: the docked panel and the floating window, their handlers,
// the stored window scale, the timer's share and the teardown.
#include "bridge/ControllerBridge.h"
#include "processor/FerrowCompressorProcessor.h"
#include "processor/ParameterIds.h"
#include "support/ParameterAccess.h"
#include "support/UiHarness.h"
#include "ui/editor/FerrowCompressorEditor.h"
#include "ui/editor/HostActivity.h"
#include "ui/editor/MixerHost.h"
#include "ui/editor/MixerWindow.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using bv3ntest::setPlain;
using bv3ntest::plainValue;

// Slots below size get the circuit type i % 9 and lane i + 1, and the rest get lane 0. A size of 3
// therefore gives lanes 1, 2, 3 and then zeros, so slots left over from a longer chain hold no
// lane. Tests also call it on an open editor to play the host changing the structure.
void setParallelChain (FerrowCompressorProcessor& p, int size)
{
    setPlain (p, "chainSize", (float) size);
    for (int i = 0; i < numSlots; ++i)
    {
        setPlain (p, makeSlotParamId ("circuitType", i), (float) (i % 9));
        setPlain (p, makeSlotParamId ("slotLane", i), i < size ? (float) (i + 1) : 0.0f);
    }
}

// The host counts as active unless a test says otherwise: a display without a window
// manager may never report the process as the foreground one.
struct HostActive
{
    HostActive() { setHostIsActiveOverride ([] { return true; }); }
    // The override is set through a free function and outlives this object, so it has to be
    // cleared here or it would carry over into the next test.
    ~HostActive() { setHostIsActiveOverride (nullptr); }
};

// An open editor with helpers for its mixer window. The callback is handed on to OpenEditor and
// prepares the processor, so a test can set scales, parameters or a whole saved state that the
// editor then starts from.
struct MixerEditor : bv3ntest::OpenEditor
{
    explicit MixerEditor (std::function<void (FerrowCompressorProcessor&)> before = {})
        : OpenEditor (std::move (before))
    {
        ed->refreshChainStrip();
    }

    // Null until the mixer window has been made. Resizing tests call setSize on this component
    // directly, which plays the part of a user dragging the window.
    juce::Component* host() const
    {
        return ed->mixerWindow != nullptr ? ed->mixerWindow->getContentComponent() : nullptr;
    }

    // Without a window this is an empty rectangle, so a size comparison fails cleanly instead of
    // reading through a null pointer.
    juce::Rectangle<int> contentSize() const
    {
        auto* h = host();
        return h != nullptr ? h->getLocalBounds() : juce::Rectangle<int>();
    }

    // A member is built after the OpenEditor base and destroyed before it. The override is thus in
    // place for the constructor body and the test, but not while the base opens or closes the
    // editor.
    HostActive active;
};

// Searches the desktop by window title and needs no editor pointer, so it still works once the
// editor is gone. The title must match the window's name exactly.
bool mixerWindowOnDesktop()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (desktop.getComponent (i)->getName() == "BV-3N - Parallel Mixer")
            return true;
    return false;
}
} // namespace

TEST (MixerWindow, OpensAtTheStoredScaleLimitedElseAtTheEditors)
{
    SKIP_WITHOUT_DISPLAY();

    struct Case
    {
        float mixerScale, editorScale;
        int width, height;
    };
    const Case cases[] = {
        { 3.0f, 1.0f, 2080, 1120 },
        { 0.3f, 1.0f, 520, 280 },
        { 1.5f, 1.0f, 1560, 840 },
        { 0.0f, 1.25f, 1300, 700 },
        { 0.0f, 0.3f, 520, 280 }, // the editor itself opens at 0.5
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mixerScale) + " " + juce::String (c.editorScale));
        MixerEditor e ([&c] (FerrowCompressorProcessor& p) {
            p.mixerScale = c.mixerScale;
            p.editorScale = c.editorScale;
        });
        e.ed->showMixerWindow (true);
        ASSERT_NE (e.ed->mixerWindow, nullptr);
        EXPECT_TRUE (e.ed->mixerWindow->isVisible());
        EXPECT_EQ (e.contentSize(), (juce::Rectangle<int> (c.width, c.height)));
        EXPECT_EQ (e.ed->mixerWindow->getName(), "BV-3N - Parallel Mixer");
        EXPECT_TRUE (e.ed->mixerWindow->isAlwaysOnTop());
        EXPECT_EQ (e.ed->windowMixerPanel->detachButton.getButtonText(), "DOCK");
        EXPECT_TRUE (e.ed->windowMixerPanel->floating);

        auto* constrainer = e.ed->mixerWindow->getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        // 520 is 1040 at scale 0.5 and 1120 is 560 at scale 2. Both are checked as lower bounds,
        // so the constrainer may hold larger values.
        EXPECT_GE (constrainer->getMinimumWidth(), 520);
        EXPECT_GE (constrainer->getMaximumHeight(), 1120);
    }
}

TEST (MixerWindow, ResizingStoresTheScaleAndTheNextEditorOpensThere)
{
    SKIP_WITHOUT_DISPLAY();
    juce::MemoryBlock state;
    {
        MixerEditor e;
        e.ed->showMixerWindow (true);
        // 1560 / 1040 and 840 / 560 are both 1.5, so width and height agree on the scale to store.
        e.host()->setSize (1560, 840);
        EXPECT_FLOAT_EQ (e.proc->mixerScale.load(), 1.5f);

        // Off the design proportion the panel is centred at the smaller scale.
        e.host()->setSize (2080, 1000);
        // The width would allow 2080 / 1040 = 2 but the height only 1000 / 560 = 1.7857, and the
        // smaller wins. The panel is then about 1857 wide, which leaves 223 pixels; half of that,
        // in whole pixels, is the offset of 111. The height is used up, so the vertical offset is
        // 0.
        const auto transform = e.ed->windowMixerPanel->getTransform();
        EXPECT_NEAR (transform.mat00, 1000.0f / 560.0f, 1e-5f);
        EXPECT_FLOAT_EQ (transform.mat02, 111.0f);
        EXPECT_FLOAT_EQ (transform.mat12, 0.0f);
        EXPECT_NEAR (e.proc->mixerScale.load(), 1.7857143f, 1e-5f);

        // Goes back to a scale of exactly 1.5 before saving, so the stored attribute and the
        // reopened window can be compared with round numbers.
        e.host()->setSize (1560, 840);
        e.proc->getStateInformation (state);
    }

    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_NEAR (xml->getDoubleAttribute ("mixerScale"), 1.5, 1e-6);

    // The state is loaded into a new processor through the callback, so the 1.5 can only have come
    // from the saved data.
    MixerEditor reopened ([&state] (FerrowCompressorProcessor& p) { p.setStateInformation (state.getData(), (int) state.getSize()); });
    reopened.ed->showMixerWindow (true);
    EXPECT_EQ (reopened.contentSize(), (juce::Rectangle<int> (1560, 840)));
}

TEST (MixerWindow, DetachDockAndCloseMoveTheMixerBetweenItsPlaces)
{
    SKIP_WITHOUT_DISPLAY();
    MixerEditor e ([] (FerrowCompressorProcessor& p) { setParallelChain (p, 3); });
    auto& docked = *e.ed->mixerPanel;
    auto* bridge = e.proc->bridge.get();
    ASSERT_NE (bridge, nullptr);

    e.ed->mixerButton.onClick();
    EXPECT_TRUE (docked.isVisible());
    EXPECT_EQ (docked.getBounds(), (juce::Rectangle<int> (0, 0, 1120, 782)));

    // DETACH: the docked panel goes, the window comes.
    bridge->mixerDirty = false;
    // Calling onClick directly runs the handler at once, with no message loop. The dirty flag is
    // cleared just before each such step, so finding it set afterwards shows that the step itself
    // raised it.
    docked.detachButton.onClick();
    EXPECT_FALSE (docked.isVisible());
    ASSERT_NE (e.ed->mixerWindow, nullptr);
    EXPECT_TRUE (e.ed->mixerWindow->isVisible());
    EXPECT_TRUE (bridge->mixerDirty.load());
    // These pointers are kept so that later openings can be compared with them: hiding must not
    // destroy the window or its panel.
    auto* window = e.ed->mixerWindow.get();
    auto* panel = e.ed->windowMixerPanel;
    EXPECT_EQ (panel->strips.size(), 7u);

    // DOCK: the window hides and the docked panel is back.
    bridge->mixerDirty = false;
    panel->detachButton.onClick();
    EXPECT_FALSE (window->isVisible());
    EXPECT_TRUE (docked.isVisible());
    EXPECT_TRUE (bridge->mixerDirty.load());

    // The title-bar button and CLOSE only hide; the next opening shows the same window.
    e.ed->showMixerWindow (true);
    bridge->mixerDirty = false;
    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    EXPECT_TRUE (bridge->mixerDirty.load());
    e.ed->showMixerWindow (true);
    EXPECT_EQ (e.ed->mixerWindow.get(), window);
    EXPECT_EQ (e.ed->windowMixerPanel, panel);
    panel->closeButton.onClick();
    EXPECT_FALSE (window->isVisible());

    // DOCK while the docked panel is open closes it too: the MIXER action toggles.
    e.ed->showMixerWindow (true);
    // The docked panel is still open from the earlier DOCK, and opening the window with
    // showMixerWindow did not close it. This is the precondition for the toggle below to close it.
    ASSERT_TRUE (docked.isVisible());
    panel->detachButton.onClick();
    EXPECT_FALSE (window->isVisible());
    EXPECT_FALSE (docked.isVisible());

    // The docked panel closes on Escape and on a click in the dimmed area.
    e.ed->mixerButton.onClick();
    ASSERT_TRUE (docked.isVisible());
    // x = 20 is in the dimmed margin near the left edge of the 1120 wide panel, outside the mixer
    // itself.
    e.win->click (docked, { 20.0f, 400.0f });
    EXPECT_FALSE (docked.isVisible());
    e.ed->mixerButton.onClick();
    // Returning true marks the key as used, so JUCE does not offer Escape to the parent components
    // as well.
    EXPECT_TRUE (docked.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (docked.isVisible());
}

TEST (MixerWindow, RemovingAndAddingThroughTheMixerAreOneUndoStepEachAndRebuildBothPanels)
{
    SKIP_WITHOUT_DISPLAY();
    MixerEditor e ([] (FerrowCompressorProcessor& p) { setParallelChain (p, 3); });
    // The window panel exists but stays hidden: the window would cover the editor's clicks.
    e.ed->showMixerWindow (true);
    e.ed->showMixerWindow (false);
    e.ed->mixerButton.onClick();
    auto& docked = *e.ed->mixerPanel;

    // Later undo sizes are compared with this depth, so steps already on the stack do not matter.
    const auto depth = e.proc->undoStack.size();
    // This refers into the strips array, which removing a slot rebuilds, so it is read only for
    // the click below and not afterwards.
    const auto& header = docked.strips[2].headerBounds; // slot 2's chip
    ASSERT_EQ (docked.strips[2].slot, 1);
    // One pixel in from the chip's top right corner is the spot that removes the slot; a click
    // elsewhere on the chip would not test removal.
    e.win->click (docked, { header.getRight() - 1.0f, header.getY() + 1.0f });

    EXPECT_EQ (plainValue (*e.proc, "chainSize"), 2.0f);
    EXPECT_EQ (e.proc->undoStack.size(), depth + 1);
    EXPECT_EQ (docked.shownChainSize, 2);
    EXPECT_EQ (e.ed->windowMixerPanel->shownChainSize, 2);

    // ADD takes the next free lane as one more undo step.
    int addIndex = -1;
    for (int i = 0; i < (int) docked.strips.size(); ++i)
        if (docked.strips[(size_t) i].kind == MixerStripKind::add)
            addIndex = i;
    // The search leaves -1 when there is no ADD strip, and stopping here keeps that from being
    // used as an index.
    ASSERT_GE (addIndex, 0);
    e.win->click (docked, docked.strips[(size_t) addIndex].bounds.getCentre());
    EXPECT_EQ (plainValue (*e.proc, "chainSize"), 3.0f);
    EXPECT_EQ (e.proc->undoStack.size(), depth + 2);
    EXPECT_EQ (docked.shownChainSize, 3);
    EXPECT_EQ (e.ed->windowMixerPanel->shownChainSize, 3);
    EXPECT_GT (plainValue (*e.proc, makeSlotParamId ("slotLane", 2)), 0.0f);
    // The new slot is the third, index 2, and adding it also selects it.
    EXPECT_EQ (e.ed->selectedSlot, 2);

    // The chip of the window's panel focuses the editor on that slot.
    e.ed->windowMixerPanel->onSelectSlot (7);
    // Slot 7 is beyond the chain of three, so the request is ignored and the selection stays at 2.
    EXPECT_EQ (e.ed->selectedSlot, 2);
    e.ed->windowMixerPanel->onSelectSlot (0);
    EXPECT_EQ (e.ed->selectedSlot, 0);
    EXPECT_EQ (e.proc->focusedSlot.load(), 0);
}

TEST (MixerWindow, TimerRefreshesTheVisiblePanels)
{
    SKIP_WITHOUT_DISPLAY();
    MixerEditor e ([] (FerrowCompressorProcessor& p) { setParallelChain (p, 2); });
    e.ed->showMixerWindow (true);
    e.ed->mixerButton.onClick();
    auto& docked = *e.ed->mixerPanel;
    auto& floating = *e.ed->windowMixerPanel;

    // The host changes the structure and a value; the next tick shows both in both panels.
    setParallelChain (*e.proc, 3);
    // The hash is taken before the dry value changes. Both panels are compared with this one value
    // after the tick.
    const auto values = docked.valueHash;
    setPlain (*e.proc, "sectionDry1", 0.25f);
    e.ed->focusSlot (1);
    // The callback is called by hand, so exactly one tick's work is checked without waiting for
    // the timer.
    e.ed->timerCallback();
    for (auto* panel : { &docked, &floating })
    {
        EXPECT_EQ (panel->shownChainSize, 3);
        EXPECT_NE (panel->valueHash, values);
        EXPECT_EQ (panel->selectedSlot, 1);
    }

    // A hidden panel is left alone.
    e.ed->showMixerWindow (false);
    setParallelChain (*e.proc, 4);
    e.ed->timerCallback();
    EXPECT_EQ (docked.shownChainSize, 4);
    // The chain is now 4, but the hidden panel still shows the 3 from its last visible tick. Code
    // that reads a hidden panel must expect old contents.
    EXPECT_EQ (floating.shownChainSize, 3);
}

TEST (MixerWindow, FloatingWindowsFollowTheEditorAndStepAsideInTheBackground)
{
    SKIP_WITHOUT_DISPLAY();
    MixerEditor e;
    e.ed->timerCallback();
    e.ed->showMixerWindow (true);
    e.ed->togglePresetBrowser();
    auto& window = *e.ed->mixerWindow;
    auto& browser = *e.ed->presetBrowser;
    ASSERT_TRUE (browser.isVisible());

    // The first tick only records where the editor is; later ticks move by its moves.
    e.ed->timerCallback();
    // The positions are read after the recording tick, so the difference below is only the
    // editor's own move of 30, 20.
    const auto windowAt = window.getPosition();
    const auto browserAt = browser.getPosition();
    e.ed->setTopLeftPosition (e.ed->getPosition() + juce::Point<int> (30, 20));
    e.ed->timerCallback();
    EXPECT_EQ (window.getPosition(), windowAt + juce::Point<int> (30, 20));
    EXPECT_EQ (browser.getPosition(), browserAt + juce::Point<int> (30, 20));

    // In the background both hide; back, only those that were open come back.
    browser.setVisible (false);
    setHostIsActiveOverride ([] { return false; });
    e.ed->timerCallback();
    EXPECT_TRUE (e.ed->floatingWindowsHidden);
    EXPECT_FALSE (window.isVisible());
    // The flags hold what was visible at the moment of hiding. The browser was closed just before,
    // so its flag is false and it stays closed on return.
    EXPECT_TRUE (e.ed->mixerWindowWasVisible);
    EXPECT_FALSE (e.ed->browserWasVisible);

    setHostIsActiveOverride ([] { return true; });
    e.ed->timerCallback();
    EXPECT_FALSE (e.ed->floatingWindowsHidden);
    EXPECT_TRUE (window.isVisible());
    EXPECT_FALSE (browser.isVisible());
}

// The editor leaves scope at the end of each round, with both mixers open. The check inside the
// loop proves the window was really there, so the last check cannot pass merely because none was
// ever opened. A window left by any round would still be found by its title.
TEST (MixerWindow, ClosingTheEditorTakesTheWindowWithIt)
{
    SKIP_WITHOUT_DISPLAY();
    for (int round = 0; round < 3; ++round)
    {
        MixerEditor e ([] (FerrowCompressorProcessor& p) { setParallelChain (p, 2); });
        e.ed->showMixerWindow (true);
        e.ed->mixerButton.onClick();
        ASSERT_TRUE (mixerWindowOnDesktop());
    }
    EXPECT_FALSE (mixerWindowOnDesktop());
}

TEST (MixerWindow, RenderDockedMixerAndWindow)
{
    SKIP_WITHOUT_DISPLAY();
    MixerEditor e ([] (FerrowCompressorProcessor& p) {
        setParallelChain (p, 3);
        // Fixes the window's content at 1040 wide, which the snapshot widths below rely on.
        p.mixerScale = 1.0f;
        setPlain (p, "sectionDrive1", 6.0f);
        setPlain (p, "sectionRet1_1", 1.0f);
        setPlain (p, "sectionRet1_2", 0.5f);
        setPlain (p, "sectionRet1_3", 0.1f);
        setPlain (p, "sectionDry1", 0.0f);
        setPlain (p, "sectionOut1", -6.0f);
        setPlain (p, "sectionSend1_2", -12.0f);
        setPlain (p, makeSlotParamId ("slotBypass", 2), 1.0f);
    });
    e.ed->mixerButton.onClick();
    bv3ntest::pumpMessages (50);
    EXPECT_EQ (bv3ntest::renderView (*e.win, "mixer-docked").size(), 3);

    e.ed->showMixerWindow (true);
    bv3ntest::pumpMessages (50);
    auto* host = e.host();
    ASSERT_NE (host, nullptr);
    for (auto scale : { 1.0f, 2.0f })
    {
        auto& window = *e.ed->mixerWindow;
        // The snapshot covers the whole window, so a width of 1040 * scale, 2080 at scale 2, also
        // requires that the window adds no border at its sides.
        const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, scale);
        EXPECT_EQ (image.getWidth(), juce::roundToInt (1040 * scale));
        EXPECT_TRUE (bv3ntest::saveView (image, "mixer-window@" + juce::String (scale) + "x.png"));
    }
}
