/*
 * Draws the preset window and its list from state that the mouse, keyboard and layout code has
 * already set, and changes none of it. The window paints from background and header down to the
 * tabs, then hands the chips and the current-preset panel to two helpers, while the list paints
 * its rows separately inside the viewport. Several rectangles repeat numbers from the hit tests,
 * so moving a control means changing both places.
 */
#include "presets/PresetBrowser.h"

#include "ui/toolkit/UiFont.h"

namespace brevok
{
namespace
{
const juce::Colour starGold (0xffe2c24a);

// Leaves its font and colour set on the graphics context, which the tab underline relies on. The
// last drawText argument lets text too wide for the area end in an ellipsis.
void text (juce::Graphics& g, const juce::String& s, int weight, float size, float kerning, juce::Colour colour,
           juce::Rectangle<float> area, juce::Justification justification)
{
    g.setFont (makeUiFont (weight, size, kerning));
    g.setColour (colour);
    g.drawText (s, area, justification, true);
}

// The embedded face has no star glyphs, so the star is drawn at the glyph's size:
// filled for a favourite, outlined otherwise.
void star (juce::Graphics& g, bool filled, float size, juce::Colour colour, juce::Rectangle<float> area)
{
    juce::Path path;
    const auto centre = area.getCentre();
    // Size 14 gives an outer radius of 6.3 and an inner one of 2.8. The small shift down balances
    // the shape, whose top point reaches farther up than the lower ones reach down.
    path.addStar (centre.translated (0.0f, size * 0.03f), 5, size * 0.2f, size * 0.45f);
    g.setColour (colour);
    if (filled)
        g.fillPath (path);
    else
        g.strokePath (path, juce::PathStrokeType (1.1f, juce::PathStrokeType::curved));
}

// Uses whatever colour is current, so the caller sets it first.
void cross (juce::Graphics& g, float x0, float y0, float x1, float y1)
{
    g.drawLine (x0, y0, x1, y1, 1.6f);
    g.drawLine (x1, y0, x0, y1, 1.6f);
}
} // namespace

void PresetBrowser::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth();
    const auto H = (float) getHeight();

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x66));
    g.fillRoundedRectangle (3.0f, 5.0f, W, H, 6.0f);
    g.setColour (backgroundColour);
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 6.0f);
    g.setColour (juce::Colour (0xff343434));
    // Insetting by half a pixel puts the 1 pixel line on whole pixels; jmax keeps a tiny window
    // from giving a negative size.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (W - 1.0f, 0.0f), juce::jmax (H - 1.0f, 0.0f), 6.0f, 1.0f);

    g.setColour (headerColour);
    g.fillRoundedRectangle (1.0f, 1.0f, W - 2.0f, 42.0f, 6.0f);
    g.fillRect (1.0f, 30.0f, W - 2.0f, 6.0f);
    g.setColour (juce::Colour (0xff343434));
    g.fillRect (1.0f, 36.0f, W - 2.0f, 1.0f);

    text (g, "BV-3N PRESETS", 700, 11.5f, 0.1f, juce::Colour (0xfff0f0f0), { 40.0f, 0.0f, W - 80.0f, 36.0f },
          juce::Justification::centred);

    g.setColour (juce::Colour (0xffb8b8b8));
    // Centred on closeBounds(): the middle is x W - 21, y 18 in both.
    cross (g, W - 25.5f, 13.5f, W - 16.5f, 22.5f);

    // The bytes are UTF-8 outside ASCII, so they need fromUTF8(). The area repeats toggleBounds().
    text (g, juce::String::fromUTF8 (expanded ? "\xc2\xab" : "\xc2\xbb"), 500, 13.0f, 0.0f,
          juce::Colour (toggleHovered ? 0xfff0f0f0 : 0xff8a8a8a), { W - 58.0f, 7.0f, 22.0f, 22.0f },
          juce::Justification::centred);

    g.setColour (searchColour);
    g.fillRoundedRectangle (12.0f, 46.0f, W - 24.0f, 28.0f, 4.0f);
    g.setColour (juce::Colour (0xff3a3a3a));
    g.drawRoundedRectangle (12.5f, 46.5f, juce::jmax (W - 25.0f, 0.0f), 27.0f, 4.0f, 1.0f);
    g.setColour (juce::Colour (0xff9a9a9a));
    g.drawEllipse (20.5f, 54.5f, 9.0f, 9.0f, 1.5f);
    g.drawLine (28.2f, 62.2f, 32.0f, 66.0f, 1.8f);

    const auto tagsFont = makeUiFont (700, 10.0f, 0.12f);
    const auto top = (float) tagsTop;
    text (g, "TAGS", 700, 10.0f, 0.12f, juce::Colour (0xffe0e0e0), { 16.0f, top, 40.0f, 16.0f },
          juce::Justification::centredLeft);
    // The triangle follows the measured width of TAGS and ends about 4 pixels before the clear
    // cross's square.
    const float x0 = tagsFont.getStringWidthFloat ("TAGS") + 21.0f;
    const float y0 = top + 12.0f;
    juce::Path triangle;
    triangle.addTriangle (x0, y0, x0 + 7.0f, y0, x0 + 7.0f, y0 - 7.0f);
    g.setColour (juce::Colour (0xff7a7a7a));
    g.fillPath (triangle);

    if (anyChipFilter())
    {
        const auto p = clearBoxPosition().toFloat();
        g.setColour (clearHovered ? juce::Colours::white : juce::Colour (0xffc8c8c8));
        cross (g, p.x + 4.0f, p.y + 4.0f, p.x + 16.0f, p.y + 16.0f);
    }

    const bool favs = library.favoritesOnly;
    text (g, "FAVORITES", 700, 10.0f, 0.12f, favs ? starGold : juce::Colour (0xffe0e0e0),
          { W - 116.0f, top, 80.0f, 16.0f }, juce::Justification::centredRight);
    star (g, favs, 14.0f, favs ? starGold : juce::Colour (0xffb8b8b8), { W - 34.0f, top - 3.0f, 18.0f, 22.0f });

    // Divides as integers before the cast, as the mouse code does. At width 364 both get 113, not
    // 113.33, so labels and click zones agree.
    const auto t = (float) ((getWidth() - 24) / 3);
    const char* const tabs[] = { "TYPE", "INSTRUMENT", "CIRCUIT" };
    for (int k = 0; k < 3; ++k)
    {
        // The open tab wins over hover, so pointing at it changes nothing.
        const auto colour = k == tagGroup ? juce::Colour (0xfff2f2f2)
                            : k == hoveredTab ? juce::Colour (0xffb0b0b0)
                                              : juce::Colour (0xff7a7a7a);
        text (g, tabs[k], 700, 10.0f, 0.1f, colour, { 12.0f + (float) k * t, top + 22.0f, t, 22.0f },
              juce::Justification::centred);
        // Drawn in the colour text() has just set.
        if (k == tagGroup)
            g.fillRect (18.0f + (float) k * t, top + 42.0f, t - 12.0f, 2.0f);
    }

    paintChips (g);
    paintPanel (g);

    // The list draws no rows then, so this message painted beneath it shows through.
    if (library.visible.isEmpty())
        text (g, "No presets match.", 400, 12.0f, 0.0f, juce::Colour (0xff7a7a7a), viewportBounds().toFloat(),
              juce::Justification::centred);

    // Sits in the 22 pixels viewportBounds() leaves free at the bottom.
    text (g, juce::String (library.visible.size()) + " OF " + juce::String (library.entries.size()), 500, 9.5f, 0.0f,
          juce::Colour (0xff6a6a6a), { 0.0f, H - 20.0f, W - 14.0f, 14.0f }, juce::Justification::centredRight);
}

