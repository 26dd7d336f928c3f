// The switch keys, output compensation and the channel link, clicked and dragged in a
// real window on a real processor.
#include "processor/FerrowCompressorProcessor.h"
#include "support/ParameterAccess.h"
#include "support/UiHarness.h"
#include "ui/editor/FerrowCompressorEditor.h"

#include <gtest/gtest.h>

namespace
{
using bv3ntest::centreOf;
using bv3ntest::setPlain;
using bv3ntest::plainValue;
using bv3ntest::OpenEditor;

// The component must be the one the mouse reaches there, not hidden under another.
void expectReachable (OpenEditor& open, juce::Component& c)
{
    // ASSERT_TRUE leaves only this helper when it fails, so the caller goes on; the failure is
    // still recorded against the test. A hidden component is reported first, because a hit test on
    // it would only name whatever lies there instead.
    ASSERT_TRUE (c.isShowing()) << c.getComponentID();
    // The hit test works in the editor's coordinates, so the component's centre is converted
    // first. It uses the same point that click() and the drags below press.
    auto* hit = open.ed->getComponentAt (open.ed->getLocalPoint (&c, centreOf (c)));
    // getComponentAt returns the innermost component, so a hit on a child of c, such as a part of
    // a slider, counts as reaching c. With no hit at all, hit is null and the message says
    // "nothing".
    ASSERT_TRUE (hit == &c || c.isParentOf (hit)) << c.getComponentID() << " lies under "
                                                   << (hit != nullptr ? hit->getComponentID() : juce::String ("nothing"));
}

void click (OpenEditor& open, juce::Component& c)
{
    expectReachable (open, c);
    open.win->click (c, centreOf (c));
}

// Records the parameter IDs in the order their values change.
struct WriteLog : juce::AudioProcessorParameter::Listener
{
    // Registers with each parameter of the processor, so the processor must outlive the log. The
    // tests ensure this by declaring the log after the OpenEditor, as locals are destroyed in
    // reverse order.
    explicit WriteLog (juce::AudioProcessor& p) : processor (p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }
    // The parameters outlive the log and keep a raw pointer to it, so it has to be taken off each
    // of them again.
    ~WriteLog() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }
    // The index is the parameter's position in getParameters(). A parameter that is not a
    // RangedAudioParameter has no ID to read this way and is left out of ids.
    void parameterValueChanged (int index, float) override
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]))
            ids.add (ranged->getParameterID());
    }
    // The two counters cover all parameters together, so a count of 1 also says that no other
    // parameter opened a gesture.
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessor& processor;
    juce::StringArray ids;
    int begins = 0, ends = 0;
};
} // namespace

TEST (SlotSwitchesWindow, MakeupCompensationKeepsTheOutputLevel)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open ([] (FerrowCompressorProcessor& p) { setPlain (p, "makeupGain", 6.0f); });
    auto& ed = *open.ed;
    auto& p = *open.proc;
    // Calling the tick by hand brings the editor in line with the parameters now, so the checks do
    // not depend on when the timer fires.
    ed.timerCallback();

    click (open, ed.outCompButton);
    // Switching on stores the current makeup gain, 6 dB, as the reference. Only later moves away
    // from it are compensated, so the switch itself changes no level.
    EXPECT_FLOAT_EQ (plainValue (p, "outCompRef"), 6.0f);
    EXPECT_FLOAT_EQ (plainValue (p, "outComp"), 1.0f);

    // Compensating, the output knob is detached and shows the effective level.
    setPlain (p, "makeupGain", 10.0f);
    ed.timerCallback();
    EXPECT_EQ (ed.slotAttachments.outputGain, nullptr);
    // Output 0 dB less the makeup's rise over its reference, 10 - 6 = 4 dB, gives -4 dB. The
    // parameter itself stays at 0, as the next check shows.
    EXPECT_NEAR (ed.outputKnob.slider.getValue(), -4.0, 1e-4);
    EXPECT_FLOAT_EQ (plainValue (p, "outputGain"), 0.0f);

    // A change that is not the user's writes nothing.
    ed.outputKnob.slider.setValue (7.0, juce::sendNotificationSync);
    // The synchronous notification has already run the slider's listeners, so a write caused by
    // the 7.0 would be visible here. The next tick then puts the knob back to -4.
    EXPECT_FLOAT_EQ (plainValue (p, "outputGain"), 0.0f);
    ed.timerCallback();
    EXPECT_NEAR (ed.outputKnob.slider.getValue(), -4.0, 1e-4);

    // Off: the compensation is folded into the output, and the knob is bound again.
    const auto undoBefore = p.undoStack.size();
    click (open, ed.outCompButton);
    // The -4 dB that was only displayed becomes the real output gain as the switch goes to 0, so
    // the level stays the same: 0 - (10 - 6) = -4.
    EXPECT_NEAR (plainValue (p, "outputGain"), -4.0f, 1e-4);
    EXPECT_FLOAT_EQ (plainValue (p, "outComp"), 0.0f);
    EXPECT_EQ (p.undoStack.size() - undoBefore, 2u) << "the fold and the switch are one step each";
    ed.timerCallback();
    ASSERT_NE (ed.slotAttachments.outputGain, nullptr);
    // The same reading as before the click, but now it comes from the parameter through the
    // attachment and not from the compensation sum.
    EXPECT_NEAR (ed.outputKnob.slider.getValue(), -4.0, 1e-4);
}

