/*
 * Lays out the mixer's strips and turns mouse, keyboard and typed input into parameter changes.
 * rebuildMixer reads the parameters into the slot arrays and two hashes: a changed value asks for
 * a repaint, while a changed structure, or force, goes on to layoutStrips, which makes a new strip
 * list and places the send knobs. The input handlers address strips by their index in that list,
 * so an index kept between events must be checked before use. Fader moves reach the parameters
 * through writeStripPosition, typed values through commitEdit.
 */
#include "ui/editor/MixerPanel.h"

#include "processor/FerrowCompressorProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/editor/MixerFader.h"
#include "ui/toolkit/UiFont.h"

#include <cmath>

namespace
{
constexpr int flashMs = 1000;
// A little longer than the flash, so the first tick normally finds it over and one repaint clears
// it.
constexpr int flashTimerMs = 1050;

// Docked, the content sits in this rectangle of the editor-sized panel.
constexpr int dockedLeft = 40;
constexpr int dockedTop = 140;

// Hashes wrap around: unsigned arithmetic keeps that defined.
juce::uint64 asHashTerm (double value)
{
    return (juce::uint64) (juce::int64) std::llround (value);
}
} // namespace

// Switches to -inf at -59.5: -59.4 still reads -59.4 dB, and 0 reads +0.0 dB.
juce::String sendValueText (double decibels)
{
    if (decibels <= -59.5)
        return "-inf";
    return (decibels >= 0.0 ? "+" : "") + juce::String (decibels, 1) + " dB";
}

MixerPanel::MixerPanel (FerrowCompressorProcessor& p)
    : processor (p)
{
    detachButton.setComponentID ("detachButton");
    closeButton.setComponentID ("closeButton");
    for (auto* b : { &detachButton, &closeButton })
    {
        b->getProperties().set ("style", "mixercap");
        addAndMakeVisible (b);
    }
    closeButton.onClick = [this] {
        if (onClose != nullptr)
            onClose();
    };
    detachButton.onClick = [this] {
        if (onDetach != nullptr)
            onDetach();
    };

    // Set before the loop, since the knobs copy this pointer.
    palette = &getModelPalette (0);

    for (int n = 1; n <= numBranches; ++n)
    {
        auto* knob = sendKnobs.add (new LabeledKnob ("SEND", " dB"));
        // Component ids count from 0 while the parameters count from 1: sendKnobs0 drives lane 1.
        knob->setComponentID ("sendKnobs" + juce::String (n - 1));
        knob->knobDiameter = 36.0f;
        knob->typedEntryEnabled = true;
        knob->palette = palette;
        knob->capVariant = 0;
        knob->tickLabels.clear();
        knob->tickLabelPositions.clear();
        knob->valueToText = [] (double v) { return sendValueText (v); };
        knob->slider.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
        // Added hidden: layoutStrips shows a knob once some branch strip uses its lane.
        addChildComponent (knob);

        sendAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            processor.parameters, sectionBranchParamId ("sectionSend", 1, n), knob->slider));
    }

    setWantsKeyboardFocus (true);
}

// Order matters: an attachment refers to its knob's slider, so the attachments go before the
// knobs. The timer is stopped first, so that no tick meets a half-emptied panel.
MixerPanel::~MixerPanel()
{
    stopTimer();
    valueEditor.reset();
    strips.clear();
    while (! sendAttachments.empty())
        sendAttachments.pop_back();
    for (int i = sendKnobs.size(); --i >= 0;)
        sendKnobs.remove (i);
}

juce::Rectangle<float> MixerPanel::contentBounds() const
{
    if (floating)
        return getLocalBounds().toFloat();
    // Docked, a panel 1120 px wide leaves 1120 - 80 = 1040 px for the content.
    return { (float) dockedLeft, (float) dockedTop, (float) (getWidth() - 2 * dockedLeft), (float) contentHeight };
}

void MixerPanel::resized()
{
    // Forced, because a new size leaves the structure hash as it was while the strips must move.
    rebuildMixer (true);
}

