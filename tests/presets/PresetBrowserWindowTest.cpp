// The preset browser in a real window, driven by real mouse and key events.
#include "presets/PresetBrowser.h"
#include "presets/PresetTestSupport.h"
#include "support/UiHarness.h"

namespace
{
// Puts a browser over the fixture's library into a window, so that tests can send mouse and key
// events and then read the state of browser and library directly. Clicks are aimed by pixel
// geometry, so a layout change in the browser has to be followed here. Both callbacks only count
// their calls.
class PresetBrowserWindow : public bv3ntest::PresetFixture
{
protected:
    void SetUp() override
    {
        // A failed ASSERT leaves SetUp at once and the test body is skipped, but TearDown still
        // runs, with browser and window null.
        ASSERT_TRUE (bv3ntest::haveDisplay()) << "no display: run the tests under xvfb-run";
        PresetFixture::SetUp();
        library->ensureLoaded();
        browser = std::make_unique<brevok::PresetBrowser> (*library);
        browser->onClose = [this] { ++closes; };
        browser->onSave = [this] { ++saves; };
        window = std::make_unique<bv3ntest::TestWindow> (*browser);
        // The tests also call this after changing the library behind the browser's back, to bring
        // rows and panel up to date.
        browser->layoutPresetList();
    }

    void TearDown() override
    {
        // The window was built on a reference to the browser, and the browser on one to the
        // library, so they go in the reverse of the order they were made in.
        window.reset();
        browser.reset();
        PresetFixture::TearDown();
    }

    void click (juce::Rectangle<int> area) { window->click (*browser, area.getCentre().toFloat()); }
    // The three buttons share the 300 pixel width: (300 - 48) / 3 = 84 wide with gaps of 6, so
    // they start at x = 18, 108 and 198. Button 0 is DELETE, 1 opens the rename box and 2 is SAVE.
    // The sums hold for the narrow window only.
    void clickButton (int b) { click ({ 18 + b * ((300 - 48) / 3 + 6), browser->boxesBottom + 44, (300 - 48) / 3, 22 }); }

    // Gives nullptr for an unknown label, and callers dereference the result unchecked. The
    // pointer leads into the browser's own boxes, so use it before the chips are laid out again.
    const brevok::PresetBrowser::Box* chip (const juce::String& label) const
    {
        for (const auto& box : browser->boxes)
            if (box.label == label)
                return &box;
        return nullptr;
    }

    // Rows are positions in visible, which holds indices into entries. The row must be below
    // visible.size().
    juce::String rowName (int row) const
    {
        return library->entries.getReference (library->visible[row]).name;
    }

    std::unique_ptr<brevok::PresetBrowser> browser;
    std::unique_ptr<bv3ntest::TestWindow> window;
    int closes = 0;
    int saves = 0;
};
} // namespace

TEST_F (PresetBrowserWindow, ChipsFollowTheFilters)
{
    EXPECT_EQ (browser->getWidth(), 300);
    EXPECT_EQ (browser->getHeight(), 728);
    ASSERT_EQ (browser->boxes.size(), 7u);
    EXPECT_EQ (browser->boxes[0].label, "Punch");
    EXPECT_EQ (browser->boxes[0].bounds, juce::Rectangle<int> (12, 142, 88, 24));
    // Three chips fit in a row and rows are 30 apart, so the seventh opens the third row: 142 + 2
    // * 30 = 202.
    EXPECT_EQ (browser->boxes[6].bounds, juce::Rectangle<int> (12, 202, 88, 24));
    EXPECT_EQ (browser->boxesBottom, 230);
    // The list starts 82 below the chips (230 + 82 = 312) and ends at 706, which leaves 22 pixels
    // for the count line.
    EXPECT_EQ (browser->viewport.getBounds(), juce::Rectangle<int> (10, 312, 280, 394));
    EXPECT_EQ (browser->list.getHeight(), 26 * library->visible.size());

    // The rectangle starts at (196, 110), so the click lands on (242, 121) and selects group 2.
    click ({ 12 + 2 * 92, 88 + 22, 92, 22 });
    ASSERT_EQ (browser->tagGroup, 2);
    ASSERT_EQ (browser->boxes.size(), 10u);
    EXPECT_EQ (browser->boxes.back().label, "User");

    click (chip ("BV-76")->bounds);
    EXPECT_EQ (library->circuitFilter, 3);
    EXPECT_EQ (browser->boxes[0].label, "BV-76") << "the active chip comes first";
    EXPECT_EQ (browser->boxes[0].bounds.getY(), 142);
    // The active chip has the top row to itself. The choices start 36 below it, not the usual 30,
    // which sets them apart.
    EXPECT_EQ (browser->boxes[1].bounds.getY(), 178);
    EXPECT_EQ (browser->boxes.size(), 10u);

    // Set directly, without a new layout, so that the clear click below has something it must
    // leave alone.
    library->favoritesOnly = true;
    library->searchText = "x";
    click (chip ("User")->bounds);
    EXPECT_TRUE (library->userOnly);
    // Circuit and User exclude each other: choosing User resets the circuit filter to -1, which
    // means no filter.
    EXPECT_EQ (library->circuitFilter, -1);
    EXPECT_EQ (browser->boxes[0].label, "User");
    // Below the active User chip the choices start at 178, three to a row, so the fourth falls on
    // 178 + 30 = 208.
    EXPECT_EQ (chip ("BV-76")->bounds, juce::Rectangle<int> (12, 208, 88, 24)) << "BV-76 is a choice again, fourth";

    const auto p = browser->clearBoxPosition();
    click ({ p.x, p.y, 20, 20 });
    EXPECT_FALSE (library->userOnly);
    EXPECT_TRUE (library->favoritesOnly) << "the clear box keeps the favourites switch";
    EXPECT_EQ (library->searchText, "x");
}