TEST (SlotSwitchesWindow, FoldingBelowTheOutputRangeStopsAtItsEnd)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open ([] (FerrowCompressorProcessor& p)
                     {
                         setPlain (p, "outComp", 1.0f);
                         setPlain (p, "outputGain", -48.0f);
                         setPlain (p, "makeupGain", 10.0f);
                         setPlain (p, "outCompRef", 0.0f);
                     });
    auto& ed = *open.ed;
    ed.timerCallback();
    // The effective level is -48 - (10 - 0) = -58 dB, which is below what the slider can show.
    EXPECT_EQ (ed.outputKnob.slider.getValue(), ed.outputKnob.slider.getMinimum()) << "-58 dB shown at the range's end";

    click (open, ed.outCompButton);
    // The fold would write -58 but stops at -50, so here the level does not survive switching off:
    // it ends 8 dB higher than the sum.
    EXPECT_FLOAT_EQ (plainValue (*open.proc, "outputGain"), -50.0f);
}

TEST (SlotSwitchesWindow, OutputDragWhileCompensatingIsOneUndoStep)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open ([] (FerrowCompressorProcessor& p)
                     {
                         setPlain (p, "outComp", 1.0f);
                         setPlain (p, "makeupGain", 3.0f);
                         setPlain (p, "outCompRef", 0.0f);
                     });
    auto& ed = *open.ed;
    auto& p = *open.proc;
    ed.timerCallback();
    ASSERT_EQ (ed.slotAttachments.outputGain, nullptr);
    // Output 0 dB less a makeup of 3 dB over a reference of 0.
    EXPECT_NEAR (ed.outputKnob.slider.getValue(), -3.0, 1e-4);

    // Created after the setup, so it holds just what the drag writes.
    WriteLog log (p);
    const auto undoBefore = p.undoStack.size();
    auto& slider = ed.outputKnob.slider;
    // Screen y grows downwards, so -40 is an upward drag.
    open.win->drag (slider, centreOf (slider), centreOf (slider).translated (0.0f, -40.0f));

    EXPECT_GT (log.ids.size(), 1) << "the drag wrote as it went";
    for (const auto& id : log.ids)
        EXPECT_EQ (id, "outputGain");
    EXPECT_EQ (log.begins, 1);
    EXPECT_EQ (log.ends, 1);
    EXPECT_EQ (p.undoStack.size() - undoBefore, 1u);
    EXPECT_FALSE (ed.outputGestureOpen);
    // The write adds back what the display takes off: a knob reading of -1 must go with an output
    // gain of 2.
    EXPECT_NEAR (plainValue (p, "outputGain"), slider.getValue() + 3.0, 0.051) << "the knob shows the output less 3 dB";
}

TEST (SlotSwitchesWindow, SwitchingOnInTheMiddleOfADragKeepsOneGesture)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open;
    auto& ed = *open.ed;
    auto& p = *open.proc;
    ed.timerCallback();

    WriteLog log (p);
    auto& slider = ed.outputKnob.slider;
    const auto centre = centreOf (slider);
    // Pressed, moved and released in separate steps, because the switch has to happen while the
    // button is still down.
    open.win->press (slider, centre);
    open.win->dragTo (slider, centre.translated (0.0f, -10.0f));
    setPlain (p, "outComp", 1.0f); // the host turns compensation on under the held knob
    // This tick drops the attachment in mid-drag. The attachment had begun the gesture, so the
    // editor has to take it over, marked by outputGestureOpen, and end it on release.
    ed.timerCallback();
    EXPECT_EQ (ed.slotAttachments.outputGain, nullptr);
    EXPECT_TRUE (ed.outputGestureOpen);
    open.win->dragTo (slider, centre.translated (0.0f, -30.0f));
    open.win->release (slider, centre.translated (0.0f, -30.0f));

    // Ending and reopening the gesture at the detach would give 2 here and split the user's one
    // drag in the host's automation.
    EXPECT_EQ (log.begins, 1) << "the attachment's gesture goes on after the detach";
    EXPECT_EQ (log.ends, 1);
    EXPECT_FALSE (ed.outputGestureOpen);
    // Makeup gain and reference are left as they were, with no difference to compensate, so knob
    // and parameter agree without an offset.
    EXPECT_NEAR (plainValue (p, "outputGain"), slider.getValue(), 0.051) << "the drag went on by hand";
}

