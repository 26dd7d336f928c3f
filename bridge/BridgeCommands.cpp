/*
 * Dispatches a controller command by its "t" field and carries out the parameter writes and
 * gestures itself. A write runs from setParamById to writeParameter, which touches the gesture,
 * prepares a model switch and only then notifies the host. Replies go to the session that asked,
 * while "state?" only records that session for later. A command that cannot be used ends in
 * ignoreCommand, which logs the reason and changes nothing.
 */
#include "bridge/ControllerBridge.h"

#include "bridge/CommandFields.h"
#include "bridge/SessionMessages.h"
#include "processor/FerrowCompressorProcessor.h"

#include <cmath>

namespace fields = commandfields;

namespace
{
// Raised around one write, lowered also when the write throws.
struct ScopedBridgeEdit
{
    // A depth rather than a flag, so a write nested in another does not lower the mark before the
    // outer one ends.
    ScopedBridgeEdit() { ++bridgeEditDepth; }
    ~ScopedBridgeEdit() { --bridgeEditDepth; }
    ScopedBridgeEdit (const ScopedBridgeEdit&) = delete;
    ScopedBridgeEdit& operator= (const ScopedBridgeEdit&) = delete;
};

// The slot number after "_s" minus one, 0 without a suffix; -1 when the digits are
// missing or name no slot.
int slotIndexOfId (const juce::String& id)
{
    const auto at = id.indexOf ("_s");

    if (at < 0)
        return 0;

    int number = 0;
    int digits = 0;

    // Four digits at most keep the sum far from overflow. "circuitType_s3" gives 3 and so index 2;
    // "_s0" gives -1.
    for (auto p = id.getCharPointer() + (at + 2); p.isDigit() && digits < 4; ++p, ++digits)
        number = number * 10 + (int) (*p - '0');

    return digits > 0 && number >= 1 && number <= numSlots ? number - 1 : -1;
}

// Ties to even, as the choice parameter turns its normalised value into an index.
int roundHalfToEven (double x)
{
    const auto below = std::floor (x);
    const auto fraction = x - below;
    auto result = below;

    // An exact half goes up only from an odd number: 2.5 becomes 2, 3.5 becomes 4.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod (below, 2.0) != 0.0))
        result += 1.0;

    return (int) result;
}

juce::var newReply (const char* type)
{
    auto reply = juce::var (new juce::DynamicObject());
    reply.getDynamicObject()->setProperty ("t", type);
    return reply;
}
} // namespace

void ControllerBridge::handleCommand (const juce::var& command, int session)
{
    // Its controller is gone, and the next one would take a reply as its own.
    if (session >= 0 && session != pictures.session())
        return;

    // Anything but an object gets an empty type, matches none of the branches and reaches the log
    // at the end.
    const auto type = command.isObject() ? fields::text (command, "t") : juce::String();

    // These need no action; returning here keeps them out of the log of unknown commands.
    if (type == "welcome" || type == "pong")
        return;

    if (type == "set")
    {
        const auto id = fields::text (command, "id");
        const auto value = fields::number (command, "v", 0.0);

        if (! std::isfinite (value))
            return ignoreCommand (type, "a value that is not a finite number");

        if (processor.parameters.getParameter (id) == nullptr)
            return ignoreCommand (type, "unknown parameter " + fields::forLog (id));

        return setParamById (id, fields::toFloat (value));
    }

    if (type == "nudge" || type == "step")
        return handleMoveCommand (command, type == "step");

    if (type == "gesture")
        return handleGestureCommand (command);

    if (type == "slot")
        return handleSlotCommand (command);

    if (type == "mixer?")
        return sendReply (buildMixerMessage (processor), session);

    if (type == "mixer")
        return handleMixerCommand (command);

    if (type == "fader")
        return handleFaderCommand (command);

    // True for a refused picture as well, since its refusal has been dealt with there.
    if (handleImageRequest (type, command, session))
        return;

    if (type == "chain")
        return handleChainCommand (command);

    if (type == "meters")
    {
        metersOn = fields::boolean (command, "on", false);
        return;
    }

    if (type == "focused")
    {
        if (auto* editor = processor.getActiveEditor())
            editor->repaint();

        return;
    }

    if (type == "state?")
    {
        // Answered at the next tick, in the session that asked or not at all.
        stateAskedIn = session >= 0 ? session : pictures.session();
        return;
    }

    if (type == "panel?")
    {
        // Without a slot field the focused slot is described; a number out of range is clamped to
        // the nearest slot.
        const auto slot = fields::has (command, "slot") ? fields::integer (command, "slot", 0) : processor.focusedSlot.load();
        return sendReply (buildPanelMessage (processor, juce::jlimit (0, numSlots - 1, slot)), session);
    }

    if (type == "label")
        return setLabel (fields::text (command, "label"));

    if (type == "ping")
        return sendReply (newReply ("pong"), session);

    // Tested this late because a non-object also has an empty type and would otherwise be logged
    // as lacking one.
    if (! command.isObject())
        return ignoreCommand ("", "a line that is not an object");

    ignoreCommand (type, type.isEmpty() ? "no command type" : "unknown command");
}