TEST_F (PresetBrowserWindow, ArrowsMoveTheHighlightAndReturnApplies)
{
    // Applying the preset of row 5 also gives the arrows their starting point, so one step down
    // reaches row 6.
    library->applyPreset (library->visible[5]);
    window->pressKey (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (browser->keyboardRow, 6);
    EXPECT_EQ (library->current, library->visible[5]) << "arrows only move the highlight";

    window->pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (library->current, library->visible[6]);

    // Six steps lead from row 6 to row 0. The other two must stay there, neither wrapping nor
    // going negative.
    for (int i = 0; i < 8; ++i)
        window->pressKey (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_EQ (browser->keyboardRow, 0);

    window->pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (closes, 1);

    // The expand toggle widens the window and doubles the rows; a second click undoes it.
    click ({ 300 - 58, 7, 22, 22 });
    EXPECT_EQ (browser->getWidth(), 364);
    EXPECT_EQ (browser->list.getHeight(), 50 * library->visible.size());
    // The list stays 20 narrower than the browser: 364 - 20 = 344. Rows grow from 26 to 50 pixels.
    EXPECT_EQ (browser->viewport.getWidth(), 344);
    window->pressKey (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_GE (browser->viewport.getViewPositionY() + browser->viewport.getViewHeight(), 50 * (browser->keyboardRow + 1))
        << "the highlighted row is scrolled into view";
    // The toggle keeps its distance from the right edge, so it has moved along with the wider
    // window.
    click ({ 364 - 58, 7, 22, 22 });
    EXPECT_EQ (browser->getWidth(), 300);

    // Searching narrows the list; a click on a row applies it.
    window->click (browser->searchBox, { 100.0f, 14.0f });
    // The click before this gives the search box the keyboard focus, without which the text would
    // not reach it.
    window->typeText ("rock voc");
    ASSERT_EQ (library->visible.size(), 1);
    EXPECT_EQ (browser->list.getHeight(), 26);
    window->click (browser->list, { 60.0f, 13.0f });
    EXPECT_EQ (library->entries.getReference (library->current).name, "Rock Vocal");
    // The star sits 16 pixels from the row's right edge. A click there toggles the favourite,
    // where one at x = 60 applies the preset.
    window->click (browser->list, { (float) browser->list.getWidth() - 16.0f, 13.0f });
    EXPECT_EQ (library->favorites, juce::StringArray ({ "Rock Vocal" }));
}

TEST_F (PresetBrowserWindow, DeleteArmsForThreeSecondsAndRenameKeepsTheFavourite)
{
    ASSERT_TRUE (library->saveUserPreset ("Gone"));
    ASSERT_TRUE (library->saveUserPreset ("Vocal"));
    // Favourites are kept by name, so the rename below has to carry the entry over from Vocal to
    // Lead.
    library->toggleFavorite ("Vocal");
    browser->layoutPresetList();

    clickButton (0);
    EXPECT_TRUE (browser->deleteArmed);
    // Runs the message loop just past the three seconds, so that the arming can lapse while the
    // test waits.
    bv3ntest::pumpMessages (3200);
    EXPECT_FALSE (browser->deleteArmed);

    clickButton (1);
    ASSERT_TRUE (browser->renameBox.isVisible());
    EXPECT_EQ (browser->renameBox.getText(), "Vocal");
    // Selects the old name first. Otherwise the typed text would be added to "Vocal" instead of
    // replacing it.
    window->pressKey (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0));
    window->typeText ("Lead");
    window->pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_FALSE (browser->renameBox.isVisible());
    EXPECT_EQ (library->entries.getReference (library->current).name, "Lead");
    EXPECT_EQ (library->favorites, juce::StringArray ({ "Lead" }));
    EXPECT_FALSE (folder().getChildFile ("Vocal.json").exists());

    // The first click arms and the second confirms. The file, the favourite and the current preset
    // all go together.
    clickButton (0);
    clickButton (0);
    EXPECT_FALSE (folder().getChildFile ("Lead.json").exists());
    EXPECT_EQ (library->current, -1);
    EXPECT_TRUE (library->favorites.isEmpty());

    // Without a current preset only SAVE acts.
    clickButton (0);
    EXPECT_FALSE (browser->deleteArmed);
    clickButton (2);
    EXPECT_EQ (saves, 1);
}

TEST_F (PresetBrowserWindow, ConfirmDeletesOnlyThePresetItWasArmedFor)
{
    ASSERT_TRUE (library->saveUserPreset ("Other"));
    ASSERT_TRUE (library->saveUserPreset ("Armed"));
    // Leaves just the two saved presets, sorted by name, so row 0 is Armed, which is also current
    // because it was saved last.
    library->userOnly = true;
    library->applyFilter();
    browser->layoutPresetList();
    ASSERT_EQ (rowName (0), "Armed");
    ASSERT_EQ (rowName (1), "Other");
    const auto armed = folder().getChildFile ("Armed.json");
    const auto other = folder().getChildFile ("Other.json");

    // A row click applies another preset: the first DELETE no longer stands.
    clickButton (0);
    ASSERT_TRUE (browser->deleteArmed);
    // Rows are 26 high, so y = 39 is the middle of the second row.
    window->click (browser->list, { 60.0f, 26.0f + 13.0f });
    EXPECT_EQ (library->entries.getReference (library->current).name, "Other");
    EXPECT_FALSE (browser->deleteArmed);
    clickButton (0);
    EXPECT_TRUE (armed.existsAsFile());
    EXPECT_TRUE (other.existsAsFile());
    EXPECT_TRUE (browser->deleteArmed) << "armed anew, for Other";
    // This spot lies in the panel about 20 pixels above the buttons, so it hits none of them.
    click ({ 100, browser->boxesBottom + 20, 4, 4 });
    EXPECT_FALSE (browser->deleteArmed) << "a click elsewhere disarms";

    // The header's arrows step past the armed preset, with or without a refresh of the browser.
    library->applyPreset (indexOf ("Armed"));
    clickButton (0);
    // No layout follows this step, so the next click itself has to notice that the current preset
    // is no longer the one armed.
    library->stepPreset (1);
    clickButton (0);
    EXPECT_TRUE (armed.existsAsFile());
    EXPECT_TRUE (other.existsAsFile());
    // With two visible entries this step wraps back to Armed, and this time the layout does the
    // disarming.
    library->stepPreset (1);
    browser->layoutPresetList();
    EXPECT_FALSE (browser->deleteArmed);

    // Another instance wrote a different preset into the armed file: nothing is deleted.
    clickButton (0);
    // The library has not rescanned, so its entry still describes the old content when the second
    // click comes.
    writeFile ("Armed.json", R"({"name":"Rewritten","params":{}})");
    alerts.clearQuick();
    clickButton (0);
    EXPECT_TRUE (armed.existsAsFile());
    ASSERT_EQ (alerts.size(), 1);
    EXPECT_TRUE (alerts[0].startsWith ("Preset not deleted")) << alerts[0];

    // Armed and confirmed on the same preset, it goes.
    library->rescan();
    // The index is looked up afresh, since the rescan may have moved the user entries.
    library->applyPreset (indexOf ("Other"));
    clickButton (0);
    clickButton (0);
    EXPECT_FALSE (other.exists());
    EXPECT_TRUE (armed.existsAsFile());
    EXPECT_EQ (library->current, -1);
}

TEST_F (PresetBrowserWindow, PaintsPanelChipsAndCount)
{
    // The name holds a dash outside ASCII, so it must be decoded as UTF-8 to equal the preset's
    // name.
    library->favorites.add (juce::String::fromUTF8 ("Bass \xe2\x80\x94 Punch"));
    library->goalFilter = 0;
    library->applyFilter();
    browser->layoutPresetList();
    bv3ntest::pumpMessages (50);

    const auto image = window->snapshot();
    EXPECT_TRUE (bv3ntest::saveView (image, "preset-browser.png"));

    // The sample points lie close to the corners of their areas, where no text covers the fill.
    // For example (14, 144) is two pixels inside the chip at (12, 142).
    auto at = [&image] (int x, int y) { return image.getPixelAt (x, y).getARGB(); };
    EXPECT_EQ (at (150, 720), 0xff1f1f1fu) << "background";
    EXPECT_EQ (at (5, 20), 0xff262626u) << "header";
    EXPECT_EQ (at (200, 50), 0xff151515u) << "search field";
    EXPECT_EQ (at (14, 144), 0xff4b4b4bu) << "the active goal chip";
    EXPECT_EQ (at (14, 180), 0xff2d2d2du) << "a choice chip";
    const int bottom = browser->boxesBottom;
    EXPECT_EQ (at (13, bottom + 12), 0xff272727u) << "panel";
    EXPECT_EQ (at (20, bottom + 46), 0xff2a2a2au) << "DELETE disabled without a current preset";
    EXPECT_EQ (at (2 * 84 + 32, bottom + 46), 0xff3a3a3au) << "SAVE enabled";

    // Text edges are blended with the background and glyph positions vary, so one pixel of the
    // exact colour anywhere in the area is enough.
    auto hasColourIn = [] (const juce::Image& picture, juce::Rectangle<int> area, juce::uint32 argb)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (picture.getPixelAt (x, y).getARGB() == argb)
                    return true;
        return false;
    };
    auto hasColour = [&] (juce::Rectangle<int> area, juce::uint32 argb) { return hasColourIn (image, area, argb); };
    EXPECT_TRUE (hasColour ({ 40, 0, 220, 36 }, 0xfff0f0f0u)) << "title";
    EXPECT_TRUE (hasColour ({ 34, bottom + 12, 232, 28 }, 0xfff0f0f0u)) << "No preset";
    // Takes the green channel as brightness, for text that is checked by contrast and not by an
    // exact colour.
    auto hasBrighter = [&image] (juce::Rectangle<int> area, juce::uint8 level)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getGreen() > level)
                    return true;
        return false;
    };
    EXPECT_TRUE (hasBrighter ({ 200, 708, 86, 14 }, 0x50)) << "count line";
    EXPECT_FALSE (hasBrighter ({ 10, 708, 180, 14 }, 0x30)) << "count line is right-aligned";
    EXPECT_TRUE (hasColour ({ 250, 312, 40, 394 }, 0xffe2c24au)) << "a favourite's star in the list";

    click ({ 300 - 58, 7, 22, 22 });
    bv3ntest::pumpMessages (50);
    const auto wide = window->snapshot();
    EXPECT_TRUE (bv3ntest::saveView (wide, "preset-browser-expanded.png"));
    EXPECT_TRUE (hasColourIn (wide, { 22, 312 + 21, 300, 26 }, 0xffb4b9bfu)) << "the first row's note";
    // Rows are 50 high here, so the second starts at 312 + 50 = 362 and its star is looked for
    // from 377 to 397.
    EXPECT_TRUE (hasColourIn (wide, { 320, 312 + 50 + 15, 40, 20 }, 0xffe2c24au)) << "the second row's star sits lower";
    click ({ 364 - 58, 7, 22, 22 });

    library->searchText = "no such preset";
    library->applyFilter();
    browser->layoutPresetList();
    const auto empty = window->snapshot();
    bool message = false;
    // The search starts at the top of the list area. Both loops stop at the first match, so a
    // later pixel cannot overwrite it.
    for (int y = bottom + 82; y < 700 && ! message; ++y)
        for (int x = 10; x < 290 && ! message; ++x)
            message = empty.getPixelAt (x, y).getARGB() == 0xff7a7a7au;
    EXPECT_TRUE (message) << "No presets match.";
}
