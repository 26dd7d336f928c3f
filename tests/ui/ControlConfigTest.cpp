// Each circuit model's panel in a real editor: which controls show, their captions,
// scales, value maps and value texts, and the two-channel model's captions.
#include "processor/FerrowCompressorProcessor.h"
#include "support/GestureCounter.h"
#include "support/ParameterAccess.h"
#include "support/UiHarness.h"
#include "ui/editor/FerrowCompressorEditor.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using bv3ntest::GestureCounter;
using bv3ntest::setPlain;
using bv3ntest::plainValue;

struct ModelEditor : bv3ntest::OpenEditor
{
    explicit ModelEditor (std::function<void (FerrowCompressorProcessor&)> before = {}) : OpenEditor (std::move (before)) {}

    juce::Component& find (const juce::String& id)
    {
        auto* c = win->find (id);
        EXPECT_NE (c, nullptr) << id;
        return *c;
    }

    // Chooses a model as a person does, with its button.
    void show (int model)
    {
        auto& button = find ("modelButtons" + juce::String (model));
        win->click (button, button.getLocalBounds().getCentre().toFloat());
        EXPECT_EQ (ed->modelIndex, model);
    }
};

// The controls that differ between the models.
const char* const perModelControls[] = {
    "ratioKnob",        "ratioBlock",      "attackKnob",       "releaseKnob",        "kneeKnob",
    "autoReleaseButton", "optoCompButton", "optoLimitButton",  "timeConstantKnob",   "dcThresholdTrim",
    "dcThresholdBTrim", "arSelectKnob",    "thresholdBKnob",   "timeConstantBKnob",  "makeupBKnob",
    "linkButton",       "stereoModeSelector", "stereoLinkSelector", "audioModeSelector", "allButtonsButton",
};

struct PanelCase
{
    int model;
    const char* thresholdCaption;
    std::set<juce::String> shown;
};

const PanelCase panels[] = {
    { 0, "THRESHOLD", { "ratioKnob", "attackKnob", "releaseKnob", "kneeKnob", "autoReleaseButton" } },
    { 1, "THRESHOLD", { "ratioKnob" } },
    { 2, "THRESHOLD", { "ratioKnob", "attackKnob", "releaseKnob", "autoReleaseButton" } },
    { 3, "INPUT", { "ratioBlock", "attackKnob", "releaseKnob" } },
    { 4, "INPUT", { "ratioBlock", "attackKnob", "releaseKnob" } },
    { 5, "PEAK REDUCTION", { "optoCompButton", "optoLimitButton" } },
    { 6, "THRESHOLD L", { "timeConstantKnob", "dcThresholdTrim", "dcThresholdBTrim", "thresholdBKnob",
                          "timeConstantBKnob", "makeupBKnob", "linkButton", "stereoModeSelector" } },
    { 7, "THRESHOLD", { "ratioKnob", "attackKnob", "releaseKnob", "stereoLinkSelector", "audioModeSelector" } },
    { 8, "THRESHOLD", { "ratioKnob", "attackKnob", "releaseKnob", "arSelectKnob" } },
};
} // namespace

TEST (ControlConfigWindow, EachModelShowsItsOwnControls)
{
    SKIP_WITHOUT_DISPLAY();
    ModelEditor open;
    auto& ed = *open.ed;

    // Walk the models out of order, so no panel is only ever reached from its neighbour.
    for (int step = 0; step < 2 * FerrowCompressorEditor::numModels; ++step)
    {
        const auto& c = panels[(step * 5) % FerrowCompressorEditor::numModels];
        open.show (c.model);
        for (auto* id : perModelControls)
            EXPECT_EQ (open.find (id).isVisible(), c.shown.count (id) == 1) << "model " << c.model << ": " << id;
        EXPECT_EQ (ed.thresholdKnob.caption, c.thresholdCaption) << c.model;
        EXPECT_EQ (ed.boundSlot, ed.selectedSlot) << c.model;
    }
}

