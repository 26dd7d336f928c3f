// The editor's shell in a real window: opening slot and size, binding to the selected
// slot, the circuit theme, the layout at every scale, and its mouse relays.
#include "bridge/ControllerBridge.h"
#include "circuits/CompressorSlotEngine.h"
#include "circuits/ICompressorCircuit.h"
#include "processor/FerrowCompressorProcessor.h"
#include "support/GestureCounter.h"
#include "support/ParameterAccess.h"
#include "support/UiHarness.h"
#include "ui/editor/FerrowCompressorEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
using bv3ntest::centreOf;
using bv3ntest::GestureCounter;
using bv3ntest::setPlain;
using bv3ntest::plainValue;
using bv3ntest::OpenEditor;
} // namespace

TEST (EditorShellWindow, OpensAtTheStoredScaleWithinItsLimits)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());

    struct Case
    {
        float stored;
        int width, height;
    };
    // The stored scale is held between 0.5 and 2: 3.0 opens at 2, which is 2240 x 1564, and 0.3
    // opens at 0.5, which is 560 x 391, while 1.5 is taken as it is.
    for (const auto& c : { Case { 3.0f, 2240, 1564 }, Case { 0.3f, 560, 391 }, Case { 1.5f, 1680, 1173 } })
    {
        // The callback prepares the processor before the editor opens, so the stored scale is
        // there when the size is chosen.
        OpenEditor open ([&] (FerrowCompressorProcessor& p) { p.editorScale = c.stored; });
        EXPECT_EQ (open.ed->getWidth(), c.width) << c.stored;
        EXPECT_EQ (open.ed->getHeight(), c.height) << c.stored;
        // The editor keeps the limited scale and not the stored one, so that it agrees with the
        // real width over the design width of 1120.
        EXPECT_FLOAT_EQ (open.ed->editorScale, (float) c.width / 1120.0f);

        // The plate keeps its design size; only its transform scales.
        EXPECT_EQ (open.ed->plateView.getBounds(), juce::Rectangle<int> (0, 0, 1120, 782));
        EXPECT_EQ (open.ed->thresholdKnob.getBounds(), juce::Rectangle<int> (297, 364, 159, 175));
        // The transformed plate must cover the editor exactly, with no gap or overhang left by
        // rounding the size.
        EXPECT_EQ (open.ed->getLocalArea (&open.ed->plateView, open.ed->plateView.getLocalBounds()),
                   open.ed->getLocalBounds());
    }
}

TEST (EditorShellWindow, WithoutAStoredScaleTheScreenDecides)
{
    struct Case
    {
        float stored;
        bool display;
        int areaWidth, areaHeight;
        float expected;
    };
    // An area of 1440 x 900 has room for the full width but allows only 770 of the 782 design
    // pixels in height, so the scale is about 0.985. NaN counts as no stored scale. The last case
    // shows that a stored scale is not fitted to the screen: 1.25 needs 1400 pixels of width and
    // the area has 700.
    const Case cases[] = {
        { 0.0f, true, 1440, 900, 770.0f / 782.0f }, // height-bound
        { 0.0f, true, 3000, 2000, 1.0f },           // never above 1
        { 0.0f, true, 700, 500, 0.5f },             // never below 0.5
        { 0.0f, false, 0, 0, 1.0f },                // no display
        { 0.05f, false, 0, 0, 1.0f },               // 0.05 counts as never set
        { std::nanf (""), true, 1440, 900, 770.0f / 782.0f },
        { 1.25f, true, 700, 500, 1.25f },           // a stored scale wins
    };
    for (const auto& c : cases)
    {
        const juce::Rectangle<int> area (0, 0, c.areaWidth, c.areaHeight);
        // A null area stands for a machine without a display.
        EXPECT_FLOAT_EQ (FerrowCompressorEditor::initialScale (c.stored, c.display ? &area : nullptr), c.expected)
            << c.stored << " " << c.areaWidth << "x" << c.areaHeight;
    }
    const juce::Rectangle<int> laptop (0, 0, 1440, 900);
    const auto u = FerrowCompressorEditor::initialScale (0.0f, &laptop);
    // The size is rounded to whole pixels: 1120 times 0.98465 is 1102.8, which gives 1103.
    EXPECT_EQ (juce::roundToInt (1120 * u), 1103);
    EXPECT_EQ (juce::roundToInt (782 * u), 770);

    // The display is asked for only here, as the cases above call a static function and need no
    // window.
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open;
    const auto userArea = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    // Screens differ between machines, so the expected scale comes from the same function. What is
    // checked is that the opening editor uses the primary display's user area.
    const auto expected = FerrowCompressorEditor::initialScale (0.0f, &userArea);
    EXPECT_EQ (open.ed->getWidth(), juce::roundToInt (1120 * expected));
}

