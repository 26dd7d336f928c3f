#pragma once

#include "bridge/ControllerBridge.h"
#include "processor/FerrowCompressorProcessor.h"
#include "support/FakeController.h"
#include "support/ScopedBridgeFile.h"
#include "support/UiHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bv3ntest
{
// A processor whose own bridge is in a session with a fake controller; the test's
// thread is the message thread, so commands run while the test pumps.
struct CommandSession
{
    // The panel of this slot answers the barrier query; tests never focus it.
    static constexpr int barrierSlot = 8;

    CommandSession() : file (controller.bridgeJson()) {}

    bool open()
    {
        for (const auto type : { "hello", "catalog", "ui", "panel", "state" })
            if (! controller.waitFor (type, 10000))
                return false;

        return pumpUntil ([this] { return processor.bridge->lastChainSize.load() > 0; }, 5000) && settle();
    }

    bool send (const juce::String& json) { return controller.sendRaw (json.toStdString() + "\n"); }

    // Every command sent before has run and every line it caused has arrived: commands
    // run in order, so the barrier's reply follows them, and the pong follows the
    // parameter lines of the loop pass that read it.
    bool settle()
    {
        if (! send ("{\"t\": \"panel?\", \"slot\": " + juce::String (barrierSlot) + "}"))
            return false;

        const auto isBarrier = [] (const juce::var& m) { return (int) m["slot"] == barrierSlot; };

        if (! pumpUntil ([&] { return controller.waitFor ("panel", 0, isBarrier).has_value(); }, 10000))
            return false;

        return send ("{\"t\": \"ping\"}") && controller.waitFor ("pong", 10000).has_value();
    }

    // Takes every line of the type that arrived and was not taken yet.
    std::vector<juce::var> take (const juce::String& type)
    {
        std::vector<juce::var> taken;

        while (auto line = controller.waitFor (type, 0))
            taken.push_back (line->message);

        return taken;
    }

    std::vector<juce::var> takeParams (const juce::String& id)
    {
        std::vector<juce::var> matching;

        for (const auto& message : take ("param"))
            if (message["id"].toString() == id)
                matching.push_back (message);

        return matching;
    }

    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        auto* p = processor.parameters.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    float plain (const juce::String& id)
    {
        auto& p = parameter (id);
        return p.convertFrom0to1 (p.getValue());
    }

    // A host write, outside any bridge gesture.
    void setPlain (const juce::String& id, float value)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    // Waits out the bridge's open gestures (they end 301 ms after their last touch).
    bool gesturesEnded()
    {
        return pumpUntil ([this] { return processor.bridge->openGestures.empty(); }, 5000);
    }

    FakeController controller;
    ScopedBridgeFile file;
    FerrowCompressorProcessor processor;
};
} // namespace bv3ntest