TEST (ControlConfigWindow, SidechainControlsFollowThePanelTheModelAndTheExpandedView)
{
    SKIP_WITHOUT_DISPLAY();
    ModelEditor open;
    auto& ed = *open.ed;

    EXPECT_FALSE (ed.scHpfKnob.isVisible());
    auto& sidechain = open.find ("sidechainButton");
    open.win->click (sidechain, sidechain.getLocalBounds().getCentre().toFloat());
    ASSERT_TRUE (ed.sidechainOpen);

    // BV-D1: both filters, the high-pass up to 2 kHz.
    open.show (0);
    EXPECT_TRUE (ed.scHpfKnob.isVisible());
    EXPECT_TRUE (ed.scLpfKnob.isVisible());
    EXPECT_TRUE (ed.scListenButton.isVisible());
    EXPECT_DOUBLE_EQ (ed.scHpfKnob.slider.getMaximum(), 2000.0);

    // BV-160: no low-pass.
    open.show (1);
    EXPECT_TRUE (ed.scHpfKnob.isVisible());
    EXPECT_FALSE (ed.scLpfKnob.isVisible());

    // BV-4K: the high-pass travels only 20..500 Hz, and its value text keeps its unit.
    open.show (2);
    EXPECT_DOUBLE_EQ (ed.scHpfKnob.slider.getMinimum(), 20.0);
    EXPECT_DOUBLE_EQ (ed.scHpfKnob.slider.getMaximum(), 500.0);
    EXPECT_EQ (ed.scHpfKnob.tickLabels, juce::StringArray ({ "20", "100", "200", "500" }));
    EXPECT_FLOAT_EQ (ed.scHpfKnob.tickLabelPositions[2], 0.75f);

    // Expanded, nothing of the sidechain shows, whatever the panel's state.
    auto& expand = open.find ("expandButton");
    open.win->click (expand, expand.getLocalBounds().getCentre().toFloat());
    ASSERT_TRUE (ed.historyExpanded);
    ed.updateControlVisibility();
    for (auto* id : { "scHpfKnob", "scLpfKnob", "scInternalButton", "scExternalButton", "scListenButton", "scOffButton" })
        EXPECT_FALSE (open.find (id).isVisible()) << id;
}

TEST (ControlConfigWindow, KnobsReadTheirModelsValues)
{
    SKIP_WITHOUT_DISPLAY();
    ModelEditor open;
    auto& ed = *open.ed;
    auto& p = *open.proc;

    struct Case
    {
        int model;
        LabeledKnob FerrowCompressorEditor::*knob;
        const char* parameterId;
        float value;
        const char* expected; // UTF-8
    };
    const Case cases[] = {
        { 1, &FerrowCompressorEditor::ratioKnob, "ratio", 40.0f, "\xe2\x88\x9e:1" },
        { 3, &FerrowCompressorEditor::thresholdKnob, "threshold", -60.0f, "+30.0 dB" },
        { 3, &FerrowCompressorEditor::thresholdKnob, "threshold", 0.0f, "-30.0 dB" },
        { 4, &FerrowCompressorEditor::attackKnob, "attack", 0.5f, "500 \xc2\xb5s" },
        { 5, &FerrowCompressorEditor::thresholdKnob, "threshold", -30.0f, "PR 50" },
        { 6, &FerrowCompressorEditor::thresholdKnob, "threshold", -30.0f, "5.0" },
        { 6, &FerrowCompressorEditor::thresholdBKnob, "thresholdB", -45.0f, "7.5" },
        { 0, &FerrowCompressorEditor::attackKnob, "attack", 200.0f, "250 ms" },
        { 0, &FerrowCompressorEditor::releaseKnob, "release", 1500.0f, "1.50 s" },
        { 2, &FerrowCompressorEditor::releaseKnob, "release", 1200.0f, "1.2 s" },
        { 7, &FerrowCompressorEditor::ratioKnob, "ratio", 40.0f, "Nuke" },
        { 8, &FerrowCompressorEditor::releaseKnob, "release", 2000.0f, "2.00 s" },
        // No text of their own: the knob's default text.
        { 7, &FerrowCompressorEditor::attackKnob, "attack", 50.0f, "50 ms" },
        { 8, &FerrowCompressorEditor::thresholdKnob, "threshold", -20.0f, "-20.0 dB" },
    };
    for (const auto& c : cases)
    {
        open.show (c.model);
        setPlain (p, c.parameterId, c.value);
        EXPECT_EQ ((ed.*c.knob).getValueText(), juce::String::fromUTF8 (c.expected))
            << "model " << c.model << " " << c.parameterId << " " << c.value;
    }

    // BV-D1: 200 ms sits at the attack dial's end, under its last label "250".
    open.show (0);
    setPlain (p, "attack", 200.0f);
    EXPECT_NEAR (ed.attackKnob.slider.valueToProportionOfLength (200.0), 1.0, 1e-6);
    EXPECT_EQ (ed.attackKnob.tickLabels[ed.attackKnob.tickLabels.size() - 1], "250");
    EXPECT_FLOAT_EQ (ed.attackKnob.tickLabelPositions.getLast(), 1.0f);

    // BV-160: the musical ratio scale at the positions of its raw values.
    open.show (1);
    juce::StringArray ratioLabels { "1", "3", "4.2", "6", "9.5" };
    ratioLabels.add (juce::String::fromUTF8 ("\xe2\x88\x9e"));
    EXPECT_EQ (ed.ratioKnob.tickLabels, ratioLabels);
    auto* ratio = p.parameters.getParameter ("ratio");
    ASSERT_EQ (ed.ratioKnob.tickLabelPositions.size(), 6);
    EXPECT_FLOAT_EQ (ed.ratioKnob.tickLabelPositions[3], ratio->convertTo0to1 (9.37f));

    // The FET INPUT dial turns up the drive: 0 dB at its far left, -60 dB at its far right.
    open.show (3);
    EXPECT_NEAR (ed.thresholdKnob.slider.proportionOfLengthToValue (0.0), 0.0, 1e-6);
    EXPECT_NEAR (ed.thresholdKnob.slider.proportionOfLengthToValue (1.0), -60.0, 1e-6);

    // The FET faces draw the big caps larger; the others at their own size.
    EXPECT_FLOAT_EQ (ed.thresholdKnob.skinOneCapScale, 1.065f);
    open.show (5);
    EXPECT_FLOAT_EQ (ed.thresholdKnob.skinOneCapScale, 1.0f);

    // VO-1D names its opto switch otherwise, though it never shows it.
    open.show (8);
    EXPECT_EQ (ed.optoCompButton.getButtonText(), "MK II");
    EXPECT_EQ (ed.optoLimitButton.getButtonText(), "MK I");
}

