/*
 * Draws a button as one of several kinds of key, chosen by the "style" property on the component.
 * drawButtonBackground gathers size, state, text and properties into one ButtonState and hands it
 * to the matching painter. Styles without a painter of their own end as a dark or light keycap,
 * depending on the palette's face. Since the background pass also writes the label, each painter
 * has to draw its own text.
 */
#include "ui/toolkit/BrevokLookAndFeel.h"

#include "ui/toolkit/Inks.h"
#include "ui/toolkit/Keycaps.h"
#include "ui/toolkit/UiFont.h"

namespace
{
using Rect = juce::Rectangle<float>;

using inks::white;
using inks::black;

const juce::PathStrokeType roundStroke (float width)
{
    return { width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

// A snapshot for a single paint call. The properties are held by reference, so it must not outlive
// the button it was taken from.
struct ButtonState
{
    float w, h, cx, cy;
    bool toggled, down, over;
    juce::String text;
    const juce::NamedValueSet& props;

    // A property that was never set reads as false here and as an empty string below, so a button
    // needs to carry just the properties that differ from the default.
    bool flag (const char* key) const { return (bool) props.getWithDefault (key, false); }
    juce::String string (const char* key) const { return props.getWithDefault (key, juce::String()).toString(); }
};

// The power symbol in its 79.38 x 86.8 unit box: a ring open at the top and a bar into the gap.
juce::Path powerSymbol()
{
    constexpr float outer = 39.69f, inner = 29.96f, cx = 39.69f, cy = 47.1f, gap = 0.62f;
    juce::Path p;
    // The angles start at the top and run clockwise, so leaving out 0.62 radians at both ends
    // opens the ring evenly around the bar. The last argument is the hole's size as a share of the
    // outer radius, about 0.75.
    p.addPieSegment (cx - outer, cy - outer, 2.0f * outer, 2.0f * outer, gap,
                     juce::MathConstants<float>::twoPi - gap, inner / outer);
    constexpr float bar = 9.74f;
    p.addRoundedRectangle (cx - bar / 2.0f, 0.0f, bar, 41.45f, bar / 2.0f);
    return p;
}

void drawChevron (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c, float width)
{
    juce::Path p;
    p.startNewSubPath (a);
    p.lineTo (b);
    p.lineTo (c);
    g.strokePath (p, roundStroke (width));
}

// Paints the rounded body unless the button is flat, then the icon. The ink set before the icon
// chain is the default; branches that need another colour replace it.
void drawCapsule (juce::Graphics& g, juce::Button& button, const ButtonState& s)
{
    const bool flat = s.flag ("flat");
    const auto w = s.w, h = s.h, cx = s.cx, cy = s.cy;

    if (! flat)
    {
        // This fill sits one unit lower and must come first: the opaque body then covers all but a
        // thin rim of it.
        g.setColour (white (0x0B));
        g.fillRoundedRectangle ({ 0.0f, 1.0f, w, h }, h / 2.0f);
        g.setColour (juce::Colour (s.down ? 0xFF242426u : (s.over ? 0xFF1A1A1Cu : 0xFF0F0F11u)));
        g.fillRoundedRectangle ({ 0.0f, 0.0f, w, h }, h / 2.0f);
        g.setColour (white (0x0D));
        // The half-unit inset keeps the one-unit outline inside the body, and the lower limit
        // stops a tiny button from producing a negative size.
        g.drawRoundedRectangle ({ 0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f) }, h / 2.0f, 1.0f);
    }

    // isEnabled is false also when any parent is disabled.
    const juce::Colour ink (! button.isEnabled() ? 0xFF4B4A48u
                            : s.toggled          ? 0xFF4F8BF7u
                            : s.over             ? 0xFFE6E4DFu
                            : flat               ? 0xFFA9A7A2u
                                                 : 0xFFCFCDC8u);
    g.setColour (ink);

    const auto icon = s.string ("icon");

    if (icon == "prev" || icon == "next")
    {
        // The sign mirrors one set of points, so both arrows share their shape: for "next" the tip
        // lies right of the centre, for "prev" left of it.
        const float d = icon == "next" ? 1.0f : -1.0f;
        drawChevron (g, { cx - 2.2f * d, cy - 5.0f }, { cx + 2.2f * d, cy }, { cx - 2.2f * d, cy + 5.0f }, 1.6f);
    }
    else if (icon == "bypass")
    {
        const juce::Colour on (0xFF255EF0u);
        g.setColour (s.toggled ? (s.over ? on.brighter (0.25f) : on) : juce::Colour (s.over ? 0xFFA9A7A2u : 0xFF6F6D69u));
        // The scale brings the 86.8 unit height to 15, and the offsets are half the scaled width
        // and height, which centres the symbol.
        g.fillPath (powerSymbol(), juce::AffineTransform::scale (0.17281106f).translated (cx - 6.859735f, cy - 7.5f));
    }
    else if (icon == "ab")
    {
        g.setFont (makeUiFont (600, 12.704918f, 0.0f));
        g.setColour (juce::Colour (s.toggled ? 0xFF4F8BF7u : (s.over ? 0xFFA9A7A2u : 0xFF6F6D69u)));
        if (s.flag ("slash"))
        {
            // The label ends 8 units before the right edge and the slash is centred in the last
            // 10, so the two boxes overlap by 2 units and the pair reads as one text.
            g.drawText (s.text, Rect (0.0f, -1.0f, juce::jmax (w - 8.0f, 0.0f), h), juce::Justification::centredRight, true);
            g.setColour (juce::Colour (0xFF6F6D69u));
            g.drawText ("/", Rect (w - 10.0f, -1.0f, 10.0f, h), juce::Justification::centred, true);
        }
        else
        {
            g.drawText (s.text, Rect (0.0f, -1.0f, w, h), juce::Justification::centredLeft, true);
        }
    }
    else if (icon == "undo" || icon == "redo" || icon == "save")
    {
        // The 24 unit box shrinks to 15, hence the 7.5 offsets. The transform moves the path's
        // points before they are stroked, so the line stays 1.5 wide whatever the scale.
        g.strokePath (BrevokLookAndFeel::capsuleIconPath (icon), roundStroke (1.5f),
                      juce::AffineTransform::scale (0.625f).translated (cx - 7.5f, cy - 7.5f));
    }
    else if (icon == "dots")
    {
        for (auto x : { cx - 5.0f, cx, cx + 5.0f })
            g.fillEllipse (Rect (3.2f, 3.2f).withCentre ({ x, cy }));
    }
    else if (icon == "name")
    {
        g.setFont (makeUiFont (500, 10.245901f, 0.0f));
        // The text keeps clear of the arrow zone: at a width of 100 it runs from 12 to 62, while
        // the divider stands at 74.
        g.drawText (s.text, Rect (12.0f, 0.0f, juce::jmax (juce::jmax (w - 24.0f, 0.0f) - 26.0f, 0.0f), h),
                    juce::Justification::centredLeft, true);
        g.setColour (juce::Colour (0xFF2D2D31u));
        g.fillRect (Rect (w - 26.0f, cy - 7.0f, 1.0f, 14.0f));
        // The divider changed the current colour, so the ink has to be set again for the arrow.
        g.setColour (ink);
        drawChevron (g, { w - 17.0f, cy - 2.0f }, { w - 13.5f, cy + 1.5f }, { w - 10.0f, cy - 2.0f }, 1.5f);
    }
    else
    {
        g.setFont (makeUiFont (600, 9.836065f, 0.02f));
        g.drawText (s.text, Rect (0.0f, 0.0f, w, h), juce::Justification::centred, true);
    }
}

// Picks fill and ink from the palette's accents first, darkens the fill if the button is down,
// then draws a pause sign, a play sign or the plain text. The signs are recognised by the button
// text itself, so changing that text changes the drawing.
void drawGhost (juce::Graphics& g, const ButtonState& s, const ModelPalette& palette)
{
    const auto accents = faceAccentColours (palette.faceStyle);
    juce::Colour fill, ink;

    if (s.toggled)
    {
        fill = accents.active;
        ink = juce::Colour (0xFFFFF6EAu);
    }
    else if (palette.faceStyle == 2)
    {
        // This face gets a faint tint with the accent as ink; the other faces get a nearly solid
        // accent with light ink.
        fill = accents.base.withAlpha ((juce::uint8) (s.over ? 0x4C : 0x38));
        ink = accents.base;
    }
    else
    {
        fill = accents.base.withAlpha ((juce::uint8) (s.over ? 0xFF : 0xE0));
        ink = juce::Colour (0xFFF6EFE0u);
    }

    if (s.down)
    {
        // Each channel drops to five sixths and the fraction is cut off, so 100 becomes 83. Alpha
        // is passed on unchanged, which keeps a translucent fill translucent.
        auto dim = [] (juce::uint8 c) { return (juce::uint8) (c * 0.8333333f); };
        fill = juce::Colour (dim (fill.getRed()), dim (fill.getGreen()), dim (fill.getBlue()), fill.getAlpha());
    }

    g.setColour (fill);
    g.fillRoundedRectangle ({ 0.0f, 0.0f, s.w, s.h }, 4.0f);
    g.setColour (ink);

    if (s.text == "||")
    {
        // The bars cover 3.7 to 1.3 units left of the centre and the same range right of it, so
        // the pair is symmetric.
        for (auto x : { s.cx - 3.7f, s.cx + 1.3f })
            g.fillRoundedRectangle ({ x, s.cy - 0.2f * s.h, 2.4f, 0.4f * s.h }, 1.0f);
    }
    else if (s.text == ">")
    {
        // A triangle centred by its box looks too far left, so it moves right by 12% of its width:
        // at height 20 it is 7.56 wide and moves about 0.9.
        const auto size = 0.42f * s.h, t = 0.9f * size, xc = s.cx + 0.12f * t;
        juce::Path p;
        p.addTriangle (xc - t / 2.0f, s.cy - size / 2.0f, xc + t / 2.0f, s.cy, xc - t / 2.0f, s.cy + size / 2.0f);
        g.fillPath (p);
    }
    else
    {
        g.setFont (makeUiFont (600, 9.836065f, 0.0f));
        g.drawText (s.text, Rect (0.0f, -1.5f, s.w, s.h), juce::Justification::centred, true);
    }
}

void drawTab (juce::Graphics& g, const ButtonState& s)
{
    g.setColour (juce::Colour (s.toggled ? 0xFF4A3A20u : 0x66FFF4DEu));
    g.fillRect (Rect (0.0f, 0.0f, s.w, s.h));

    // The separator has the same colour as a toggled tab's fill, so it is drawn just on untoggled
    // tabs, where it can be seen.
    if (! s.toggled && s.flag ("sepLeft"))
    {
        g.setColour (juce::Colour (0xFF4A3A20u));
        g.fillRect (Rect (0.0f, 0.0f, 1.5f, s.h));
    }

    g.setFont (makeUiFont (400, 8.196721f, 0.12f));
    g.setColour (juce::Colour (s.toggled ? 0xFFF2E2C4u : 0xFF5C4A2Au));
    g.drawText (s.text, Rect (0.0f, 0.0f, s.w, s.h), juce::Justification::centred, true);
}

void drawDrawer (juce::Graphics& g, const ButtonState& s)
{
    const Rect r (0.0f, 0.0f, s.w, s.h);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF2A2826u), 0.0f, 0.0f, juce::Colour (0xFF161514u), 0.0f, s.h, false));
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (juce::Colour (0xFF060606u));
    g.drawRoundedRectangle (r, 4.0f, 1.0f);
    g.setColour (white (0x21));
    g.fillRoundedRectangle ({ 2.0f, 0.0f, juce::jmax (s.w - 4.0f, 0.0f), 1.0f }, 0.5f);

    g.setFont (makeUiFont (500, 7.377049f, 0.12f));
    g.setColour (juce::Colour (s.toggled ? 0xFFE2A44Au : 0xFFA8A29Au));
    // The sign points up while the button is toggled and down otherwise.
    const auto triangle = juce::String::charToString (s.toggled ? (juce::juce_wchar) 0x25B4 : (juce::juce_wchar) 0x25BE);
    g.drawText (s.text + "  " + triangle, r, juce::Justification::centred, true);
}