void ControllerBridge::ignoreCommand (const juce::String& type, const juce::String& why)
{
    commandLog.write ("ignored " + (type.isEmpty() ? juce::String ("a command") : fields::forLog (type)) + ": " + why);
}

void ControllerBridge::setParamById (const juce::String& parameterId, float normalisedValue)
{
    // The clamp in writeParameter would let NaN through to the host.
    if (! std::isfinite (normalisedValue))
        return;

    if (auto* parameter = processor.parameters.getParameter (parameterId))
        writeParameter (*parameter, normalisedValue);
}

// The order matters: the gesture is touched first, the circuit switch is prepared next, and the
// host is notified last, so listeners hear the new value with both in place.
void ControllerBridge::writeParameter (juce::RangedAudioParameter& parameter, float normalisedValue)
{
    const auto& id = parameter.getParameterID();

    // A model switch is its own undo step: edits still held open end before it.
    if (id.startsWith ("circuitType"))
        endAllGestures();

    touchGesture (&parameter);
    lastChangeFromBridge = 1;
    setCircuitType (processor, id, normalisedValue);

    // Lives to the end of the function, so listeners called by the write below see bridgeEditDepth
    // raised.
    const ScopedBridgeEdit edit;
    parameter.setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalisedValue));
}

// Does not write the parameter; it only tells the processor which model is coming. Ids of other
// parameters pass through without effect, so writeParameter can call it for each write.
void ControllerBridge::setCircuitType (FerrowCompressorProcessor& owner, const juce::String& parameterId, float normalisedValue)
{
    if (! parameterId.startsWith ("circuitType") || ! std::isfinite (normalisedValue))
        return;

    const auto slot = slotIndexOfId (parameterId);

    if (slot < 0)
        return;

    // Nine models, 0 to 8: 0.5 gives 4, and 0.3125 gives 2.5, which rounds to 2. Rounding unlike
    // the parameter would prepare a different model from the one it selects.
    const auto model = roundHalfToEven (juce::jlimit (0.0, 1.0, (double) normalisedValue) * 8.0);
    owner.prepareCircuitSwitch (slot, model);
}

void ControllerBridge::handleGestureCommand (const juce::var& command)
{
    const auto id = fields::text (command, "id");
    auto* parameter = processor.parameters.getParameter (id);

    if (parameter == nullptr)
        return ignoreCommand ("gesture", "unknown parameter " + fields::forLog (id));

    // Without a true "begin" the command ends the gesture.
    if (fields::boolean (command, "begin", false))
        return touchGesture (parameter);

    // Only a gesture still listed is ended, so a repeated end, or one after endAllGestures, does
    // not send the host an unpaired end.
    for (auto it = openGestures.begin(); it != openGestures.end(); ++it)
    {
        if (it->parameter == parameter)
        {
            // Removed before the host and listeners are told, so a call back into the bridge no
            // longer finds it open.
            openGestures.erase (it);
            parameter->endChangeGesture();
            return;
        }
    }
}
