/*
 * Draws pop-up menus with fixed inks and pixel offsets, and reports row sizes that match them. The
 * framework asks for the ideal item sizes to lay the menu out, then has the panel and the rows
 * painted. Measuring and painting share one font and the same gutter widths, so a change to an
 * offset in the row painter needs a matching change in the size calculation. Nothing is stored
 * between calls beyond the colours set at construction.
 */
#include "ui/toolkit/SystemMenuLookAndFeel.h"

#include "ui/toolkit/UiFont.h"

namespace brevok
{
SystemMenuLookAndFeel::SystemMenuLookAndFeel()
{
    // A transparent background makes the menu window non-opaque, so the rounded corners show.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0x00000000u));
    // The row painter picks its own inks and does not look these two ids up, so recolouring the
    // rows means editing drawPopupMenuItem as well.
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xFF1D1D1Fu));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xFFFFFFFFu));
}

// The half-pixel inset puts the 1 px outline on pixel centres, which keeps it sharp: a width of
// 200 gives a panel from 0.5 to 199.5. The jmax calls keep an empty window from yielding a
// negative size.
void SystemMenuLookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                                const juce::PopupMenu::Options&)
{
    const juce::Rectangle<float> panel (0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0));
    g.setColour (juce::Colour (0xF2ECECECu));
    g.fillRoundedRectangle (panel, 6.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x2E));
    g.drawRoundedRectangle (panel, 6.0f, 1.0f);
}

void SystemMenuLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                               bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                               const juce::String& text, const juce::String& shortcutKeyText,
                                               const juce::Drawable*, const juce::Colour*)
{
    if (isSeparator)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x1F));
        g.fillRect (area.getX() + 10, area.getY() + area.getHeight() / 2, area.getWidth() - 20, 1);
        return;
    }

    const auto r = area.toFloat();
    const auto cy = r.getY() + r.getHeight() / 2.0f;
    juce::Colour ink (isActive ? 0xFF1D1D1Fu : 0xFF9A9A9Cu);

    // An inactive row gets no bar even under the mouse and keeps its grey ink. White replaces the
    // ink before the tick, text, chevron and shortcut are drawn, so they follow the highlight
    // together.
    if (isActive && isHighlighted)
    {
        g.setColour (juce::Colour (0xFF3B7CF6u));
        g.fillRoundedRectangle ({ r.getX() + 5.0f, r.getY() + 0.5f, juce::jmax (r.getWidth() - 10.0f, 0.0f),
                                  juce::jmax (r.getHeight() - 1.0f, 0.0f) }, 4.0f);
        ink = juce::Colours::white;
    }

    g.setColour (ink);

    if (isTicked)
    {
        juce::Path tick;
        tick.startNewSubPath (r.getX() + 9.0f, cy);
        tick.lineTo (r.getX() + 12.0f, cy + 3.0f);
        tick.lineTo (r.getX() + 17.5f, cy - 3.5f);
        g.strokePath (tick, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // Text starts 26 px in whether or not there is a tick, so ticked and plain rows line up. A 200
    // px row leaves the text 26 to 188; longer text ends in an ellipsis.
    g.setFont (getPopupMenuFont());
    g.drawText (text, juce::Rectangle<float> (r.getX() + 26.0f, r.getY(),
                                              juce::jmax (juce::jmax (r.getWidth() - 26.0f, 0.0f) - 12.0f, 0.0f), r.getHeight()),
                juce::Justification::centredLeft, true);

    if (hasSubMenu)
    {
        juce::Path arrow;
        arrow.startNewSubPath (r.getRight() - 16.5f, cy - 4.0f);
        arrow.lineTo (r.getRight() - 12.5f, cy);
        arrow.lineTo (r.getRight() - 16.5f, cy + 4.0f);
        g.strokePath (arrow, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    if (shortcutKeyText.isNotEmpty())
    {
        g.setColour (ink.withAlpha ((juce::uint8) 0xB2));
        g.drawText (shortcutKeyText, juce::Rectangle<float> (r.getX(), r.getY(), juce::jmax (r.getWidth() - 12.0f, 0.0f), r.getHeight()),
                    juce::Justification::centredRight, true);
    }
}

juce::Font SystemMenuLookAndFeel::getPopupMenuFont()
{
    // The default sans-serif face, which the editor makes the embedded regular face.
    return makeSystemFont ({}, 13.0f, juce::Font::plain);
}

void SystemMenuLookAndFeel::getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator, int,
                                                                  int& idealWidth, int& idealHeight,
                                                                  const juce::PopupMenu::Options&)
{
    // The odd height of 11 centres the 1 px line: 11 / 2 = 5 leaves five pixels above it and five
    // below.
    if (isSeparator)
    {
        idealWidth = 60;
        idealHeight = 11;
        return;
    }

    // The 52 px cover the 26 px left gutter, the 12 px right margin and 14 px to spare. Text 100.6
    // px wide gives 152, of which the row painter offers 114 to the text.
    idealWidth = (int) getPopupMenuFont().getStringWidthFloat (text) + 52;
    idealHeight = 22;
}

int SystemMenuLookAndFeel::getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&) { return 5; }
} // namespace brevok
