// Routing of the controller's picture requests: each field read with its default, every
// number made safe before it reaches a builder, the builder's job queued for drawing.

#include "bridge/BridgeImages.h"
#include "bridge/ControlDescriptors.h"
#include "bridge/ControllerBridge.h"
#include "processor/FerrowCompressorProcessor.h"
#include "ui/editor/FerrowCompressorEditor.h"

#include <cmath>
#include <limits>

namespace
{
// Tells a field that is missing from one that is present but empty or zero; a message that is not
// an object has no fields.
bool has (const juce::var& message, const char* name)
{
    auto* object = message.getDynamicObject();
    return object != nullptr && object->hasProperty (name);
}

// A number that is too large for an int, or not a number at all, cannot steer a size.
int readInt (const juce::var& message, const char* name, int fallback)
{
    if (! has (message, name))
        return fallback;

    const auto& value = message[name];
    constexpr auto low = (double) std::numeric_limits<int>::min(), high = (double) std::numeric_limits<int>::max();

    // Casting a double beyond the int range is undefined, so it is clamped first: 1e20 becomes
    // 2147483647. NaN and infinity give the fallback.
    if (value.isDouble())
    {
        const double d = (double) value;
        return std::isfinite (d) ? (int) juce::jlimit (low, high, d) : fallback;
    }

    // Read as 64 bits and then clamped, so 4294967296 becomes the largest int instead of wrapping
    // to 0. Text without digits reads as 0, not as the fallback.
    if (value.isString() || value.isInt64())
        return (int) juce::jlimit ((juce::int64) low, (juce::int64) high, (juce::int64) value);

    return (int) value;
}

// A NaN or infinite value is treated like a missing field.
double readDouble (const juce::var& message, const char* name, double fallback)
{
    if (! has (message, name))
        return fallback;

    const double d = (double) message[name];
    return std::isfinite (d) ? d : fallback;
}

bool readBool (const juce::var& message, const char* name, bool fallback)
{
    return has (message, name) ? (bool) message[name] : fallback;
}

juce::String readString (const juce::var& message, const char* name, const juce::String& fallback)
{
    return has (message, name) ? message[name].toString() : fallback;
}

// -1 stands for "not given"; a non-finite position counts as not given.
double readPosition (const juce::var& message)
{
    return readDouble (message, "pos", -1.0);
}

int readCircuit (const juce::var& message)
{
    // A negative circuit stands for that of the focused slot, which imageRequestCircuit looks up.
    return has (message, "circuit") ? readInt (message, "circuit", -1) : -1;
}

// The "t" of the reply to a picture request; empty when the type is none.
juce::String replyTypeOf (const juce::String& type)
{
    // The reply type is the request without its question mark: "rail?" is answered as "rail". This
    // list also decides which commands are picture requests, and a type added here needs its own
    // branch below, or it is drawn as a knob.
    for (const auto* request : { "rail?", "fader?", "art?", "button?", "plate?", "knob?" })
        if (type == request)
            return type.dropLastCharacters (1);

    return {};
}

constexpr const char* tooManyWaitingError = "too many picture requests waiting";
} // namespace

