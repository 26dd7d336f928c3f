/*
 * Edits the chain by writing parameters: slots are added, removed, moved, bypassed or rerouted,
 * and the focused slot gets another circuit. Structural edits do their writes inside a
 * StructuralEdit scope and touch focus and the strip only after it has closed. The panel has one
 * set of controls for all slots, so a change of focus or circuit goes through
 * updateControlVisibility, which unbinds, reconfigures and binds them again. Setting a "shown"
 * field to -1 makes the next refreshChainStrip lay the strip out even if nothing else differs.
 */
#include "ui/editor/FerrowCompressorEditor.h"

#include "bridge/ControllerBridge.h"
#include "circuits/CircuitCapabilities.h"
#include "circuits/CircuitTable.h"
#include "processor/FerrowCompressorProcessor.h"

#include <cmath>

namespace
{
// One undo step for a structural edit, with the slot settings held from the audio thread
// until every write is in; the host still sees each parameter's own gesture.
struct StructuralEdit
{
    // The depth is a count, so edits may nest.
    explicit StructuralEdit (FerrowCompressorProcessor& p) : processor (p)
    {
        processor.beginUndoTransaction();
        ++processor.bulkChangeDepth;
    }

    ~StructuralEdit()
    {
        // Only the outermost edit brings the count back to 0 and asks for the reapply, at which
        // point all the writes are in.
        if (--processor.bulkChangeDepth == 0)
            processor.reapplyAllPending.store (true);
        processor.endUndoTransaction();
    }

    FerrowCompressorProcessor& processor;
};

// Copies the 0..1 value unconverted, so both parameters must have the same range. If either is
// missing, nothing is written.
void copyNormalised (juce::AudioProcessorParameter* from, juce::AudioProcessorParameter* to)
{
    if (from != nullptr && to != nullptr)
        setParameterWithGesture (to, from->getValue());
}
} // namespace

// Gives the slot's lane, 0 to 6, where 0 means series. A slot out of range is clamped to the
// nearest one, and a missing value reads as 0.
int FerrowCompressorEditor::slotLane (int slot) const
{
    const auto* lane = processorRef.slotLaneValues[juce::jlimit (0, numSlots - 1, slot)];
    return lane != nullptr ? juce::jlimit (0, 6, juce::roundToInt (lane->load())) : 0;
}

// Packs circuit and bypass into one number that the strip can compare: circuit 7 gives 7, or 23
// when bypassed. The strip unpacks it with "& 15" and ">= 16", so a circuit number must stay below
// 16.
int FerrowCompressorEditor::slotCode (int slot) const
{
    const auto* bypass = processorRef.slotBypassValues[juce::jlimit (0, numSlots - 1, slot)];
    const bool bypassed = bypass != nullptr && bypass->load() > 0.5f;
    return slotCircuitType (slot) + (bypassed ? 16 : 0);
}

// Reads the lanes as digits in base 7, which works because a lane is at most 6. Lanes 0, 1, 2 give
// 9 and lanes 0, 2, 1 give 15. Leading zeros vanish, so chains of different length can match; the
// strip compares the length separately.
juce::int64 FerrowCompressorEditor::laneSignature() const
{
    juce::int64 signature = 0;
    for (int j = 0; j < chainSlotCount(); ++j)
        signature = signature * 7 + slotLane (j);
    return signature;
}

// One active slot on a lane makes the whole chain parallel. Lanes of slots beyond the chain's end
// do not count.
bool FerrowCompressorEditor::isParallelRouting() const
{
    for (int j = 0; j < chainSlotCount(); ++j)
        if (slotLane (j) != 0)
            return true;
    return false;
}

// Moves the focus to a slot, clamped to the active ones. The panel is rebuilt only if the focus
// really changes, but the strip is always laid out again.
void FerrowCompressorEditor::focusSlot (int slot)
{
    slot = juce::jlimit (0, chainSlotCount() - 1, slot);

    if (slot != selectedSlot)
    {
        selectedSlot = slot;
        processorRef.focusedSlot.exchange (slot);
        modelIndex = -1;
        updateControlVisibility();
        applyCircuitTheme();
        plateView.repaint();
    }

    shownSelectedSlot = -1;
    refreshChainStrip();
}

