/*
 * Paints the backdrop of the four ratio keys in layers: well, shadows, a darkening gradient,
 * caption and key values. The order matters, since the gradient has to tint the shadows but not
 * the texts. The key rectangles come from the caller and everything but the caption's height
 * follows from them; the compact flag switches between a column and a row of keys.
 */
#include "ui/editor/RatioBlock.h"

#include "ui/toolkit/UiFont.h"

namespace
{
const char* const keyValues[4] { "20", "12", "8", "4" };

// Outlines a shadow falling to the lower right by e, its top edge dropping 2.2 * s across the key.
// With insetBottom the lower left corner starts 3.3 * s further in and the downward reach stops at
// 4.4 * s: at s = 1 and e = 6.6 the reach is 4.4 instead of 6.6.
juce::Path shadowPolygon (juce::Rectangle<float> key, float e, float s, bool insetBottom)
{
    const float l = key.getX(), t = key.getY(), r = key.getRight(), b = key.getBottom();
    const float v = insetBottom ? std::min (4.4f * s, e) : e;
    const float u = insetBottom ? 3.3f * s : 0.0f;

    juce::Path p;
    p.startNewSubPath (l, t);
    p.lineTo (r, t + 2.2f * s);
    p.lineTo (r + e, t + 2.2f * s + e);
    p.lineTo (r + e, b + v + 2.2f * s);
    p.lineTo (l + u + v, b + v);
    p.lineTo (l + u, b);
    p.lineTo (l, b);
    p.closeSubPath();
    return p;
}

// The band from the line through (left, top) to the line through (left, bottom), both
// sloping as the top of a shadow does; an open side reaches far past the block.
juce::Path shadowBand (float left, float slope, float top, float bottom, bool openTop, bool openBottom)
{
    constexpr float far = 10000.0f;
    const float x0 = left - far, x1 = left + far;
    // Height of a sloping line at x, given its height y0 at the left edge, so both sides of the
    // band stay parallel.
    const auto lineY = [&] (float y0, float x) { return y0 + slope * (x - left); };

    juce::Path band;
    band.startNewSubPath (x0, openTop ? -far : lineY (top, x0));
    band.lineTo (x1, openTop ? -far : lineY (top, x1));
    band.lineTo (x1, openBottom ? far : lineY (bottom, x1));
    band.lineTo (x0, openBottom ? far : lineY (bottom, x0));
    band.closeSubPath();
    return band;
}

// The tops are the y positions of the dark, the light and the ink copy, in that order; they
// replace the box's own y. A light plate leaves the first one unused.
void drawEngraved (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, const std::array<float, 3>& tops,
                   const ModelPalette& palette)
{
    // As every engraved legend: a dark plate gets a black copy above and a faint light one below,
    // a light plate only a white highlight below.
    if (! palette.lightPlate)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xe6));
        g.drawText (text, box.withY (tops[0]), juce::Justification::centred, false);
    }
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (palette.lightPlate ? 0x8c : 0x0f)));
    g.drawText (text, box.withY (tops[1]), juce::Justification::centred, false);
    g.setColour (juce::Colour (palette.legendInk));
    g.drawText (text, box.withY (tops[2]), juce::Justification::centred, false);
}
} // namespace

void drawRatioBlock (juce::Graphics& g, const std::array<juce::Rectangle<float>, 4>& keys,
                     const std::array<bool, 4>& lit, bool compact, const ModelPalette& palette)
{
    const float s = compact ? 0.28f : 1.0f;

    std::array<juce::Rectangle<float>, 4> grown;
    // Starting from the first key rather than an empty rectangle keeps the union to the keys
    // alone.
    auto column = keys[0];
    for (size_t k = 0; k < 4; ++k)
    {
        grown[k] = keys[k].expanded (1.5f);
        column = column.getUnion (keys[k]);
    }
    const auto well = column.expanded (1.5f);

    // 1. The well, with a faint light edge beside it while a key is pressed.
    if (lit[0] || lit[1] || lit[2] || lit[3])
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0f));
        g.fillRect (well.getX() - 1.0f, well.getY(), 1.0f, well.getHeight());
    }
    g.setColour (juce::Colour (0xff0a0a0bu));
    g.fillRoundedRectangle (well, 3.0f);

    // 2. Shadows, top key first.
    for (size_t k = 0; k < 4; ++k)
    {
        const auto key = grown[k];
        // A pressed key casts a third of a raised key's shadow: 2.2 against 6.6 at full size,
        // about 0.62 against 1.85 in the compact look.
        const float depth = (lit[k] ? 2.2f : 6.6f) * s;
        const bool inset = compact || k == 3;

        juce::Graphics::ScopedSaveState saved (g);
        if (! compact)
        {
            // The slope matches the shadow's top edge, which falls 2.2 * s over the key's width;
            // jmax guards the division against a zero width.
            const float slope = 2.2f * s / juce::jmax (1.0f, key.getWidth());
            const float nextTop = k < 3 ? grown[k + 1].getY() : 0.0f;
            // Each shadow is confined to the band between its own key's top and the next one's, so
            // stacked shadows don't darken each other. The first band is open upwards and the last
            // downwards, where nextTop goes unused.
            g.reduceClipRegion (shadowBand (key.getX(), slope, key.getY(), nextTop, k == 0, k == 3));
        }

        // A faint shape one unit deeper goes under the main one and softens its edge; where both
        // overlap, the black adds up to about 38 %.
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x1c));
        g.fillPath (shadowPolygon (key, depth + 1.0f, s, inset));
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x4c));
        g.fillPath (shadowPolygon (key, depth, s, inset));
    }

    // 3. The column darkens towards its foot.
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, well.getX(), well.getY(),
                                             juce::Colours::black.withAlpha ((juce::uint8) 0x59), well.getX(),
                                             well.getBottom(), false));
    g.fillRoundedRectangle (well, 3.0f);

    // 4. The caption above the column.
    g.setFont (makeUiFont (400, (compact ? 13.5f : 16.0f) / 1.22f, 0.07f));
    // Centred on the keys, not on the block; the y of 0 is replaced by the tops handed to
    // drawEngraved.
    const juce::Rectangle<float> captionBox (column.getCentreX() - 40.0f, 0.0f, 80.0f, 16.0f);
    drawEngraved (g, "RATIO", captionBox, compact ? std::array<float, 3> { 5, 7, 6 } : std::array<float, 3> { 9, 11, 10 },
                  palette);

    // 5. The key values: beside each key, or under it in one row.
    g.setFont (makeUiFont (400, (compact ? 10.0f : 13.0f) / 1.22f, 0.03f));
    const auto justification = compact ? juce::Justification::centred : juce::Justification::centredRight;
    for (size_t k = 0; k < 4; ++k)
    {
        const auto key = keys[k];
        // In the column the box ends 8 units left of the key, and right alignment lines up "4"
        // with "20" there. In the row it starts 9 below the key and is 6 wider on each side.
        const auto box = compact ? juce::Rectangle<float> (key.getX() - 6.0f, key.getBottom() + 9.0f, key.getWidth() + 12.0f, 12.0f)
                                 : juce::Rectangle<float> (key.getX() - 40.0f, key.getY(), 32.0f, key.getHeight());
        // Only a light plate gets the white highlight one unit below; it is drawn first so that
        // the ink stays on top.
        if (palette.lightPlate)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x59));
            g.drawText (keyValues[k], box.translated (0.0f, 1.0f), justification, false);
        }
        g.setColour (juce::Colour (palette.secondaryInk));
        g.drawText (keyValues[k], box, justification, false);
    }
}
