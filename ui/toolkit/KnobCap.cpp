/*
 * Draws the turning part of a knob in one of three ways: a frame from a picture strip, a single
 * rotated picture, or shapes painted in code. The entry point turns the graphics context by the
 * value angle about the knob centre, so painters can draw their pointer straight up. Parts that
 * must stay upright, such as strip frames and the value arc, undo that turn first. Sizes are
 * mostly fractions of the cap diameter, with minimum widths for small knobs.
 */
#include "ui/toolkit/KnobCap.h"

#include "processor/SteppedTables.h"
#include "ui/toolkit/KnobLayers.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float halfPi = juce::MathConstants<float>::halfPi;
constexpr float threeQuarterPi = 0.75f * juce::MathConstants<float>::pi;

int roundHalfEven (float v) { return (int) std::nearbyint (v); } // the default rounding mode is to nearest, ties to even

// s is the cap diameter, and box takes fractions of the square of side s around the centre. With
// the centre at (50, 50) and s = 100, box (0.195, 0.195, 0.61, 0.61) starts at 19.5 and is 61
// wide, so it is centred.
struct Frame
{
    float cx, cy, s;
    juce::Rectangle<float> box (float a, float b, float c, float d) const
    {
        return { cx - s / 2.0f + a * s, cy - s / 2.0f + b * s, c * s, d * s };
    }
    float top() const { return cy - s / 2.0f; }
};

// Side of a drawn strip frame as a multiple of the cap diameter. 0 means the skin has no strip,
// and drawKnobCap chooses its path by that, so a new strip skin needs an entry here.
float stripSizeFactor (int skin, float capDetailScale)
{
    switch (skin)
    {
        case 1:  return 1.556f;
        case 2:  return 1.35f;
        case 5:  return 1.526f;
        case 7:  return 1.4423f;
        case 9:  return 1.599f;
        case 11: return 1.4706f * capDetailScale;
        case 12: return 1.4365f * capDetailScale;
        case 16: return 1.4f;
        case 17: return 2.0f;
        default: return 0.0f;
    }
}

// Frames are squares stacked downwards, so the picture's width gives their side and height / side
// their count. A strip 128 wide and 12928 high holds 101 frames; t = 0.5 picks frame 50, which
// starts at row 6400.
void drawStripFrame (juce::Graphics& g, const juce::Image& strip, const Frame& f, float sizeFactor, float t)
{
    const int side = strip.getWidth();
    const int frames = std::max (1, strip.getHeight() / std::max (1, side));
    const int k = knobStripFrame (frames, t);
    const float d = sizeFactor * f.s;
    g.drawImage (strip, roundHalfEven (f.cx - d / 2.0f), roundHalfEven (f.cy - d / 2.0f), roundHalfEven (d), roundHalfEven (d),
                 0, k * side, side, side);
}

// Angles are in degrees, clockwise from straight up. The period may overshoot a full turn
// slightly: 106 wedges at 3.4 degrees span 360.4, yet the last, with start 1.15 and width 1.35,
// ends at 359.5 and does not run into the first.
struct WedgeRow
{
    int count;
    float period, start, width;
    juce::uint32 colour;
};

// Each row becomes one path with a single fill, later rows on top. The wedges run to the centre,
// so a disc for the middle has to be drawn after the ring.
void wedgeRing (juce::Graphics& g, juce::Rectangle<float> ring, std::initializer_list<WedgeRow> rows)
{
    const juce::Graphics::ScopedSaveState clip (g);
    juce::Path outline;
    outline.addEllipse (ring);
    g.reduceClipRegion (outline);
    for (const auto& row : rows)
    {
        juce::Path wedges;
        for (int i = 0; i < row.count; ++i)
        {
            const float from = row.start + (float) i * row.period;
            wedges.addPieSegment (ring, juce::degreesToRadians (from), juce::degreesToRadians (from + row.width), 0.0f);
        }
        g.setColour (juce::Colour (row.colour));
        g.fillPath (wedges);
    }
}

// u and v place the centre as fractions of the box, and the radius is k times its width; farther
// out the colour stays at its end value.
juce::ColourGradient radialIn (juce::Rectangle<float> box, float u, float v, float k, juce::uint32 from, juce::uint32 to)
{
    const juce::Point<float> centre (box.getX() + u * box.getWidth(), box.getY() + v * box.getHeight());
    return { juce::Colour (from), centre, juce::Colour (to), centre.translated (k * box.getWidth(), 0.0f), true };
}

// A lit bar pointer with its shadow, from the bar's top centre to the given end colour point.
void barPointer (juce::Graphics& g, juce::Rectangle<float> bar, float grow, juce::uint32 shadow, juce::uint32 top,
                 juce::uint32 bottom, juce::Point<float> bottomPoint)
{
    g.setColour (juce::Colour (shadow));
    g.fillRoundedRectangle (bar.expanded (grow), 1.0f);
    g.setGradientFill ({ juce::Colour (top), { bar.getCentreX(), bar.getY() }, juce::Colour (bottom), bottomPoint, false });
    g.fillRoundedRectangle (bar, 1.0f);
}

