/*
 * Draws single menu items into transparent images and reads the pixels back to check the sizes,
 * text position, highlight bar, separator and shortcut of the menu look. The tests describe an
 * item with the Item fields, drawItem paints it with a fresh look, and firstInkedColumn or hasBlue
 * reduces the image to a column number or a yes or no. The size test asks the look directly and
 * draws nothing. It installs the default typeface before it asks for the menu font, because it
 * compares the resolved face by name.
 */
#include "ui/toolkit/SystemMenuLookAndFeel.h"

#include "ui/toolkit/UiFont.h"

#include <gtest/gtest.h>

namespace
{
// The defaults describe an ordinary enabled entry without a shortcut, so a test sets just the
// flags it is about.
struct Item
{
    bool separator = false, active = true, highlighted = false, ticked = false, subMenu = false;
    juce::String text = "Open Manual", shortcut;
};

// The image starts fully transparent, so a pixel with alpha can come from nothing but the item. It
// is taller than the default area: 40 rows against 22.
juce::Image drawItem (const Item& item, juce::Rectangle<int> area = { 0, 0, 200, 22 }, int imageHeight = 40)
{
    brevok::SystemMenuLookAndFeel look;
    juce::Image image (juce::Image::ARGB, 200, imageHeight, true);
    juce::Graphics g (image);
    look.drawPopupMenuItem (g, area, item.separator, item.active, item.highlighted, item.ticked, item.subMenu,
                            item.text, item.shortcut, nullptr, nullptr);
    return image;
}

// First column at or after fromX holding a visible pixel.
int firstInkedColumn (const juce::Image& image, int fromX)
{
    // Columns form the outer loop, so the first hit is the leftmost ink in any row. Alpha of 40 or
    // less counts as empty, which skips faint glyph edges. The result is -1 when nothing is found,
    // and callers must allow for that.
    for (int x = fromX; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getAlpha() > 40)
                return x;
    return -1;
}

bool hasBlue (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            // Blue must exceed red by more than 80, so the white, dark and grey text inks, whose
            // red and blue are nearly equal, do not count as a highlight bar.
            const auto c = image.getPixelAt (x, y);
            if (c.getAlpha() > 128 && c.getBlue() > c.getRed() + 80)
                return true;
        }
    return false;
}
} // namespace

TEST (SystemMenuLook, ItemSizesAndFont)
{
    installUiDefaultTypeface();
    brevok::SystemMenuLookAndFeel look;
    const juce::PopupMenu::Options options;

    // The menu's system face resolves to the embedded family on every machine.
    const auto font = look.getPopupMenuFont();
    EXPECT_EQ (font.getTypefacePtr()->getName(), uiRegularTypeface()->getName());
    EXPECT_FLOAT_EQ (font.getHeight(), 13.0f);
    EXPECT_FALSE (font.isBold());

    int w = 0, h = 0;
    // Standard heights below, at and above 22 must give the same result, so the look is shown to
    // ignore this argument.
    for (int standard : { 10, 22, 40 })
    {
        look.getIdealPopupMenuItemSizeWithOptions ("Open Manual", false, standard, w, h, options);
        EXPECT_EQ (h, 22);
        // The text width is cut to whole pixels before the fixed 52 are added. The next check then
        // needs a text wider than 40, so a font that measures nothing cannot pass.
        EXPECT_EQ (w, (int) font.getStringWidthFloat ("Open Manual") + 52);
        EXPECT_GT (w, 52 + 40);

        // The same text is passed for a separator, yet the size stays 60 by 11: the text has no
        // influence.
        look.getIdealPopupMenuItemSizeWithOptions ("Open Manual", true, standard, w, h, options);
        EXPECT_EQ (w, 60);
        EXPECT_EQ (h, 11);
    }
    EXPECT_EQ (look.getPopupMenuBorderSizeWithOptions (options), 5);
    EXPECT_EQ (look.findColour (juce::PopupMenu::backgroundColourId), juce::Colour (0x00000000u));
}