//==============================================================================
void MixerPanel::rebuildMixer (bool force)
{
    // Rereads the parameters and does as little as the change asks for: nothing, a repaint, or a
    // new layout.
    auto& tree = processor.parameters;

    int chainSize = 1;
    if (processor.chainSizeValue != nullptr)
        chainSize = juce::jlimit (1, numSlots, (int) std::lround (processor.chainSizeValue->load()));

    const auto plain = [&tree] (const juce::String& id, float fallback) {
        auto* raw = tree.getRawParameterValue (id);
        return raw != nullptr ? raw->load() : fallback;
    };

    for (int i = 0; i < numSlots; ++i)
    {
        slotCircuits[i] = juce::jlimit (0, 8, (int) std::lround (plain (makeSlotParamId ("circuitType", i), 0.0f)));
        slotLanes[i] = juce::jlimit (0, 6, (int) std::lround (plain (makeSlotParamId ("slotLane", i), 0.0f)));
        slotBypassed[i] = plain (makeSlotParamId ("slotBypass", i), 0.0f) > 0.5f;
    }

    // Covers all slots, also those beyond the chain's length. Circuit 3 on lane 2, bypassed, adds
    // 39 + 4 + 1 = 44.
    juce::uint64 structure = (juce::uint64) chainSize;
    for (int i = 0; i < numSlots; ++i)
        structure = structure * 41u + (juce::uint64) (slotCircuits[i] * 13 + slotLanes[i] * 2 + (slotBypassed[i] ? 1 : 0));

    juce::uint64 values = 0;
    if (auto* drive = tree.getRawParameterValue (sectionParamId ("sectionDrive", 1)))
        values = asHashTerm (100000.0 * drive->load());

    // The sends are absent here because their knobs follow the parameters through the attachments.
    juce::StringArray laterIds { sectionParamId ("sectionOut", 1), sectionParamId ("sectionDry", 1) };
    for (int lane = 1; lane <= numBranches; ++lane)
        laterIds.add (sectionBranchParamId ("sectionRet", 1, lane));
    // Multiplying before adding makes the order count, so that two parameters swapping their
    // values still shows. Rounding hides changes well below 0.00001.
    for (const auto& id : laterIds)
        if (auto* raw = tree.getRawParameterValue (id))
            values = values * 1000003u + asHashTerm (100000.0 * raw->load());

    if ((juce::int64) values != valueHash)
    {
        valueHash = (juce::int64) values;
        repaint();
    }

    // A value change has already asked for its repaint above, so leaving here loses nothing.
    if (! force && (juce::int64) structure == structureHash)
        return;

    structureHash = (juce::int64) structure;
    shownChainSize = chainSize;
    layoutStrips();
}

// Rebuilds the strip list from shownChainSize and slotLanes, which rebuildMixer must have filled
// first, then derives the geometry from contentBounds. The list order is also the order in which
// stripAt tests the strips.
void MixerPanel::layoutStrips()
{
    const auto content = contentBounds();
    const float ox = content.getX();
    const float oy = content.getY();
    const float cw = content.getWidth();
    const int chainSize = shownChainSize;

    const auto addStrip = [this] (MixerStripKind kind, int slot, int lane) {
        MixerStrip strip;
        strip.kind = kind;
        strip.slot = slot;
        strip.lane = lane;
        strips.push_back (strip);
    };

    strips.clear();
    addStrip (MixerStripKind::drive, -1, 0);
    for (int j = 0; j < chainSize; ++j)
        addStrip (MixerStripKind::branch, j, slotLanes[j]);
    // There are six branch columns; the add strip takes the next one while there is room.
    if (chainSize < 6)
        addStrip (MixerStripKind::add, -1, 0);
    addStrip (MixerStripKind::dry, -1, 0);
    addStrip (MixerStripKind::master, -1, 0);

    // Columns sit 106 px apart, a 96 px strip and a 10 px gap. Docked with 1040 px of content,
    // driveX is 53 + 40 = 93, the first branch is at 199, dry at 835 and master at 941.
    driveX = (cw - 934.0f) / 2.0f + ox;
    for (int k = 0; k < 6; ++k)
        branchX[k] = driveX + 106.0f * (float) (k + 1);
    dryX = driveX + 742.0f;
    masterX = driveX + 848.0f;
    stripWidth = 96.0f;
    stripTop = oy + 84.0f;
    stripHeight = 420.0f;
    const float t = stripTop;

    int columnCount = 0;
    for (auto& strip : strips)
    {
        float x = driveX;
        switch (strip.kind)
        {
            case MixerStripKind::drive:  x = driveX; break;
            case MixerStripKind::dry:    x = dryX; break;
            case MixerStripKind::master: x = masterX; break;
            case MixerStripKind::branch:
            case MixerStripKind::add:
            {
                // Branches and the add strip share this counter, so with three branches the add
                // strip gets column 4.
                const int n = ++columnCount;
                x = n <= 6 ? branchX[n - 1] : (n == 7 ? dryX : masterX);
                break;
            }
        }

        strip.bounds = { x, t, 96.0f, 420.0f };
        strip.headerBounds = { x + 4.0f, t + 4.0f, 88.0f, 38.0f };
        // A branch needs room for its send knob, which ends at t + 132, so its fader starts lower;
        // both kinds end at t + 348.
        strip.faderBounds = strip.kind == MixerStripKind::branch ? juce::Rectangle<float> { x + 41.0f, t + 146.0f, 14.0f, 202.0f }
                                                                 : juce::Rectangle<float> { x + 41.0f, t + 60.0f, 14.0f, 288.0f };
        strip.buttonBounds = { x + 10.0f, t + 390.0f, 76.0f, 24.0f };
    }

    // Both cases give the same spot within the content: docked, 156 and 160 are 116 and 20 plus
    // the offsets of 40 and 140 px.
    const auto closeBounds = floating ? juce::Rectangle<int> (getWidth() - 116, 20, 76, 24)
                                      : juce::Rectangle<int> (getWidth() - 156, 160, 76, 24);
    closeButton.setBounds (closeBounds);
    detachButton.setBounds (closeBounds.getX() - 84, closeBounds.getY(), 76, 24);

    for (int n = 1; n <= numBranches; ++n)
    {
        auto* knob = sendKnobs[n - 1];
        // The first strip on lane n hosts its knob, even if several slots share the lane; a lane
        // without a strip has its knob hidden.
        const MixerStrip* home = nullptr;
        for (const auto& strip : strips)
            if (strip.kind == MixerStripKind::branch && strip.lane == n)
            {
                home = &strip;
                break;
            }

        if (home != nullptr)
        {
            knob->setBounds (juce::Rectangle<float> (home->bounds.getX(), t + 46.0f, 96.0f, 86.0f).toNearestInt());
            knob->setVisible (true);
        }
        else
        {
            knob->setVisible (false);
        }
    }

    // These indices were taken from the old list and may now point past the end.
    if (hoverStrip >= (int) strips.size())
        hoverStrip = -1;
    if (dragStrip >= (int) strips.size())
        dragStrip = -1;

    repaint();
}

