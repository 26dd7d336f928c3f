/*
 * Applies the controller's commands for slot focus, chain size and layout, mixer window and
 * faders. The layout has no flag of its own: it is read back from the slotLane parameters, and the
 * chain counts as parallel as soon as one slot inside it has a lane other than 0. Lane, size and
 * fader changes go through setParamById, so they reach the host like other bridge edits. Chain and
 * focus changes then raise chainResendPending, and fader moves raise mixerDirty.
 */
#include "bridge/ControllerBridge.h"

#include "bridge/CommandFields.h"
#include "ui/editor/MixerFader.h"
#include "ui/editor/MixerWindow.h"
#include "bridge/SessionMessages.h"
#include "processor/FerrowCompressorProcessor.h"

#include <cmath>

namespace fields = commandfields;

namespace
{
constexpr int maxParallelSlots = 6;
// Lane 0 means in series, 1 to 6 name the parallel branches. This is also the divisor that
// normalises a lane, so it has to agree with the range of the slotLane parameters.
constexpr int maxLane = 6;
} // namespace

// The stored lane is rounded but not clamped. A slot out of range or a missing parameter reads as
// 0, in series.
int ControllerBridge::getSlotLane (const FerrowCompressorProcessor& owner, int slotIndex)
{
    if (slotIndex < 0 || slotIndex >= numSlots)
        return 0;

    const auto* raw = owner.parameters.getRawParameterValue (makeSlotParamId ("slotLane", slotIndex));
    return raw != nullptr ? (int) std::lroundf (raw->load()) : 0;
}

void ControllerBridge::setSlotLane (int slotIndex, int lane)
{
    if (slotIndex < 0 || slotIndex >= numSlots)
        return;

    lane = juce::jlimit (0, maxLane, lane);

    // An unchanged lane is not written, which spares the host a needless edit. Lane 3 goes out as
    // 3 / 6 = 0.5.
    if (getSlotLane (processor, slotIndex) != lane)
        setParamById (makeSlotParamId ("slotLane", slotIndex), (float) lane / (float) maxLane);
}

void ControllerBridge::handleSlotCommand (const juce::var& command)
{
    processor.focusedSlot = juce::jlimit (0, numSlots - 1, fields::integer (command, "n", 0));
    chainResendPending = true;
}

void ControllerBridge::handleChainCommand (const juce::var& command)
{
    const auto op = fields::text (command, "op");
    const auto n = bridgeChainSize (processor.parameters);

    bool parallel = false;

    // Looks only at slots inside the chain; a lane left on a slot beyond its end does not make it
    // parallel.
    for (int i = 0; i < n && ! parallel; ++i)
        parallel = getSlotLane (processor, i) != 0;

    if (op == "add")
    {
        // A parallel chain stops growing at six slots, a series chain at numSlots.
        if (n >= numSlots || (parallel && n >= maxParallelSlots))
            return;

        int lane = 0;

        if (parallel)
        {
            // Takes the lowest free branch: with lanes 1, 2 and 4 in use, the new slot gets 3. At
            // most five slots exist here, so one of the six is free.
            for (int candidate = 1; candidate <= maxLane && lane == 0; ++candidate)
            {
                bool used = false;

                for (int i = 0; i < n && ! used; ++i)
                    used = juce::jlimit (0, maxLane, getSlotLane (processor, i)) == candidate;

                if (! used)
                    lane = candidate;
            }
        }

        if (auto* chainSize = processor.parameters.getParameter ("chainSize"))
            setParamById ("chainSize", chainSize->convertTo0to1 ((float) (n + 1)));

        // The lane is set after the reset, so the branch chosen above is what remains.
        processor.resetSlotToDefaults (n);
        setSlotLane (n, lane);
        processor.focusedSlot = n;
        chainResendPending = true;
        return;
    }

    if (op == "toggle")
        return parallel ? setSeriesLayout() : setParallelLayout (n);

    // Without a "parallel" field this selects the series layout.
    if (op == "mode")
        return fields::boolean (command, "parallel", false) ? setParallelLayout (n) : setSeriesLayout();

    ignoreCommand ("chain", "unknown op " + fields::forLog (op));
}

