/*
 * Paints the parts of a needle meter (well, face, scale, glass, name plate) and holds the maths
 * that places its needle. A reading goes through needleDeflection to a 0..1 fraction, through
 * needleAngle to radians, and through alongNeedle to a point. The scale's ticks and labels take
 * that same path, so a caller that uses these functions with the same rectangle gets a needle that
 * agrees with the print. The painters keep no state; face styles are plain numbers, and unknown
 * ones get the default look.
 */
#include "ui/toolkit/VuPainters.h"

#include "ui/toolkit/Inks.h"
#include "ui/toolkit/Keycaps.h"
#include "ui/toolkit/UiFont.h"

#include <cmath>

namespace
{
using Pt = juce::Point<float>;

// Half the needle's swing, measured from vertical. The scale's arc and needleAngle both use it, so
// the arc ends where the needle stops.
constexpr float halfSpanDegrees = 27.7f;

// In the default rounding mode ties go to the even neighbour: 16.5 becomes 16 and 17.5 becomes 18.
float roundEven (float v)
{
    return std::nearbyint (v);
}

juce::Colour grey (int level)
{
    return juce::Colour ((juce::uint8) level, (juce::uint8) level, (juce::uint8) level);
}

using inks::white;
using inks::black;

struct Stop
{
    float position;
    juce::uint32 argb;
};

// The first and last stops supply the end colours whatever their positions say, and only stops
// strictly between 0 and 1 are added. The list must not be empty, and should start at 0 and end at
// 1 to be drawn as written.
juce::ColourGradient radial (Pt centre, float radius, std::initializer_list<Stop> stops)
{
    const auto& first = *stops.begin();
    const auto& last = *(stops.end() - 1);
    juce::ColourGradient grad (juce::Colour (first.argb), centre, juce::Colour (last.argb),
                               centre.translated (radius, 0.0f), true);
    for (auto& s : stops)
        if (s.position > 0.0f && s.position < 1.0f)
            grad.addColour (s.position, juce::Colour (s.argb));
    return grad;
}

// Fades to fully transparent at the radius, so the glow adds nothing beyond it; area limits which
// part of the face is filled.
void lampGlow (juce::Graphics& g, juce::uint32 argb, Pt centre, float radius, juce::Rectangle<float> area)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (argb), centre, white (0),
                                             centre.translated (radius, 0.0f), true));
    g.fillRect (area);
}

} // namespace

// Angle 0 points straight up and positive angles lean right. The cosine is negated because y grows
// downwards.
juce::Point<float> alongNeedle (juce::Point<float> pivot, float r, float a)
{
    return pivot + juce::Point<float> (r * std::sin (a), -r * std::cos (a));
}

float needleDeflection (float dB, bool linearScale)
{
    if (std::isnan (dB))
        return 0.0f;

    // The linear scale runs from -40 to +20 dB, so 0 dB gives 40/60, about 0.667.
    if (linearScale)
        return juce::jlimit (0.0f, 1.0f, (dB + 40.0f) / 60.0f);

    // Breakpoints of the segmented scale in dB and their deflections. Both arrays must keep the
    // same length and rise steadily, since the search and the interpolation below rely on it. The
    // -10 entry at 0.5 stands upright.
    static constexpr float xs[] { -50.0f, -30.0f, -20.0f, -10.0f, -5.0f, 0.0f };
    static constexpr float ds[] { 0.0f, 0.217f, 0.355f, 0.5f, 0.732f, 1.0f };

    if (dB <= xs[0])
        return 0.0f;
    if (dB > xs[5])
        return 1.0f;

    // The checks above leave dB within the table, so the search stops by the last entry. For -15
    // it stops at i = 3, giving 0.355 + 0.145 x 5 / 10 = 0.4275.
    int i = 1;
    while (dB > xs[i])
        ++i;
    return ds[i - 1] + (ds[i] - ds[i - 1]) * (dB - xs[i - 1]) / (xs[i] - xs[i - 1]);
}

// Deflection 0 gives -27.7 degrees, 0.5 gives vertical and 1 gives +27.7, returned in radians.
float needleAngle (float deflection)
{
    return juce::degreesToRadians (deflection * 2.0f * halfSpanDegrees - halfSpanDegrees);
}