//==============================================================================
int MixerPanel::stripAt (juce::Point<float> point) const
{
    for (int i = 0; i < (int) strips.size(); ++i)
        if (strips[(size_t) i].bounds.contains (point))
            return i;
    return -1;
}

void MixerPanel::mouseMove (const juce::MouseEvent& e)
{
    const int strip = stripAt (e.position);
    if (strip != hoverStrip)
    {
        hoverStrip = strip;
        repaint();
    }
}

void MixerPanel::mouseExit (const juce::MouseEvent&)
{
    if (hoverStrip != -1)
    {
        hoverStrip = -1;
        repaint();
    }
}

// Marks one strip for flashMs. Starting the timer again restarts its interval, so a new flash gets
// its full time even while an earlier one is showing.
void MixerPanel::flash (int strip)
{
    flashStrip = strip;
    flashUntil = juce::Time::getMillisecondCounter() + (juce::uint32) flashMs;
    startTimer (flashTimerMs);
    repaint();
}

// A normalised value above 0.5 counts as bypassed, as it does in rebuildMixer, whose forced call
// rereads the slots at once.
void MixerPanel::toggleBypass (int slot)
{
    if (auto* bypass = processor.parameters.getParameter (makeSlotParamId ("slotBypass", slot)))
        setParameterWithGesture (bypass, bypass->getValue() <= 0.5f ? 1.0f : 0.0f);
    rebuildMixer (true);
}

