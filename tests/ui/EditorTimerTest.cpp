// The editor's tick on a real processor: it follows the host, the controller and undo
// without writing parameters (but for the FET all-buttons ratio), and the undo keys.
// Ticks are run by hand; the editor's own timer may tick in between and must agree.
#include "processor/FerrowCompressorProcessor.h"
#include "support/ParameterAccess.h"
#include "support/UiHarness.h"
#include "ui/editor/FerrowCompressorEditor.h"

#include <gtest/gtest.h>

namespace
{
using bv3ntest::setPlain;
using bv3ntest::plainValue;
using bv3ntest::OpenEditor;

// Counts every value change of every parameter while it lives.
struct WriteCounter : juce::AudioProcessorParameter::Listener
{
    // Registers this object with each parameter. The parameters then hold a bare pointer to it, so
    // it must be destroyed while the processor is still alive.
    explicit WriteCounter (juce::AudioProcessor& p) : processor (p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }
    ~WriteCounter() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }
    // Stores the parameter's index rather than a bare count, so that a failing check can name the
    // first parameter written. The array has no lock: while a counter lives, parameters should
    // change only on the test's own thread.
    void parameterValueChanged (int index, float) override { written.add (index); }
    void parameterGestureChanged (int, bool) override {}

    juce::AudioProcessor& processor;
    juce::Array<int> written;
};

// Calls the timer callback directly, so its effects are in place on return and the checks that
// follow need no message pumping.
void tick (FerrowCompressorEditor& ed, int times = 1)
{
    for (int i = 0; i < times; ++i)
        ed.timerCallback();
}
} // namespace

TEST (EditorTimerWindow, HostChangeOfTheCircuitIsFollowedWithoutWrites)
{
    // ASSERT returns from the test at once, so without a display no editor is opened.
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open;
    auto& ed = *open.ed;
    auto& p = *open.proc;
    tick (ed);
    // Pins the starting circuit at 0, so that the later index 3 can only come from a followed
    // change.
    ASSERT_EQ (ed.modelIndex, 0);

    setPlain (p, "circuitType", 3.0f); // host automation: BV-76
    // Created after the circuit was set, so the host's own change is not counted and whatever
    // lands in the list comes from the ticks. Declared after the open editor, it is also destroyed
    // before it and unregisters first.
    WriteCounter writes (p);
    // The first tick picks up the new circuit; the second shows that a settled editor does not
    // write either.
    tick (ed, 2);

    EXPECT_EQ (ed.modelIndex, 3);
    // Compares every button with i == 3, so a previous circuit's button left lit fails as well as
    // a dark new one.
    for (int i = 0; i < FerrowCompressorEditor::numModels; ++i)
        EXPECT_EQ (ed.modelButtons[i]->getToggleState(), i == 3) << i;
    EXPECT_EQ (ed.slotChips[0]->getButtonText(), "1 BV-76");
    EXPECT_EQ (ed.thresholdKnob.caption, "INPUT");
    EXPECT_TRUE (ed.ratioBlock.isVisible());
    EXPECT_TRUE (writes.written.isEmpty()) << "the refresh wrote parameter " << writes.written[0];
}

TEST (EditorTimerWindow, FocusFollowsTheProcessorWithinTheChain)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open ([] (FerrowCompressorProcessor& p) { setPlain (p, "chainSize", 3.0f); });
    auto& ed = *open.ed;
    auto& p = *open.proc;

    struct Case
    {
        int focused, selected;
    };
    // The controller asks for slot 8 of 3: the last one is selected and written back, also
    // when it is already selected (the meters read the processor's focus).
    for (const auto c : { Case { 1, 1 }, Case { 7, 2 }, Case { 9, 2 }, Case { -3, 0 } })
    {
        // Slots count from 0, so a chain of 3 accepts 0 to 2: 7 and 9 both end at 2, and -3 ends
        // at 0. The 9 follows the 7 on purpose: slot 2 is then already selected, and the value
        // must still be written back.
        p.focusedSlot = c.focused;
        tick (ed);
        EXPECT_EQ (ed.selectedSlot, c.selected) << c.focused;
        EXPECT_EQ (p.focusedSlot.load(), c.selected) << c.focused;
        EXPECT_EQ (ed.boundSlot, c.selected) << c.focused;
    }
}