void PresetBrowser::paintChips (juce::Graphics& g)
{
    for (int i = 0; i < (int) boxes.size(); ++i)
    {
        const auto& box = boxes[(size_t) i];
        // Asks the library, not the chip's place in the vector. The -2 has to equal userChipValue
        // in PresetBrowser.cpp, which is local to that file.
        const bool on = box.kind == 1   ? library.instrumentFilter == box.value
                        : box.kind == 2 ? library.goalFilter == box.value
                        : box.value == -2 ? library.userOnly
                                          : library.circuitFilter == box.value;

        g.setColour (on ? juce::Colour (0xff4b4b4b) : i == hoveredBox ? juce::Colour (0xff363636) : chipColour);
        g.fillRoundedRectangle (box.bounds.toFloat(), 3.5f);
        text (g, box.label, 600, 10.5f, 0.0f, on ? juce::Colours::white : juce::Colour (0xffd4d4d4),
              box.bounds.toFloat(), juce::Justification::centred);
    }
}

void PresetBrowser::paintPanel (juce::Graphics& g)
{
    const auto W = (float) getWidth();
    const auto bottom = (float) boxesBottom;

    g.setColour (panelColour);
    g.fillRoundedRectangle (10.0f, bottom + 8.0f, W - 20.0f, 66.0f, 5.0f);
    g.setColour (juce::Colour (0xff3a3a3a));
    g.drawRoundedRectangle (10.5f, bottom + 8.5f, juce::jmax (W - 21.0f, 0.0f), 65.0f, 5.0f, 1.0f);

    const bool present = hasCurrent();
    // Without a current preset a placeholder is shown. The favourite test below also checks
    // present, so a favourite with the placeholder's name doesn't light the star.
    const auto name = present ? library.entries.getReference (library.current).name : juce::String ("No preset");

    // The rename box lies over this spot with a transparent background, so the name would show
    // through it.
    if (! renameBox.isVisible())
        text (g, name, 700, 11.5f, 0.0f, juce::Colour (0xfff0f0f0),
              { 34.0f, bottom + 12.0f, juce::jmax (W - 68.0f, 0.0f), 28.0f }, juce::Justification::centred);

    const bool favourite = present && library.favorites.contains (name);
    star (g, favourite, 14.0f, favourite ? starGold : juce::Colour (starHovered ? 0xffd0d0d0 : 0xff8a8a8a),
          currentStarBounds().toFloat());

    const bool user = currentIsUser();
    const char* labels[] = { deleteArmed ? "CONFIRM" : "DELETE", "RENAME", "SAVE" };
    for (int b = 0; b < 3; ++b)
    {
        // Same rule as boxButton(): SAVE works without a preset, the others need a user preset.
        const bool enabled = b == 2 || user;
        const auto area = buttonBounds (b).toFloat();
        g.setColour (! enabled ? juce::Colour (0xff2a2a2a)
                     : b == hoveredButton ? juce::Colour (0xff4a4a4a)
                                          : juce::Colour (0xff3a3a3a));
        g.fillRoundedRectangle (area, 3.5f);

        auto label = juce::Colour (0xffe8e8e8);
        if (! enabled)
            label = juce::Colour (0xff5a5a5a);
        else if (b == 0 && deleteArmed)
            label = juce::Colour (0xffff7a6a);
        text (g, labels[b], 700, 10.0f, 0.08f, label, area, juce::Justification::centred);
    }
}