TEST (EditorShellWindow, ResizingStoresTheScaleInTheSavedState)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open;
    auto& ed = *open.ed;
    ASSERT_EQ (ed.resizeSettleTime, 0u) << "the first layout schedules no extra repaint";

    ed.setSize (1680, 1173);
    EXPECT_FLOAT_EQ (ed.editorScale, 1.5f);
    // Zero stands for no resize waiting to settle, so a real resize must leave a time here.
    EXPECT_NE (ed.resizeSettleTime, 0u);
    EXPECT_EQ (ed.plateView.getBounds(), juce::Rectangle<int> (0, 0, 1120, 782));
    EXPECT_EQ (ed.ratioKnob.getBounds(), juce::Rectangle<int> (481, 364, 159, 175));

    // The scale is read back from the saved state and not from the editor, which shows that the
    // resize passed it on to the processor.
    juce::MemoryBlock block;
    open.proc->getStateInformation (block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    // 1.5 has an exact binary form, so the way through float and text leaves no rounding error to
    // allow for.
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("editorScale"), 1.5);

    // The constrainer keeps the aspect ratio and the limits.
    auto* constrainer = ed.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_NEAR (constrainer->getFixedAspectRatio(), 1120.0 / 782.0, 1e-12);
    // The limits are the design size times 0.5 and times 2, the same range that holds the stored
    // scale when the editor opens.
    EXPECT_EQ (constrainer->getMinimumWidth(), 560);
    EXPECT_EQ (constrainer->getMinimumHeight(), 391);
    EXPECT_EQ (constrainer->getMaximumWidth(), 2240);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1564);
}

TEST (EditorShellWindow, FocusedSlotBeyondTheChainIsClampedAndWrittenBack)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open ([] (FerrowCompressorProcessor& p)
                     {
                         // With three slots in the chain the valid indices are 0 to 2, so a focus
                         // of 7 comes down to 2.
                         setPlain (p, "chainSize", 3.0f);
                         p.focusedSlot = 7;
                     });
    EXPECT_EQ (open.ed->selectedSlot, 2);
    // The processor has to take over the clamped index too, or it would go on pointing at a slot
    // outside the chain while the editor shows another.
    EXPECT_EQ (open.proc->focusedSlot.load(), 2);
    EXPECT_EQ (open.ed->boundSlot, 2);
}

TEST (EditorShellWindow, ControlsDriveTheSelectedSlotOnly)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open ([] (FerrowCompressorProcessor& p)
                     {
                         setPlain (p, "chainSize", 4.0f);
                         p.focusedSlot = 2;
                     });
    auto& ed = *open.ed;
    auto& p = *open.proc;

    std::map<juce::String, float> before;
    // The values of all slots are kept, so that a write to any slot but the selected one shows up
    // below.
    for (int slot = 0; slot < numSlots; ++slot)
        before[makeSlotParamId ("threshold", slot)] = plainValue (p, makeSlotParamId ("threshold", slot));

    auto& slider = ed.thresholdKnob.slider;
    // Negative y is upwards, which raises the value.
    open.win->drag (slider, centreOf (slider), centreOf (slider).translated (0.0f, -60.0f));

    for (const auto& [id, value] : before)
    {
        // Parameter ids count slots from one, and the first slot has no suffix: index 2 is
        // threshold_s3, index 0 is plain threshold.
        if (id == "threshold_s3")
            EXPECT_GT (plainValue (p, id), value + 1.0f) << "the drag did not reach the selected slot";
        else
            EXPECT_EQ (plainValue (p, id), value) << id;
    }

    // Every row of the table is bound to the selected slot's copy; selectors retargeted.
    EXPECT_NE (ed.slotAttachments.dcThresholdB, nullptr);
    EXPECT_NE (ed.slotAttachments.makeupB, nullptr);
    EXPECT_EQ (ed.stereoModeSelector->parameterId, "stereoMode_s3");
    EXPECT_EQ (ed.stereoLinkSelector->parameterId, "stereoMode_s3");
    EXPECT_EQ (ed.audioModeSelector->parameterId, "el8Audio_s3");

    // A host change of the slot's parameter reaches the knob; another slot's does not.
    setPlain (p, "ratio_s3", 8.0f);
    // The first slot's value comes last, so a knob that listened to the wrong slot would end at 2
    // and not at 8.
    setPlain (p, "ratio", 2.0f);
    // The pump gives pending notifications and timer ticks their turn before the knob is read.
    bv3ntest::pumpMessages (50);
    EXPECT_NEAR (ed.ratioKnob.slider.getValue(), 8.0, 1e-3);
}