TEST (EditorTimerWindow, KeysMirrorTheirParameters)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open ([] (FerrowCompressorProcessor& p)
                     {
                         setPlain (p, "chainSize", 2.0f);
                         p.focusedSlot = 1;
                     });
    auto& ed = *open.ed;
    auto& p = *open.proc;

    // The key is a reference into the open editor, so the table can only be built once the editor
    // exists and must not outlive it.
    struct Case
    {
        const char* id;
        float plain;
        juce::Button& key;
        bool lit;
    };
    // Values persist from row to row. autoGain lights at 1 and at 2, scExternal drives two keys in
    // opposition, and the bypass key is lit while the parameter is 0. The last row relies on
    // autoRelease_s2 having been left at 0 earlier: setting the first slot's autoRelease must not
    // light the key of the focused second slot.
    const Case cases[] = {
        { "autoGain_s2", 1.0f, ed.autoGainButton, true },       { "autoGain_s2", 2.0f, ed.autoGainButton, true },
        { "autoGain_s2", 0.0f, ed.autoGainButton, false },      { "autoRelease_s2", 1.0f, ed.autoReleaseButton, true },
        { "autoRelease_s2", 0.0f, ed.autoReleaseButton, false }, { "outComp_s2", 1.0f, ed.outCompButton, true },
        { "outComp_s2", 0.0f, ed.outCompButton, false },        { "scListen_s2", 1.0f, ed.scListenButton, true },
        { "scListen_s2", 0.0f, ed.scListenButton, false },      { "scExternal_s2", 1.0f, ed.scExternalButton, true },
        { "scExternal_s2", 1.0f, ed.scInternalButton, false },  { "scExternal_s2", 0.0f, ed.scInternalButton, true },
        { "scExternal_s2", 0.0f, ed.scExternalButton, false },  { "bypass", 1.0f, ed.bypassButton, false },
        { "bypass", 0.0f, ed.bypassButton, true },
        // Another slot's switch leaves the keys alone.
        { "autoRelease", 1.0f, ed.autoReleaseButton, false },
    };
    for (const auto& c : cases)
    {
        // Puts the key in the wrong state first, so that a tick that does nothing cannot pass. No
        // notification is sent, so the button's listeners do not take this for a click.
        c.key.setToggleState (! c.lit, juce::dontSendNotification);
        setPlain (p, c.id, c.plain);
        tick (ed);
        EXPECT_EQ (c.key.getToggleState(), c.lit) << c.id << " = " << c.plain;
    }

    // OFF dims and locks the sidechain filters; back on, they return.
    for (const bool off : { true, false, true })
    {
        setPlain (p, "scOff_s2", off ? 1.0f : 0.0f);
        tick (ed);
        EXPECT_EQ (ed.scOffButton.getToggleState(), off);
        for (auto* knob : { &ed.scHpfKnob, &ed.scLpfKnob })
        {
            EXPECT_EQ (knob->slider.isEnabled(), ! off);
            // 0.35 comes back as 89/255, about 0.349, which the tolerance allows for.
            EXPECT_NEAR (knob->getAlpha(), off ? 0.35f : 1.0f, 0.005f); // stored in 8 bits
        }
    }
}

TEST (EditorTimerWindow, CharacterLabelsFollowTheAudioMode)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open ([] (FerrowCompressorProcessor& p)
                     {
                         setPlain (p, "chainSize", 2.0f);
                         setPlain (p, "circuitType", 7.0f);
                         setPlain (p, "circuitType_s2", 7.0f);
                         setPlain (p, "el8Audio_s2", 2.0f);
                     });
    auto& ed = *open.ed;
    auto& p = *open.proc;
    // Joins the labels with a bar, so an empty middle label shows up as two bars in a row:
    // "CLEAN||CRUSH" is three labels.
    const auto labels = [&] { return ed.characterKnob.tickLabels.joinIntoString ("|"); };

    // Ends on mode 2 again, the value el8Audio_s2 already has, because the slot change after the
    // loop needs both slots in the same mode.
    const std::pair<float, const char*> modes[] = { { 2.0f, "STOCK||DIST 3+" }, { 1.0f, "STOCK||DIST 2+" },
                                                    { 0.0f, "CLEAN||CRUSH" },   { 2.0f, "STOCK||DIST 3+" } };
    for (const auto& [mode, expected] : modes)
    {
        setPlain (p, "el8Audio", mode);
        tick (ed);
        EXPECT_EQ (labels(), expected) << mode;
        EXPECT_TRUE (ed.characterKnob.tickLabelPositions.isEmpty());
    }

    // The second slot has the same mode; its theme must not leave the circuit's own labels.
    p.focusedSlot = 1;
    // The circuit and the mode are equal in both slots here, so only the focus changes. A refresh
    // that looked for a changed mode value alone would miss this case.
    tick (ed);
    ASSERT_EQ (ed.selectedSlot, 1);
    EXPECT_EQ (labels(), "STOCK||DIST 3+");
}

