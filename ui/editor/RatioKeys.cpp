// The FET models' four ratio keys: lit from the ratio, clicked into a ratio, and the
// "all buttons in" flag that follows the ratio knob.
#include "ui/editor/FerrowCompressorEditor.h"

#include "circuits/CircuitTable.h"
#include "processor/FerrowCompressorProcessor.h"
#include "ui/editor/RatioKeyMasks.h"

void FerrowCompressorEditor::installRatioKeyActions()
{
    // Each lambda takes its own copy of k; a reference would dangle once the loop ends.
    for (int k = 0; k < (int) ratioKeys.size(); ++k)
        ratioKeys[(size_t) k].onClick = [this, k] { ratioKeyAction (k); };

    ratioKnob.slider.onValueChange = [this] { ratioKnobValueChanged(); };
    ratioBlock.onPaint = [this] (juce::Graphics& g) { paintRatioBlock (g); };
}

void FerrowCompressorEditor::syncFetRatioButtons()
{
    auto* ratio = processorRef.parameters.getParameter (makeSlotParamId ("ratio", selectedSlot));
    if (ratio == nullptr)
        return;

    // The parameter holds a normalised value, while the masks work on the real ratio.
    const int mask = fetRatioMask (ratio->convertFrom0to1 (ratio->getValue()));

    bool changed = false;
    for (int k = 0; k < 4; ++k)
    {
        const bool on = (mask & (1 << (3 - k))) != 0;
        auto& key = ratioKeys[(size_t) k];
        if (key.getToggleState() != on)
        {
            // Without a notification the key's onClick stays silent, so showing a ratio never
            // writes one back.
            key.setToggleState (on, juce::dontSendNotification);
            changed = true;
        }
    }

    // The first call has to style the keys even if their states already match; after that, an
    // unchanged set costs no repaint.
    if (! changed && ratioKeysStyled)
        return;

    // A key under a lit key sits in its shade; a raised key above casts a longer one.
    ratioKeysStyled = true;
    for (int k = 0; k < 4; ++k)
    {
        auto& key = ratioKeys[(size_t) k];
        // The top key has no neighbour above and takes a fixed middle value. The others read the
        // toggle state of the key above, so all states must be set before this loop runs.
        const double shadow = k == 0 ? 0.35 : (ratioKeys[(size_t) k - 1].getToggleState() ? 0.15 : 0.65);
        key.getProperties().set ("topShadow", shadow);
        key.repaint();
    }
    ratioBlock.repaint();
}

void FerrowCompressorEditor::ratioKeyAction (int key)
{
    auto* ratio = processorRef.parameters.getParameter (makeSlotParamId ("ratio", selectedSlot));
    if (ratio == nullptr)
        return;

    // The starting mask comes from the parameter, not from the keys' toggle states. At ratio 8 the
    // mask is 2; a Shift-click on key 1 adds bit 2, giving mask 6 and ratio 25.
    const int lit = fetRatioMask (ratio->convertFrom0to1 (ratio->getValue()));
    const bool shift = juce::ModifierKeys::getCurrentModifiers().isShiftDown();
    const int next = fetRatioMaskAfterClick (lit, key, shift);
    if (next == 0)
        return;

    {
        // While this scope lasts, ratioKnobValueChanged takes a knob change as the user's own even
        // if the mouse is nowhere near the knob. The old value returns when the scope ends.
        const juce::ScopedValueSetter<bool> editing (ratioKeyEditing, true);
        setParameterWithGesture (ratio, ratio->convertTo0to1 ((float) fetRatioForMask (next)));
    }
    syncFetRatioButtons();
}

void FerrowCompressorEditor::ratioKnobValueChanged()
{
    if (suppressControlCallbacks || ! isFetType (modelIndex))
        return;

    // Only the user's own edits move the flag: a key, or the knob under the mouse.
    if (! ratioKeyEditing && ! ratioKnob.slider.isMouseButtonDown() && ! ratioKnob.slider.isMouseOver())
        return;

    auto* allIn = processorRef.parameters.getParameter (makeSlotParamId ("allButtonsIn", selectedSlot));
    if (allIn == nullptr)
        return;

    // This limit has to match the one in fetRatioMask, or the flag and the four lit keys would
    // disagree.
    const bool wanted = ratioKnob.slider.getValue() >= 38.5;
    // Writing on a difference alone keeps a knob drag from making a new gesture at each step.
    if ((allIn->getValue() > 0.5f) != wanted)
        setParameterWithGesture (allIn, wanted ? 1.0f : 0.0f);
}

void FerrowCompressorEditor::paintRatioBlock (juce::Graphics& g)
{
    std::array<juce::Rectangle<float>, 4> keys;
    std::array<bool, 4> lit;
    for (size_t k = 0; k < 4; ++k)
    {
        keys[k] = ratioKeys[k].getBounds().toFloat();
        lit[k] = ratioKeys[k].getToggleState();
    }

    drawRatioBlock (g, keys, lit, ratioBlockCompact, palette != nullptr ? *palette : getModelPalette (modelIndex));
}