VuFaceGeometry vuFaceGeometry (float width, float height)
{
    const float vw = std::max (width - 32.0f, 0.0f);
    const float vh = std::max (height - 32.0f, 0.0f);
    // The face keeps 16 px margins and a height of at most 0.391 of its width, centred vertically.
    // A 612 x 300 meter gives a face of 580 x 227 at (16, 37).
    const float fh = std::min (0.391f * vw, vh);

    VuFaceGeometry geo;
    geo.face = { 16.0f, roundEven (16.0f + (vh - fh) / 2.0f), roundEven (vw), roundEven (fh) };
    // The smaller ratio wins, so artwork designed on a 1000 x 391 grid fits both ways. For that
    // 580 x 227 face the unit is 0.58 and the pivot is (306, 618.74), well below the face.
    geo.unit = std::min (geo.face.getHeight() / 391.0f, geo.face.getWidth() / 1000.0f);
    geo.pivot = { geo.face.getX() + geo.face.getWidth() / 2.0f, geo.face.getY() + 1003.0f * geo.unit };
    return geo;
}

void drawMeterWell (juce::Graphics& g, int faceStyle, Pt position, Pt size)
{
    const float x = roundEven (position.x), y = roundEven (position.y);
    const float w = roundEven (size.x), h = roundEven (size.y);

    g.setColour (juce::Colour (0xFF0A0A0Bu));
    g.fillRect (x, y, w, h);

    const juce::Rectangle<float> in (x + 1.0f, y + 1.0f, std::max (w - 2.0f, 0.0f), std::max (h - 2.0f, 0.0f));
    // Half the shorter side sets the ends of the centre ridge, so in a wide well the four bevels
    // meet at 45 degrees in the corners.
    const float d = std::min (in.getWidth(), in.getHeight()) / 2.0f;
    const Pt c0 (in.getX() + d, in.getCentreY());
    const Pt c1 (in.getRight() - d, in.getCentreY());
    const int k = faceStyle == 4 ? 14 : 0;

    // The top bevel is lightest, the sides are between and the bottom is darkest, as if lit from
    // above. The side pieces repeat their last corner to make triangles.
    fillQuad (g, grey (45 + k), in.getTopLeft(), in.getTopRight(), c1, c0);
    fillQuad (g, grey (26 + k), in.getBottomLeft(), in.getBottomRight(), c1, c0);
    fillQuad (g, grey (36 + k), in.getTopLeft(), c0, in.getBottomLeft(), in.getBottomLeft());
    fillQuad (g, grey (36 + k), in.getTopRight(), c1, in.getBottomRight(), in.getBottomRight());

    g.setColour (grey (64 + k));
    g.fillRect (in.getX(), in.getY(), in.getWidth(), 1.0f);
}

// Each style first covers the whole face with an opaque gradient, so nothing drawn underneath
// remains visible; lamp glows then go on top.
void drawVuFace (juce::Graphics& g, int faceStyle, Pt position, Pt size)
{
    const float x = position.x, y = position.y, w = size.x, h = size.y;
    const juce::Rectangle<float> face (x, y, w, h);

    switch (faceStyle)
    {
        case 1:
            g.setGradientFill (radial ({ x + 0.5f * w, y + 0.88f * h }, 0.8f * w,
                                       { { 0.0f, 0xFFF0D49F }, { 0.3f, 0xFFE0B878 }, { 0.6f, 0xFFCF9F56 },
                                         { 0.84f, 0xFFB98842 }, { 1.0f, 0xFFA1712F } }));
            g.fillRect (face);
            // The lamps sit above the top edge, so only their lower rims show. On a 580 x 227 face
            // the centres are 62 px above it with a radius of 121, reaching about 59 px into the
            // face.
            for (float cx : { 0.18f, 0.5f, 0.82f })
                lampGlow (g, 0xE6FFFADC, { x + cx * w, y - 0.275f * h }, 0.209f * w, { x, y, w, 0.6f * h });
            break;

        case 2:
        {
            juce::ColourGradient grad (juce::Colour (0xFF22252Au), x, y, juce::Colour (0xFF07080Au), x, y + h, false);
            grad.addColour (0.38, juce::Colour (0xFF171A1Du));
            grad.addColour (0.74, juce::Colour (0xFF0D0F11u));
            g.setGradientFill (grad);
            g.fillRect (face);
            for (float cx : { 0.2f, 0.8f })
                lampGlow (g, 0x6BE2E8EE, { x + cx * w, y - 0.23f * h }, 0.18f * w, { x, y, w, 0.55f * h });
            break;
        }

        case 4:
            g.setGradientFill (radial ({ x + 0.5f * w, y + 0.84f * h }, 0.85f * w,
                                       { { 0.0f, 0xFFF7D9A4 }, { 0.36f, 0xFFF0C98A }, { 0.68f, 0xFFE5B76F },
                                         { 1.0f, 0xFFD7A558 } }));
            g.fillRect (face);
            break;

        case 5:
        case 6:
            g.setGradientFill (radial ({ x + 0.5f * w, y + 0.86f * h }, 0.85f * w,
                                       { { 0.0f, 0xFFF4ECD8 }, { 0.38f, 0xFFEEE3C9 }, { 0.72f, 0xFFE3D5B4 },
                                         { 1.0f, 0xFFD3C29C } }));
            g.fillRect (face);
            break;

        default:
            g.setGradientFill (radial ({ x + 0.46f * w, y + 0.92f * h }, 0.85f * w,
                                       { { 0.0f, 0xFFE7C58C }, { 0.34f, 0xFFD3A45F }, { 0.62f, 0xFFBC8B45 },
                                         { 0.84f, 0xFFA67433 }, { 1.0f, 0xFF8E6027 } }));
            g.fillRect (face);
            // Here the lamp sits below the face: its centre is 0.3 of the height under the bottom
            // edge, and the glow rises from there.
            lampGlow (g, 0x59FFE2A8, { x + 0.5f * w, y + 1.3f * h }, 0.275f * w, { x, y + 0.4f * h, w, 0.6f * h });
            break;
    }
}