TEST (EditorTimerWindow, AllButtonsMoveTheFetRatio)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open ([] (FerrowCompressorProcessor& p)
                     {
                         setPlain (p, "circuitType", 3.0f);
                         setPlain (p, "ratio", 4.0f);
                     });
    auto& ed = *open.ed;
    auto& p = *open.proc;
    // Lets the editor take in the released state at ratio 4, so that the first step is a real
    // change from out to in.
    tick (ed);

    struct Step
    {
        const char* id;
        float plain;
        float ratioAfter;
        int undoSteps; // entries the tick adds
    };
    // The steps build on each other. Engaging moves 4 to 40 and releasing at 40 drops to 37, each
    // as one undo entry. Later the ratio is set to 20 while the buttons are still in: it is not
    // pulled back to 40, and the release that follows leaves 20 alone.
    const Step steps[] = {
        { "allButtonsIn", 1.0f, 40.0f, 1 }, // engaged at 4
        { "allButtonsIn", 0.0f, 37.0f, 1 }, // released at 40
        { "ratio", 20.0f, 20.0f, 0 },
        { "allButtonsIn", 1.0f, 40.0f, 1 },
        { "ratio", 20.0f, 20.0f, 0 },       // the state already acted on stays put
        { "allButtonsIn", 0.0f, 20.0f, 0 }, // released at 20: nothing
    };
    for (const auto& s : steps)
    {
        setPlain (p, s.id, s.plain);
        // Read after the parameter is set and before the tick, so that only entries added by the
        // tick are counted.
        const auto before = p.undoStack.size();
        tick (ed);
        EXPECT_FLOAT_EQ (plainValue (p, "ratio"), s.ratioAfter) << s.id << " = " << s.plain;
        EXPECT_EQ (p.undoStack.size() - before, (size_t) s.undoSteps) << s.id << " = " << s.plain;
    }

    // Away from the FET circuits nothing is acted on; coming back acts on the state at once.
    setPlain (p, "circuitType", 0.0f);
    // 39 lies between the released value 37 and the engaged value 40, so the drop to 37 below is
    // shown not to need a ratio of exactly 40.
    setPlain (p, "ratio", 39.0f);
    tick (ed);
    // -1 stands for no state acted on. That is why the return to a FET circuit counts as a change
    // even though allButtonsIn stayed at 0 throughout.
    EXPECT_EQ (ed.shownAllButtonsIn, -1);
    EXPECT_FLOAT_EQ (plainValue (p, "ratio"), 39.0f);
    setPlain (p, "circuitType", 4.0f);
    tick (ed);
    EXPECT_FLOAT_EQ (plainValue (p, "ratio"), 37.0f);
}

TEST (EditorTimerWindow, FirstTickOnAFetCircuitWithAllButtonsOutLeavesTheTop)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open ([] (FerrowCompressorProcessor& p)
                     {
                         setPlain (p, "circuitType", 3.0f);
                         setPlain (p, "ratio", 39.0f);
                     });
    // If the editor's own timer has already ticked, the ratio is 37 by now and this tick must
    // leave it there.
    open.ed->timerCallback();
    EXPECT_FLOAT_EQ (plainValue (*open.proc, "ratio"), 37.0f);
}

