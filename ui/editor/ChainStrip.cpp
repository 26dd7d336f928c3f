/*
 * Lays out the chain strip and lets the user reorder its chips by dragging. refreshChainStrip
 * compares the chain with what was last shown and does nothing if they match; other code forces a
 * pass by setting a shown value to -1. During a drag chipDragIndex is 0 or more, which keeps the
 * layout from moving chips under the mouse. The drag only previews the new order on screen; the
 * parameters change in mouseUp, through moveSlot.
 */
#include "ui/editor/FerrowCompressorEditor.h"

#include "bridge/ControllerBridge.h"
#include "processor/FerrowCompressorProcessor.h"
#include "ui/editor/MixerWindow.h"
#include "ui/toolkit/ModelPalette.h"
#include "ui/toolkit/UiFont.h"

#include <cmath>

namespace
{
// A chip and the 14 pixel gap after it, which holds the connector mark.
constexpr int chipPitch = 84;
constexpr int chipWidth = 70;
constexpr int chipHeight = 26;
constexpr int dragThreshold = 4;
constexpr int chipAnimationMs = 130;

// Indexed by circuit type, so the order must match the type numbers 0 to 8.
const char* const modelShortCodes[9] { "D1", "160", "4K", "76", "76B", "2A", "670", "DST", "1B" };
} // namespace

// Counts slots from 1 for the user: slot 0 with circuit 3 reads "1 BV-76".
juce::String FerrowCompressorEditor::chipCaption (int slot, int circuitType)
{
    return juce::String (slot + 1) + " BV-" + modelShortCodes[juce::jlimit (0, 8, circuitType)];
}

void FerrowCompressorEditor::refreshChainStrip()
{
    // A second pass is needed only when the chain shrank under the focus, since the layout depends
    // on the corrected slot.
    for (;;)
    {
        const int n = chainSlotCount();
        std::array<int, numChips> codes {};
        bool changed = n != shownChainSize || selectedSlot != shownSelectedSlot;
        for (int k = 0; k < numChips; ++k)
        {
            codes[(size_t) k] = slotCode (k);
            changed = changed || codes[(size_t) k] != shownSlotCodes[(size_t) k];
        }

        const auto signature = laneSignature();
        if (signature != shownLaneSignature)
        {
            shownLaneSignature = signature;
            changed = true;
        }

        if (! changed)
            return;

        shownChainSize = n;
        shownSelectedSlot = selectedSlot;

        if (selectedSlot >= n)
        {
            // The chain shrank under the focus (host automation, a preset): focus the last slot.
            selectedSlot = n - 1;
            processorRef.focusedSlot.exchange (selectedSlot);
            modelIndex = -1;
            updateControlVisibility();
            applyCircuitTheme();
            plateView.repaint();
            // Makes the next pass see a change; otherwise it could return before laying anything
            // out.
            shownSelectedSlot = -1;
            continue;
        }

        // The new size and lanes are already stored as shown here, so mouseUp has to force a pass
        // to catch up on the skipped layout.
        if (chipDragIndex >= 0)
            return;

        const bool parallel = isParallelRouting();
        // Width of chips plus buttons: one slot needs less because "-" is hidden, and parallel
        // adds room for "MIXER". Three slots in series give 252 + 130 = 382, centred at x 182. A
        // strip too wide for the view starts at 8 and scrolls.
        const int w = chipPitch * n + (n < 2 ? 100 : 130) + (parallel ? 54 : 0);
        chipOriginX = w - 2 < 729 ? (746 - w) / 2 : 8;

        chainViewport.setBounds (188, 68, 744, 34);
        chainContent.setSize (std::max (728, w - 2) + 16, chipHeight);
        chainViewport.setVisible (! historyExpanded);

        const int x0 = chipOriginX;
        for (int k = 0; k < numChips; ++k)
        {
            auto* chip = slotChips[k];
            const int code = codes[(size_t) k];
            shownSlotCodes[(size_t) k] = code;

            const auto caption = chipCaption (k, code & 15);
            if (chip->getButtonText() != caption)
                chip->setButtonText (caption);

            chip->setVisible (k < n && ! historyExpanded);
            chip->setToggleState (k == selectedSlot, juce::dontSendNotification);
            chip->setAlpha (code >= 16 ? 0.35f : 1.0f);
            chip->setBounds (x0 + chipPitch * k, 0, chipWidth, chipHeight);
        }

        // The place where the next chip would stand; the buttons are set out from there.
        const int v = x0 + chipPitch * n;
        addSlotButton.setVisible (n < numSlots && ! historyExpanded);
        addSlotButton.setBounds (v - 2, 0, 26, 26);
        removeSlotButton.setVisible (n >= 2 && ! historyExpanded);
        removeSlotButton.setBounds (v + 28, 0, 26, 26);

        const juce::String routingText (parallel ? "PARALLEL" : "SERIES");
        if (routingButton.getButtonText() != routingText)
            routingButton.setButtonText (routingText);
        routingButton.setToggleState (parallel, juce::dontSendNotification);
        routingButton.setVisible (! historyExpanded);
        routingButton.setBounds (v + 62, 0, 66, 26);
        mixerButton.setBounds (v + 132, 0, 50, 26);
        mixerButton.setVisible (parallel && ! historyExpanded);

        if (! parallel)
        {
            if (mixerPanel != nullptr)
                mixerPanel->setVisible (false);
            if (mixerWindow != nullptr)
                mixerWindow->setVisible (false);
            if (auto* bridge = processorRef.bridge.get())
                bridge->mixerDirty.store (true);
        }

        // Scrolls only when the strip overflows and the focus has moved since the last pass, so a
        // refresh for another reason leaves the user's scroll position alone.
        if (w - 2 > 728 && selectedSlot < n && selectedSlot != scrolledChip)
        {
            const auto chip = slotChips[selectedSlot]->getBounds();
            const int view = chainViewport.getViewPositionX();
            if (chip.getX() - 8 < view)
                chainViewport.setViewPosition (chip.getX() - 8, 0);
            else if (chip.getRight() > view + 736)
                chainViewport.setViewPosition (chip.getRight() - 736, 0);
        }

        scrolledChip = selectedSlot;
        chainContent.repaint();
        plateView.repaint();
        return;
    }
}