void drawVuScale (juce::Graphics& g, juce::Colour ink, bool linearScale, Pt position, Pt size, float lineScale,
                  float textScale)
{
    // Unit and pivot follow the same formulas as vuFaceGeometry. They must stay in step, or the
    // needle would point beside the ticks.
    const float u = std::min (size.x / 1000.0f, size.y / 391.0f);
    const Pt pivot (position.x + size.x / 2.0f, position.y + 1003.0f * u);
    const float span = juce::degreesToRadians (halfSpanDegrees);

    g.setColour (ink);

    juce::Path arc;
    arc.addCentredArc (pivot.x, pivot.y, 828.0f * u, 828.0f * u, 0.0f, -span, span, true);
    g.strokePath (arc, juce::PathStrokeType (6.5f * u * lineScale, juce::PathStrokeType::curved,
                                             juce::PathStrokeType::rounded));

    // Values printed on each scale. The counts below are written by hand, so adding or removing an
    // entry means changing its count too.
    static constexpr float segmentMajors[] { -50, -30, -20, -10, -5, 0 };
    static constexpr float linearMajors[] { -40, -30, -20, -10, 0, 10, 20 };
    static constexpr float segmentMinors[] { -45, -40, -35, -25, -15, -9, -8, -7, -6, -4, -3, -2, -1 };
    static constexpr float linearMinors[] { -35, -25, -15, -5, 5, 15 };

    const float* majors = linearScale ? linearMajors : segmentMajors;
    const int numMajors = linearScale ? 7 : 6;
    const float* minors = linearScale ? linearMinors : segmentMinors;
    const int numMinors = linearScale ? 6 : 13;

    auto tick = [&] (float value, float outer, float width)
    {
        const float a = needleAngle (needleDeflection (value, linearScale));
        g.drawLine ({ alongNeedle (pivot, 828.0f * u, a), alongNeedle (pivot, outer * u, a) }, width);
    };

    // The first and last major ticks reach 876 units, the other majors 862 and the minors 848, all
    // starting from the arc at 828.
    for (int i = 0; i < numMajors; ++i)
        tick (majors[i], (i == 0 || i == numMajors - 1) ? 876.0f : 862.0f, 6.5f * u * lineScale);

    for (int i = 0; i < numMinors; ++i)
        tick (minors[i], 848.0f, 4.0f * u * lineScale);

    g.setFont (makeUiFont (700, 34.0f * u * textScale / 1.22f, 0.0f));
    // Larger text moves outwards a little to stay clear of the ticks: a textScale of 1.5 raises
    // the radius from 894 to 899 units.
    const float radius = ((textScale - 1.0f) * 10.0f + 894.0f) * u;
    const float boxW = 90.0f * u * textScale, boxH = 36.0f * u * textScale;

    for (int i = 0; i < numMajors; ++i)
    {
        const int value = (int) majors[i];
        const auto centre = alongNeedle (pivot, radius, needleAngle (needleDeflection ((float) value, linearScale)));
        // Only the linear scale has values above zero, and they get a plus sign: 10 prints as
        // "+10", 0 as "0".
        const auto text = (linearScale && value > 0 ? "+" : "") + juce::String (value);
        g.drawText (text, juce::Rectangle<float> (boxW, boxH).withCentre (centre), juce::Justification::centred, true);
    }
}