void ControllerBridge::setSeriesLayout()
{
    // Slots beyond the chain are cleared too, so no old lane waits there.
    for (int i = 0; i < numSlots; ++i)
        setSlotLane (i, 0);
}

void ControllerBridge::setParallelLayout (int chainSize)
{
    // One branch per slot for the first six; later slots run in series after the section.
    for (int i = 0; i < numSlots; ++i)
    {
        // A chain of 3 gets lanes 1, 2, 3 and then 0; a chain of 8 gets 1 to 6 and then 0, 0. Slot
        // 0 has branch 1 whatever the size.
        const auto lane = i == 0 ? 1 : (i < maxParallelSlots && i < chainSize ? i + 1 : 0);
        setSlotLane (i, lane);
    }
}

void ControllerBridge::handleMixerCommand (const juce::var& command)
{
    auto* editor = dynamic_cast<FerrowCompressorEditor*> (processor.getActiveEditor());

    if (editor == nullptr)
        return;

    const auto op = fields::text (command, "op", "open");
    // "toggle" shows the window when there is none yet or it is hidden. Any op other than "toggle"
    // and "close" opens it.
    const auto show = op == "toggle" ? editor->mixerWindow == nullptr || ! editor->mixerWindow->isVisible()
                                     : op != "close";
    editor->showMixerWindow (show);
}

void ControllerBridge::handleFaderCommand (const juce::var& command)
{
    const auto id = fields::text (command, "id");
    auto* parameter = processor.parameters.getParameter (id);

    if (parameter == nullptr)
        return ignoreCommand ("fader", "unknown parameter " + fields::forLog (id));

    const bool hasPos = fields::has (command, "pos");
    const auto pos = fields::number (command, "pos", 0.0);
    const auto delta = fields::number (command, "delta", 0.0);
    const auto fine = fields::boolean (command, "fine", false);

    // Checked before the clamps below, because NaN compares false with both limits and would pass
    // through them.
    if (! std::isfinite (pos) || ! std::isfinite (delta))
        return ignoreCommand ("fader", "a position or delta that is not a finite number");

    const auto deltaF = fields::toFloat (delta);
    float value = 0.0f;

    if (id.startsWith ("sectionSend"))
    {
        // A delta counts steps: 3 moves the send by 0.03, or by 0.0075 when fine. A given position
        // wins over the delta.
        const auto step = fine ? 0.0025f : 0.01f;
        value = hasPos ? (float) juce::jlimit (0.0, 1.0, pos)
                       : juce::jlimit (0.0f, 1.0f, parameter->getValue() + deltaF * step);
    }
    else
    {
        // Drive and out faders run linearly from -24 to +24 dB, so 0 dB sits at 0.5; the others
        // hold a gain and follow the fader curve.
        const bool decibels = id.startsWith ("sectionDrive") || id.startsWith ("sectionOut");
        const auto* raw = processor.parameters.getRawParameterValue (id);
        const auto plain = raw != nullptr ? (double) raw->load() : 0.0;
        const auto current = raw == nullptr ? 0.0f
                                            : (float) (decibels ? juce::jlimit (0.0, 1.0, (plain + 24.0) / 48.0)
                                                                : faderPosFromGain ((float) plain));
        const auto step = fine ? 0.005f : 0.02f;
        const auto position = hasPos ? (float) juce::jlimit (0.0, 1.0, pos)
                                     : juce::jlimit (0.0f, 1.0f, current + deltaF * step);

        // A decibel position is already the normalised value. A gain is halved to normalise it, so
        // 1.0 is written as 0.5 and 2.0 as 1.0.
        value = decibels ? position : (float) (gainFromFaderPos (position) * 0.5);
    }

    setParamById (id, value);
    mixerDirty = true;
}
