// Closing the editor with pop-ups open, many times over one processor: nothing is left
// on screen, registered or pending (the sanitizer build checks the memory side).
#include "bridge/ControllerBridge.h"
#include "processor/FerrowCompressorProcessor.h"
#include "support/UiHarness.h"
#include "ui/editor/FerrowCompressorEditor.h"
#include "ui/editor/HostActivity.h"
#include "ui/editor/MixerWindow.h"
#include "update/UpdateChecker.h"

#include <gtest/gtest.h>

TEST (EditorTeardownWindow, ClosingWithPopUpsOpenLeavesNothingBehind)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    auto checker = fwc::upd::UpdateChecker::getShared();
    checker->waitForThreadToExit (2000);

    auto proc = std::make_unique<FerrowCompressorProcessor>();
    auto* type = proc->parameters.getParameter ("circuitType");
    type->setValueNotifyingHost (type->convertTo0to1 (6.0f)); // a face with a stereo mode list
    auto& desktop = juce::Desktop::getInstance();
    const int onScreenBefore = desktop.getNumComponents();
    const auto undoBefore = proc->undoStack.size();

    // The floating mixer stays up only while the host counts as the active application.
    setHostIsActiveOverride ([] { return true; });
    for (int round = 0; round < 20; ++round)
    {
        auto* ed = dynamic_cast<FerrowCompressorEditor*> (proc->createEditorIfNeeded());
        ASSERT_NE (ed, nullptr);
        {
            bv3ntest::TestWindow win (*ed);
            auto& selector = *ed->stereoModeSelector;
            win.click (selector, { (float) selector.getWidth() / 2.0f, 27.0f }); // the list, not an arrow
            ed->showSavePresetDialog();
            ed->showMixerWindow (true);
            // A loaded machine opens the list late.
            bv3ntest::pumpUntil ([&] { return desktop.getNumComponents() >= onScreenBefore + 4; }, 20000);
            ed->timerCallback();
            ASSERT_GE (desktop.getNumComponents(), onScreenBefore + 4) << "window, list, dialog and mixer open";
            ASSERT_NE (ed->mixerWindow, nullptr);
            EXPECT_EQ (checker->listeners.size(), 1);
            EXPECT_TRUE (proc->bridge->editorOpen.load());
        }

        // As a host closes: the window goes, then the editor.
        proc->editorBeingDeleted (ed);
        delete ed;

        EXPECT_FALSE (proc->bridge->editorOpen.load()) << round;
        EXPECT_EQ (checker->listeners.size(), 0) << round;
        bv3ntest::pumpUntil ([&] { return desktop.getNumComponents() == onScreenBefore; }, 5000);
        EXPECT_EQ (desktop.getNumComponents(), onScreenBefore) << round;
    }

    setHostIsActiveOverride (nullptr);

    // Nothing was chosen or saved on the way out.
    EXPECT_EQ (proc->undoStack.size(), undoBefore);
    EXPECT_EQ (proc->getActiveEditor(), nullptr);
    checker->waitForThreadToExit (2000);
}
