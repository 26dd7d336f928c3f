// The editor's 33 ms tick: it catches up with everything that changes behind the
// editor's back (automation, the controller, undo, presets, the meters). Every duty
// compares what is shown with the current value and touches a control only on a
// difference, so an idle tick costs lookups and comparisons. Also the undo keys.
#include "ui/editor/FerrowCompressorEditor.h"

#include "circuits/CircuitTable.h"
#include "processor/FerrowCompressorProcessor.h"
#include "processor/ParameterIds.h"

namespace
{
// Changes the key without a notification, so that showing a parameter's value never runs the key's
// click handler and writes the value back. The result tells whether anything changed:
// refreshBypassKey and refreshLinkKeys do their follow-up work only then.
bool setToggle (juce::Button& button, bool on)
{
    if (button.getToggleState() == on)
        return false;
    button.setToggleState (on, juce::dontSendNotification);
    return true;
}
} // namespace

void FerrowCompressorEditor::timerCallback()
{
    startUpdateCheckOnceShown();
    updateHelpCard();

    // One more plate repaint once the host has finished resizing.
    if (resizeSettleTime != 0 && (juce::int32) (juce::Time::getMillisecondCounter() - resizeSettleTime) >= 0)
    {
        // Zero stands for no pending repaint, so clearing the deadline makes this run once. The
        // test above reads the 32-bit difference as signed, which holds across the counter's wrap:
        // with a deadline of 10 and the counter at 4294967290 the difference is -16, so the
        // repaint still waits.
        resizeSettleTime = 0;
        plateView.repaint();
    }

    followWithFloatingWindows();
    refreshUndoKeys();
    // The slot is settled before the duties that read selectedSlotParameters, so they compare
    // against the slot now shown. The circuit comes next, because refreshCharacterLabels further
    // down tests modelIndex.
    followProcessorFocus();
    followShownCircuit();
    refreshChainStrip();
    refreshMixerPanels();
    feedMeterViews();
    refreshBypassKey();
    // Has to come before refreshOutputCompensation's outcome can be right for the next tick: that
    // duty takes the state of outCompButton, set here, as its switch.
    refreshSwitchKeys();
    refreshOutputCompensation();
    refreshLinkKeys();
    refreshSidechainKeys();
    refreshStepSelectors();
    refreshCharacterLabels();
    applyAllButtonsRatio();

    if (ratioBlock.isVisible())
        syncFetRatioButtons();
}

// Looks the parameters up by string ID once per slot change and hands out the cached entries until
// selectedSlot differs from t.slot. The result refers to the one shared member, so a reference
// kept across a slot change reads the new slot's parameters after the next call.
const FerrowCompressorEditor::TimerParameters& FerrowCompressorEditor::selectedSlotParameters()
{
    auto& t = timerParameters;
    if (t.slot == selectedSlot)
        return t;

    auto& tree = processorRef.parameters;
    const auto find = [&] (TimerParameter& entry, const char* baseId)
    {
        const auto id = makeSlotParamId (baseId, selectedSlot);
        entry.parameter = tree.getParameter (id);
        entry.raw = entry.parameter != nullptr ? tree.getRawParameterValue (id) : nullptr;
    };

    find (t.circuitType, "circuitType");
    find (t.threshold, "threshold");
    find (t.ratio, "ratio");
    find (t.makeupGain, "makeupGain");
    find (t.outputGain, "outputGain");
    find (t.outCompRef, "outCompRef");
    find (t.outComp, "outComp");
    find (t.autoGain, "autoGain");
    find (t.autoRelease, "autoRelease");
    find (t.stereoMode, "stereoMode");
    find (t.ctrlLink, "ctrlLink");
    find (t.scListen, "scListen");
    find (t.scOff, "scOff");
    find (t.scExternal, "scExternal");
    find (t.el8Audio, "el8Audio");
    find (t.allButtonsIn, "allButtonsIn");
    t.slot = selectedSlot;
    return t;
}

void FerrowCompressorEditor::refreshUndoKeys()
{
    const bool canUndo = ! processorRef.undoStack.empty();
    const bool canRedo = ! processorRef.redoStack.empty();
    if (undoButton.isEnabled() != canUndo)
        undoButton.setEnabled (canUndo);
    if (redoButton.isEnabled() != canRedo)
        redoButton.setEnabled (canRedo);
}

