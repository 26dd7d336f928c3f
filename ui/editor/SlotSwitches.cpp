// The switch keys of the selected slot and of the plug-in, output compensation (the
// -MAKEUP key and the output knob driven by hand while it is on) and the channel link.
// Every write is one change gesture, so each is one undo step of its own.
#include "ui/editor/FerrowCompressorEditor.h"

#include "processor/FerrowCompressorProcessor.h"
#include "processor/ParameterIds.h"

void FerrowCompressorEditor::installSlotSwitches()
{
    const auto writer = [this] (const char* baseId, std::function<float()> value)
    {
        return [this, baseId, value]
        {
            if (auto* parameter = processorRef.parameters.getParameter (makeSlotParamId (baseId, selectedSlot)))
                setParameterWithGesture (parameter, value());
        };
    };
    const auto onOff = [] (juce::Button& b) { return [&b] { return b.getToggleState() ? 1.0f : 0.0f; }; };

    // AUTO gain on is the second of its three choices, "0 dB".
    autoGainButton.onClick = writer ("autoGain", [this] { return autoGainButton.getToggleState() ? 0.5f : 0.0f; });
    autoReleaseButton.onClick = writer ("autoRelease", onOff (autoReleaseButton));
    scListenButton.onClick = writer ("scListen", onOff (scListenButton));
    scOffButton.onClick = writer ("scOff", onOff (scOffButton));

    // Pairs: a click sets the partner off first; a click that leaves both off is put
    // right by the next tick, which shows the parameter again.
    const auto pair = [this, writer] (juce::Button& self, juce::Button& partner, const char* baseId, float value)
    {
        self.onClick = [&partner, write = writer (baseId, [value] { return value; })]
        {
            partner.setToggleState (false, juce::dontSendNotification);
            write();
        };
    };
    pair (scInternalButton, scExternalButton, "scExternal", 0.0f);
    pair (scExternalButton, scInternalButton, "scExternal", 1.0f);
    pair (optoCompButton, optoLimitButton, "optoMode", 0.0f);
    pair (optoLimitButton, optoCompButton, "optoMode", 1.0f);

    outCompButton.onClick = [this] { outputCompensationAction(); };
    linkButton.onClick = [this] { linkChannelsAction(); };

    // The key does not toggle itself: it flips the parameter, whatever it showed.
    bypassButton.onClick = [this]
    {
        if (auto* bypass = processorRef.parameters.getParameter ("bypass"))
            setParameterWithGesture (bypass, bypass->getValue() > 0.5f ? 0.0f : 1.0f);
    };

    undoButton.onClick = [this] { processorRef.undo(); };
    redoButton.onClick = [this] { processorRef.redo(); };

    auto& output = outputKnob.slider;
    output.onDragStart = [this] { outputKnobDragStarted(); };
    output.onValueChange = [this] { outputKnobValueChanged(); };
    output.onDragEnd = [this] { outputKnobDragEnded(); };

    thresholdBKnob.slider.onValueChange = [this] { followLinkedControl (thresholdKnob.slider, thresholdBKnob.slider); };
    timeConstantBKnob.slider.onValueChange = [this]
    { followLinkedControl (timeConstantKnob.slider, timeConstantBKnob.slider); };
    makeupBKnob.slider.onValueChange = [this] { followLinkedControl (makeupKnob.slider, makeupBKnob.slider); };
    dcThresholdBTrim.slider.onValueChange = [this]
    {
        dcThresholdBTrim.repaint();
        followLinkedControl (dcThresholdTrim.slider, dcThresholdBTrim.slider);
    };
}

void FerrowCompressorEditor::outputCompensationAction()
{
    auto& tree = processorRef.parameters;
    auto* outComp = tree.getParameter (makeSlotParamId ("outComp", selectedSlot));
    auto* output = tree.getParameter (makeSlotParamId ("outputGain", selectedSlot));
    auto* makeup = tree.getParameter (makeSlotParamId ("makeupGain", selectedSlot));
    auto* reference = tree.getParameter (makeSlotParamId ("outCompRef", selectedSlot));
    const auto plain = [] (juce::RangedAudioParameter* p) { return p->convertFrom0to1 (p->getValue()); };
    const bool on = outCompButton.getToggleState();

    // The slot's effective output level is the same before and after the click.
    if (on && makeup != nullptr && reference != nullptr)
    {
        setParameterWithGesture (reference, reference->convertTo0to1 (plain (makeup)));
    }
    else if (! on && output != nullptr && makeup != nullptr && reference != nullptr)
    {
        const auto& range = output->getNormalisableRange();
        const float folded = juce::jlimit (range.start, range.end, plain (output) - (plain (makeup) - plain (reference)));
        setParameterWithGesture (output, output->convertTo0to1 (folded));
    }

    if (outComp != nullptr)
        setParameterWithGesture (outComp, on ? 1.0f : 0.0f);
}

void FerrowCompressorEditor::outputKnobDragStarted()
{
    if (! outCompButton.getToggleState() || slotAttachments.outputGain != nullptr || outputGestureOpen)
        return;

    if (auto* output = processorRef.parameters.getParameter (makeSlotParamId ("outputGain", selectedSlot)))
    {
        output->beginChangeGesture();
        outputGestureOpen = true;
    }
}

void FerrowCompressorEditor::outputKnobValueChanged()
{
    if (suppressControlCallbacks || ! outputKnob.slider.isMouseButtonDown() || ! outCompButton.getToggleState()
        || slotAttachments.outputGain != nullptr)
        return;

    const auto& p = selectedSlotParameters();
    if (! (p.outputGain && p.makeupGain && p.outCompRef))
        return;

    auto* output = p.outputGain.parameter;
    const auto& range = output->getNormalisableRange();
    const double target = juce::jlimit ((double) range.start, (double) range.end,
                                        outputKnob.slider.getValue()
                                            + ((double) p.makeupGain.plain() - (double) p.outCompRef.plain()));
    if (std::abs ((double) p.outputGain.plain() - target) <= 1.0e-4)
        return;

    const float normalised = output->convertTo0to1 ((float) target);
    if (outputGestureOpen)
        output->setValueNotifyingHost (normalised);
    else
        setParameterWithGesture (output, normalised);
}

void FerrowCompressorEditor::outputKnobDragEnded()
{
    if (! outputGestureOpen)
        return;

    outputGestureOpen = false;
    if (auto* output = processorRef.parameters.getParameter (makeSlotParamId ("outputGain", selectedSlot)))
        output->endChangeGesture();
}

void FerrowCompressorEditor::linkChannelsAction()
{
    const bool linked = linkButton.getToggleState();

    // Unlinked, the B controls start where the A controls were.
    if (! linked)
    {
        copySlotParameter ("threshold", "thresholdB");
        copySlotParameter ("timeConstant", "timeConstantB");
        copySlotParameter ("makeupGain", "makeupGainB");
        copySlotParameter ("dcThreshold", "dcThresholdB");
    }

    if (auto* link = processorRef.parameters.getParameter (makeSlotParamId ("ctrlLink", selectedSlot)))
        setParameterWithGesture (link, linked ? 1.0f : 0.0f);

    updateStereoLabels();
}

void FerrowCompressorEditor::followLinkedControl (juce::Slider& a, const juce::Slider& b)
{
    // Only the user's drag carries over: automation, attachments and refreshes do not.
    if (suppressControlCallbacks || ! b.isMouseButtonDown() || ! linkButton.getToggleState())
        return;

    if (a.getValue() != b.getValue())
        a.setValue (b.getValue(), juce::sendNotificationSync);
}