TEST (EditorShellWindow, ChangingSlotWhileAKnobIsHeldKeepsGesturesBalanced)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open ([] (FerrowCompressorProcessor& p) { setPlain (p, "chainSize", 3.0f); });
    auto& ed = *open.ed;
    auto& p = *open.proc;

    // Both counters listen from before the press, so they see each begin and end of the drag on
    // either parameter.
    GestureCounter first (p.parameters.getParameter ("threshold"));
    GestureCounter second (p.parameters.getParameter ("threshold_s2"));

    auto& slider = ed.thresholdKnob.slider;
    const auto centre = centreOf (slider);
    open.win->press (slider, centre);
    open.win->dragTo (slider, centre.translated (0.0f, -20.0f));
    // From here the gesture on the first slot is open, with the mouse button still down.
    ASSERT_EQ (first.begins, 1);

    // The rebinding a slot change runs; the processor's focus moves along, as the timer
    // would otherwise bring the editor back to it.
    ed.releaseSlotAttachments();
    // The selection changes between release and bind: the old attachments are let go while the old
    // slot is still selected, and the new ones are made for the slot that selectedSlot then names.
    ed.selectedSlot = 1;
    p.focusedSlot = 1;
    ed.bindSlotAttachments();

    // This is read after the binding, so that a value written by the binding itself would not be
    // taken for the work of the drag.
    const auto heldAt = plainValue (p, "threshold_s2");
    open.win->dragTo (slider, centre.translated (0.0f, -50.0f));
    open.win->release (slider, centre.translated (0.0f, -50.0f));

    // One press of the mouse makes two complete gestures, one on each parameter: the old slot's
    // ends and the new slot's begins and ends. A begin without an end would leave the host
    // believing that the parameter is still being touched.
    EXPECT_EQ (first.begins, 1);
    EXPECT_EQ (first.ends, 1);
    EXPECT_EQ (second.begins, 1);
    EXPECT_EQ (second.ends, 1);
    EXPECT_NE (plainValue (p, "threshold_s2"), heldAt) << "the drag went on on the new slot";
    EXPECT_EQ (ed.boundSlot, 1);
}

TEST (EditorShellWindow, ThemeFollowsTheShownCircuitAndReassertsTheSize)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open ([] (FerrowCompressorProcessor& p) { p.editorScale = 1.0f; });
    auto& ed = *open.ed;

    // The docked and the detached mixer get the first model's look back whatever is shown.
    ed.showMixerWindow (true);
    // The next line uses the pointer, so the test stops here if opening the window made no panel.
    ASSERT_NE (ed.windowMixerPanel, nullptr);
    // Both panels start on a palette other than the expected one, so that the reset to record 0
    // can be seen.
    ed.mixerPanel->palette = ed.windowMixerPanel->palette = &getModelPalette (6);

    ed.modelIndex = 4;
    ed.applyCircuitTheme();
    // Palettes are compared by address, so getModelPalette has to return a reference to the same
    // record on each call.
    EXPECT_EQ (ed.mixerPanel->palette, &getModelPalette (0));
    EXPECT_EQ (ed.windowMixerPanel->palette, &getModelPalette (0));
    ed.showMixerWindow (false);
    EXPECT_EQ (ed.palette, &getModelPalette (4));
    EXPECT_EQ (ed.mainLookAndFeel.palette, &getModelPalette (4));
    EXPECT_EQ (ed.characterKnob.tickLabels, juce::StringArray ({ "CLEAN", "", "GRIT" }));
    EXPECT_TRUE (ed.characterKnob.tickLabelPositions.isEmpty());
    EXPECT_EQ (ed.modelButtons[4]->getButtonText(), "BV-76B");
    // Each slot knob holds a palette pointer of its own, so the theme has to reach all of them,
    // whether they are shown or not.
    for (auto* knob : ed.slotKnobs())
        EXPECT_EQ (knob->palette, &getModelPalette (4)) << knob->getComponentID();
    EXPECT_EQ (ed.audioModeSelector->palette, &getModelPalette (4));

    // Out of range: the texts clamp, the palette is the default record.
    ed.modelIndex = 12;
    ed.applyCircuitTheme();
    EXPECT_EQ (ed.characterKnob.tickLabels[2], "VELVET");
    // getModelPalette takes the out-of-range index itself, so the palette needs no clamp before
    // the call as the texts do.
    EXPECT_EQ (ed.palette, &getModelPalette (12));

    struct Case
    {
        float scale;
        int width, height;
    };
    for (const auto& c : { Case { 0.0f, 1120, 782 }, Case { 1.5f, 1680, 1173 }, Case { std::nanf (""), 1120, 782 } })
    {
        // The scale is written straight into the field without a resize, so it is
        // applyCircuitTheme that has to bring the size along. Zero and NaN cannot be used as
        // scales and count as 1, which gives 1120 x 782.
        ed.editorScale = c.scale;
        ed.applyCircuitTheme();
        EXPECT_EQ (ed.getWidth(), c.width) << c.scale;
        EXPECT_EQ (ed.getHeight(), c.height) << c.scale;
    }
}

