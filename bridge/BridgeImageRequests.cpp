// Routing of the controller's picture requests: each field read with its default, every
// number made safe before it reaches a builder, the builder's reply sent back.

#include "bridge/ControlDescriptors.h"
#include "bridge/ControllerBridge.h"
#include "processor/FerrowCompressorProcessor.h"
#include "ui/editor/FerrowCompressorEditor.h"

#include <cmath>
#include <limits>

namespace
{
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

    if (value.isDouble())
    {
        const double d = (double) value;
        return std::isfinite (d) ? (int) juce::jlimit (low, high, d) : fallback;
    }

    if (value.isString() || value.isInt64())
        return (int) juce::jlimit ((juce::int64) low, (juce::int64) high, (juce::int64) value);

    return (int) value;
}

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
    return has (message, "circuit") ? readInt (message, "circuit", -1) : -1;
}
} // namespace

bool ControllerBridge::handleImageRequest (const juce::String& type, const juce::var& message)
{
    if (type == "rail?")
    {
        sendJson (buildRailArt (readString (message, "kind", "gr"), readInt (message, "w", 20),
                                readInt (message, "h", 176)));
        return true;
    }

    if (type == "fader?")
    {
        sendJson (buildFaderArt (readInt (message, "frames", 31), readInt (message, "w", 176),
                                 readInt (message, "h", 112), readBool (message, "bipolar", false),
                                 readBool (message, "alpha", true), readPosition (message)));
        return true;
    }

    if (type == "art?")
    {
        sendJson (buildMeterArt (readInt (message, "boxW", 560), readInt (message, "boxH", 224),
                                 readInt (message, "outW", 448), readBool (message, "fillFace", false),
                                 readCircuit (message), (float) readDouble (message, "stroke", 1.0),
                                 (float) readDouble (message, "font", 1.0)));
        return true;
    }

    if (type == "button?")
    {
        sendJson (buildButtonArt (readString (message, "label", {}), readInt (message, "w", 112),
                                  readInt (message, "h", 112), readBool (message, "alpha", true),
                                  readCircuit (message), readInt (message, "arrow", 0),
                                  readString (message, "state", {}), readInt (message, "pad", 14)));
        return true;
    }

    if (type == "plate?")
    {
        sendJson (buildPlateArt (readInt (message, "w", 1230), readInt (message, "h", 790), readCircuit (message)));
        return true;
    }

    if (type == "knob?")
    {
        const auto role = readString (message, "role", {});
        juce::String label;

        if (has (message, "label"))
            label = message["label"].toString();
        else
            for (const auto& control : controlsForCircuit (processor, processor.focusedSlot.load()))
                if (control.role == role)
                {
                    label = control.label;
                    break;
                }

        auto* editor = dynamic_cast<FerrowCompressorEditor*> (processor.getActiveEditor());
        if (editor == nullptr)
        {
            auto* reply = new juce::DynamicObject();
            reply->setProperty ("t", "knob");
            reply->setProperty ("role", role);
            reply->setProperty ("ok", false);
            reply->setProperty ("error", "editor closed");
            if (has (message, "pos"))
                reply->setProperty ("exact", true);
            sendJson (juce::var (reply));
            return true;
        }

        sendJson (editor->buildKnobArt (role, label, readInt (message, "frames", 31), readInt (message, "w", 176),
                                        readInt (message, "h", 112), readBool (message, "alpha", false),
                                        readPosition (message)));
        return true;
    }

    return false;
}