// Fits the shared controls to the selected slot. The order matters: old bindings go first, then
// the model is read and each control gets its range and look, and new bindings come last.
void FerrowCompressorEditor::updateControlVisibility()
{
    // 1. Nothing the reconfiguration does to the sliders may reach a parameter.
    const juce::ScopedValueSetter<bool> quiet (suppressControlCallbacks, true);

    // 2, 3. Gestures of held knobs end on the old binding; nothing stays bound.
    releaseSlotAttachments();
    outputGestureOpen = false;

    // 4. What the focused slot's circuit has.
    const auto caps = focusedCapabilities();

    // 5. The shown model, from the selected slot.
    modelIndex = 0;
    // Nine models span 0..1 in steps of an eighth, so 0.375 gives model 3. The rounding absorbs
    // float error. If the parameter is missing, model 0 is shown.
    if (auto* type = processorRef.parameters.getParameter (makeSlotParamId ("circuitType", selectedSlot)))
        modelIndex = juce::jlimit (0, numModels - 1, (int) std::nearbyint (8.0f * type->getValue()));
    for (int i = 0; i < modelButtons.size(); ++i)
        modelButtons[i]->setToggleState (i == modelIndex, juce::dontSendNotification);

    const bool fet = isFetType (modelIndex);

    // 6. The FET models show their ratio keys in place of the ratio knob.
    ratioKnob.setVisible (caps.hasRatio && ! fet);
    ratioBlock.setVisible (fet);
    if (fet)
        syncFetRatioButtons();
    attackKnob.setVisible (caps.hasAttack);
    releaseKnob.setVisible (caps.hasRelease);
    kneeKnob.setVisible (caps.hasKnee);
    autoReleaseButton.setVisible (caps.hasAutoRelease && caps.hasRelease);
    optoCompButton.setVisible (caps.hasOptoMode);
    optoLimitButton.setVisible (caps.hasOptoMode);

    // 7. Opto captions.
    const auto setText = [] (juce::Button& b, const juce::String& text)
    {
        if (b.getButtonText() != text)
        {
            b.setButtonText (text);
            b.repaint();
        }
    };
    setText (optoCompButton, modelIndex == 8 ? "MK II" : "COMP");
    setText (optoLimitButton, modelIndex == 8 ? "MK I" : "LIMIT");

    // 8. The rest of the panel, and the sidechain controls while their panel is open.
    allButtonsButton.setVisible (false);
    timeConstantKnob.setVisible (caps.hasTimeConstant);
    dcThresholdTrim.setVisible (caps.hasDcThreshold);
    dcThresholdBTrim.setVisible (caps.hasDcThreshold);
    arSelectKnob.setVisible (caps.hasAttackReleaseSelect);
    for (juce::Component* c : { (juce::Component*) &thresholdBKnob, (juce::Component*) &timeConstantBKnob,
                                (juce::Component*) &makeupBKnob, (juce::Component*) &linkButton })
        c->setVisible (caps.hasChannelB);
    // At most one of these two shows: circuits with an audio mode get the link selector, the other
    // stereo circuits the mode selector.
    stereoModeSelector->setVisible (caps.hasStereoMode && ! caps.hasAudioMode);
    stereoLinkSelector->setVisible (caps.hasStereoMode && caps.hasAudioMode);
    audioModeSelector->setVisible (caps.hasAudioMode);
    applySidechainVisibility();

    // 9.
    if (caps.hasStereoMode)
        stereoModeSelector->refresh();
    if (caps.hasAudioMode)
        audioModeSelector->refresh();

    // 10. Label placement.
    ratioKnob.slider.setEnabled (true);
    ratioKnob.setAlpha (1.0f);
    ratioKnob.labelBelow = modelIndex == 2 || modelIndex == 7;
    ratioKnob.leaderLine = true;
    ratioKnob.repaint();
    for (auto* knob : { &attackKnob, &releaseKnob })
    {
        knob->labelBelow = modelIndex == 2;
        knob->leaderLine = true;
        knob->tickRadiusScale = fet ? 0.7f : 1.0f;
        knob->repaint();
    }

    // 11. Maps, scales, texts and clamps of ratio, attack and release.
    configureRatioAttackRelease();

    // 12. The channel captions are rebuilt by the next tick.
    makeupKnob.caption = "MAKE UP";
    timeConstantKnob.caption = "TIME CONSTANT";
    makeupKnob.repaint();
    timeConstantKnob.repaint();
    shownStereoMode = -1;

    // 13 - 15.
    configureSidechainHpf (caps);
    configureThreshold (caps);

    // 16. The FET faces draw their big caps a little larger.
    for (auto* knob : { &thresholdKnob, &ratioKnob, &makeupKnob })
    {
        const float capScale = fet ? 1.065f : 1.0f;
        // The knob is marked dirty only when its scale differs, so a focus change between two FET
        // slots leaves it alone.
        if (knob->skinOneCapScale != capScale)
        {
            knob->skinOneCapScale = capScale;
            knob->layersDirty = true;
            knob->repaint();
        }
    }

    // 17.
    configureMakeupLabels();

    // 18 - 20.
    applyCircuitTheme();
    resized();
    repaint();
    // Bound last, when the controls are set up for this circuit. The quiet guard lives until the
    // function returns, so it covers the binding too.
    bindSlotAttachments();
}