// Draws one key of a vertical stack. A toggled key looks sunk, with shade along its top and left
// edges, and returns early; a raised key gets light edges and the shadow its neighbour throws on
// it.
void drawCapStack (juce::Graphics& g, const ButtonState& s)
{
    const auto w = s.w, h = s.h;
    // The clip set below would stay in force for later drawing; this restores it on both ways out
    // of the function.
    juce::Graphics::ScopedSaveState state (g);

    const bool top = s.flag ("roundTop"), bottom = s.flag ("roundBottom");
    juce::Path clip;
    // Corners are rounded just at the ends flagged as outer, so keys in the middle of a stack meet
    // without notches.
    clip.addRoundedRectangle (0.0f, 0.0f, w, h, 2.0f, 2.0f, top, top, bottom, bottom);
    g.reduceClipRegion (clip);

    if (s.toggled)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF18181Au), 0.0f, 0.0f, juce::Colour (0xFF1B1B1Du), 0.0f, h, false));
        g.fillRect (Rect (0.0f, 0.0f, w, h));
        g.setGradientFill (juce::ColourGradient (black (0xA6), 0.0f, 0.0f, black (0), 0.0f, 6.0f, false));
        g.fillRect (Rect (0.0f, 0.0f, w, 6.0f));
        g.setGradientFill (juce::ColourGradient (black (0x59), 0.0f, 0.0f, black (0), 4.0f, 0.0f, false));
        g.fillRect (Rect (0.0f, 0.0f, 4.0f, h));
        g.setColour (white (0x12));
        g.fillRect (Rect (2.0f, h - 1.0f, juce::jmax (w - 4.0f, 0.0f), 1.0f));
        return;
    }

    g.setColour (juce::Colour (0xFF242427u));
    g.fillRect (Rect (0.0f, 0.0f, w, h));
    g.setGradientFill (juce::ColourGradient (white (0x1F), 0.0f, 0.0f, white (0), 4.0f, 0.0f, false));
    g.fillRect (Rect (0.0f, 0.0f, 4.0f, h));
    g.setColour (white (0x2E));
    g.fillRect (Rect (1.0f, 0.0f, juce::jmax (w - 2.0f, 0.0f), 1.0f));
    g.setColour (black (0x80));
    g.fillRect (Rect (0.0f, h - 1.0f, w, 1.0f));

    const auto shadow = (float) (double) s.props.getWithDefault ("topShadow", 0.0);
    if (shadow > 0.0f)
    {
        // The property is an opacity from 0 to 1: 0.65 becomes alpha 166 and 0.15 becomes 38.
        // Values of 1 and above are held at 255.
        const int alpha = shadow >= 1.0f ? 255 : juce::roundToInt (255.0f * shadow);
        // The shadow starts one unit down, which leaves the light line on the key's top edge
        // visible.
        g.setGradientFill (juce::ColourGradient (black (alpha), 0.0f, 1.0f, black (0), 0.0f, 5.0f, false));
        g.fillRect (Rect (0.0f, 1.0f, w, 4.0f));
    }
}
} // namespace

