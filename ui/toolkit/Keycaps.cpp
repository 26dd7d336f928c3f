/*
 * Paints push-button caps in a light and a dark style, labels included. Both cap painters round
 * the area, fill a rounded body, lay a gradient face inside its border, shade that face and print
 * the label last, so each step covers part of the one before. The label painter takes font and
 * colour from the graphics context, which the cap painters set just before calling it. Two
 * globals, set through a scope object, make labels bold and add an arrow while that object lives.
 */
#include "ui/toolkit/Keycaps.h"

#include "ui/toolkit/Inks.h"
#include "ui/toolkit/UiFont.h"

bool keycapExportBold = false;
int keycapExportArrow = 0;

// The settings are plain globals, so scopes must not be nested: the end of the inner one would
// clear them for the outer one too.
KeycapExportScope::KeycapExportScope (int arrow)
{
    keycapExportBold = true;
    keycapExportArrow = arrow;
}

KeycapExportScope::~KeycapExportScope()
{
    keycapExportBold = false;
    keycapExportArrow = 0;
}

namespace
{
using Rect = juce::Rectangle<float>;

using inks::white;
using inks::black;

// Limits the result to 0..255 before the inks cast it to juce::uint8, where 256 would wrap to 0.
// For example 0.22 gives 56.1, rounded to 56, and 1.3 gives 255.
int alphaOf (float fraction)
{
    if (fraction <= 0.0f)
        return 0;
    if (fraction >= 1.0f)
        return 255;
    return juce::roundToInt (255.0f * fraction);
}

// Position and size are rounded separately, so the size does not depend on where the cap sits: x
// 10.4 and width 20.4 become 10 and 20.
Rect snapped (Rect area)
{
    return { (float) juce::roundToInt (area.getX()), (float) juce::roundToInt (area.getY()),
             (float) juce::roundToInt (area.getWidth()), (float) juce::roundToInt (area.getHeight()) };
}

Rect faceOf (Rect body)
{
    return { body.getX() + 1.5f, body.getY() + 1.5f, juce::jmax (body.getWidth() - 3.0f, 0.0f),
             juce::jmax (body.getHeight() - 3.0f, 0.0f) };
}

// A vertical gradient from the area's top edge (first stop) to its bottom edge (last stop).
void fillVertical (juce::Graphics& g, Rect f, std::initializer_list<std::pair<double, juce::uint32>> stops,
                   float corner)
{
    const auto first = *stops.begin();
    const auto last = *(stops.end() - 1);
    juce::ColourGradient gradient (juce::Colour (first.second), f.getX(), f.getY(), juce::Colour (last.second),
                                   f.getX(), f.getBottom(), false);
    // The constructor has already placed the end colours, so only stops strictly between 0 and 1
    // are added.
    for (auto& stop : stops)
        if (stop.first > 0.0 && stop.first < 1.0)
            gradient.addColour (stop.first, juce::Colour (stop.second));

    g.setGradientFill (gradient);
    g.fillRoundedRectangle (f, corner);
}

// Two bands, each 3 wide, fade from the edge inwards and make the face look sunken. They overlap
// in the top left corner, which gets both shadows.
void innerShadows (juce::Graphics& g, Rect f, int topAlpha, int leftAlpha)
{
    g.setGradientFill (juce::ColourGradient (black (topAlpha), f.getX(), f.getY(), black (0), f.getX(),
                                             f.getY() + 3.0f, false));
    g.fillRoundedRectangle ({ f.getX(), f.getY(), f.getWidth(), 3.0f }, 2.0f);
    g.setGradientFill (juce::ColourGradient (black (leftAlpha), f.getX(), f.getY(), black (0), f.getX() + 3.0f,
                                             f.getY(), false));
    g.fillRoundedRectangle ({ f.getX(), f.getY(), 3.0f, f.getHeight() }, 2.0f);
}

// The outline lies half a unit inside f, so a stroke of width 1 has its outer side on the edge of
// f and does not spill onto the body.
juce::Path edgePath (Rect f)
{
    juce::Path p;
    p.addRoundedRectangle (f.getX() + 0.5f, f.getY() + 0.5f, juce::jmax (f.getWidth() - 1.0f, 0.0f),
                           juce::jmax (f.getHeight() - 1.0f, 0.0f), 2.0f);
    return p;
}

const juce::PathStrokeType hairline (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

// Strokes the whole outline, clipped to the triangle below the diagonal from bottom left to top
// right, so the right and bottom edges show. The triangle's overhang of 2 keeps the stroke from
// being cut along those edges.
void strokeLowerRightEdge (juce::Graphics& g, Rect f, int alpha)
{
    juce::Graphics::ScopedSaveState state (g);
    juce::Path triangle;
    triangle.addTriangle (f.getRight() + 2.0f, f.getY() - 2.0f, f.getRight() + 2.0f, f.getBottom() + 2.0f,
                          f.getX() - 2.0f, f.getBottom() + 2.0f);
    g.reduceClipRegion (triangle);
    g.setColour (black (alpha));
    g.strokePath (edgePath (f), hairline);
}

juce::Font labelFont (int normalWeight, float fontSize)
{
    return makeUiFont (keycapExportBold ? 700 : normalWeight, fontSize / 1.22f, 0.0f);
}
} // namespace

// Lights the left and top edges by stroking one outline twice, each time clipped to a strip 6 wide
// and faded out at 65 percent of that side. The top strip starts about where the left one ends, so
// the translucent strokes hardly double up.
void drawKeycapBevel (juce::Graphics& g, Rect f, float alpha)
{
    const auto path = edgePath (f);
    const auto a = alphaOf (alpha);

    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (juce::roundToInt (f.getX() - 2.0f), juce::roundToInt (f.getY() - 2.0f), 6,
                            juce::roundToInt (f.getHeight() + 4.0f));
        g.setGradientFill (juce::ColourGradient (white (a), f.getX(), f.getY(), white (0), f.getX(),
                                                 f.getY() + 0.65f * f.getHeight(), false));
        g.strokePath (path, hairline);
    }
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (juce::roundToInt (f.getX() + 3.5f), juce::roundToInt (f.getY() - 2.0f),
                            juce::roundToInt (f.getWidth() - 1.5f), 6);
        g.setGradientFill (juce::ColourGradient (white (a), f.getX(), f.getY(), white (0),
                                                 f.getX() + 0.65f * f.getWidth(), f.getY(), false));
        g.strokePath (path, hairline);
    }
}