TEST (SystemMenuLook, TextStartsAt26WhetherTickedOrNot)
{
    Item plain, ticked;
    ticked.ticked = true;

    const auto plainImage = drawItem (plain);
    const auto tickedImage = drawItem (ticked);

    // Equal results from column 0 and column 24 mean that columns 0 to 23 are empty. The check for
    // at least 26 also rules out -1, which would make two blank searches look equal.
    EXPECT_EQ (firstInkedColumn (plainImage, 0), firstInkedColumn (plainImage, 24));
    EXPECT_GE (firstInkedColumn (plainImage, 0), 26);
    EXPECT_LT (firstInkedColumn (tickedImage, 0), 12);
    // Starting at 24 skips the tick, which begins before column 12, and finds the text itself.
    EXPECT_EQ (firstInkedColumn (tickedImage, 24), firstInkedColumn (plainImage, 24));
}

TEST (SystemMenuLook, HighlightBarOnlyForActiveItems)
{
    struct Case { bool active, highlighted, blue; };
    for (const auto& c : { Case { true, true, true }, Case { false, true, false }, Case { true, false, false } })
    {
        SCOPED_TRACE ("active " + juce::String ((int) c.active) + " highlighted " + juce::String ((int) c.highlighted));
        Item item;
        item.active = c.active;
        item.highlighted = c.highlighted;
        const auto image = drawItem (item);
        EXPECT_EQ (hasBlue (image), c.blue);

        // Text ink: white on the bar, dark when active, grey when not.
        const auto expected = c.blue ? 0xFFFFFFFFu : (c.active ? 0xFF1D1D1Fu : 0xFF9A9A9Cu);
        // One pixel within 6 levels per channel is enough. Glyph edges blend with what lies behind
        // them, so just the solid parts of a stroke can match. The search starts at column 26,
        // where the text begins.
        bool found = false;
        for (int y = 0; y < 22 && ! found; ++y)
            for (int x = 26; x < 120 && ! found; ++x)
            {
                const auto p = image.getPixelAt (x, y);
                const juce::Colour e (expected);
                found = p.getAlpha() > 128 && std::abs (p.getRed() - e.getRed()) <= 6
                     && std::abs (p.getGreen() - e.getGreen()) <= 6 && std::abs (p.getBlue() - e.getBlue()) <= 6;
            }
        EXPECT_TRUE (found);
    }
}

TEST (SystemMenuLook, SeparatorLineAndShortcutPlacement)
{
    // With the area starting at row 5, both heights have their middle on row 20 in whole numbers:
    // 5 + 30 / 2 and 5 + 31 / 2. The line must be one row thick there, with rows 19 and 21 empty.
    for (int height : { 30, 31 })
    {
        SCOPED_TRACE (height);
        Item separator;
        separator.separator = true;
        const auto image = drawItem (separator, { 0, 5, 200, height }, 40);
        EXPECT_GT (image.getPixelAt (100, 20).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (100, 19).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (100, 21).getAlpha(), 0);
        // The line is inset by 10 pixels on both sides: column 9 is empty, 10 is inked and 190 is
        // empty again.
        EXPECT_EQ (image.getPixelAt (9, 20).getAlpha(), 0);
        EXPECT_GT (image.getPixelAt (10, 20).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (190, 20).getAlpha(), 0);
    }

    // A shortcut ends 12 px before the right edge; none is drawn when empty.
    Item withShortcut, without;
    withShortcut.text = without.text = "A";
    withShortcut.shortcut = "Ctrl+Z";
    const auto shortcutImage = drawItem (withShortcut);
    int lastColumn = -1;
    // There is no early exit: x rises, so the last value stored is the rightmost inked column.
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 22; ++y)
            if (shortcutImage.getPixelAt (x, y).getAlpha() > 40)
                lastColumn = x;
    // The right limit is 200 - 12 = 188, so the last ink may lie in columns 180 to 187, which
    // leaves room for the blank margin of the final glyph.
    EXPECT_GE (lastColumn, 180);
    EXPECT_LT (lastColumn, 188);
    EXPECT_LT (firstInkedColumn (drawItem (without), 60), 0);
}