void FerrowCompressorEditor::paintChainConnectors (juce::Graphics& g)
{
    if (processorRef.chainSizeValue == nullptr)
        return;

    const int n = chainSlotCount();
    const auto& look = palette != nullptr ? *palette : getModelPalette (0);
    const juce::String mark (isParallelRouting() ? "+" : ">");

    g.setFont (makeUiFont (500, 12.0f / 1.22f, 0.0f));

    const auto legend = juce::Colour (look.legendInk);
    const auto ink = legend.withAlpha ((juce::uint8) std::min (255, juce::roundToInt (legend.getAlpha() * 0.8f)));

    for (int k = 1; k < n; ++k)
    {
        // The gap left of chip k: with the origin at 8, chip 0 ends at 78 and the first mark fills
        // 78 to 92.
        const int x = chipOriginX + chipPitch * k - 14;
        const auto draw = [&] (juce::Colour colour, int dy)
        {
            g.setColour (colour);
            g.drawText (mark, x, dy, 14, chipHeight, juce::Justification::centred, false);
        };

        // The mark is drawn up to three times for an engraved look: a dark copy one pixel up on
        // dark plates, a light copy one pixel down, and the ink last, on top.
        if (! look.lightPlate)
            draw (juce::Colour (0xb8000000u), -1);
        draw (juce::Colours::white.withAlpha ((juce::uint8) (look.lightPlate ? 0x70 : 0x0c)), 1);
        draw (ink, 0);
    }
}

void FerrowCompressorEditor::mouseDown (const juce::MouseEvent& e)
{
    // Presses on other components arrive here too; they are not in the chip list and give -1.
    const int i = slotChips.indexOf (dynamic_cast<juce::TextButton*> (e.eventComponent));
    if (i < 0)
        return;

    chipDragIndex = -1;
    const int n = processorRef.chainSizeValue != nullptr ? chainSlotCount() : 1;
    if (i >= n)
        return;

    if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
    {
        // No drag took place, but the flag makes selectSlotAction ignore the click that may
        // follow.
        chipDragMoved = true;
        toggleSlotBypass (i);
        return;
    }

    chipDragIndex = chipDropIndex = i;
    chipDragMoved = false;
    // Measured against the plate, because the chip itself moves with the mouse and would shift its
    // own coordinates.
    chipDragStart = e.getEventRelativeTo (&plateView).getPosition();
    chipDragOrigin = slotChips[i]->getPosition();
    slotChips[i]->toFront (false);
}

void FerrowCompressorEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (chipDragIndex < 0 || slotChips.indexOf (dynamic_cast<juce::TextButton*> (e.eventComponent)) < 0)
        return;

    const int dx = e.getEventRelativeTo (&plateView).getPosition().x - chipDragStart.x;
    // Small jitters stay a click. Once past the threshold the drag goes on, even back near its
    // start.
    if (! chipDragMoved && std::abs (dx) <= dragThreshold)
        return;

    chipDragMoved = true;
    auto* chip = slotChips[chipDragIndex];
    chip->setTopLeftPosition (chipDragOrigin.x + dx, chip->getY());

    const int n = chainSlotCount();
    const int x0 = chipOriginX;
    const int t = juce::jlimit (0, n - 1, (int) std::floor ((chip->getX() + chip->getWidth() / 2 - x0 + 42) / (double) chipPitch));
    if (t == chipDropIndex)
        return;

    chipDropIndex = t;
    const int d = chipDragIndex;
    auto& animator = juce::Desktop::getInstance().getAnimator();

    for (int j = 0; j < n; ++j)
    {
        if (j == d)
            continue;
        // Previews the order moveSlot will produce: dragging chip 0 to place 2 of four shifts
        // chips 1 and 2 left by one and leaves 3 where it is.
        const int position = (d < j && j <= t) ? j - 1 : (t <= j && j < d) ? j + 1 : j;
        const int x = x0 + chipPitch * position;
        auto* other = slotChips[j];
        if (other->getX() != x)
            animator.animateComponent (other, other->getBounds().withX (x), 1.0f, chipAnimationMs, false, 1.0, 1.0);
    }
}

void FerrowCompressorEditor::mouseUp (const juce::MouseEvent& e)
{
    if (chipDragIndex < 0 || slotChips.indexOf (dynamic_cast<juce::TextButton*> (e.eventComponent)) < 0)
        return;

    // Copied and cleared before moveSlot, whose refresh would otherwise take the drag as still
    // running and skip the layout.
    const int d = chipDragIndex;
    const int t = chipDropIndex;
    chipDragIndex = chipDropIndex = -1;
    // The animations stop where they are; the forced layout below sets the final positions.
    juce::Desktop::getInstance().getAnimator().cancelAllAnimations (false);

    if (chipDragMoved && t >= 0 && t != d)
        moveSlot (d, t);

    // Forced even when the order is unchanged, so that a chip dropped on its own place snaps back.
    shownChainSize = -1;
    refreshChainStrip();
}
