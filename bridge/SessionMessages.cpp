/*
 * Reads the parameter tree and a little processor state and packs them into objects for four
 * messages: the chain, one slot's panel, the parameter values and the mixer. The chain, state and
 * mixer builders take their slot count from the same clamped reader, so they agree on which slots
 * exist. A slot's circuit type then decides its names, controls and value texts. Values are loaded
 * one after another, so a parameter that moves during a build may show in one field and not yet in
 * another.
 */
#include "bridge/SessionMessages.h"

#include "bridge/ControlDescriptors.h"
#include "bridge/ControllerValueTexts.h"
#include "processor/FerrowCompressorProcessor.h"
#include "ui/editor/MixerFader.h"
#include "ui/editor/MixerWindow.h"

#include <cmath>

namespace
{
// Gives the parameter's plain value, not the normalised one, or the fallback when the tree has no
// such id.
float rawValue (const juce::AudioProcessorValueTreeState& tree, const juce::String& id, float fallback)
{
    auto* raw = tree.getRawParameterValue (id);
    return raw != nullptr ? raw->load() : fallback;
}

// Message thread: the open editor's floating mixer window exists and is visible.
bool isMixerWindowOpen (const FerrowCompressorProcessor& processor)
{
    auto* editor = dynamic_cast<FerrowCompressorEditor*> (processor.getActiveEditor());
    return editor != nullptr && editor->mixerWindow != nullptr && editor->mixerWindow->isVisible();
}

// The var owns the object by reference count and its copies share it. Properties set through the
// raw pointer therefore show in copies already added to an array.
juce::var newObject()
{
    return juce::var (new juce::DynamicObject());
}

// The slot number after the first "_s": its leading digits, 0 when there are none.
int slotNumberInId (const juce::String& id, bool& hasSuffix)
{
    const auto at = id.indexOf ("_s");
    hasSuffix = at >= 0;

    if (! hasSuffix)
        return 0;

    int number = 0;

    // "x_s12" gives 12. The bound stops the loop after six significant digits at most, so a long
    // run of digits cannot overflow the int.
    for (auto p = id.getCharPointer() + (at + 2); p.isDigit() && number < 100000; ++p)
        number = number * 10 + (int) (*p - '0');

    return number;
}

juce::String decibelText (double db)
{
    return juce::String (db, 1) + " dB";
}

} // namespace

int bridgeChainSize (const juce::AudioProcessorValueTreeState& tree)
{
    // The value is a float, so it is rounded before the clamp: 2.6 counts as 3 slots.
    return juce::jlimit (1, numSlots, (int) std::lround (rawValue (tree, "chainSize", 1.0f)));
}

int bridgeSlotLane (const juce::AudioProcessorValueTreeState& tree, int slotIndex)
{
    return juce::jlimit (0, 6, (int) std::lround (rawValue (tree, makeSlotParamId ("slotLane", slotIndex), 0.0f)));
}

bool bridgeSlotBypassed (const juce::AudioProcessorValueTreeState& tree, int slotIndex)
{
    return rawValue (tree, makeSlotParamId ("slotBypass", slotIndex), 0.0f) > 0.5f;
}

juce::String circuitModelName (int circuitType)
{
    // Indexed by circuit type, so the order is fixed and must match the short names below. The
    // clamp's upper bound of 8 has to follow the length of both tables.
    static const char* const names[] = { "BV-D1", "BV-160", "BV-4K", "BV-76", "BV-76B", "BV-2A", "BV-670", "VA-DOV", "VO-1D" };
    return names[juce::jlimit (0, 8, circuitType)];
}

juce::String circuitShortName (int circuitType)
{
    static const char* const names[] = { "D1", "160", "4K", "76", "76B", "2A", "670", "DST", "1B" };
    return names[juce::jlimit (0, 8, circuitType)];
}

juce::var buildChainMessage (const FerrowCompressorProcessor& processor)
{
    const auto& tree = processor.parameters;
    auto message = newObject();
    auto* object = message.getDynamicObject();
    object->setProperty ("t", "ui");

    const auto n = bridgeChainSize (tree);
    object->setProperty ("slot", processor.focusedSlot.load());
    object->setProperty ("chainSize", n);

    juce::Array<juce::var> slots;

    for (int i = 0; i < n; ++i)
    {
        const auto c = slotCircuitType (tree, i);
        auto slot = newObject();
        auto* s = slot.getDynamicObject();
        s->setProperty ("circuit", c);
        s->setProperty ("name", circuitModelName (c));
        s->setProperty ("bypass", bridgeSlotBypassed (tree, i));
        s->setProperty ("lane", bridgeSlotLane (tree, i));
        slots.add (slot);
    }

    object->setProperty ("slots", slots);
    return message;
}