bool BrevokLookAndFeel::isDarkKeycap (const juce::String& style, const ModelPalette& palette)
{
    const auto f = palette.faceStyle;

    // "auto" keys are dark outright unless the face is one of the two light plates.
    if (style != "cap" && ! palette.lightKeycaps && f != 4 && f != 6)
        return true;

    // Reached by "cap" keys, by palettes with light keycaps and by faces 4 and 6. On face 1 an
    // "auto" key without light keycaps is dark, while a "cap" key is light.
    return f == 0 || f == 3 || f == 5 || f == 7 || f == 8;
}

juce::Path BrevokLookAndFeel::capsuleIconPath (const juce::String& icon)
{
    juce::StringArray parts;
    if (icon == "undo")
        parts = { "M9 14 4 9l5-5", "M4 9h10.5a5.5 5.5 0 0 1 5.5 5.5a5.5 5.5 0 0 1-5.5 5.5H11" };
    else if (icon == "redo")
        parts = { "m15 14 5-5-5-5", "M20 9H9.5A5.5 5.5 0 0 0 4 14.5A5.5 5.5 0 0 0 9.5 20H13" };
    else if (icon == "save")
        parts = { "M15.2 3a2 2 0 0 1 1.4.6l3.8 3.8a2 2 0 0 1 .6 1.4V19a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z",
                  "M17 21v-7a1 1 0 0 0-1-1H8a1 1 0 0 0-1 1v7", "M7 3v4a1 1 0 0 0 1 1h7" };

    // An unknown name leaves the list of parts empty and yields an empty path, which draws
    // nothing.
    juce::Path path;
    for (auto& part : parts)
        path.addPath (juce::Drawable::parseSVGPath (part));
    return path;
}

void BrevokLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool,
                                              bool shouldDrawButtonAsDown)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    auto* textButton = dynamic_cast<juce::TextButton*> (&button);

    // Hover is asked of the button itself, not taken from the framework's highlight argument. A
    // button that is not a TextButton is drawn without a label.
    const ButtonState s { w, h, w / 2.0f, h / 2.0f, button.getToggleState(), shouldDrawButtonAsDown,
                          button.isMouseOver (false), textButton != nullptr ? textButton->getButtonText() : juce::String(),
                          button.getProperties() };

    const auto& pal = palette != nullptr ? *palette : getModelPalette (0);
    const auto style = s.string ("style");

    if (style == "capsule")
        return drawCapsule (g, button, s);
    if (style == "ghost")
        return drawGhost (g, s, pal);
    if (style == "tab")
        return drawTab (g, s);
    if (style == "drawer")
        return drawDrawer (g, s);
    if (style == "capstack")
        return drawCapStack (g, s);

    const Rect area (0.0f, 0.0f, w, h);

    // This style is settled before the palette is consulted, so it stays a light keycap on every
    // face.
    if (style == "mixercap")
        return drawLightKeycap (g, s.text, s.toggled, s.down, false, false, area, h < 24.0f ? 11.0f : 12.0f);

    if (isDarkKeycap (style, pal))
        return drawDarkKeycap (g, s.text, s.toggled, pal, area, h < 24.0f ? 11.0f : 12.5f);

    // Anything not handled above lands here, an unknown style included. Keys under 24 units high
    // get the smaller font.
    drawLightKeycap (g, s.text, s.toggled, s.down, pal.faceStyle == 2, pal.faceStyle == 4, area, h < 24.0f ? 11.0f : 12.0f);
}
