// The editor's SAVE button and its name dialog in a real window.
#include "processor/FerrowCompressorProcessor.h"
#include "support/UiHarness.h"
#include "ui/editor/FerrowCompressorEditor.h"

#include <gtest/gtest.h>

// Goes through the name dialog three times in one editor: accepted, cancelled, and accepted with a
// name that is refused. The order matters, since the second opening must offer the name saved by
// the first.
TEST (SavePresetDialogWindow, SaveWritesThePresetAndCancelWritesNothing)
{
    // Unlike a skip, this makes a run without a display fail.
    ASSERT_TRUE (bv3ntest::haveDisplay()) << "no display: run the tests under xvfb-run";
    // Starts from an empty folder, so files left by another run cannot satisfy or upset the checks
    // below.
    presetsFolder().deleteRecursively();

    bv3ntest::OpenEditor harness;
    auto* editor = harness.ed;
    ASSERT_NE (editor, nullptr);
    juce::StringArray alerts;
    editor->presetLibrary.onError = [&alerts] (const juce::String& title, const juce::String&) { alerts.add (title); };

    // triggerClick only posts the click, so messages must be pumped before the dialog exists. The
    // result is null if no dialog opened.
    auto openDialog = [&]
    {
        editor->saveButton.triggerClick();
        bv3ntest::pumpMessages (50);
        return editor->savePrompt.get();
    };

    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Save preset");
    EXPECT_EQ (dialog->getTextEditorContents ("name"), "My preset");

    dialog->getTextEditor ("name")->setText ("  Mine  ");
    // Result 1 accepts the dialog and 0 cancels it. The result is handled through the message
    // loop, hence the pump before the checks. The spaces around the name are trimmed, giving
    // Mine.json.
    dialog->exitModalState (1);
    bv3ntest::pumpMessages (50);
    EXPECT_EQ (editor->savePrompt, nullptr);
    EXPECT_TRUE (presetsFolder().getChildFile ("Mine.json").existsAsFile());
    ASSERT_TRUE (juce::isPositiveAndBelow (editor->presetLibrary.current, editor->presetLibrary.entries.size()));

    dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getTextEditorContents ("name"), "Mine") << "the next opening offers the saved name";
    dialog->getTextEditor ("name")->setText ("Other");
    dialog->exitModalState (0);
    bv3ntest::pumpMessages (50);
    EXPECT_EQ (editor->savePrompt, nullptr);
    EXPECT_FALSE (presetsFolder().getChildFile ("Other.json").exists());

    dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    dialog->getTextEditor ("name")->setText ("favorites");
    dialog->exitModalState (1);
    bv3ntest::pumpMessages (50);
    // An exact list of one title also shows that the earlier save and cancel raised no alert.
    EXPECT_EQ (alerts, juce::StringArray ({ "Preset not saved" }));
    EXPECT_FALSE (presetsFolder().getChildFile ("favorites.json").exists());

    presetsFolder().deleteRecursively();
}

TEST (SavePresetDialogWindow, PresetNameButtonOpensTheBrowserBesideTheEditor)
{
    ASSERT_TRUE (bv3ntest::haveDisplay()) << "no display: run the tests under xvfb-run";
    presetsFolder().deleteRecursively();

    bv3ntest::OpenEditor harness;
    auto* editor = harness.ed;
    ASSERT_NE (editor, nullptr);

    editor->presetNameButton.triggerClick();
    bv3ntest::pumpMessages (50);
    auto* browser = editor->presetBrowser.get();
    ASSERT_NE (browser, nullptr);
    EXPECT_TRUE (browser->isOnDesktop());
    EXPECT_TRUE (browser->isVisible());
    EXPECT_TRUE (browser->isAlwaysOnTop());
    EXPECT_EQ (browser->getBounds().getWidth(), 300);
    EXPECT_EQ (browser->getBounds().getHeight(), 728);
    // Beside the editor, right when there is room, else left, kept inside the user area.
    const auto e = editor->getScreenBounds();
    const auto area = juce::Desktop::getInstance().getDisplays().getDisplayForRect (e)->userArea;
    // 308 is the browser's width of 300 plus a gap of 8. With the area ending at 1920, an editor
    // ending at 1500 puts the browser at 1508; one ending at 1700 would need 2008, so it goes to
    // the left.
    const int x = e.getRight() + 308 > area.getRight() ? juce::jmax (e.getX() - 308, area.getX()) : e.getRight() + 8;
    EXPECT_EQ (browser->getScreenPosition().x, x);
    // The inner jmax keeps the upper limit from falling below the lower one when the user area is
    // shorter than 728.
    EXPECT_EQ (browser->getScreenPosition().y, juce::jlimit (area.getY(), juce::jmax (area.getY(), area.getBottom() - 728), e.getY()));
    EXPECT_TRUE (editor->presetLibrary.userPresetsLoaded);

    // A filter set by hand shows that hiding and showing the browser does not reset the library.
    editor->presetLibrary.goalFilter = 2;
    editor->presetNameButton.triggerClick();
    bv3ntest::pumpMessages (50);
    EXPECT_FALSE (browser->isVisible());
    editor->presetNameButton.triggerClick();
    bv3ntest::pumpMessages (50);
    EXPECT_EQ (editor->presetBrowser.get(), browser) << "made once, then shown and hidden";
    EXPECT_TRUE (browser->isVisible());
    EXPECT_EQ (editor->presetLibrary.goalFilter, 2);

    browser->boxButton (2);
    bv3ntest::pumpMessages (50);
    EXPECT_NE (editor->savePrompt, nullptr) << "the browser's SAVE opens the editor's dialog";
    // Cancels the dialog so that it is not still open when the editor closes.
    if (editor->savePrompt != nullptr)
        editor->savePrompt->exitModalState (0);
    bv3ntest::pumpMessages (50);
}