TEST (SlotSwitchesWindow, PairedKeysTurnTheirPartnerOff)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open ([] (FerrowCompressorProcessor& p) { setPlain (p, "circuitType", 5.0f); });
    auto& ed = *open.ed;
    auto& p = *open.proc;
    // Ticks by hand: a click leaves both keys of a pair dark until the next. The first tick
    // is made here too, whether or not a loaded machine ran one while the window opened,
    // and the window's own first pointer events pass before the first click.
    ed.stopTimer();
    ed.timerCallback();
    open.win->settlePointer();
    // The INT and EXT keys are clicked only after this one, since expectReachable fails for a key
    // that is not showing.
    click (open, ed.sidechainButton);
    ed.timerCallback();
    ASSERT_TRUE (ed.scInternalButton.getToggleState());

    struct Case
    {
        juce::Button& clicked;
        juce::Button& partner;
        const char* id;
        float value;
    };
    // The order matters, as each case starts from the state the one before it left. The first
    // clicks INT while it is lit: its own toggle goes off, EXT is already off, and scExternal
    // stays 0.
    const Case cases[] = {
        { ed.scInternalButton, ed.scExternalButton, "scExternal", 0.0f }, // INT while on: both dark until the tick
        { ed.scExternalButton, ed.scInternalButton, "scExternal", 1.0f },
        { ed.scInternalButton, ed.scExternalButton, "scExternal", 0.0f },
        { ed.optoLimitButton, ed.optoCompButton, "optoMode", 1.0f },
        { ed.optoCompButton, ed.optoLimitButton, "optoMode", 0.0f },
    };
    for (const auto& c : cases)
    {
        // A fresh log for each case starts the gesture count at 0 and unregisters at the end of
        // the pass.
        WriteLog log (p);
        const bool wasOn = c.clicked.getToggleState();
        click (open, c.clicked);
        EXPECT_EQ (c.clicked.getToggleState(), ! wasOn) << c.clicked.getComponentID();
        EXPECT_FALSE (c.partner.getToggleState()) << c.clicked.getComponentID();
        EXPECT_FLOAT_EQ (plainValue (p, c.id), c.value) << c.clicked.getComponentID();
        EXPECT_EQ (log.begins, 1) << "one gesture, also when the value stays";
        // The tick sets both keys from the parameter again, so the next case reads a true wasOn;
        // after the first case it lights INT again.
        ed.timerCallback();
    }

    // The tick shows the parameter again after INT left both keys dark.
    EXPECT_TRUE (ed.scInternalButton.getToggleState());
    EXPECT_FALSE (ed.scExternalButton.getToggleState());
}

TEST (SlotSwitchesWindow, OnOffKeysWriteTheSelectedSlot)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open ([] (FerrowCompressorProcessor& p)
                     {
                         // Slots count from 0, so focusedSlot 1 is the second one, and it needs a
                         // chain of two.
                         setPlain (p, "chainSize", 2.0f);
                         p.focusedSlot = 1;
                     });
    auto& ed = *open.ed;
    auto& p = *open.proc;
    click (open, ed.sidechainButton);
    ed.timerCallback();

    struct Case
    {
        juce::Button& key;
        const char* id;
        float on;
    };
    const Case cases[] = {
        { ed.autoGainButton, "autoGain", 1.0f }, // the second choice, "0 dB"
        { ed.autoReleaseButton, "autoRelease", 1.0f },
        { ed.scListenButton, "scListen", 1.0f },
        { ed.scOffButton, "scOff", 1.0f },
    };
    for (const auto& c : cases)
    {
        // Each key is clicked twice, first on and then back to 0, which leaves the slot as it was
        // for the next key.
        for (const float expected : { c.on, 0.0f })
        {
            click (open, c.key);
            // The selected slot's parameter carries the slot in its ID, while the bare ID belongs
            // to the first slot and must stay at 0 throughout.
            EXPECT_FLOAT_EQ (plainValue (p, makeSlotParamId (c.id, 1)), expected) << c.id;
            EXPECT_FLOAT_EQ (plainValue (p, c.id), 0.0f) << c.id << " of the first slot";
        }
    }
}

TEST (SlotSwitchesWindow, BypassFlipsTheParameterWhateverTheKeyShows)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open;
    auto& ed = *open.ed;
    auto& p = *open.proc;
    ed.timerCallback();
    // The key is lit while the compressor runs, so its toggle state is the opposite of the bypass
    // parameter.
    ASSERT_TRUE (ed.bypassButton.getToggleState());

    setPlain (p, "bypass", 1.0f); // by the host; the key still shows it running
    click (open, ed.bypassButton);
    // No tick has run since the host's write, so the key is still lit. A handler that went by the
    // key would write 1 again; flipping the parameter turns 1 into 0.
    EXPECT_FLOAT_EQ (plainValue (p, "bypass"), 0.0f);
    click (open, ed.bypassButton);
    EXPECT_FLOAT_EQ (plainValue (p, "bypass"), 1.0f);
    ed.timerCallback();
    EXPECT_FALSE (ed.bypassButton.getToggleState());
}