// s scales each alpha, so callers weaken the whole shading with one number. The rounded clip is
// needed because the washes are plain rectangles and the sheen reaches past the top of the face.
void drawKeycapShading (juce::Graphics& g, bool dark, Rect f, float s)
{
    juce::Graphics::ScopedSaveState state (g);
    juce::Path clip;
    clip.addRoundedRectangle (f, 2.0f);
    g.reduceClipRegion (clip);

    if (dark)
    {
        juce::ColourGradient wash (white (alphaOf (0.065f * s)), f.getX(), f.getY(), black (0), f.getX(),
                                   f.getBottom(), false);
        wash.addColour (0.5, white (0));
        g.setGradientFill (wash);
        g.fillRect (f);
        drawKeycapBevel (g, f, 0.045f * s);
        strokeLowerRightEdge (g, f, alphaOf (0.065f * s));
        return;
    }

    juce::ColourGradient wash (white (alphaOf (0.12f * s)), f.getX(), f.getY(), black (alphaOf (0.14f * s)),
                               f.getX(), f.getBottom(), false);
    wash.addColour (0.5, white (0));
    g.setGradientFill (wash);
    g.fillRect (f);

    // The ellipse is 55 percent as high as the face and centred 22 percent down, so its top is
    // clipped. On a face 40 high the light fades to clear 11 from the centre.
    const juce::Point<float> centre (f.getX() + 0.5f * f.getWidth(), f.getY() + 0.22f * f.getHeight());
    const auto sheenW = 0.9f * f.getWidth();
    const auto sheenH = 0.55f * f.getHeight();
    g.setGradientFill (juce::ColourGradient (white (alphaOf (0.1f * s)), centre, white (0),
                                             centre.translated (0.0f, 0.5f * sheenH), true));
    g.fillEllipse (Rect (sheenW, sheenH).withCentre (centre));

    drawKeycapBevel (g, f, 0.22f * s);
    strokeLowerRightEdge (g, f, alphaOf (0.28f * s));
}