TEST (EditorShellWindow, ConstructionConfiguresTheChildren)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open ([] (FerrowCompressorProcessor& p)
                     {
                         // The chain has to be five slots long, or opening the editor would clamp
                         // the focus on index 4 to a lower slot.
                         setPlain (p, "chainSize", 5.0f);
                         p.focusedSlot = 4;
                         setPlain (p, "circuitType_s5", 6.0f);
                         setPlain (p, "stereoMode_s5", 1.0f);
                     });
    auto& ed = *open.ed;

    // The selected slot's circuit is shown and its button lit, alone.
    EXPECT_EQ (ed.modelIndex, 6);
    for (int i = 0; i < FerrowCompressorEditor::numModels; ++i)
        EXPECT_EQ (ed.modelButtons[i]->getToggleState(), i == 6) << i;

    // The shown circuit's scales: the BV-670 threshold reads as a dial from 0 to 10.
    EXPECT_EQ (ed.thresholdKnob.tickLabels.size(), 11);
    EXPECT_TRUE (ed.thresholdKnob.tickLabelPositions.isEmpty());
    // The threshold is still at its default of -30 dB, which this dial shows as its middle, 5.0.
    EXPECT_EQ (ed.thresholdKnob.getValueText(), "5.0");
    EXPECT_TRUE (ed.kneeKnob.tickLabelPositions.isEmpty());

    // Two-way and four-way selectors read the same parameter.
    EXPECT_EQ (ed.stereoLinkSelector->getSelectedIndex(), 0); // "Link"
    // The parameter value 1 is entry 0 of the two-way selector but entry 1 of the four-way one, so
    // an index of one must not be used for the other.
    EXPECT_EQ (ed.stereoModeSelector->getSelectedIndex(), 1); // "Linked L/R"

    for (int k = 0; k < 4; ++k)
    {
        const auto& key = ed.ratioKeys[(size_t) k];
        EXPECT_TRUE (key.getButtonText().isEmpty());
        // The four keys form one stack, so only its outer ends are rounded: the first key at the
        // top, the last at the bottom.
        EXPECT_EQ ((bool) key.getProperties()["roundTop"], k == 0);
        EXPECT_EQ ((bool) key.getProperties()["roundBottom"], k == 3);
        // As children of the block the keys move with it, and their bounds are relative to it.
        EXPECT_EQ (key.getParentComponent(), &ed.ratioBlock);
    }

    // Which buttons latch, and which are lit once the first tick has shown the parameters.
    ed.timerCallback();
    struct ButtonCase
    {
        juce::Button& button;
        bool toggles, on;
    };
    // Latching and being lit are separate things: bypassButton does not latch and is lit all the
    // same, so its light does not come from a click. In each group of choices, such as internal,
    // external and off, exactly one button is lit.
    const ButtonCase buttons[] = {
        { ed.meterViewButton, true, true },   { ed.graphViewButton, true, false }, { ed.expandButton, true, false },
        { ed.autoGainButton, true, false },   { ed.sidechainButton, true, false }, { ed.scInternalButton, true, true },
        { ed.scExternalButton, true, false }, { ed.scOffButton, true, false },     { ed.optoCompButton, true, true },
        { ed.optoLimitButton, true, false },  { ed.linkButton, true, true },       { ed.mixerButton, false, false },
        { ed.routingButton, false, false },   { ed.bypassButton, false, true },    { ed.ratioKeys[0], false, false },
    };
    for (const auto& b : buttons)
    {
        EXPECT_EQ (b.button.getClickingTogglesState(), b.toggles) << b.button.getComponentID();
        EXPECT_EQ (b.button.getToggleState(), b.on) << b.button.getComponentID();
    }

    EXPECT_EQ (ed.timeConstantKnob.valueToText (2.0), "TC 3");
    EXPECT_EQ (ed.arSelectKnob.valueToText (1.0), "FIX./MAN.");
    EXPECT_EQ (ed.arSelectKnob.valueToText (7.0), "MANUAL");
    // With drawIcon off the button does not paint its wrench; the property names the icon to use
    // in its place.
    EXPECT_FALSE (ed.settingsButton.drawIcon);
    EXPECT_EQ (ed.settingsButton.getProperties()["icon"].toString(), "dots");
    // Parameter values set before the editor opened must not count as something to undo.
    EXPECT_FALSE (ed.undoButton.isEnabled());
    EXPECT_EQ (ed.slotChips[9]->getButtonText(), "10 BV-D1"); // captioned by the strip's first refresh
    EXPECT_EQ (ed.slotChips[9]->getParentComponent(), &ed.chainContent);
    EXPECT_EQ (ed.chainViewport.getViewedComponent(), &ed.chainContent);
    EXPECT_EQ (ed.getLookAndFeel().findColour (juce::PopupMenu::backgroundColourId), juce::Colour (0xff14120eu));

    // Double-click returns the parameter defaults (the binding at the end of the
    // construction gives them in the parameters' single precision).
    EXPECT_EQ (ed.thresholdKnob.slider.getDoubleClickReturnValue(), -30.0);
    EXPECT_EQ (ed.scLpfKnob.slider.getDoubleClickReturnValue(), 20000.0);
    // 0.861 has no exact binary form, so its single-precision default is compared as a float; -30
    // and 20000 come through exactly.
    EXPECT_FLOAT_EQ ((float) ed.dcThresholdBTrim.slider.getDoubleClickReturnValue(), 0.861f);
}