TEST (ControlConfigWindow, SwitchingFromVO1DToVADOVLeavesNoStaleMap)
{
    SKIP_WITHOUT_DISPLAY();
    ModelEditor open;
    auto& ed = *open.ed;
    auto& p = *open.proc;

    open.show (8);
    EXPECT_TRUE (ed.ratioKnob.slider.snapFunction != nullptr);
    open.show (7);
    EXPECT_TRUE (ed.ratioKnob.slider.snapFunction == nullptr);
    EXPECT_TRUE (ed.ratioKnob.mapValues.isEmpty());
    EXPECT_EQ (ed.ratioKnob.stepValues.size(), 8);

    // Drags land only on VA-DOV's steps, and the top step reads "Nuke".
    const std::set<float> steps { 1, 2, 3, 4, 6, 10, 20, 40 };
    auto& slider = ed.ratioKnob.slider;
    const auto start = slider.getLocalBounds().getCentre().toFloat();
    for (float dx : { 23.0f, 61.0f, 200.0f, -250.0f })
    {
        open.win->drag (slider, start, start + juce::Point<float> (dx, 0.0f));
        const float ratio = plainValue (p, "ratio");
        EXPECT_EQ (steps.count (ratio), 1u) << "after a drag of " << dx << ": " << ratio;
    }
    open.win->drag (slider, start, start + juce::Point<float> (400.0f, 0.0f));
    EXPECT_FLOAT_EQ (plainValue (p, "ratio"), 40.0f);
    EXPECT_EQ (ed.ratioKnob.getValueText(), "Nuke");
}

