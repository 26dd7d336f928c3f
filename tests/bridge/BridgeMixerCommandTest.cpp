// The controller's "mixer" command on an open editor: it opens, hides and toggles the
// floating mixer window, and the mixer message that follows tells the controller.
#include "bridge/ControllerBridge.h"
#include "processor/FerrowCompressorProcessor.h"
#include "support/FakeController.h"
#include "support/ScopedBridgeFile.h"
#include "support/UiHarness.h"
#include "ui/editor/FerrowCompressorEditor.h"
#include "ui/editor/MixerWindow.h"
#include "CommandSession.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using bv3ntest::FakeController;

using bv3ntest::pumpUntil;

TEST (BridgeMixerCommandWindow, OpensHidesAndTogglesTheFloatingMixer)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    FakeController controller;
    bv3ntest::ScopedBridgeFile file (controller.bridgeJson());
    bv3ntest::OpenEditor open;
    auto& editor = *open.ed;

    for (const auto type : { "hello", "catalog", "ui", "panel", "state" })
        ASSERT_TRUE (controller.waitFor (type, 10000).has_value()) << type;

    const auto windowShown = [&] { return editor.mixerWindow != nullptr && editor.mixerWindow->isVisible(); };

    struct Case
    {
        const char* command;
        bool shown;
    };

    const Case cases[] = {
        { R"({"t": "mixer", "op": "toggle"})", true }, // never opened before
        { R"({"t": "mixer", "op": "toggle"})", false },
        { R"({"t": "mixer"})", true },                  // "open" by default
        { R"({"t": "mixer", "op": "open"})", true },
        { R"({"t": "mixer", "op": "close"})", false },
        { R"({"t": "mixer", "op": "close"})", false },
        { R"({"t": "mixer", "op": "sideways"})", true }, // anything else opens
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.command);

        while (controller.waitFor ("mixer", 0))
            ; // earlier lines describe earlier states

        ASSERT_TRUE (controller.sendRaw (std::string (c.command) + "\n"));
        EXPECT_TRUE (pumpUntil ([&] { return windowShown() == c.shown; }, 10000));

        // A mixer message follows and reports the window as the command left it.
        EXPECT_TRUE (pumpUntil ([&] { return controller.waitFor ("mixer", 0, [&] (const juce::var& m) {
                                                 return (bool) m["windowOpen"] == c.shown;
                                             }).has_value(); },
                                10000));
    }

    open.proc->bridge->stop();
}
} // namespace
