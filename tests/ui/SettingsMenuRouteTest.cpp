// The settings menu's two routes: the system's own menu where the window has one, the
// pop-up otherwise, with the same items and the same handling of the choice.
#include "processor/FerrowCompressorProcessor.h"
#include "support/UiHarness.h"
#include "ui/SharedCheckerScope.h"
#include "ui/editor/FerrowCompressorEditor.h"
#include "ui/editor/NativeMenu.h"
#include "update/UpdateChecker.h"

#include <gtest/gtest.h>

namespace
{
using bv3ntest::OpenEditor;
using bv3ntest::SharedCheckerScope;
using Checker = fwc::upd::UpdateChecker;

// Stands in for the system's menu: says whether it is available and keeps what it was asked to show.
class RecordingMenu : public NativeMenu
{
public:
    explicit RecordingMenu (bool availableToUse) : available (availableToUse) {}

    bool isAvailableFor (juce::Component& anchor) override
    {
        askedFor = &anchor;
        return available;
    }

    void show (juce::Component& anchor, const std::vector<Item>& items, std::function<void (int)> onChoice) override
    {
        ++shows;
        shownAt = &anchor;
        shown = items;
        choose = std::move (onChoice);
    }

    bool available;
    int shows = 0;
    juce::Component* askedFor = nullptr;
    juce::Component* shownAt = nullptr;
    std::vector<Item> shown;
    std::function<void (int)> choose;
};

void helpOffAtScaleOne (FerrowCompressorProcessor& p)
{
    p.editorScale = 1.0f;
    p.parameters.state.setProperty ("helpOff", true, nullptr);
}

bool waitUntil (std::function<bool()> done)
{
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    while (juce::Time::getMillisecondCounter() < end)
    {
        if (done())
            return true;
        bv3ntest::pumpMessages (20);
    }
    return done();
}
} // namespace

TEST (SettingsMenuRouteWindow, SystemMenuOffersThePopUpItemsAndReachesTheSameHandler)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open (helpOffAtScaleOne);
    auto& ed = *open.ed;
    ASSERT_NE (ed.updateChecker, nullptr);
    SharedCheckerScope scope (open.proc->updateChecker);
    scope.setState (Checker::UpdateAvailable, false, "1.4.0");
    auto& root = open.proc->parameters.state;

    RecordingMenu menu (true);
    ed.nativeMenu = &menu;
    open.win->click (ed.settingsButton, ed.settingsButton.getLocalBounds().getCentre().toFloat());

    // Shown once, at the settings button, with no pop-up of ours beside it.
    ASSERT_EQ (menu.shows, 1);
    EXPECT_EQ (menu.askedFor, &ed.settingsButton);
    EXPECT_EQ (menu.shownAt, &ed.settingsButton);
    EXPECT_FALSE (ed.settingsMenuOpen);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());

    // The very items the pop-up is built from, ticks and the update text included.
    const auto expected = ed.settingsMenuItems();
    ASSERT_EQ (menu.shown.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (menu.shown[i].text, expected[i].text);
        EXPECT_EQ (menu.shown[i].id, expected[i].id);
        EXPECT_EQ (menu.shown[i].enabled, expected[i].enabled);
        EXPECT_EQ (menu.shown[i].ticked, expected[i].ticked);
        EXPECT_EQ (menu.shown[i].separator, expected[i].separator);
    }
    EXPECT_EQ (menu.shown[1].text, "Show Target Gain Reduction");
    EXPECT_TRUE (menu.shown[1].ticked);
    EXPECT_EQ (menu.shown[2].text, "Show Info Boxes");
    EXPECT_FALSE (menu.shown[2].ticked);
    EXPECT_EQ (menu.shown[4].text, "Update to 1.4.0...");

    // Dismissed: the system menu answers nothing and nothing changes.
    bv3ntest::pumpMessages (50);
    EXPECT_TRUE (ed.grZoneEnabled);
    EXPECT_FALSE (ed.helpEnabled);
    EXPECT_FALSE (root.hasProperty ("grZoneOff"));
    EXPECT_TRUE ((bool) root.getProperty ("helpOff"));

    // A choice reaches the same handler as the pop-up's.
    ASSERT_TRUE (menu.choose != nullptr);
    menu.choose (2);
    EXPECT_FALSE (ed.grZoneEnabled);
    EXPECT_TRUE ((bool) root.getProperty ("grZoneOff"));

    // Opened again, the items follow the new settings.
    ed.showSettingsPanel();
    ASSERT_EQ (menu.shows, 2);
    EXPECT_FALSE (menu.shown[1].ticked);
    menu.choose (3);
    EXPECT_TRUE (ed.helpEnabled);
    EXPECT_FALSE ((bool) root.getProperty ("helpOff", true));
    EXPECT_EQ (scope.checker.state.load(), Checker::UpdateAvailable);
}

TEST (SettingsMenuRouteWindow, ChoiceAfterTheEditorClosedDoesNothing)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open (helpOffAtScaleOne);
    RecordingMenu menu (true);
    open.ed->nativeMenu = &menu;
    open.ed->showSettingsPanel();
    ASSERT_EQ (menu.shows, 1);

    // The host closes the editor while its menu is up; the processor stays.
    open.win.reset();
    open.proc->editorBeingDeleted (open.ed);
    delete open.ed;
    open.ed = nullptr;

    menu.choose (2);
    menu.choose (3);
    const auto& root = open.proc->parameters.state;
    EXPECT_FALSE (root.hasProperty ("grZoneOff"));
    EXPECT_TRUE ((bool) root.getProperty ("helpOff"));
}

TEST (SettingsMenuRouteWindow, WithoutTheSystemMenuThePopUpRuns)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open (helpOffAtScaleOne);
    auto& ed = *open.ed;

    // On this system the editor's own presenter never offers a native menu, even in a real window.
    ASSERT_NE (ed.settingsButton.getPeer(), nullptr);
    EXPECT_EQ (ed.nativeMenu, &NativeMenu::system());
    EXPECT_FALSE (NativeMenu::system().isAvailableFor (ed.settingsButton));

    RecordingMenu menu (false);
    ed.nativeMenu = &menu;
    ed.showSettingsPanel();
    EXPECT_EQ (menu.askedFor, &ed.settingsButton);
    EXPECT_EQ (menu.shows, 0);
    EXPECT_TRUE (ed.settingsMenuOpen);

    // Dismissed, the pop-up reports 0 and nothing changes.
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE (waitUntil ([&ed] { return ! ed.settingsMenuOpen; }));
    EXPECT_FALSE (ed.helpEnabled);
    EXPECT_TRUE (ed.grZoneEnabled);
    EXPECT_FALSE (open.proc->parameters.state.hasProperty ("grZoneOff"));

    // No presenter at all is the pop-up too.
    ed.nativeMenu = nullptr;
    ed.showSettingsPanel();
    EXPECT_TRUE (ed.settingsMenuOpen);
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE (waitUntil ([&ed] { return ! ed.settingsMenuOpen; }));
}