// The face is raised when neither toggled nor down, lit when toggled and lightsWhenOn, and sunken
// otherwise: held down, or toggled on a key that does not light. Being lit wins over down, so a
// lit key looks the same while pressed.
void drawLightKeycap (juce::Graphics& g, const juce::String& label, bool toggled, bool down, bool lightsWhenOn,
                      bool paleBody, Rect area, float fontSize)
{
    const auto r = snapped (area);
    g.setColour (juce::Colour (paleBody ? 0xFF3C3C3Eu : 0xFF0A0A0Bu));
    g.fillRoundedRectangle (r, 3.0f);

    const auto f = faceOf (r);
    const bool lit = toggled && lightsWhenOn;
    const bool raised = ! toggled && ! down;

    if (raised)
    {
        if (paleBody)
            fillVertical (g, f, { { 0.0, 0xFFD6D6D7 }, { 0.35, 0xFFD0D0D1 }, { 0.7, 0xFFC7C7C8 }, { 1.0, 0xFFB6B6B8 } }, 2.0f);
        else
            fillVertical (g, f, { { 0.0, 0xFFC6C6CB }, { 0.35, 0xFFB6B6BB }, { 0.7, 0xFFA0A0A6 }, { 1.0, 0xFF85858B } }, 2.0f);
        drawKeycapShading (g, false, f, 1.0f);
        g.setColour (white (0x8C));
        g.fillRect (f.getX() + 2.0f, f.getY(), juce::jmax (f.getWidth() - 4.0f, 0.0f), 1.0f);
        g.setColour (white (0x26));
        g.fillRect (f.getX() + 1.0f, f.getY() + 1.0f, juce::jmax (f.getWidth() - 2.0f, 0.0f), 1.0f);
    }
    else if (lit)
    {
        fillVertical (g, f, { { 0.0, 0xFFFEFEFD }, { 0.45, 0xFFF4F2EC }, { 1.0, 0xFFD8D5CD } }, 2.0f);
        drawKeycapShading (g, false, f, 0.6f);
        innerShadows (g, f, 0x47, 0x33);
    }
    else
    {
        if (paleBody)
            fillVertical (g, f, { { 0.0, 0xFFBCBCBE }, { 1.0, 0xFFA4A4A7 } }, 2.0f);
        else
            fillVertical (g, f, { { 0.0, 0xFFA7A7AD }, { 1.0, 0xFF87878E } }, 2.0f);
        drawKeycapShading (g, false, f, 0.8f);
        innerShadows (g, f, 0x66, 0x4C);
    }

    // The label is printed twice, a light copy in place and then the ink one unit higher, so a
    // light edge shows under the letters.
    g.setFont (labelFont (500, fontSize));
    g.setColour (white (raised || lit ? 0x8C : 0x4C));
    drawKeycapLabel (g, label, f);
    g.setColour (juce::Colour (lit ? 0xFF4A4A4Cu : (raised ? 0xFF2A2A2Cu : 0xFF1E1E20u)));
    drawKeycapLabel (g, label, f.translated (0.0f, -1.0f));
}