// The first matching test ends the press: click outside, add strip, badge, bypass button, modified
// click, header, then value field and fader. Some of these areas overlap, so their order decides
// what a press does.
void MixerPanel::mouseDown (const juce::MouseEvent& e)
{
    if (! floating)
    {
        const auto at = e.getPosition();
        const bool inside = at.x >= dockedLeft && at.x < getWidth() - dockedLeft && at.y >= dockedTop
                            && at.y < dockedTop + contentHeight;
        if (! inside)
        {
            if (onClose != nullptr)
                onClose();
            return;
        }
    }

    grabKeyboardFocus();

    const int index = stripAt (e.position);
    if (index < 0)
        return;

    // A copy, because toggleBypass rebuilds the list and would leave a reference dangling.
    const auto strip = strips[(size_t) index];
    const auto at = e.position;

    if (strip.kind == MixerStripKind::add)
    {
        if (onAddBranch != nullptr)
            onAddBranch();
        return;
    }

    if (strip.kind == MixerStripKind::branch)
    {
        const auto& header = strip.headerBounds;
        const juce::Rectangle<float> badge (header.getRight() - 11.0f, header.getY() - 9.0f, 20.0f, 20.0f);
        // Ahead of the header test, since the badge overlaps the header's corner. With one slot
        // left nothing can be removed, and the press falls through to the tests below.
        if (badge.contains (at) && onRemoveSlot != nullptr && shownChainSize >= 2)
        {
            onRemoveSlot (strip.slot);
            return;
        }

        if (strip.buttonBounds.expanded (2.0f).contains (at))
        {
            toggleBypass (strip.slot);
            return;
        }

        // A right or Ctrl click bypasses from anywhere else on the strip, header included, so this
        // stands before selection.
        if (e.mods.isRightButtonDown() || e.mods.isCtrlDown())
        {
            toggleBypass (strip.slot);
            return;
        }

        if (header.contains (at))
        {
            selectedSlot = strip.slot;
            if (onSelectSlot != nullptr)
                onSelectSlot (strip.slot);
            repaint();
            return;
        }

        // A branch on lane 0 takes no value or fader input.
        if (strip.lane == 0)
            return;
    }

    const auto& track = strip.faderBounds;
    const float bottom = track.getBottom();
    const float x = strip.bounds.getX();

    // The same rectangle that beginEdit gives the text field; the two must move together.
    if (e.getNumberOfClicks() >= 2 && juce::Rectangle<float> (x + 4.0f, bottom + 17.0f, 88.0f, 18.0f).contains (at))
    {
        beginEdit (index);
        return;
    }

    if (! track.expanded (22.0f, 10.0f).contains (at))
        return;

    if (e.getNumberOfClicks() >= 2)
    {
        // Back to 0 dB: the middle of the -24..24 dB range on a decibel strip, 0.8 on the gain
        // law.
        writeStripPosition (strip, strip.isDecibelStrip() ? 0.5f : 0.8f);
        flash (index);
        return;
    }

    dragStrip = index;
    dragStartPosition = readStripPosition (processor, strip);
    dragStartY = at.y;

    // A press within 20 px of the cap's line picks it up without a jump. Further away the cap goes
    // to the pointer: 30 px above the bottom of a 202 px track gives 30 / 202 = 0.15.
    const float thumbY = bottom - dragStartPosition * track.getHeight();
    if (std::abs (at.y - thumbY) > 20.0f)
    {
        dragStartPosition = (bottom - at.y) / track.getHeight();
        writeStripPosition (strip, dragStartPosition);
    }
}

void MixerPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (dragStrip < 0 || dragStrip >= (int) strips.size())
        return;

    const auto strip = strips[(size_t) dragStrip];
    const float speed = e.mods.isShiftDown() ? 0.25f : 1.0f;
    // Measured from the press, not from the previous event, so Shift rescales the entire distance:
    // 50 px up a 288 px track adds 0.174, or 0.043 with Shift.
    writeStripPosition (strip, dragStartPosition + (dragStartY - e.position.y) / strip.faderBounds.getHeight() * speed);
}

void MixerPanel::mouseUp (const juce::MouseEvent&)
{
    if (dragStrip >= 0)
        flash (dragStrip);
    dragStrip = -1;
}

void MixerPanel::writeStripPosition (const MixerStrip& strip, float position)
{
    const float p = juce::jlimit (0.0f, 1.0f, position);

    if (auto* parameter = processor.parameters.getParameter (mixerParamId (strip.kind, strip.lane)))
    {
        // Decibel strips are linear in the fader position. Gain strips span gains 0..2, hence the
        // half: position 0.8 is gain 1 and is stored as 0.5.
        float normalised = p;
        if (! strip.isDecibelStrip())
            normalised = p <= 0.0f ? 0.0f : std::min (gainFromFaderPos (p), 2.0f) * 0.5f;

        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (normalised);
        parameter->endChangeGesture();
    }

    repaint();
}