void PresetBrowser::ListComp::paint (juce::Graphics& g)
{
    const auto& lib = owner.library;
    const int rowH = owner.rowHeight();
    const auto w = (float) getWidth();
    const auto clip = g.getClipBounds();

    // Draws only rows touching the clip. With rows of 26 and a clip from 60 to 120 it starts at 60
    // / 26 = 2 and stops at row 5, whose top of 130 is past the end.
    for (int r = juce::jmax (0, clip.getY() / rowH); r < lib.visible.size() && r * rowH < clip.getBottom(); ++r)
    {
        const int index = lib.visible[r];
        const auto& e = lib.entries.getReference (index);
        const auto top = (float) (r * rowH);
        // lib.current indexes entries, not visible, so it is compared with the entry index and not
        // with r.
        const bool isCurrent = index == lib.current;

        if (r == owner.hoveredRow || isCurrent || r == owner.keyboardRow)
        {
            // Being current wins over hover and the keyboard row.
            g.setColour (juce::Colour (isCurrent ? 0xff3b3b3b : 0xff2b2b2b));
            g.fillRoundedRectangle (2.0f, top + 1.5f, juce::jmax (w - 4.0f, 0.0f), (float) rowH - 3.0f, 4.0f);
        }

        const bool favourite = lib.favorites.contains (e.name);
        // Same place as starZone(), which takes the clicks.
        star (g, favourite, 13.0f, favourite ? starGold : juce::Colour (r == hoveredStar ? 0xffb8b8b8 : 0xff4a4a4a),
              { w - 26.0f, top + (owner.expanded ? 15.0f : 3.0f), 20.0f, 20.0f });

        const auto nameArea = owner.expanded ? juce::Rectangle<float> (12.0f, top + 4.0f, w - 42.0f, 16.0f)
                                             : juce::Rectangle<float> (12.0f, top, w - 42.0f, 26.0f);
        text (g, e.name, isCurrent ? 700 : 600, 11.5f, 0.0f, juce::Colour (isCurrent ? 0xfff4f4f4 : 0xffd8d8d8),
              nameArea, juce::Justification::centredLeft);

        if (owner.expanded)
        {
            g.setFont (makeUiFont (500, 10.8f, 0.0f));
            g.setColour (juce::Colour (0xffb4b9bf));
            // The note gets at most two lines and may be squeezed to 90 percent width before it is
            // cut.
            g.drawFittedText (e.note, juce::Rectangle<float> (12.0f, top + 21.0f, w - 42.0f, 26.0f).toNearestInt(),
                              juce::Justification::topLeft, 2, 0.9f);
        }
    }
}
} // namespace brevok