void drawVuGlass (juce::Graphics& g, Pt position, Pt size)
{
    const float x = position.x, y = position.y, w = size.x, h = size.y;

    // Fills an edge strip with a shadow that fades from the first alpha to nothing. The list needs
    // five entries to match the positions; the middle three become inner stops, and the last is
    // covered by the fixed transparent end.
    auto shade = [&] (Pt from, Pt to, juce::Rectangle<float> area, std::initializer_list<int> alphas)
    {
        static constexpr float positions[] { 0.0f, 0.25f, 0.55f, 0.8f, 1.0f };
        juce::ColourGradient grad (black (*alphas.begin()), from, black (0), to, false);
        int i = 0;
        for (int a : alphas)
        {
            if (i > 0 && i < 4)
                grad.addColour (positions[i], black (a));
            ++i;
        }
        g.setGradientFill (grad);
        g.fillRect (area);
    };

    shade ({ x, y }, { x, y + 4.0f }, { x, y, w, 4.0f }, { 0x99, 0x54, 0x1F, 0x08, 0 });
    shade ({ x, y }, { x + 3.0f, y }, { x, y, 3.0f, h }, { 0x66, 0x38, 0x14, 0x05, 0 });
    // The right strip runs its gradient from the outer edge inwards, mirroring the left one.
    shade ({ x + w, y }, { x + w - 3.0f, y }, { x + w - 3.0f, y, 3.0f, h }, { 0x66, 0x38, 0x14, 0x05, 0 });

    juce::Graphics::ScopedSaveState save (g);
    // The clip is set before the rotation, so it stays upright with the face while the sheen
    // tilts. The saved state undoes both on return.
    g.reduceClipRegion (juce::Rectangle<float> (x, y, w, h).toNearestInt());

    const Pt c (x + 0.14f * w, y + 0.35f * h);
    g.addTransform (juce::AffineTransform::rotation (juce::degreesToRadians (24.0f), c.x, c.y));
    juce::ColourGradient sheen (white (0), c.x - 0.26f * w, c.y, white (0), c.x + 0.26f * w, c.y, false);
    sheen.addColour (0.45, white (0x12));
    g.setGradientFill (sheen);
    // The band is as wide as its gradient, transparent at both sides, and tall enough that its
    // centre line still runs past the face's top and bottom after the tilt.
    g.fillRect (juce::Rectangle<float> (0.52f * w, 1.5f * h).withCentre (c));
}

// Size and height are fixed in pixels and do not scale with the meter; a centre of 306 gives a
// plate from 208.5 to 403.5.
void drawVuNamePlate (juce::Graphics& g, float centreX)
{
    const juce::Rectangle<float> plate (centreX - 97.5f, 25.5f, 195.0f, 21.0f);
    g.setColour (juce::Colour (0x40231A0Cu));
    g.fillRoundedRectangle (plate, 3.0f);
    g.setColour (juce::Colour (0xFF4A3A20u));
    g.drawRoundedRectangle (plate, 3.0f, 1.5f);
}

juce::Colour vuScaleInk (int faceStyle)
{
    if (faceStyle == 2)
        return juce::Colour (0xFFF2F2F0u);
    if (faceStyle == 1)
        return juce::Colour (0xFF3A6EA8u);
    return juce::Colour (0xFF4A3A20u);
}

// The weights add up to 1, so black gives 0 and white gives 1; alpha is ignored. The brown scale
// ink comes to about 0.24 and the pale one to about 0.95.
float perceivedBrightness (juce::Colour c)
{
    const float r = c.getFloatRed(), gr = c.getFloatGreen(), b = c.getFloatBlue();
    return std::sqrt (0.241f * r * r + 0.691f * gr * gr + 0.068f * b * b);
}