// Returns false only for a type that is no picture request, so handleCommand goes on testing; a
// refusal also returns true. An accepted request becomes a job from one of the builders and joins
// the queue with its session.
bool ControllerBridge::handleImageRequest (const juce::String& type, const juce::var& message, int session)
{
    const auto replyType = replyTypeOf (type);

    if (replyType.isEmpty())
        return false;

    // A negative session means the current one. It is settled once, so the job and any refusal
    // carry the same number.
    if (session < 0)
        session = pictures.session();

    // Takes over the reply, which the var then keeps by reference count. If the queue accepts no
    // more refusals, the controller gets no answer and only the log shows it.
    const auto refuse = [this, &type, session] (juce::DynamicObject* reply) {
        if (! pictures.answer (juce::var (reply), session))
            ignoreCommand (type, "too many refusals waiting");
    };

    // A refusal in the form of the request's own failures; the controller matches replies
    // by their order, so it waits its turn.
    const auto refuseWith = [&] (const juce::String& error)
    {
        auto* reply = new juce::DynamicObject();
        reply->setProperty ("t", replyType);
        if (type == "knob?")
            reply->setProperty ("role", readString (message, "role", {}));
        // The resolved circuit is sent, not the requested one: a request for 12 is answered with
        // 8, and one without a circuit with the focused slot's.
        if (type == "art?" || type == "plate?")
            reply->setProperty ("circuit", imageRequestCircuit (processor, readCircuit (message)));
        reply->setProperty ("ok", false);
        reply->setProperty ("error", error);
        if (type == "knob?" && has (message, "pos"))
            reply->setProperty ("exact", true);
        refuse (reply);
        return true;
    };

    // Checked before any builder runs, so a full queue costs no work on a picture that would be
    // dropped.
    if (pictures.waiting() >= PictureQueue::maxWaiting)
        return refuseWith (tooManyWaitingError);

    std::unique_ptr<PictureJob> job;

    if (type == "rail?")
    {
        job = buildRailArt (readString (message, "kind", "gr"), readInt (message, "w", 20), readInt (message, "h", 176));
    }
    else if (type == "fader?")
    {
        // The position is -1 when none is given.
        job = buildFaderArt (readInt (message, "frames", 31), readInt (message, "w", 176), readInt (message, "h", 112),
                             readBool (message, "bipolar", false), readBool (message, "alpha", true),
                             readPosition (message));
    }
    else if (type == "art?")
    {
        job = buildMeterArt (readInt (message, "boxW", 560), readInt (message, "boxH", 224),
                             readInt (message, "outW", 448), readBool (message, "fillFace", false),
                             readCircuit (message), (float) readDouble (message, "stroke", 1.0),
                             (float) readDouble (message, "font", 1.0));
    }
    else if (type == "button?")
    {
        job = buildButtonArt (readString (message, "label", {}), readInt (message, "w", 112),
                              readInt (message, "h", 112), readBool (message, "alpha", true), readCircuit (message),
                              readInt (message, "arrow", 0), readString (message, "state", {}),
                              readInt (message, "pad", 14));
    }
    else if (type == "plate?")
    {
        job = buildPlateArt (readInt (message, "w", 1230), readInt (message, "h", 790), readCircuit (message));
    }
    else
    {
        // Only "knob?" is left here, as replyTypeOf let just six types through.
        const auto role = readString (message, "role", {});
        juce::String label;

        // A label in the message wins even when empty. Otherwise the first control of the focused
        // slot with this role supplies it, and it stays empty if none matches.
        if (has (message, "label"))
            label = message["label"].toString();
        else
            for (const auto& control : controlsForCircuit (processor, processor.focusedSlot.load()))
                if (control.role == role)
                {
                    label = control.label;
                    break;
                }

        // Knobs are built by the editor itself, so unlike the other pictures they need it open.
        auto* editor = dynamic_cast<FerrowCompressorEditor*> (processor.getActiveEditor());
        if (editor == nullptr)
        {
            auto* reply = new juce::DynamicObject();
            reply->setProperty ("t", "knob");
            reply->setProperty ("role", role);
            reply->setProperty ("ok", false);
            reply->setProperty ("error", "editor closed");
            // Marks the answer to a request for one position, as refuseWith does, so both kinds of
            // failure look alike to the controller.
            if (has (message, "pos"))
                reply->setProperty ("exact", true);
            refuse (reply);
            return true;
        }

        // Alpha is off by default here, while faders and buttons have it on.
        job = editor->buildKnobArt (role, label, readInt (message, "frames", 31), readInt (message, "w", 176),
                                    readInt (message, "h", 112), readBool (message, "alpha", false),
                                    readPosition (message));
    }

    // The queue takes ownership of the job; the reply comes from there, not from this call.
    pictures.add (std::move (job), session);
    return true;
}