TEST (EditorShellWindow, ExpandedViewLinesTheKnobsUpInOneRow)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open;
    auto& ed = *open.ed;

    // Nine visible row knobs, as a circuit shows them.
    LabeledKnob* const shown[] = { &ed.inputKnob,  &ed.thresholdKnob, &ed.ratioKnob,     &ed.attackKnob, &ed.releaseKnob,
                                   &ed.kneeKnob,   &ed.makeupKnob,    &ed.characterKnob, &ed.outputKnob };
    // The row is laid out from the knobs that are visible, so the visibility is set by hand to
    // give a known count of nine.
    for (auto* knob : ed.slotKnobs())
        knob->setVisible (std::find (std::begin (shown), std::end (shown), knob) != std::end (shown));
    ed.modelIndex = 0;
    ed.historyExpanded = true;
    ed.resized();

    // The row starts at 14 and is 1092 wide, divided in whole numbers: 1092 / 9 is 121. The attack
    // knob is the fourth member and so starts at 14 + 363 = 377.
    EXPECT_EQ (ed.inputKnob.getBounds(), juce::Rectangle<int> (14, 616, 121, 136));
    EXPECT_EQ (ed.attackKnob.getX(), 14 + 3 * 121);
    EXPECT_EQ (ed.releaseKnob.getX(), 498); // the fifth member
    EXPECT_EQ (ed.thresholdKnob.knobDiameter, 64.0f);
    EXPECT_TRUE (ed.thresholdKnob.captionPinned);
    EXPECT_EQ (ed.historyPanel.getBounds(), juce::Rectangle<int> (8, 73, 1008, 512));
    EXPECT_EQ (ed.modelButtons[8]->getBounds(), juce::Rectangle<int> (640, 9, 49, 24));
    // The button is centred under the makeup knob, the seventh member: 14 + 726 is the left edge
    // of its cell, 60 is half the cell and 30 half the button, which gives 770.
    EXPECT_EQ (ed.autoGainButton.getBounds(), juce::Rectangle<int> (14 + 6 * 121 + 60 - 30, 744, 60, 20));
    EXPECT_EQ (ed.linkButton.getX(), 560 - 35) << "a knob outside the row centres at 560";
    EXPECT_TRUE (ed.stereoModeSelector->flatTitle);
    EXPECT_FALSE (ed.ratioBlockCompact);

    // A FET circuit: the hidden ratio knob keeps its place and the compact block sits on it.
    ed.ratioKnob.setVisible (false);
    // Two hidden knobs leave seven, but the ratio keeps its cell, so the row is divided by eight:
    // 1092 / 8 is 136 in whole numbers.
    ed.thresholdKnob.setVisible (false);
    ed.modelIndex = 3;
    ed.resized();
    EXPECT_TRUE (ed.ratioBlockCompact);
    const int pitch = 1092 / 8;
    // With the threshold gone the ratio follows the input knob as the second cell. Its centre is
    // 14 + 136 + 68 = 218, so the block starts at 155.
    const int ratioCentre = 14 + pitch + pitch / 2;
    EXPECT_EQ (ed.ratioBlock.getBounds(), juce::Rectangle<int> (ratioCentre - 63, 616, 127, 114));
    // These bounds are relative to the block and not to the plate.
    EXPECT_EQ (ed.ratioKeys[3].getBounds(), juce::Rectangle<int> (91, 68, 26, 15));
    EXPECT_EQ (ed.optoCompButton.getX(), 496);
    EXPECT_EQ (ed.optoLimitButton.getX(), 564);

    // Back to the normal face: table diameters, the sidechain dials keep theirs.
    ed.historyExpanded = false;
    // Setting historyExpanded moves nothing by itself; resized works out the whole layout from it,
    // so it has to be called after each such change.
    ed.resized();
    EXPECT_EQ (ed.scHpfKnob.knobDiameter, 56.0f);
    EXPECT_EQ (ed.mixKnob.knobDiameter, 62.0f);
    EXPECT_EQ (ed.arSelectKnob.knobDiameter, 62.0f);
    EXPECT_FALSE (ed.thresholdKnob.captionPinned);
    EXPECT_EQ (ed.inputKnob.getBounds(), juce::Rectangle<int> (21, 537, 159, 175));
    EXPECT_EQ (ed.modelButtons[0]->getBounds(), juce::Rectangle<int> (315, 731, 53, 24));
    EXPECT_FALSE (ed.stereoModeSelector->flatTitle);
    // The expected diameter is taken from the palette in use and not from modelIndex, which was
    // set by hand above without a call of applyCircuitTheme.
    const bool fetFace = ed.palette->faceStyle == 0 || ed.palette->faceStyle == 3;
    EXPECT_EQ (ed.makeupKnob.knobDiameter, fetFace ? 94.0f : 86.0f);
}