//==============================================================================
void MixerPanel::beginEdit (int index)
{
    // Closes an open field without applying it. This also resets editStrip, so it must come before
    // the new index is set.
    commitEdit (false);

    if (index < 0 || index >= (int) strips.size())
        return;

    editStrip = index;
    valueEditor = std::make_unique<juce::TextEditor>();
    auto& ed = *valueEditor;
    ed.setComponentID ("valueEditor");
    ed.setJustification (juce::Justification::centred);
    ed.setFont (makeUiFont (400, 13.5f / 1.22f, 0.04f));
    ed.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x8c000000u));
    ed.setColour (juce::TextEditor::outlineColourId, juce::Colour (0x40ffffffu));
    ed.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x73ffffffu));
    ed.setColour (juce::TextEditor::textColourId, juce::Colour (0xebffffffu));
    ed.setColour (juce::TextEditor::highlightColourId, juce::Colour (0x40ffffffu));
    ed.setColour (juce::CaretComponent::caretColourId, juce::Colour (0xffffffffu));
    ed.setIndents (2, 1);
    ed.setSelectAllWhenFocused (true);
    // The letters admit the word inf and the dB unit; the final true hands ownership of the filter
    // to the editor.
    ed.setInputFilter (new juce::TextEditor::LengthAndCharacterRestriction (
                           10, juce::String (juce::CharPointer_UTF8 ("0123456789.,-+infINF\xe2\x88\x9e dBb"))),
                       true);

    const auto& strip = strips[(size_t) index];
    ed.setText (stripValueText (processor, strip).upToFirstOccurrenceOf (" dB", false, false), false);

    ed.onReturnKey = [this] { commitEdit (true); };
    ed.onEscapeKey = [this] { commitEdit (false); };
    // Leaving the field counts as accepting it; Escape is the way to discard.
    ed.onFocusLost = [this] { commitEdit (true); };

    addAndMakeVisible (ed);
    const float x = strip.bounds.getX();
    ed.setBounds (juce::Rectangle<float> (x + 4.0f, strip.faderBounds.getBottom() + 17.0f, 88.0f, 18.0f).toNearestInt());
    ed.grabKeyboardFocus();
    ed.selectAll();
    repaint();
}

// Closes the field and, if apply is set, writes what was typed. Empty text, or text without a
// usable number, leaves the parameter alone.
void MixerPanel::commitEdit (bool apply)
{
    if (valueEditor == nullptr)
        return;

    // Taken out first: the focus loss while it is removed finds nothing open.
    auto editor = std::move (valueEditor);
    const auto text = editor->getText().trim().toLowerCase();
    const int s = editStrip;
    editStrip = -1;
    removeChildComponent (editor.get());

    if (apply && s >= 0 && s < (int) strips.size() && text.isNotEmpty())
    {
        const auto strip = strips[(size_t) s];

        if (auto* parameter = processor.parameters.getParameter (mixerParamId (strip.kind, strip.lane)))
        {
            // Silence can be typed on gain strips alone; on a decibel strip -inf shrinks to a bare
            // minus sign below and is ignored.
            const bool gainStrip = ! strip.isDecibelStrip();
            if (gainStrip && (text.contains ("inf") || text.containsChar (juce::juce_wchar (0x221E))))
            {
                setParameterWithGesture (parameter, 0.0f);
            }
            else
            {
                // Drops a plus sign and the unit and accepts a decimal comma: -6,5 db becomes
                // -6.5.
                const auto number = text.retainCharacters ("0123456789,-.").replaceCharacter (',', '.');
                if (number.isNotEmpty() && number != "-" && number != ".")
                {
                    const double v = number.getDoubleValue();
                    double normalised;
                    // On a gain strip -6 becomes 0.501 * 0.5 = 0.251, and numbers below -60 give
                    // 0.0005, which is gain 0.001 or -60 dB, not silence. On a decibel strip 12
                    // becomes 36 / 48 = 0.75.
                    if (gainStrip)
                        normalised = v < -60.0 ? 0.0005 : std::pow (10.0, std::min (v, 6.0) / 20.0) * 0.5;
                    else
                        normalised = (v + 24.0) / 48.0;
                    setParameterWithGesture (parameter, (float) juce::jlimit (0.0, 1.0, normalised));
                }
            }
        }

        flash (s);
    }

    repaint();
}

//==============================================================================
bool MixerPanel::keyPressed (const juce::KeyPress& key)
{
    // Returning false passes the key on to the parent component, so shortcuts with a modifier stay
    // usable there.
    const auto mods = key.getModifiers();
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    const int code = key.getKeyCode();
    if (code == juce::KeyPress::escapeKey)
    {
        if (onClose == nullptr)
            return false;
        onClose();
        return true;
    }

    // The backspace key is the Delete key of Mac keyboards; forward delete counts too.
    if (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey)
    {
        // The last remaining slot cannot be removed, as with the badge in mouseDown.
        if (onRemoveSlot == nullptr || shownChainSize < 2)
            return false;
        onRemoveSlot (selectedSlot);
        return true;
    }

    return false;
}

void MixerPanel::timerCallback()
{
    // The signed difference stays right when the millisecond counter wraps: with flashUntil at 5
    // and the counter at 0xFFFFFFFB it is -10, so the flash goes on. An early tick leaves the
    // timer running for another try.
    if ((juce::int32) (juce::Time::getMillisecondCounter() - flashUntil) >= 0)
    {
        flashStrip = -1;
        stopTimer();
        repaint();
    }
}
