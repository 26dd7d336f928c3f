// The settings menu: its items, what each choice does, and the pop-up in a real window.
#include "presets/PresetTestSupport.h"
#include "processor/FerrowCompressorProcessor.h"
#include "support/TestEnvironment.h"
#include "support/UiHarness.h"
#include "ui/SharedCheckerScope.h"
#include "ui/editor/FerrowCompressorEditor.h"
#include "update/UpdateChecker.h"

#include <gtest/gtest.h>

namespace
{
using bv3ntest::firstEntryWithZone;
using bv3ntest::LoopbackServer;
using bv3ntest::OpenEditor;
using bv3ntest::SharedCheckerScope;
using Checker = fwc::upd::UpdateChecker;

std::function<void (FerrowCompressorProcessor&)> withRoot (const char* property, bool value)
{
    return [property, value] (FerrowCompressorProcessor& p)
    {
        p.editorScale = 1.0f;
        p.parameters.state.setProperty (property, value, nullptr);
    };
}

void atScaleOne (FerrowCompressorProcessor& p)
{
    p.editorScale = 1.0f;
}

const FerrowCompressorEditor::SettingsMenuItem* itemWithId (const std::vector<FerrowCompressorEditor::SettingsMenuItem>& items,
                                                           int id)
{
    for (const auto& item : items)
        if (! item.separator && item.id == id)
            return &item;
    return nullptr;
}

// The pop-up menu windows on the desktop.
juce::Array<juce::Component*> menuWindows()
{
    juce::Array<juce::Component*> found;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == "menu" && c->isVisible())
            found.add (c);
    return found;
}

// A pop-up menu closes itself when no window of the process has the focus.
bool takeFocus (juce::Component& editor)
{
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    while (juce::Time::getMillisecondCounter() < end)
    {
        if (juce::Process::isForegroundProcess() && juce::Component::getCurrentlyFocusedComponent() != nullptr)
            return true;
        if (auto* peer = editor.getPeer())
            peer->grabFocus();
        editor.grabKeyboardFocus();
        bv3ntest::pumpMessages (20);
    }
    return false;
}

bool waitForNoMenu()
{
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    while (juce::Time::getMillisecondCounter() < end)
    {
        bv3ntest::pumpMessages (20);
        if (menuWindows().isEmpty())
            return true;
    }
    return false;
}
} // namespace

TEST (SettingsMenuWindow, ItemsFollowTheSettingsAndTheChecker)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    {
        OpenEditor open (atScaleOne);
        auto& ed = *open.ed;
        ASSERT_NE (ed.updateChecker, nullptr);
        SharedCheckerScope scope (open.proc->updateChecker);

        const auto items = ed.settingsMenuItems();
        ASSERT_EQ (items.size(), 5u);
        const struct
        {
            const char* text;
            int id;
            bool ticked, separator;
        } expected[] = { { "Open Manual", 1, false, false },
                         { "Show Target Gain Reduction", 2, true, false },
                         { "Show Info Boxes", 3, true, false },
                         { "", 0, false, true },
                         { "Check for Updates", 6, false, false } };
        for (size_t i = 0; i < items.size(); ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (items[i].text, expected[i].text);
            EXPECT_EQ (items[i].separator, expected[i].separator);
            EXPECT_EQ (items[i].ticked, expected[i].ticked);
            EXPECT_TRUE (items[i].enabled);
            if (! expected[i].separator)
            {
                EXPECT_EQ (items[i].id, expected[i].id);
            }
        }

        // Only an available update changes the last item, to its version.
        for (int state = Checker::Idle; state <= Checker::CheckFailed; ++state)
        {
            SCOPED_TRACE (state);
            scope.setState (state, true, "1.4.0");
            const auto items = ed.settingsMenuItems();
            const auto* update = itemWithId (items, 6);
            ASSERT_NE (update, nullptr);
            EXPECT_EQ (update->text, state == Checker::UpdateAvailable ? "Update to 1.4.0..." : "Check for Updates");
        }

        // The menu is as wide as its widest preference text in the menu font, plus room.
        const auto font = ed.menuLookAndFeel.getPopupMenuFont();
        const int widest = (int) font.getStringWidthFloat ("Show Target Gain Reduction");
        EXPECT_EQ (ed.settingsMenuWidth(), widest + 62);
    }

    // Stored preferences untick their items.
    for (const char* property : { "grZoneOff", "helpOff" })
    {
        SCOPED_TRACE (property);
        OpenEditor open (withRoot (property, true));
        const auto items = open.ed->settingsMenuItems();
        const bool zoneOff = juce::String (property) == "grZoneOff";
        EXPECT_EQ (itemWithId (items, 2)->ticked, ! zoneOff);
        EXPECT_EQ (itemWithId (items, 3)->ticked, zoneOff);
    }
}