TEST (EditorShellWindow, SidechainHighPassTakesTheUpperPlaceWithoutALowPass)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    for (int type = 0; type < FerrowCompressorEditor::numModels; ++type)
    {
        OpenEditor open ([&] (FerrowCompressorProcessor& p) { setPlain (p, "circuitType", (float) type); });
        // The answer comes from the circuit object itself, so the expectation follows its
        // capabilities and needs no list of models here.
        const bool lowPass = open.proc->slotEngines[0]->circuits[(size_t) type]->getCapabilities().hasSidechainLpf;
        // The low-pass knob has a fixed place at 165. With a low-pass the high-pass sits below it
        // at 306; without one it moves up to 165, onto the same bounds.
        EXPECT_EQ (open.ed->scHpfKnob.getBounds(), juce::Rectangle<int> (40, lowPass ? 306 : 165, 120, 120)) << type;
        EXPECT_EQ (open.ed->scLpfKnob.getBounds(), juce::Rectangle<int> (40, 165, 120, 120));
    }
}

TEST (EditorShellWindow, RendersTheDefaultViewAtEachScale)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    // The fixed scale makes the result independent of the screen the test runs on.
    OpenEditor open ([] (FerrowCompressorProcessor& p) { p.editorScale = 1.0f; });
    auto& ed = *open.ed;

    const auto views = bv3ntest::renderView (*open.win, "default");
    // This has to stop the test on a mismatch, as the image number indexes the three scales below.
    ASSERT_EQ (views.size(), 3);
    const float scales[] = { 1.0f, 1.5f, 2.0f };
    for (int i = 0; i < views.size(); ++i)
    {
        const auto& image = views.getReference (i);
        EXPECT_EQ (image.getWidth(), juce::roundToInt (1120 * scales[i]));
        EXPECT_EQ (image.getHeight(), juce::roundToInt (782 * scales[i]));
    }

    for (auto* knob : ed.slotKnobs())
        if (knob != &ed.arSelectKnob && knob->isVisible())
        {
            EXPECT_TRUE (knob->caption.isNotEmpty()) << knob->getComponentID();
        }

    // The default circuit's panel (BV-D1), sidechain controls closed.
    const char* const visible[] = { "modelButtons0", "modelButtons8", "vuMeter", "meterViewButton", "graphViewButton",
                                    "expandButton", "thresholdKnob", "ratioKnob", "kneeKnob", "autoReleaseButton",
                                    "sidechainButton", "chainViewport", "presetNameButton", "bypassButton",
                                    "settingsButton", "undoButton", "slotChips0", "addSlotButton", "routingButton" };
    const char* const hidden[] = { "historyPanel", "railMeter", "mixerPanel", "mixerButton", "stereoLinkSelector",
                                   "allButtonsButton", "ratioBlock", "updateChip", "helpCard", "makeupBKnob",
                                   "arSelectKnob", "dcThresholdTrim", "dcThresholdBTrim", "scOffButton",
                                   "optoCompButton", "optoLimitButton", "linkButton", "stereoModeSelector",
                                   "audioModeSelector" };
    for (auto* id : visible)
    {
        // The controls are looked up by component ID, so a changed ID has to be changed in these
        // lists too. Hidden controls must be found as well: they exist and are only invisible.
        auto* c = open.win->find (id);
        ASSERT_NE (c, nullptr) << id;
        EXPECT_TRUE (c->isVisible()) << id;
    }
    for (auto* id : hidden)
    {
        auto* c = open.win->find (id);
        ASSERT_NE (c, nullptr) << id;
        EXPECT_FALSE (c->isVisible()) << id;
    }
}