void FerrowCompressorEditor::selectSlotAction (int chip)
{
    // A drag or a bypass press on a chip also ends in a click; this flag, set by the mouse
    // handlers, keeps that click from moving the focus.
    if (chipDragMoved)
        return;
    focusSlot (chip);
}

void FerrowCompressorEditor::addSlotAction()
{
    auto* size = processorRef.parameters.getParameter ("chainSize");
    if (size == nullptr)
        return;

    // The count before the edit is also the index of the new slot. A parallel chain stops at six,
    // one slot for each lane.
    const int n = chainSlotCount();
    const bool parallel = isParallelRouting();
    if (n >= numSlots || (parallel && n >= 6))
        return;

    {
        StructuralEdit edit (processorRef);
        setParameterWithGesture (size, size->convertTo0to1 ((float) (n + 1)));
        // The slot may still hold the settings of one removed earlier, since removeSlot leaves
        // them in place.
        processorRef.resetSlotToDefaults (n);

        int lane = 0;
        if (parallel)
        {
            // Takes the lowest free lane: with lanes 1, 2 and 4 in use the new slot gets 3. The
            // search ends at the first hit, and lane stays 0 if there is none.
            for (int candidate = 1; candidate <= 6 && lane == 0; ++candidate)
            {
                bool used = false;
                for (int j = 0; j <= n; ++j)
                    used = used || slotLane (j) == candidate;
                if (! used)
                    lane = candidate;
            }
        }

        // The lane is written on the 0..1 scale, so lane 3 becomes 0.5.
        if (auto* laneParameter = processorRef.parameters.getParameter (makeSlotParamId ("slotLane", n)))
            setParameterWithGesture (laneParameter, (float) lane / 6.0f);
    }

    focusSlot (n);
}

// Closes the gap by copying each later slot one place down, then shortens the chain. Removing slot
// 1 of four copies 2 to 1 and 3 to 2. The copies must run upwards, so that each slot is read
// before it is overwritten. A chain of one slot is left as it is.
void FerrowCompressorEditor::removeSlot (int slot)
{
    auto& tree = processorRef.parameters;
    if (processorRef.chainSizeValue == nullptr)
        return;

    const int n = chainSlotCount();
    if (n < 2)
        return;

    slot = juce::jlimit (0, n - 1, slot);

    {
        StructuralEdit edit (processorRef);

        // The old last slot keeps its settings; it simply becomes inactive.
        for (int k = slot; k <= n - 2; ++k)
            for (auto* baseId : slotParameterIds)
                copyNormalised (tree.getParameter (makeSlotParamId (baseId, k + 1)),
                                tree.getParameter (makeSlotParamId (baseId, k)));

        if (auto* size = tree.getParameter ("chainSize"))
            setParameterWithGesture (size, size->convertTo0to1 ((float) (n - 1)));
    }

    // The focus stays at the same position, now held by the next slot, or goes to the new last
    // slot if the last one was removed.
    focusSlot (std::min (slot, n - 2));
    shownChainSize = -1;
    refreshChainStrip();
}

void FerrowCompressorEditor::setParallelLanes (bool parallel)
{
    const int n = chainSlotCount();

    {
        StructuralEdit edit (processorRef);

        // Goes over all slots, not just the active ones, so no stale lane is left past the end.
        // Four slots in parallel get lanes 1, 2, 3, 4 and the rest 0.
        for (int i = 0; i < numSlots; ++i)
        {
            const int lane = parallel && i < std::min (n, 6) ? i + 1 : 0;
            if (auto* laneParameter = processorRef.parameters.getParameter (makeSlotParamId ("slotLane", i)))
                setParameterWithGesture (laneParameter, (float) lane / 6.0f);
        }
    }

    shownChainSize = -1;
    shownLaneSignature = -1;
    refreshChainStrip();

    // The docked mixer shows the new branches at once, also while hidden (its timer
    // refresh only runs while it is shown).
    if (mixerPanel != nullptr)
        mixerPanel->rebuildMixer (true);
}