TEST (SlotSwitchesWindow, UnlinkingCopiesChannelAToBFirst)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open ([] (FerrowCompressorProcessor& p)
                     {
                         // Channel B's threshold and makeup gain start away from A's, -40 against
                         // -20 and -2 against 5, so the copy can be told from values that already
                         // matched.
                         setPlain (p, "circuitType", 6.0f);
                         setPlain (p, "threshold", -20.0f);
                         setPlain (p, "timeConstant", 3.0f);
                         setPlain (p, "makeupGain", 5.0f);
                         setPlain (p, "dcThreshold", 0.5f);
                         setPlain (p, "thresholdB", -40.0f);
                         setPlain (p, "makeupGainB", -2.0f);
                     });
    auto& ed = *open.ed;
    auto& p = *open.proc;
    ed.timerCallback();
    ASSERT_TRUE (ed.linkButton.getToggleState());

    WriteLog log (p);
    click (open, ed.linkButton);

    // ctrlLink comes last, so B already holds A's values when it starts to count on its own.
    // Written first, it would let B run briefly on its old settings.
    EXPECT_EQ (log.ids.joinIntoString (" "), "thresholdB timeConstantB makeupGainB dcThresholdB ctrlLink");
    EXPECT_FLOAT_EQ (plainValue (p, "thresholdB"), -20.0f);
    EXPECT_FLOAT_EQ (plainValue (p, "timeConstantB"), 3.0f);
    EXPECT_FLOAT_EQ (plainValue (p, "makeupGainB"), 5.0f);
    EXPECT_FLOAT_EQ (plainValue (p, "dcThresholdB"), 0.5f);
    EXPECT_FLOAT_EQ (plainValue (p, "ctrlLink"), 0.0f);

    // Linking again copies nothing.
    log.ids.clear();
    click (open, ed.linkButton);
    EXPECT_EQ (log.ids.joinIntoString (" "), "ctrlLink");
}

TEST (SlotSwitchesWindow, LinkedDragsOfChannelBCarryChannelA)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open ([] (FerrowCompressorProcessor& p) { setPlain (p, "circuitType", 6.0f); });
    auto& ed = *open.ed;
    auto& p = *open.proc;
    ed.timerCallback();

    struct Pair
    {
        juce::Slider& b;
        const char* idA;
        const char* idB;
    };
    const Pair pairs[] = {
        { ed.thresholdBKnob.slider, "threshold", "thresholdB" },
        { ed.makeupBKnob.slider, "makeupGain", "makeupGainB" },
        { ed.timeConstantBKnob.slider, "timeConstant", "timeConstantB" },
        { ed.dcThresholdBTrim.slider, "dcThreshold", "dcThresholdB" },
    };
    // The linked pass drags up and the unlinked one down, so a knob the first pass left at the end
    // of its range can still move in the second.
    for (const bool linked : { true, false })
    {
        setPlain (p, "ctrlLink", linked ? 1.0f : 0.0f);
        ed.timerCallback();
        for (const auto& pair : pairs)
        {
            expectReachable (open, pair.b);
            const float aBefore = plainValue (p, pair.idA);
            const float bBefore = plainValue (p, pair.idB);
            open.win->drag (pair.b, centreOf (pair.b), centreOf (pair.b).translated (0.0f, linked ? -60.0f : 60.0f));
            // Without this check an ignored drag could pass unnoticed, above all in the unlinked
            // pass, where A is expected to stay put anyway.
            ASSERT_NE (plainValue (p, pair.idB), bBefore) << pair.idB << " was not dragged";
            if (linked)
                EXPECT_FLOAT_EQ (plainValue (p, pair.idA), plainValue (p, pair.idB)) << pair.idA;
            else
                EXPECT_FLOAT_EQ (plainValue (p, pair.idA), aBefore) << pair.idA;
        }
    }

    // Automation of B never moves A.
    setPlain (p, "ctrlLink", 1.0f);
    ed.timerCallback();
    const float a = plainValue (p, "threshold");
    // Written straight to the parameter, with no mouse on the knob. Pumping messages afterwards
    // gives the slider time to follow, so a copy to A triggered by the slider's change would show
    // up.
    setPlain (p, "thresholdB", -5.0f);
    bv3ntest::pumpMessages (50);
    EXPECT_FLOAT_EQ (plainValue (p, "threshold"), a);
}