void drawSkin3 (juce::Graphics& g, const Frame& f, float angle)
{
    // The track's inner side stays 2.5 outside the radius of 0.41 s. At s = 100, w is about 6 and
    // r about 46.5, so the track covers 43.5 to 49.5.
    const float w = std::max (0.11f * 0.545f * f.s, 2.6f);
    const float r = 0.41f * f.s + w / 2.0f + 2.5f;
    {
        // The value arc stays on the scale: drawn upright.
        const juce::Graphics::ScopedSaveState upright (g);
        g.addTransform (juce::AffineTransform::rotation (-angle, f.cx, f.cy));
        const auto arc = [&] (float to)
        {
            juce::Path p;
            p.addCentredArc (f.cx, f.cy, r, r, 0.0f, -threeQuarterPi, to, true);
            return p;
        };
        const juce::PathStrokeType track (w, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
        g.setColour (juce::Colour (0x12ffffff));
        g.strokePath (arc (threeQuarterPi), track);
        // Within 0.008 radians of the low end, just under half a degree, the value arc is left
        // out, so a knob at its minimum shows a bare track.
        if (angle > -threeQuarterPi + 0.008f)
        {
            const auto value = arc (angle);
            g.setColour (accentBlue.withAlpha ((juce::uint8) 0x29));
            g.strokePath (value, juce::PathStrokeType (w + 3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
            g.setColour (accentBlue);
            g.strokePath (value, track);
        }
    }

    // The caller's rotation applies again here, so a line straight up points at the value. At s =
    // 100 the line reaches 40.6 from the centre and the clip ends at 39.8, so the face's curve
    // trims its tip.
    const juce::Graphics::ScopedSaveState clip (g);
    juce::Path face;
    face.addEllipse (f.box (0.09f, 0.09f, 0.82f, 0.82f).reduced (1.2f));
    g.reduceClipRegion (face);
    const float big = 0.41f * f.s;
    const float w2 = std::max (0.055f * f.s, 1.8f);
    const juce::Line<float> line (f.cx, f.cy - 0.06f * big, f.cx, f.cy - 0.99f * big);
    juce::Path path;
    path.addLineSegment (line, 0.0f);
    g.setColour (juce::Colour (0x8c000000));
    g.strokePath (path, juce::PathStrokeType (w2 + 1.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    g.setColour (juce::Colour (0xffd6d7da));
    g.strokePath (path, juce::PathStrokeType (w2, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

// Relies on the turn drawKnobCap has already put in the context. The minimum widths keep pointers
// visible on small knobs: the bar of skin 0 stops shrinking near s = 69, where 0.026 s falls under
// 1.8. A skin without a case draws nothing.
void drawVectorCap (juce::Graphics& g, int skin, int capVariant, const Frame& f)
{
    const float s = f.s;
    switch (skin)
    {
        case 0:
        {
            const auto ring = f.box (0.195f, 0.195f, 0.61f, 0.61f);
            g.setColour (juce::Colour (0xff17161a));
            g.fillEllipse (ring);
            wedgeRing (g, ring, { { 106, 3.4f, 0.0f, 0.9f, 0x80e2dfd9 }, { 106, 3.4f, 1.15f, 1.35f, 0xb8000000 } });
            if (capVariant == 0)
            {
                const float w = std::max (0.026f * s, 1.8f);
                const juce::Rectangle<float> bar (f.cx - w / 2.0f, f.top() + 0.09f * s, w, 0.19f * s);
                barPointer (g, bar, 0.7f, 0x8c000000, 0xfffdfdfc, 0xffdedad4, { bar.getCentreX(), bar.getBottom() });
            }
            break;
        }
        case 4:
            // The widths 2, 1.4, 1.2 and 1.4 add up to the period of 6, so these rows cover the
            // ring without gaps.
            wedgeRing (g, f.box (0.02f, 0.02f, 0.96f, 0.96f), { { 60, 6.0f, 0.0f, 2.0f, 0xff050506 },
                                                                 { 60, 6.0f, 2.0f, 1.4f, 0xff1c1c1e },
                                                                 { 60, 6.0f, 3.4f, 1.2f, 0xff3c3c40 },
                                                                 { 60, 6.0f, 4.6f, 1.4f, 0xff141416 } });
            break;
        case 8:
        {
            wedgeRing (g, f.box (0.16f, 0.16f, 0.68f, 0.68f), { { 90, 4.0f, 0.0f, 1.1f, 0x17ffffff }, { 90, 4.0f, 1.1f, 1.5f, 0x80000000 } });
            const auto c = f.box (0.2688f, 0.2688f, 0.4624f, 0.4624f);
            g.setGradientFill (radialIn (c, 0.42f, 0.28f, 0.70f, 0xff3c3c3e, 0xff161618));
            g.fillEllipse (c);
            const float w = std::max (0.02312f * s, 2.4f);
            const juce::Rectangle<float> bar (f.cx - w / 2.0f, f.top() + 0.2008f * s, w, 0.2992f * s);
            barPointer (g, bar, 0.6f, 0x80000000, 0xfffbfbf9, 0xffdcdcd8, { f.cx, f.cy });
            break;
        }
        case 10:
        {
            wedgeRing (g, f.box (0.12f, 0.12f, 0.76f, 0.76f), { { 16, 22.5f, 0.0f, 7.0f, 0x0effffff }, { 16, 22.5f, 7.0f, 7.0f, 0x6b000000 } });
            const auto c = f.box (0.234f, 0.234f, 0.532f, 0.532f);
            g.setGradientFill (radialIn (c, 0.42f, 0.26f, 0.78f, 0xff332f2c, 0xff131211));
            g.fillEllipse (c);
            g.setColour (juce::Colour (0x1affffff));
            g.drawEllipse (c.reduced (0.5f), 1.0f);
            const float p = std::max (0.075f * s, 5.0f);
            const juce::Rectangle<float> dot (f.cx - p / 2.0f, f.top() + 0.2568f * s, p, p);
            g.setColour (juce::Colour (0x59f0e4c4));
            g.fillEllipse (dot.expanded (2.0f * s / 86.0f));
            g.setColour (juce::Colour (0x8c000000));
            g.fillEllipse (dot.expanded (0.8f));
            g.setGradientFill (radialIn (dot, 0.40f, 0.32f, 0.90f, 0xfff4ead0, 0xffc9b98d));
            g.fillEllipse (dot);
            break;
        }
        case 13:
        {
            wedgeRing (g, f.box (0.1f, 0.1f, 0.8f, 0.8f), { { 36, 10.0f, 0.0f, 3.0f, 0x24ffffff }, { 36, 10.0f, 3.0f, 3.5f, 0x29000000 } });
            const float q = std::max (0.062f * s, 4.4f);
            const juce::Rectangle<float> dot (f.cx - q / 2.0f, f.top() + 0.14f * s, q, q);
            g.setColour (juce::Colour (0x80ffffff));
            g.fillEllipse (dot.expanded (1.0f));
            g.setGradientFill (radialIn (dot, 0.40f, 0.32f, 0.90f, 0xff3a3a3c, 0xff111112));
            g.fillEllipse (dot);
            break;
        }
        default:
            break;
    }
}
} // namespace

int knobStripFrame (int frameCount, float t)
{
    return juce::jlimit (0, std::max (0, frameCount - 1), roundHalfEven ((float) (frameCount - 1) * t));
}

void drawKnobCap (juce::Graphics& g, int skin, int capVariant, const juce::Image* capImage,
                  juce::Rectangle<float> bounds, float capDiameter, float angle, float capDetailScale)
{
    const Frame f { bounds.getCentreX(), bounds.getCentreY(), capDiameter };
    // Maps -135..135 degrees to 0..1, so straight up is 0.5.
    const float t = (angle * 57.29578f + 135.0f) / 270.0f;
    const bool hasImage = capImage != nullptr && capImage->isValid();

    const juce::Graphics::ScopedSaveState state (g);
    g.addTransform (juce::AffineTransform::rotation (angle, f.cx, f.cy));
    g.setOpacity (1.0f); // pictures take the current colour's alpha; the caller may have left a faint ink

    if (const float factor = stripSizeFactor (skin, capDetailScale); factor > 0.0f)
    {
        // Without its picture the cap stays blank; no drawn shape takes its place.
        if (! hasImage)
            return;
        // Strip frames are drawn upright: the turn is in the picture.
        g.addTransform (juce::AffineTransform::rotation (-angle, f.cx, f.cy));
        drawStripFrame (g, *capImage, f, factor, t);
        return;
    }

    switch (skin)
    {
        case 14:
        case 15:
        {
            if (! hasImage)
                return;
            // Subtracting angle cancels the turn already in the context, so skin 14 ends up at
            // 30.24 * (10 t - 4.22) degrees: -127.6 at t = 0 and 174.8 at t = 1. Skin 15 keeps the
            // turn and adds a fixed 7.27 degrees.
            const float turn = skin == 14 ? juce::degreesToRadians (30.24f * (10.0f * t - 4.22f)) - angle
                                          : juce::degreesToRadians (7.27f);
            g.addTransform (juce::AffineTransform::rotation (turn, f.cx, f.cy));
            g.drawImage (*capImage, knobPictureSquare (skin, { f.cx, f.cy }, f.s), juce::RectanglePlacement::stretchToFit);
            break;
        }
        case 6:
            if (! hasImage)
                return;
            g.addTransform (juce::AffineTransform::rotation (-halfPi / 2.0f, f.cx, f.cy));
            g.drawImage (*capImage, f.box (0.08f, 0.08f, 0.84f, 0.84f), juce::RectanglePlacement::stretchToFit);
            break;
        case 3:
            drawSkin3 (g, f, angle);
            break;
        default:
            drawVectorCap (g, skin, capVariant, f);
            break;
    }
}