// The same capabilities pick the controls and format their texts, so they are fetched once for the
// slot and its circuit.
juce::var buildPanelMessage (const FerrowCompressorProcessor& processor, int slotIndex)
{
    const auto& tree = processor.parameters;
    auto message = newObject();
    auto* object = message.getDynamicObject();
    object->setProperty ("t", "panel");
    object->setProperty ("slot", slotIndex);

    const auto c = slotCircuitType (tree, slotIndex);
    const auto caps = slotCircuitCapabilities (processor, slotIndex, c);
    object->setProperty ("circuit", c);
    object->setProperty ("circuitName", circuitModelName (c));

    juce::Array<juce::var> controls;

    for (const auto& d : controlsForCircuit (tree, slotIndex, c, caps))
    {
        auto* p = tree.getParameter (d.id);
        auto control = newObject();
        auto* o = control.getDynamicObject();
        o->setProperty ("role", d.role);
        o->setProperty ("id", d.id);
        o->setProperty ("label", d.label);
        o->setProperty ("group", d.group);
        o->setProperty ("kind", controlKindName (d.kind));
        o->setProperty ("available", d.available);
        o->setProperty ("inverted", d.inverted);

        // Labels from the descriptor come first, then a choice parameter's own names. Anything
        // else with a step count, a missing parameter included, gets OFF and ON.
        if (! d.stepLabels.empty() || d.stepCount > 0)
        {
            juce::Array<juce::var> steps;

            if (! d.stepLabels.empty())
                for (const auto& label : d.stepLabels)
                    steps.add (label);
            else if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p))
                for (const auto& name : choice->choices)
                    steps.add (name);
            else
                steps.addArray ({ juce::var ("OFF"), juce::var ("ON") });

            o->setProperty ("steps", steps);
        }

        // A control without a parameter stays in the list, but carries no value, position or text.
        if (p != nullptr)
        {
            // "v" is the normalised 0..1 value, while "pos" is what the control's own law makes of
            // it, so the two can differ.
            o->setProperty ("v", (double) p->getValue());
            o->setProperty ("pos", (double) controlPosition (d, *p));
            o->setProperty ("text", formatParamText (*p, c, caps));
        }

        controls.add (control);
    }

    object->setProperty ("controls", controls);
    return message;
}

// Walks the processor's whole parameter list and files each value and text under the parameter's
// id, leaving out slots past the chain's end.
juce::var buildStateMessage (const FerrowCompressorProcessor& processor)
{
    const auto& tree = processor.parameters;
    const auto n = bridgeChainSize (tree);
    auto values = newObject();
    auto texts = newObject();

    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr)
            continue;

        const auto& id = ranged->getParameterID();
        bool hasSuffix = false;
        const auto number = slotNumberInId (id, hasSuffix);
        int slot = 0;

        if (hasSuffix)
        {
            if (number > n)
                continue; // a slot beyond the chain

            // Ids count slots from 1 and the code from 0. In a chain of three, "_s3" gives slot 2
            // and "_s4" has been skipped above.
            slot = number - 1;
        }

        // An id without a slot suffix keeps slot 0, so its text is formatted with the first slot's
        // circuit.
        const auto c = slotCircuitType (tree, slot);
        values.getDynamicObject()->setProperty (id, (double) ranged->getValue());
        texts.getDynamicObject()->setProperty (id, formatParamText (*ranged, c, slotCircuitCapabilities (processor, slot, c)));
    }

    auto message = newObject();
    auto* object = message.getDynamicObject();
    object->setProperty ("t", "state");
    object->setProperty ("values", values);
    object->setProperty ("text", texts);
    return message;
}

// Counts the starts of parallel runs from the first slot up to this one. With lanes 1, 2, 0, 3 the
// slots read sections 1, 1, 1 and 2: the serial third slot returns early, and it also ends the
// first run.
int mixerSectionOfSlot (const juce::AudioProcessorValueTreeState& tree, int slotIndex)
{
    if (bridgeSlotLane (tree, slotIndex) == 0)
        return 1;

    int section = 0;
    bool inRun = false;

    for (int k = 0; k <= slotIndex; ++k)
    {
        const bool parallel = bridgeSlotLane (tree, k) != 0;

        // Only the step from serial to parallel opens a section; neighbouring parallel slots share
        // one even when their lanes differ.
        if (parallel && ! inRun)
            ++section;

        inRun = parallel;
    }

    // The routing runs any run past the last section through the last one.
    return juce::jlimit (1, numSections, section);
}