TEST (EditorShellWindow, CopySlotParameterWritesOneGestureOnTheSelectedSlot)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open ([] (FerrowCompressorProcessor& p)
                     {
                         setPlain (p, "chainSize", 3.0f);
                         p.focusedSlot = 2;
                         setPlain (p, "threshold_s3", -42.0f);
                     });
    auto& p = *open.proc;
    GestureCounter target (p.parameters.getParameter ("thresholdB_s3"));

    // Plain names are passed in and the selected slot decides the suffix, so here threshold_s3 is
    // copied to thresholdB_s3.
    open.ed->copySlotParameter ("threshold", "thresholdB");
    EXPECT_NEAR (plainValue (p, "thresholdB_s3"), -42.0f, 1e-3f);
    EXPECT_EQ (target.begins, 1);
    EXPECT_EQ (target.ends, 1);
    // The plain id belongs to the first slot, which must stay untouched while another slot is
    // selected.
    EXPECT_NE (plainValue (p, "thresholdB"), -42.0f);

    open.ed->copySlotParameter ("threshold", "noSuchParameter");
    open.ed->copySlotParameter ("noSuchParameter", "thresholdB");
    // An unknown name on either side must end the call before a gesture is opened, so the count
    // stays at one.
    EXPECT_EQ (target.begins, 1);
}

TEST (EditorShell, PressesTellTheBridgeAtMostEveryQuarterSecond)
{
    FerrowCompressorProcessor p;
    ASSERT_NE (p.bridge, nullptr);
    auto& bridge = *p.bridge;
    // The relay is driven through interactAt with times chosen here, so the test does not depend
    // on a clock.
    BridgeMouseRelay relay (p);

    struct Step
    {
        juce::uint32 now;
        int storedAfter;
    };
    // A new time is stored once at least 250 ms have passed since the last stored one: 499 - 250
    // is 249 and changes nothing. The difference has to be unsigned to survive the wrap: 0x100
    // minus 0xfffffff0 is 0x110, or 272. As an int the stored 0xfffffff0 is -16, so a signed
    // comparison of the two times would not do.
    const Step steps[] = {
        { 100, 0 },                   // 100 ms after the start value 0
        { 250, 250 },                 // exactly 250 ms
        { 499, 250 },
        { 500, 500 },
        { 0xfffffff0u, (int) 0xfffffff0u },
        { 0x00000100u, 0x00000100 },  // across the counter's wrap: 272 ms later
        { 0x00000101u, 0x00000100 },
    };
    for (const auto& s : steps)
    {
        relay.interactAt (s.now);
        EXPECT_EQ (bridge.lastInteractMs, s.storedAfter) << s.now;
    }

    // Not connected: nothing is queued.
    {
        // The queue is read only while its lock is held; the block gives the lock back before the
        // next part.
        const juce::ScopedLock lock (bridge.queueLock);
        EXPECT_TRUE (bridge.outQueue.empty());
    }

    // Connected (a bridge that was never started, so no thread takes the line away).
    ControllerBridge idle (p);
    // The flags are set by hand, so sendFocus finds a connected bridge without any real
    // connection.
    idle.connected = true;
    idle.editorOpen = true;
    idle.sendFocus ("open");
    const juce::ScopedLock lock (idle.queueLock);
    // The line below takes the front of the queue, which must not be done on an empty one, so a
    // wrong size stops the test.
    ASSERT_EQ (idle.outQueue.size(), 1u);
    const auto message = juce::JSON::parse (idle.outQueue.front());
    EXPECT_EQ (message["t"].toString(), "focus");
    EXPECT_TRUE ((bool) message["editorOpen"]);
    EXPECT_EQ (message["reason"].toString(), "open");
}

