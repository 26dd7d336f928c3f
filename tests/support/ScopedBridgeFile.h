#pragma once

#include "support/TestEnvironment.h"

#include <juce_core/juce_core.h>

namespace bv3ntest
{
// The bridge.json that instances read in tests (see TestEnvironment).
inline juce::File bridgeFile()
{
    return juce::File (juce::String (TestEnvironment::home()))
        .getChildFile ("Library/Application Support/Brevok/bridge.json");
}

// Writes bridge.json for the instances a test creates and puts the test default back.
// Instances read it when they are constructed.
struct ScopedBridgeFile
{
    explicit ScopedBridgeFile (const juce::String& text) { bridgeFile().replaceWithText (text); }
    ~ScopedBridgeFile() { bridgeFile().replaceWithText ("{\"enabled\": false}"); }

    ScopedBridgeFile (const ScopedBridgeFile&) = delete;
    ScopedBridgeFile& operator= (const ScopedBridgeFile&) = delete;
};
} // namespace bv3ntest