TEST (SettingsMenuWindow, PreferenceItemsFlipAndWriteTheState)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open (atScaleOne);
    auto& ed = *open.ed;
    auto& root = open.proc->parameters.state;
    const int zoned = firstEntryWithZone (ed.presetLibrary);
    ASSERT_GE (zoned, 0);
    ed.presetLibrary.applyPreset (zoned);
    ASSERT_TRUE (ed.vuMeter.showZone);

    // Target zone: off hides it on the meter at once, on brings it back.
    ed.settingsMenuResult (2);
    EXPECT_FALSE (ed.grZoneEnabled);
    EXPECT_TRUE (root.hasProperty ("grZoneOff"));
    EXPECT_TRUE ((bool) root.getProperty ("grZoneOff"));
    EXPECT_FALSE (ed.vuMeter.showZone);
    EXPECT_FALSE (itemWithId (ed.settingsMenuItems(), 2)->ticked);
    ed.settingsMenuResult (2);
    EXPECT_FALSE ((bool) root.getProperty ("grZoneOff", true));
    EXPECT_TRUE (ed.vuMeter.showZone);

    // Info boxes: off hides a card that is showing; on does not bring it back.
    ed.helpCard.setVisible (true);
    ed.settingsMenuResult (3);
    EXPECT_FALSE (ed.helpEnabled);
    EXPECT_TRUE ((bool) root.getProperty ("helpOff"));
    EXPECT_FALSE (ed.helpCard.isVisible());
    ed.settingsMenuResult (3);
    EXPECT_TRUE (ed.helpEnabled);
    EXPECT_FALSE ((bool) root.getProperty ("helpOff", true));
    EXPECT_FALSE (ed.helpCard.isVisible());

    // Info boxes off survives saving and loading the plug-in state.
    ed.settingsMenuResult (3);
    juce::MemoryBlock saved;
    open.proc->getStateInformation (saved);
    OpenEditor reopened ([&saved] (FerrowCompressorProcessor& p)
                         {
                             p.setStateInformation (saved.getData(), (int) saved.getSize());
                             p.editorScale = 1.0f;
                         });
    EXPECT_FALSE (reopened.ed->helpEnabled);
    EXPECT_TRUE (reopened.ed->grZoneEnabled);
    EXPECT_FALSE (itemWithId (reopened.ed->settingsMenuItems(), 3)->ticked);
}

TEST (SettingsMenuWindow, ManualUpdateAndUnknownItems)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open (atScaleOne);
    auto& ed = *open.ed;
    ASSERT_NE (ed.updateChecker, nullptr);
    SharedCheckerScope scope (open.proc->updateChecker);
    auto& root = open.proc->parameters.state;

    // Dismissed (0) and ids of no item change nothing.
    ed.helpCard.setVisible (true);
    for (const int id : { 0, -1, 4, 5, 7, 1000 })
    {
        SCOPED_TRACE (id);
        ed.settingsMenuResult (id);
        EXPECT_TRUE (ed.grZoneEnabled);
        EXPECT_TRUE (ed.helpEnabled);
        EXPECT_TRUE (ed.helpCard.isVisible());
        EXPECT_FALSE (root.hasProperty ("grZoneOff"));
        EXPECT_FALSE (root.hasProperty ("helpOff"));
        EXPECT_EQ (scope.checker.state.load(), Checker::Idle);
        EXPECT_FALSE (scope.checker.isThreadRunning());
    }
    EXPECT_TRUE (scope.tools.openerCalls().isEmpty());
    EXPECT_TRUE (scope.server.requests().isEmpty());

    // The manual goes to the opener, which is not waited for; when it fails nothing is shown.
    ed.settingsMenuResult (1);
    EXPECT_TRUE (bv3ntest::waitFor ([&] { return scope.tools.openerCalls().size() == 1; }));
    EXPECT_EQ (scope.tools.openerCalls(), juce::StringArray ("https://manual.example/bv3n"));
    scope.tools.setOpenerExitCode (1);
    ed.settingsMenuResult (1);
    EXPECT_TRUE (bv3ntest::waitFor ([&] { return scope.tools.openerCalls().size() == 2; }));
    bv3ntest::pumpMessages (300);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_EQ (scope.checker.state.load(), Checker::Idle);

    // "Check for Updates" is the user's check; while it runs a second choice does nothing.
    LoopbackServer::Reply slow;
    slow.body = "{\"version\": \"9.0\"}";
    slow.stallSeconds = 1.0;
    scope.server.reply (SharedCheckerScope::feedPath(), slow);
    ed.settingsMenuResult (6);
    EXPECT_EQ (scope.checker.state.load(), Checker::Checking);
    EXPECT_TRUE (scope.checker.userInitiated.load());
    ASSERT_TRUE (scope.server.waitForRequests (1));
    ed.settingsMenuResult (6);
    scope.settle();
    EXPECT_EQ (scope.server.requests(), juce::StringArray (SharedCheckerScope::feedPath()));
    EXPECT_EQ (scope.checker.state.load(), Checker::UpdateAvailable);
    EXPECT_EQ (itemWithId (ed.settingsMenuItems(), 6)->text, "Update to 9.0...");
    EXPECT_EQ (ed.updateChip.getButtonText(), "UPDATE 9.0");

    // "Update to 9.0..." downloads; while downloading or verifying the item does nothing.
    const juce::String package ("/dl/bv3n/mac/9.0?via=plugin");
    LoopbackServer::Reply missing;
    missing.status = 404;
    scope.server.reply (package, missing);
    ed.settingsMenuResult (6);
    EXPECT_EQ (scope.checker.state.load(), Checker::Downloading);
    scope.settle();
    EXPECT_EQ (scope.server.requests(), (juce::StringArray { SharedCheckerScope::feedPath(), package }));
    EXPECT_EQ (scope.checker.state.load(), Checker::UpdateFailed);

    for (const int busy : { (int) Checker::Downloading, (int) Checker::Verifying })
    {
        SCOPED_TRACE (busy);
        scope.setState (busy, false);
        ed.settingsMenuResult (6);
        EXPECT_EQ (scope.checker.state.load(), busy);
        EXPECT_FALSE (scope.checker.isThreadRunning());
    }
    EXPECT_EQ (scope.server.requests().size(), 2);
}