TEST (EditorShellWindow, OpeningAndClosingFlagsTheBridgeAndTheUpdateChecker)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    // The checker is shared, so a thread from an earlier test may still be at work. It is waited
    // for first, or it could write its own times over the zeros set next.
    auto checker = fwc::upd::UpdateChecker::getShared();
    checker->waitForThreadToExit (2000);
    checker->lastCheck = 0;
    checker->lastAttempt = 0;

    {
        OpenEditor open;
        EXPECT_TRUE (open.proc->bridge->editorOpen.load());
        EXPECT_GT (checker->lastAttempt.load(), 0) << "a due check starts when the editor opens";
        EXPECT_EQ (checker->listeners.size(), 1);

        // Opening again within the attempt window starts nothing.
        checker->waitForThreadToExit (2000);
        // The time is moved back by 1000, so that a new attempt would show as a changed value even
        // if the clock had hardly moved.
        const auto attempt = checker->lastAttempt.load() - 1000;
        checker->lastAttempt = attempt;
        OpenEditor second;
        EXPECT_EQ (checker->lastAttempt.load(), attempt);
        EXPECT_EQ (checker->listeners.size(), 2);
    }
    // Each editor has to take itself off the list when it closes, as the checker is still there
    // afterwards and would otherwise keep a pointer to a deleted listener.
    EXPECT_EQ (checker->listeners.size(), 0);
    // A check started above may still be running, so it gets up to two seconds to finish before
    // the next test begins.
    checker->waitForThreadToExit (2000);
}

TEST (EditorShellWindow, HelpCardHidesOnlyWhenItsComponentIsLeft)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open;
    auto& ed = *open.ed;
    // The card's state is set by hand in place of a real hover, with target, role and visibility
    // matching each other.
    ed.helpTarget = &ed.thresholdKnob;
    ed.helpRole = "threshold";
    ed.helpCard.setVisible (true);

    const auto exitFrom = [&] (juce::Component& c)
    {
        // The event names the same component as its source and as its origin, so the relay has to
        // decide from that component alone.
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, &c, &c, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1,
                                  false);
        ed.helpRelay.mouseExit (e);
    };

    exitFrom (ed.thresholdKnob.slider); // a child of the described knob
    exitFrom (ed.ratioKnob);
    EXPECT_TRUE (ed.helpCard.isVisible());
    EXPECT_EQ (ed.helpRole, "threshold");

    exitFrom (ed.thresholdKnob);
    EXPECT_FALSE (ed.helpCard.isVisible());
    // Target and role are cleared together with the card, so no pointer to the knob is left
    // behind.
    EXPECT_EQ (ed.helpTarget, nullptr);
    EXPECT_TRUE (ed.helpRole.isEmpty());
}

TEST (EditorShell, WrenchIconFollowsItsFlagColourAndEnablement)
{
    WrenchButton button;
    // The plain look and feel and the transparent colours leave the icon as the only thing
    // painted, so the alpha of a pixel belongs to it alone.
    juce::LookAndFeel_V4 plain;
    button.setLookAndFeel (&plain);
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    button.setSize (28, 28);
    button.iconColour = [] { return juce::Colour (0xff20c040u); };

    // s = 20, r = 6.4, centre (15.64, 11.04): a point on the ring, one in its hole, one
    // in the open jaw towards the upper right and one on the handle, down to the left.
    const float r = 6.4f;
    // Angles are measured clockwise from straight up, with y growing downwards: 0.8 radians points
    // to the upper right, 3.5 points down and slightly left.
    const juce::Point<float> centre (15.64f, 11.04f);
    const auto at = [&] (float angle, float radius)
    { return centre + juce::Point<float> (std::sin (angle), -std::cos (angle)) * radius; };
    const auto path = WrenchButton::wrenchPath (28, 28);
    EXPECT_TRUE (path.contains (at (3.5f, 0.75f * r)));
    EXPECT_FALSE (path.contains (at (0.8f, 0.3f * r))) << "the ring's hole";
    EXPECT_FALSE (path.contains (at (0.8f, 0.75f * r)));
    EXPECT_TRUE (path.contains (centre + juce::Point<float> (-0.3f, 0.3f) * (0.72f * 20.0f))) << "handle";

    const auto pixel = [&]
    {
        const auto image = button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f);
        // The point on the ring is about (13.96, 15.53), so pixel 13, 15 is read.
        const auto p = at (3.5f, 0.75f * r);
        return image.getPixelAt ((int) p.x, (int) p.y);
    };
    EXPECT_EQ (pixel().getAlpha(), 0xff);
    EXPECT_EQ (pixel().getGreen(), 0xc0);
    button.setEnabled (false);
    // A disabled button paints its icon at half opacity, 0x80 of 0xff, with a tolerance of 2 for
    // rounding.
    EXPECT_NEAR (pixel().getAlpha(), 0x80, 2);
    button.drawIcon = false;
    EXPECT_EQ (pixel().getAlpha(), 0);
    // The look and feel is declared after the button and so is destroyed before it; the button has
    // to let go of it first.
    button.setLookAndFeel (nullptr);
}