TEST (ControlConfigWindow, TwoChannelCaptionsAndLinkedMirrors)
{
    SKIP_WITHOUT_DISPLAY();
    ModelEditor open ([] (FerrowCompressorProcessor& p) { setPlain (p, "circuitType", 6.0f); });
    auto& ed = *open.ed;
    auto& p = *open.proc;
    ASSERT_EQ (ed.modelIndex, 6);
    ASSERT_TRUE (ed.linkButton.getToggleState());

    // Linked: the B knob shows A's value while the B parameter keeps its own.
    setPlain (p, "thresholdB", -30.0f);
    setPlain (p, "threshold", -50.0f);
    ed.mirrorLinkedControls();
    EXPECT_DOUBLE_EQ (ed.thresholdBKnob.slider.getValue(), ed.thresholdKnob.slider.getValue());
    EXPECT_NEAR (plainValue (p, "thresholdB"), -30.0f, 1e-4f);
    EXPECT_NEAR (ed.thresholdBKnob.slider.getValue(), -50.0, 1e-4);

    // Mid/side modes name the channels lateral and vertical.
    for (auto [mode, a, b] : { std::tuple { 2.0f, " LAT", " VERT" }, std::tuple { 3.0f, " LAT", " VERT" },
                               std::tuple { 0.0f, " L", " R" }, std::tuple { 1.0f, " L", " R" } })
    {
        setPlain (p, "stereoMode", mode);
        ed.updateStereoLabels();
        EXPECT_EQ (ed.thresholdKnob.caption, juce::String ("THRESHOLD") + a) << mode;
        EXPECT_EQ (ed.timeConstantKnob.caption, juce::String ("TIME CONST.") + a) << mode;
        EXPECT_EQ (ed.makeupKnob.caption, juce::String ("MAKE UP") + a) << mode;
        EXPECT_EQ (ed.dcThresholdTrim.caption, juce::String ("KNEE") + a) << mode;
        EXPECT_EQ (ed.thresholdBKnob.caption, juce::String ("THRESHOLD") + b) << mode;
        EXPECT_EQ (ed.timeConstantBKnob.caption, juce::String ("TIME CONST.") + b) << mode;
        EXPECT_EQ (ed.makeupBKnob.caption, juce::String ("MAKE UP") + b) << mode;
        EXPECT_EQ (ed.dcThresholdBTrim.caption, juce::String ("KNEE") + b) << mode;
    }

    // Make-up B follows make-up A's enablement, faded while off.
    ed.makeupKnob.slider.setEnabled (false);
    ed.updateStereoLabels();
    EXPECT_FALSE (ed.makeupBKnob.slider.isEnabled());
    EXPECT_NEAR (ed.makeupBKnob.getAlpha(), 0.35f, 0.005f);
    ed.makeupKnob.slider.setEnabled (true);
    ed.updateStereoLabels();
    EXPECT_TRUE (ed.makeupBKnob.slider.isEnabled());
    EXPECT_FLOAT_EQ (ed.makeupBKnob.getAlpha(), 1.0f);

    // Another model gets its plain captions back.
    auto& button = open.find ("modelButtons0");
    open.win->click (button, button.getLocalBounds().getCentre().toFloat());
    EXPECT_EQ (ed.thresholdKnob.caption, "THRESHOLD");
    EXPECT_EQ (ed.makeupKnob.caption, "MAKE UP");
}

TEST (ControlConfigWindow, RenderEveryModelPanel)
{
    SKIP_WITHOUT_DISPLAY();
    ModelEditor open ([] (FerrowCompressorProcessor& p) { p.editorScale = 1.0f; });
    auto& ed = *open.ed;

    for (int model = 0; model < FerrowCompressorEditor::numModels; ++model)
    {
        open.show (model);
        for (auto* knob : ed.slotKnobs())
        {
            if (! knob->isVisible())
                continue;
            if (knob != &ed.arSelectKnob) // its three positions are its caption
            {
                EXPECT_TRUE (knob->caption.isNotEmpty()) << model << " " << knob->getComponentID();
            }
            EXPECT_FALSE (knob->tickLabels.isEmpty()) << model << " " << knob->getComponentID();
        }

        ed.refreshChainStrip(); // the chip names the shown model, as after the next tick
        const juce::String name = juce::String ("model-") + FerrowCompressorEditor::modelDisplayNames[model];
        const auto views = bv3ntest::renderView (*open.win, name);
        EXPECT_EQ (views.size(), 3) << name;
    }

    // The FET keys in one row under the expanded graph.
    open.show (3);
    auto& expand = open.find ("expandButton");
    open.win->click (expand, expand.getLocalBounds().getCentre().toFloat());
    ASSERT_TRUE (ed.ratioBlockCompact);
    EXPECT_TRUE (ed.ratioBlock.isVisible());
    EXPECT_TRUE (ed.ratioKeys[3].getToggleState()); // the default ratio 4
    EXPECT_EQ (bv3ntest::renderView (*open.win, "model-BV-76-expanded").size(), 3);
}

TEST (ControlConfigWindow, ReconfiguringWhileTheOutputKnobIsHeldEndsOnlyAGestureItBegan)
{
    SKIP_WITHOUT_DISPLAY();
    ModelEditor open;
    auto& ed = *open.ed;
    ed.stopTimer(); // its tick would bind the output knob again in the unbound case below
    GestureCounter output (open.proc->parameters.getParameter ("outputGain"));
    auto& slider = ed.outputKnob.slider;
    const auto centre = slider.getLocalBounds().getCentre().toFloat();

    // Bound: the attachment began a gesture on the press, the rebinding ends it and
    // begins the next one, the release ends that.
    open.win->press (slider, centre);
    ASSERT_EQ (output.begins, 1);
    ed.updateControlVisibility();
    open.win->release (slider, centre);
    EXPECT_EQ (output.begins, 2);
    EXPECT_EQ (output.ends, 2);

    // Unbound and no gesture of its own open (as while the output follows its
    // compensation): nothing to end.
    ed.slotAttachments.outputGain.reset();
    open.win->press (slider, centre);
    ed.outputGestureOpen = false;
    const int endsBefore = output.ends;
    ed.updateControlVisibility();
    EXPECT_EQ (output.ends, endsBefore);
    open.win->release (slider, centre);
}