void drawDarkKeycap (juce::Graphics& g, const juce::String& label, bool lit, const ModelPalette& palette,
                     Rect area, float fontSize)
{
    const auto r = snapped (area);
    const auto face = palette.faceStyle;
    const bool shortKey = face == 0 || face == 3 || face == 5;
    // A short key gives up one unit at its bottom: an area 20 high gets a body 19 high. Limiting
    // this to the area's height keeps an empty area from turning negative.
    const auto lost = shortKey ? juce::jmin (r.getHeight(), 1.0f) : 0.0f;
    const Rect body (r.getX(), r.getY(), r.getWidth(), r.getHeight() - lost);

    if (lit && shortKey)
    {
        g.setColour (white (0x0F));
        g.fillRect (r.getX() + 3.0f, r.getBottom() - lost, juce::jmax (r.getWidth() - 6.0f, 0.0f), lost);
    }

    g.setColour (juce::Colour (0xFF0A0A0Bu));
    g.fillRoundedRectangle (body, 3.0f);

    const auto f = faceOf (body);
    g.setFont (labelFont (400, fontSize));

    if (lit)
    {
        if (shortKey)
            fillVertical (g, f, { { 0.0, 0xFF181716 }, { 1.0, 0xFF23211F } }, 2.0f);
        else
            fillVertical (g, f, { { 0.0, 0xFF131211 }, { 1.0, 0xFF1E1C1A } }, 2.0f);
        drawKeycapShading (g, true, f, 0.8f);
        innerShadows (g, f, 0x66, 0x4C);

        const auto ink = (face == 0 || face == 3) ? 0xFFD9B070u : (face == 5 ? 0xFFE8D9B4u : 0xFFE2A44Au);
        g.setColour (juce::Colour (ink));
        drawKeycapLabel (g, label, f.translated (0.0f, -1.0f));
        return;
    }

    if (shortKey)
        fillVertical (g, f, { { 0.0, 0xFF2F2F34 }, { 0.35, 0xFF29292D }, { 0.7, 0xFF202023 }, { 1.0, 0xFF161618 } }, 2.0f);
    else
        fillVertical (g, f, { { 0.0, 0xFF2A2A2F }, { 0.35, 0xFF242428 }, { 0.7, 0xFF1B1B1E }, { 1.0, 0xFF111113 } }, 2.0f);
    drawKeycapShading (g, true, f, 1.0f);
    g.setColour (white (0x21));
    g.fillRoundedRectangle ({ f.getX() + 1.5f, f.getY(), juce::jmax (f.getWidth() - 3.0f, 0.0f), 1.2f }, 0.5f);

    // The dark copy sits one unit above the final label and gives the letters a shadow on their
    // upper edge. The lit branch prints a single copy.
    g.setColour (black (0xE6));
    drawKeycapLabel (g, label, f.translated (0.0f, -2.0f));
    g.setColour (juce::Colour (0xFFB9B9BDu));
    drawKeycapLabel (g, label, f.translated (0.0f, -1.0f));
}

void drawKeycapLabel (juce::Graphics& g, const juce::String& label, Rect b)
{
    if (keycapExportArrow == 0)
    {
        if (g.getCurrentFont().getStringWidthFloat (label) > b.getWidth())
            g.drawFittedText (label, b.toNearestInt(), juce::Justification::centred, 2, 1.0f);
        else
            g.drawText (label, b, juce::Justification::centred, true);
        return;
    }

    // With a font height h of 10 the arrow takes 5.5, the gap 2.2 and the text 10, so the block is
    // 17.7 high. In a box 40 high it starts 11.15 from the top and leaves as much below.
    const auto h = g.getCurrentFont().getHeight();
    const auto t = 0.55f * h;
    const auto gap = 0.22f * h;
    const auto block = t + gap + h;
    const auto top = b.getY() + b.getHeight() / 2.0f - block / 2.0f;
    const auto cx = b.getX() + b.getWidth() / 2.0f;

    juce::Path arrow;
    Rect text (b.getX(), top + t + gap, b.getWidth(), h);

    if (keycapExportArrow == 1)
    {
        arrow.addTriangle (cx - 0.475f * h, top + t, cx + 0.475f * h, top + t, cx, top);
    }
    else if (keycapExportArrow == -1)
    {
        text = { b.getX(), top, b.getWidth(), h };
        const auto base = top + h + gap;
        arrow.addTriangle (cx - 0.475f * h, base, cx + 0.475f * h, base, cx, base + t);
    }
    else
    {
        // A sideways arrow is 0.8 h tall in a slot of 0.55 h, so it is centred there and overhangs
        // by 0.125 h above and below. The gap of 0.22 h still keeps it off the text.
        const auto length = 0.62f * h;
        const auto y0 = top + (t - 0.8f * h) / 2.0f;
        const bool right = keycapExportArrow > 0;
        const auto baseX = right ? cx - length / 2.0f : cx + length / 2.0f;
        const auto tipX = right ? cx + length / 2.0f : cx - length / 2.0f;
        arrow.addTriangle (baseX, y0, baseX, y0 + 0.8f * h, tipX, y0 + 0.4f * h);
    }

    g.fillPath (arrow);
    g.drawText (label, text, juce::Justification::centred, true);
}

void fillQuad (juce::Graphics& g, juce::Colour colour, juce::Point<float> a, juce::Point<float> b,
               juce::Point<float> c, juce::Point<float> d)
{
    juce::Path p;
    p.startNewSubPath (a);
    p.lineTo (b);
    p.lineTo (c);
    p.lineTo (d);
    p.closeSubPath();
    g.setColour (colour);
    g.fillPath (p);
}