void FerrowCompressorEditor::followProcessorFocus()
{
    const int focused = processorRef.focusedSlot.load();
    // The chain can shrink below the focus: with three slots and a focus of 5, v becomes 2.
    // chainSlotCount is at least 1, so the upper limit is never negative.
    const int v = juce::jlimit (0, chainSlotCount() - 1, focused);

    if (v != selectedSlot)
    {
        focusSlot (v);
    }
    else if (focused != v)
    {
        // A focus beyond the chain while the last slot is already shown: the meters
        // read the processor's focus, so it is put back in range as well.
        processorRef.focusedSlot.exchange (v);
    }
}

void FerrowCompressorEditor::followShownCircuit()
{
    const auto& p = selectedSlotParameters();
    if (! p.circuitType)
        return;

    // Nine models spread over the normalised range lie 1/8 apart, so 0.625 gives model 5. The
    // factor must stay numModels - 1 if models are added.
    const int shown = juce::jlimit (0, numModels - 1, juce::roundToInt (p.circuitType.normalised() * 8.0f));
    if (shown == modelIndex)
        return;

    modelIndex = shown;
    for (int i = 0; i < modelButtons.size(); ++i)
        modelButtons[i]->setToggleState (i == shown, juce::dontSendNotification);
    updateControlVisibility();
}

void FerrowCompressorEditor::refreshBypassKey()
{
    const auto* bypass = processorRef.bypassValue;
    // The key is lit while bypass is off, and a missing bypass value counts as off.
    const bool lit = ! (bypass != nullptr && bypass->load() > 0.5f);
    if (setToggle (bypassButton, lit))
        bypassButton.repaint();
}

void FerrowCompressorEditor::refreshSwitchKeys()
{
    const auto& p = selectedSlotParameters();
    if (p.autoGain)
        setToggle (autoGainButton, p.autoGain.normalised() > 0.25f);
    if (p.autoRelease)
        setToggle (autoReleaseButton, p.autoRelease.normalised() > 0.5f);
    if (p.outComp)
        setToggle (outCompButton, p.outComp.normalised() > 0.5f);
}

void FerrowCompressorEditor::refreshOutputCompensation()
{
    const auto& p = selectedSlotParameters();
    auto& slider = outputKnob.slider;

    // While compensation is on, the knob shows a calculated value that is not the parameter's own.
    // The attachment must go first, or it would tie the slider to the raw output gain again.
    if (outCompButton.getToggleState())
    {
        if (slotAttachments.outputGain != nullptr)
        {
            // A drag in progress keeps its gesture; the knob's drag end closes it.
            if (slider.isMouseButtonDown())
                outputGestureOpen = true;
            slotAttachments.outputGain.reset();
        }

        if (! (p.outputGain && p.makeupGain && p.outCompRef))
            return;

        // The output gain less the make-up added since the reference was taken: an output of 3
        // with a make-up of 8 and a reference of 2 shows 3 - (8 - 2) = -3, limited to the slider's
        // range.
        const double shown = juce::jlimit (slider.getMinimum(), slider.getMaximum(),
                                           (double) p.outputGain.plain()
                                               - ((double) p.makeupGain.plain() - (double) p.outCompRef.plain()));
        if (shown != slider.getValue())
            slider.setValue (shown, juce::dontSendNotification);
    }
    else if (slotAttachments.outputGain == nullptr && p.outputGain)
    {
        slotAttachments.outputGain = std::make_unique<Attachment> (processorRef.parameters,
                                                                   makeSlotParamId ("outputGain", selectedSlot), slider);
        outputKnob.reapplyValueMap();
    }
}

void FerrowCompressorEditor::refreshLinkKeys()
{
    const auto& p = selectedSlotParameters();
    if (! linkButton.isVisible() || ! p.ctrlLink)
        return;

    const int stereo = p.stereoMode ? juce::roundToInt (p.stereoMode.plain()) : 0;
    if (stereo != shownStereoMode)
    {
        shownStereoMode = stereo;
        updateStereoLabels();
    }

    const bool linked = p.ctrlLink.normalised() > 0.5f;
    if (setToggle (linkButton, linked))
        updateStereoLabels();

    // Runs on each tick while linked, not just when the key changes, so a later move of one side
    // is carried over as well.
    if (linked)
        mirrorLinkedControls();
}