// A bipolar strip's parameter is in dB, any other's is a linear gain, so the flag picks both the
// fader law and the text. A strip whose parameter is missing is still appended, marked
// unavailable.
void buildMixerStrip (const juce::AudioProcessorValueTreeState& tree, juce::Array<juce::var>& strips,
                      const juce::String& kind, const juce::String& label, const juce::String& id,
                      int slot, int lane, bool bipolar, bool muted)
{
    auto* raw = tree.getRawParameterValue (id);
    const bool available = raw != nullptr;
    const double v = available ? (double) raw->load() : 0.0;

    double t = 0.0;
    juce::String text;

    if (bipolar)
    {
        // -24..+24 dB spreads evenly over 0..1: -12 gives 0.25 and 0 gives 0.5. A missing
        // parameter counts as 0 and so rests at the centre.
        t = juce::jlimit (0.0, 1.0, (v + 24.0) / 48.0);
        text = (v >= 0.0 ? "+" : "") + decibelText (v);
    }
    else if (! available || v <= 0.0005)
    {
        // The position stays 0 here. The threshold matches the one in faderPosFromGain and also
        // keeps zero away from the logarithm.
        text = "-inf";
    }
    else
    {
        // The text is not clamped as the position is: a gain of 0.0007 reads -63.1 dB with the
        // fader at the bottom.
        text = decibelText (20.0 * std::log10 (v));
        t = (double) faderPosFromGain ((float) v);
    }

    auto strip = newObject();
    auto* o = strip.getDynamicObject();
    o->setProperty ("kind", kind);
    o->setProperty ("label", label);
    o->setProperty ("id", id);
    o->setProperty ("slot", slot);
    o->setProperty ("lane", lane);
    o->setProperty ("bipolar", bipolar);
    o->setProperty ("available", available);
    o->setProperty ("muted", muted);
    o->setProperty ("t", t);
    o->setProperty ("text", text);
    strips.add (strip);
}

// Looks at the open editor for the window flag, so it must run on the message thread.
juce::var buildMixerMessage (const FerrowCompressorProcessor& processor)
{
    const auto& tree = processor.parameters;
    const auto n = bridgeChainSize (tree);
    juce::Array<juce::var> strips;

    // Strips that belong to no slot carry slot -1 and lane 0. Drive, dry and master use the first
    // section's parameters, whatever sections the slots use.
    buildMixerStrip (tree, strips, "drive", "DRIVE", "sectionDrive1", -1, 0, true, false);

    for (int i = 0; i < n; ++i)
    {
        const auto c = slotCircuitType (tree, i);
        const auto lane = bridgeSlotLane (tree, i);
        const auto section = mixerSectionOfSlot (tree, i);

        // The label counts from 1 while the slot field counts from 0: circuit 3 in the first slot
        // reads "1 BV-76" with slot 0.
        buildMixerStrip (tree, strips, "chan", juce::String (i + 1) + " BV-" + circuitShortName (c),
                         sectionBranchParamId ("sectionRet", section, lane), i, lane, false,
                         bridgeSlotBypassed (tree, i));

        const auto sendId = sectionBranchParamId ("sectionSend", section, lane);

        if (auto* send = tree.getParameter (sendId))
        {
            // The strip just appended is extended in place, so this must come before another strip
            // is added. Without a send parameter the three keys are absent.
            auto* o = strips.getReference (strips.size() - 1).getDynamicObject();
            o->setProperty ("sendId", sendId);
            o->setProperty ("sendT", (double) send->getValue());
            // The raw value is already in dB, unlike the return's linear gain. The pointer needs
            // no null check, since the tree has just found a parameter under this id.
            o->setProperty ("sendText", decibelText ((double) tree.getRawParameterValue (sendId)->load()));
        }
    }

    buildMixerStrip (tree, strips, "dry", "DRY", "sectionDry1", -1, 0, false, false);
    buildMixerStrip (tree, strips, "master", "MASTER", "sectionOut1", -1, 0, true, false);

    auto message = newObject();
    auto* object = message.getDynamicObject();
    object->setProperty ("t", "mixer");
    object->setProperty ("chainSize", n);
    object->setProperty ("windowOpen", isMixerWindowOpen (processor));
    object->setProperty ("strips", strips);
    return message;
}