TEST (EditorTimerWindow, UndoKeysAndShortcuts)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open;
    auto& ed = *open.ed;
    auto& p = *open.proc;
    tick (ed);
    EXPECT_FALSE (ed.undoButton.isEnabled());
    EXPECT_FALSE (ed.redoButton.isEnabled());

    // Goes through a gesture, and the undo key is expected to light after it. This is the single
    // step that all the undos and redos below move across, between -30 and -12.
    setParameterWithGesture (p.parameters.getParameter ("threshold"), p.parameters.getParameter ("threshold")->convertTo0to1 (-12.0f));
    tick (ed);
    EXPECT_TRUE (ed.undoButton.isEnabled());
    EXPECT_FALSE (ed.redoButton.isEnabled());

    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;
    struct Case
    {
        juce::KeyPress key;
        bool handled;
        float thresholdAfter;
    };
    // Order matters, since each row starts from the threshold the previous one left. Undo and redo
    // alternate between -30 and -12, while unhandled keys must leave the value as it was. The rows
    // also show that a capital Z with the command modifier undoes and that adding shift to ctrl
    // turns it into redo.
    const Case cases[] = {
        { juce::KeyPress ('z'), false, -12.0f },
        { juce::KeyPress ('Z', shift, 0), false, -12.0f },
        { juce::KeyPress ('x', ctrl, 0), false, -12.0f },
        { juce::KeyPress ('z', ctrl, 0), true, -30.0f },
        { juce::KeyPress ('y', ctrl, 0), true, -12.0f },
        { juce::KeyPress ('Z', juce::ModifierKeys::commandModifier, 0), true, -30.0f },
        { juce::KeyPress ('Z', juce::ModifierKeys (ctrl | shift), 0), true, -12.0f },
        { juce::KeyPress ('y'), false, -12.0f },
    };
    for (const auto& c : cases)
    {
        // Calls the handler directly, so the result does not depend on which window has the
        // keyboard focus.
        EXPECT_EQ (ed.keyPressed (c.key), c.handled) << c.key.getTextDescription();
        EXPECT_FLOAT_EQ (plainValue (p, "threshold"), c.thresholdAfter) << c.key.getTextDescription();
    }

    // The keys on the plate do the same, and show what is left to undo or redo.
    open.win->click (ed.undoButton, ed.undoButton.getLocalBounds().toFloat().getCentre());
    EXPECT_FLOAT_EQ (plainValue (p, "threshold"), -30.0f);
    // The click has already changed the value, but the keys' enabled state is brought up to date
    // by the tick. Without it the redo key could still be disabled and would ignore the click
    // below.
    tick (ed);
    EXPECT_FALSE (ed.undoButton.isEnabled());
    EXPECT_TRUE (ed.redoButton.isEnabled());
    open.win->click (ed.redoButton, ed.redoButton.getLocalBounds().toFloat().getCentre());
    EXPECT_FLOAT_EQ (plainValue (p, "threshold"), -12.0f);
}

TEST (EditorTimerWindow, RenderLitKeysDimmedFiltersAndAudioModeLabels)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open ([] (FerrowCompressorProcessor& p)
                     {
                         p.editorScale = 1.0f;
                         setPlain (p, "circuitType", 7.0f);
                         setPlain (p, "el8Audio", 2.0f);
                         setPlain (p, "scOff", 1.0f);
                         setPlain (p, "scExternal", 1.0f);
                         setPlain (p, "autoRelease", 1.0f);
                         setPlain (p, "outComp", 1.0f);
                         setPlain (p, "makeupGain", 6.0f);
                     });
    auto& ed = *open.ed;
    open.win->click (ed.sidechainButton, ed.sidechainButton.getLocalBounds().toFloat().getCentre());
    tick (ed);

    // Lit where the parameters are on; the output knob shows the level less the make-up.
    EXPECT_TRUE (ed.scOffButton.getToggleState());
    // The external key stays lit although scOff is on as well: the one switch does not put out the
    // other's key.
    EXPECT_TRUE (ed.scExternalButton.getToggleState());
    EXPECT_TRUE (ed.outCompButton.getToggleState());
    // The make-up is 6 and the output level was not touched, so the knob reads 0 - 6 = -6.
    EXPECT_NEAR (ed.outputKnob.slider.getValue(), -6.0, 1e-4);
    EXPECT_EQ (ed.characterKnob.tickLabels[2], "DIST 3+");
    EXPECT_EQ (bv3ntest::renderView (*open.win, "timer-keys").size(), 3);
}