void FerrowCompressorEditor::refreshSidechainKeys()
{
    const auto& p = selectedSlotParameters();
    if (p.scListen)
        setToggle (scListenButton, p.scListen.normalised() > 0.5f);

    if (p.scOff)
    {
        const bool off = p.scOff.normalised() > 0.5f;
        setToggle (scOffButton, off);
        // Enabled equal to off means that the knobs disagree with the switch. The high-pass slider
        // stands for both, as the loop changes the two together.
        if (scHpfKnob.slider.isEnabled() == off)
        {
            for (auto* knob : { &scHpfKnob, &scLpfKnob })
            {
                knob->slider.setEnabled (! off);
                knob->setAlpha (off ? 0.35f : 1.0f);
            }
        }
    }

    if (p.scExternal)
    {
        const bool external = p.scExternal.normalised() > 0.5f;
        setToggle (scExternalButton, external);
        setToggle (scInternalButton, ! external);
    }
}

void FerrowCompressorEditor::refreshStepSelectors()
{
    for (auto* selector : { stereoModeSelector.get(), audioModeSelector.get(), stereoLinkSelector.get() })
        selector->refresh();
}

void FerrowCompressorEditor::refreshCharacterLabels()
{
    if (modelIndex != 7)
        return;

    const auto& p = selectedSlotParameters();
    const int mode = p.el8Audio ? juce::roundToInt (p.el8Audio.plain()) : 0;
    // applyCircuitTheme sets shownAudioMode to -1, which no mode matches, so the labels are set
    // anew after a change of model.
    if (mode == shownAudioMode)
        return;

    shownAudioMode = mode;
    if (mode == 2)
        characterKnob.tickLabels = { "STOCK", "", "DIST 3+" };
    else if (mode == 1)
        characterKnob.tickLabels = { "STOCK", "", "DIST 2+" };
    else
        characterKnob.tickLabels = { "CLEAN", "", characterNames[7] };
    characterKnob.tickLabelPositions.clear();
    characterKnob.repaint();
}

void FerrowCompressorEditor::applyAllButtonsRatio()
{
    // Returns before the switch state is recorded, so a change made during a drag is still seen as
    // new on the first tick after the release.
    if (suppressControlCallbacks || ratioKnob.slider.isMouseButtonDown())
        return;

    const auto& p = selectedSlotParameters();
    if (! p.circuitType)
        return;

    const int circuit = juce::roundToInt (p.circuitType.normalised() * 8.0f);
    if (! isFetType (circuit))
    {
        shownAllButtonsIn = -1;
        return;
    }

    if (! p.allButtonsIn)
        return;

    const int allIn = p.allButtonsIn.plain() > 0.5f ? 1 : 0;
    if (allIn == shownAllButtonsIn)
        return;

    // Recorded before the ratio is touched, so one change of the switch causes at most one write
    // and the ratio can be turned freely afterwards.
    shownAllButtonsIn = allIn;
    if (! p.ratio)
        return;

    // All buttons in is the top of the ratio range; released, the ratio drops just below it.
    const float ratio = p.ratio.plain();
    // The limit of 38.5 lies between the two written values: switched in, a ratio of 20 goes to
    // 40; switched out, 40 goes to 37, while 8 stays as it is.
    if (allIn == 1 && ratio < 38.5f)
        setParameterWithGesture (p.ratio.parameter, p.ratio.parameter->convertTo0to1 (40.0f));
    else if (allIn == 0 && ratio >= 38.5f)
        setParameterWithGesture (p.ratio.parameter, p.ratio.parameter->convertTo0to1 (37.0f));
}

bool FerrowCompressorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Without Ctrl or Command the key is reported as unused, which lets it travel on to other
    // handlers. Undo and redo report it as used even when their stack is empty.
    if (! (mods.isCtrlDown() || mods.isCommandDown()))
        return false;

    const auto code = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());
    // Shift+Z has to be tested before plain Z, which would otherwise take it as an undo.
    if (code == 'Y' || (code == 'Z' && mods.isShiftDown()))
    {
        processorRef.redo();
        return true;
    }
    if (code == 'Z')
    {
        processorRef.undo();
        return true;
    }
    return false;
}