TEST (SettingsMenuWindow, RendersBelowTheButtonAndDismissesWithoutAChoice)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    auto open = std::make_unique<OpenEditor> (atScaleOne);
    auto& ed = *open->ed;
    ASSERT_NE (ed.updateChecker, nullptr);
    SharedCheckerScope scope (open->proc->updateChecker);
    ASSERT_TRUE (menuWindows().isEmpty());

    // The menu opens within the click. Without a window manager the focus can wander
    // once the message loop runs and close it, so everything is looked at before that.
    ASSERT_TRUE (takeFocus (ed));
    open->win->click (ed.settingsButton, ed.settingsButton.getLocalBounds().getCentre().toFloat());
    ASSERT_EQ (menuWindows().size(), 1);
    auto* menu = menuWindows().getFirst();
    EXPECT_TRUE (ed.settingsMenuOpen);

    // Hung below the button and reaching back from its right edge.
    const auto button = ed.settingsButton.getScreenBounds();
    const auto shown = menu->getScreenBounds();
    EXPECT_GE (shown.getY(), button.getBottom());
    EXPECT_LE (shown.getY(), button.getBottom() + 12);
    EXPECT_GE (shown.getWidth(), ed.settingsMenuWidth());
    EXPECT_LE (std::abs (shown.getRight() - button.getRight()), 12) << shown.toString() << " / " << button.toString();

    // Rendered for a look at the open menu.
    for (const float scale : { 1.0f, 2.0f })
    {
        const auto image = menu->createComponentSnapshot (menu->getLocalBounds(), true, scale);
        EXPECT_TRUE (bv3ntest::saveView (image, "settings-menu@" + juce::String (scale) + "x.png"));
    }

    // Dismissed: the handler sees 0 and nothing changes.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    ASSERT_TRUE (waitForNoMenu());
    bv3ntest::pumpMessages (50);
    EXPECT_FALSE (ed.settingsMenuOpen);
    EXPECT_TRUE (ed.grZoneEnabled);
    EXPECT_TRUE (ed.helpEnabled);
    EXPECT_FALSE (open->proc->parameters.state.hasProperty ("grZoneOff"));
    EXPECT_FALSE (open->proc->parameters.state.hasProperty ("helpOff"));
    EXPECT_EQ (scope.checker.state.load(), Checker::Idle);
    EXPECT_TRUE (scope.tools.openerCalls().isEmpty());

    // Closing the editor with its menu open takes the menu away with it.
    ed.showSettingsPanel();
    ASSERT_EQ (menuWindows().size(), 1);
    open.reset();
    EXPECT_TRUE (waitForNoMenu());
}