void FerrowCompressorEditor::toggleRoutingAction()
{
    if (isParallelRouting())
    {
        setParallelLanes (false);
        if (mixerPanel != nullptr)
            mixerPanel->setVisible (false);
        return;
    }

    // There are six lanes and each slot gets its own, so a longer chain stays in series.
    if (chainSlotCount() > 6)
        return;

    setParallelLanes (true);
    if (mixerPanel != nullptr && ! mixerPanel->isVisible())
        toggleMixerPanelAction();
}

void FerrowCompressorEditor::toggleMixerPanelAction()
{
    if (mixerPanel == nullptr)
        return;

    mixerPanel->setBounds (0, 0, designWidth, designHeight);
    // Rebuilt before it is shown, so it never appears with the branches of an earlier chain.
    mixerPanel->rebuildMixer (true);
    mixerPanel->setVisible (! mixerPanel->isVisible());
    mixerPanel->toFront (false);
}

void FerrowCompressorEditor::toggleSlotBypass (int slot)
{
    if (auto* bypass = processorRef.parameters.getParameter (makeSlotParamId ("slotBypass", slot)))
        setParameterWithGesture (bypass, bypass->getValue() > 0.5f ? 0.0f : 1.0f);

    shownChainSize = -1;
    refreshChainStrip();
}

// Exchanges the settings of two slots. Both values are read before either is written, or the first
// write would destroy one of them. An id missing in either slot is skipped.
void FerrowCompressorEditor::swapSlotParameters (int slotA, int slotB)
{
    auto& tree = processorRef.parameters;

    for (auto* baseId : slotParameterIds)
    {
        auto* a = tree.getParameter (makeSlotParamId (baseId, slotA));
        auto* b = tree.getParameter (makeSlotParamId (baseId, slotB));
        if (a == nullptr || b == nullptr)
            continue;

        const float valueA = a->getValue();
        const float valueB = b->getValue();
        setParameterWithGesture (a, valueB);
        setParameterWithGesture (b, valueA);
    }
}

// Moves slot d to position t; the slots between shift by one to fill the gap. Equal or
// out-of-range positions do nothing.
void FerrowCompressorEditor::moveSlot (int d, int t)
{
    const int n = chainSlotCount();
    if (d < 0 || t < 0 || d >= n || t >= n || d == t)
        return;

    // The focus follows the slot it was on, not the position. With focus on 2, moving 0 to 3 puts
    // that slot at 1; with focus on 1, moving 3 to 0 puts it at 2.
    const int s = selectedSlot;
    int f = s;
    if (d == s)
        f = t;
    else if (t >= s && d < t && d < s)
        f = s - 1;
    else if (s < d && s >= t && t < d)
        f = s + 1;

    {
        StructuralEdit edit (processorRef);

        // Swaps of neighbours carry the slot along and keep the others in order: moving A to the
        // end of A B C gives B A C, then B C A.
        if (d < t)
            for (int k = d; k < t; ++k)
                swapSlotParameters (k, k + 1);
        else
            for (int k = d; k > t; --k)
                swapSlotParameters (k, k - 1);
    }

    focusSlot (f);
}

void FerrowCompressorEditor::selectModelAction (int type)
{
    for (int i = 0; i < modelButtons.size(); ++i)
        modelButtons[i]->setToggleState (i == type, juce::dontSendNotification);

    processorRef.beginUndoTransaction();
    // The processor is prepared before the parameter changes, while the slot still has its old
    // circuit.
    processorRef.prepareCircuitSwitch (selectedSlot, type);

    // Eighths again, the inverse of the reading in updateControlVisibility: model 3 is written as
    // 0.375.
    if (auto* circuitType = processorRef.parameters.getParameter (makeSlotParamId ("circuitType", selectedSlot)))
        setParameterWithGesture (circuitType, (float) type * 0.125f);

    modelIndex = type;
    updateControlVisibility();
    processorRef.endUndoTransaction();
}

// Connects the buttons to the actions above. The loops go by the current array sizes, so chips and
// model buttons must exist by now. Each callback keeps its own copy of the index.
void FerrowCompressorEditor::installChainActions()
{
    for (int i = 0; i < slotChips.size(); ++i)
        slotChips[i]->onClick = [this, i] { selectSlotAction (i); };

    for (int i = 0; i < modelButtons.size(); ++i)
        modelButtons[i]->onClick = [this, i] { selectModelAction (i); };

    addSlotButton.onClick = [this] { addSlotAction(); };
    removeSlotButton.onClick = [this] { removeSlot (selectedSlot); };
    routingButton.onClick = [this] { toggleRoutingAction(); };
    mixerButton.onClick = [this] { toggleMixerPanelAction(); };
    chainContent.onPaint = [this] (juce::Graphics& g) { paintChainConnectors (g); };
}
