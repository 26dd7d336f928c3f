// The bridge's mixer message tells a controller whether the editor's floating mixer
// window is open: a real editor and window, a controller on loopback.
#include "bridge/ControllerBridge.h"
#include "processor/FerrowCompressorProcessor.h"
#include "support/FakeController.h"
#include "support/ScopedBridgeFile.h"
#include "support/UiHarness.h"
#include "ui/editor/FerrowCompressorEditor.h"
#include "ui/editor/HostActivity.h"
#include "ui/editor/MixerWindow.h"

#include <gtest/gtest.h>

namespace
{
using bv3ntest::FakeController;

// Runs the message thread (the bridge's timer among it) until a mixer line newer than the
// ones seen says `expected` for "windowOpen"; gives the newest line's value (void when no
// newer line came). A line already queued before the change may still say the old value.
juce::var nextWindowOpen (FakeController& controller, size_t& seen, bool expected)
{
    juce::var newest;
    const auto end = FakeController::nowMs() + 10000;
    while (FakeController::nowMs() < end)
    {
        bv3ntest::pumpMessages (10);
        size_t count = 0;
        for (const auto& line : controller.lines())
            if (line.message["t"].toString() == "mixer" && ++count > seen)
            {
                newest = line.message["windowOpen"];
                if (newest == juce::var (expected))
                {
                    seen = count;
                    return newest;
                }
            }
    }
    return newest;
}
} // namespace

TEST (BridgeMixerWindow, MixerMessageTellsWhetherTheFloatingWindowIsOpen)
{
    if (! bv3ntest::haveDisplay())
        GTEST_SKIP() << "no display";

    setHostIsActiveOverride ([] { return true; });
    FakeController controller;
    bv3ntest::ScopedBridgeFile file (controller.bridgeJson());
    size_t seen = 0;
    {
        bv3ntest::OpenEditor e;
        auto& bridge = *e.proc->bridge;
        const auto end = FakeController::nowMs() + 10000;
        while (! bridge.connected.load() && FakeController::nowMs() < end)
            bv3ntest::pumpMessages (10);
        ASSERT_TRUE (bridge.connected.load());

        bridge.mixerDirty = true;
        EXPECT_EQ (nextWindowOpen (controller, seen, false), juce::var (false));

        e.ed->showMixerWindow (true);
        EXPECT_EQ (nextWindowOpen (controller, seen, true), juce::var (true));

        e.ed->mixerWindow->closeButtonPressed();
        EXPECT_EQ (nextWindowOpen (controller, seen, false), juce::var (false));

        // Open when the editor goes: no editor, no window.
        e.ed->showMixerWindow (true);
        EXPECT_EQ (nextWindowOpen (controller, seen, true), juce::var (true));
        e.win.reset();
        e.proc->editorBeingDeleted (e.ed);
        delete e.ed;
        e.ed = nullptr;

        bridge.mixerDirty = true;
        EXPECT_EQ (nextWindowOpen (controller, seen, false), juce::var (false));
    }
    setHostIsActiveOverride (nullptr);
}
