/*
 * Paints the parts of a knob that do not turn, as one layer beneath the cap and one above it. Both
 * layer functions first centre a square of the knob's diameter in the layer, then switch on the
 * skin and place each shape as a fraction of that square, so the drawing scales with the knob,
 * while thin lines keep their pixel width. Small helpers turn boxes and stop lists into gradients,
 * and the paint order within a case builds the depth: shadow, body, then clipped sheen and rim.
 * The two functions share no stored state, but they repeat the same body boxes, so a body changed
 * in one must be changed in the other.
 */
#include "ui/toolkit/KnobLayers.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

// Angles must rise, because the search in fillConicGradient stops at the first stop not below the
// wanted angle. The colours swing between dark and bright three times round the disc, brightest at
// 58, 172 and 298 degrees.
const ConicStop warmConicStops[19] = {
    { 0.0f, 0xff6d675e },   { 12.0f, 0xffa09a90 },  { 36.0f, 0xffe4e0d9 },  { 58.0f, 0xfffbfaf7 },
    { 78.0f, 0xffd8d3cb },  { 94.0f, 0xff948e85 },  { 108.0f, 0xff6b655d }, { 124.0f, 0xff948e85 },
    { 148.0f, 0xffd2cdc5 }, { 172.0f, 0xfff4f2ed }, { 196.0f, 0xffcdc8c0 }, { 212.0f, 0xff8f8980 },
    { 230.0f, 0xff635e57 }, { 248.0f, 0xff8f8980 }, { 272.0f, 0xffc9c4bc }, { 298.0f, 0xfff0eee9 },
    { 318.0f, 0xffd4cfc7 }, { 340.0f, 0xff9b958c }, { 360.0f, 0xff6d675e },
};

// Four bright bands here, at 33, 104, 191 and 281 degrees, against three in the warm table.
const ConicStop coolConicStops[19] = {
    { 0.0f, 0xffb9b9bf },   { 17.0f, 0xffe9e9ec },  { 33.0f, 0xfff3f3f5 },  { 49.0f, 0xffc6c6cc },
    { 61.0f, 0xff9a9aa1 },  { 88.0f, 0xffdcdce0 },  { 104.0f, 0xfff1f1f3 }, { 127.0f, 0xffb2b2b9 },
    { 141.0f, 0xff8f8f97 }, { 168.0f, 0xffd4d4d9 }, { 191.0f, 0xfff3f3f5 }, { 212.0f, 0xffc0c0c6 },
    { 229.0f, 0xff96969e }, { 258.0f, 0xffdedee2 }, { 281.0f, 0xfff0f0f2 }, { 305.0f, 0xffbcbcc2 },
    { 325.0f, 0xff93939b }, { 344.0f, 0xffcfcfd4 }, { 360.0f, 0xffb9b9bf },
};

void fillConicGradient (juce::Graphics& g, const ConicStop* stops, juce::Rectangle<float> bounds)
{
    // Width is used for both sides, so bounds that are not square still give a round disc about
    // their centre.
    const auto square = juce::Rectangle<float> (bounds.getWidth(), bounds.getWidth()).withCentre (bounds.getCentre());
    for (int step = 0; step < 180; ++step)
    {
        const float a = 2.0f * (float) step;
        // Finds the segment from stop k - 1 to stop k that holds this angle. The limit of 17 lets
        // k reach 18 at most, the last index of a 19-stop table, so a shorter table would be read
        // past its end.
        int k = 1;
        while (k <= 17 && stops[k].angle < a)
            ++k;
        // For the warm table at 24 degrees, k is 2 and the segment runs from 12 to 36, so t is 12
        // / 24 = 0.5 and the wedge takes the colour halfway between the two stops. The floor of
        // 0.01 keeps two stops at one angle from dividing by zero.
        const float span = std::max (stops[k].angle - stops[k - 1].angle, 0.01f);
        const float t = juce::jlimit (0.0f, 1.0f, (a - stops[k - 1].angle) / span);

        juce::Path wedge;
        // JUCE measures pie angles clockwise from 12 o'clock, so taking off 90 degrees puts table
        // angle 0 at 9 o'clock. The last wedge starts at 358 and runs 0.15 degrees over the first,
        // closing the circle.
        wedge.addPieSegment (square, juce::degreesToRadians (a - 90.0f), juce::degreesToRadians (a + 2.15f - 90.0f), 0.0f);
        g.setColour (juce::Colour (stops[k - 1].colour).interpolatedWith (juce::Colour (stops[k].colour), t));
        g.fillPath (wedge);
    }
}

namespace
{
using Stops = std::initializer_list<std::pair<double, juce::uint32>>;

// Layout of one layer: the knob square of side s centred in the layer.
struct Square
{
    // In layer pixels; s is the knob diameter and the unit for the fractions given to box(), which
    // may be negative or exceed 1 to reach outside the knob.
    float left, top, s;

    juce::Rectangle<float> box (float a, float b, float c, float d) const { return { left + a * s, top + b * s, c * s, d * s }; }
    float cx() const { return left + s / 2.0f; }
    float cy() const { return top + s / 2.0f; }
};

Square squareIn (juce::Point<float> layerSize, float s) { return { layerSize.x / 2.0f - s / 2.0f, layerSize.y / 2.0f - s / 2.0f, s }; }

juce::ColourGradient withStops (juce::ColourGradient gradient, Stops stops)
{
    // The gradient arrives with two black placeholder ends that only carry its geometry. Without
    // clearing them, the black at position 1 would stay in the list beside the real last stop.
    // Stop lists must therefore bring their own colours for 0 and 1, in rising order.
    gradient.clearColours();
    for (const auto& stop : stops)
        gradient.addColour (stop.first, juce::Colour (stop.second));
    return gradient;
}

// Centre at (u, v) of the box, radius k times the box width.
juce::ColourGradient radialInBox (juce::Rectangle<float> box, float u, float v, float k, Stops stops)
{
    // The radius follows the width alone, so a flat box still gets a circular gradient, cut by
    // whatever shape is filled. The second point only marks the radius.
    const juce::Point<float> centre (box.getX() + u * box.getWidth(), box.getY() + v * box.getHeight());
    return withStops ({ juce::Colours::black, centre, juce::Colours::black, centre.translated (k * box.getWidth(), 0.0f), true }, stops);
}

juce::ColourGradient topToBottom (juce::Rectangle<float> box, Stops stops)
{
    return withStops ({ juce::Colours::black, { box.getCentreX(), box.getY() }, juce::Colours::black, { box.getCentreX(), box.getBottom() }, false }, stops);
}

juce::ColourGradient diagonal (juce::Rectangle<float> box, Stops stops)
{
    // A disc inscribed in a square box covers only about 0.15 to 0.85 of the corner-to-corner line
    // (0.5 plus or minus 0.5 / sqrt 2), so the colours at 0 and 1 are not reached at full strength
    // inside it.
    return withStops ({ juce::Colours::black, box.getTopLeft(), juce::Colours::black, box.getBottomRight(), false }, stops);
}

juce::Path ellipse (juce::Rectangle<float> box)
{
    juce::Path p;
    p.addEllipse (box);
    return p;
}

void fillEllipse (juce::Graphics& g, juce::Rectangle<float> box, const juce::ColourGradient& fill)
{
    g.setGradientFill (fill);
    g.fillEllipse (box);
}

void fillEllipse (juce::Graphics& g, juce::Rectangle<float> box, juce::uint32 colour)
{
    g.setColour (juce::Colour (colour));
    g.fillEllipse (box);
}

void fillRect (juce::Graphics& g, juce::Rectangle<float> box, const juce::ColourGradient& fill)
{
    g.setGradientFill (fill);
    g.fillRect (box);
}

void fillRect (juce::Graphics& g, juce::Rectangle<float> box, juce::uint32 colour)
{
    g.setColour (juce::Colour (colour));
    g.fillRect (box);
}

void outline (juce::Graphics& g, juce::Rectangle<float> box, juce::uint32 colour)
{
    // The stroke is centred on the edge, half a pixel inside and half outside. Callers that want
    // the full line draw it after their clip to the same ellipse has ended.
    g.setColour (juce::Colour (colour));
    g.drawEllipse (box, 1.0f);
}

// A bright line along the top of a clipped disc and a dark one along its bottom.
void topAndBottomLines (juce::Graphics& g, juce::Rectangle<float> box, float top, juce::uint32 topColour, float bottom, juce::uint32 bottomColour)
{
    // The bars span the whole box and rely on the caller's clip to shape them. On a disc 52 pixels
    // wide, a bar 1.4 pixels deep shows as a sliver about 17 pixels long at its lower edge.
    fillRect (g, { box.getX(), box.getY(), box.getWidth(), top }, topColour);
    fillRect (g, { box.getX(), box.getBottom() - bottom, box.getWidth(), bottom }, bottomColour);
}

void drawPicture (juce::Graphics& g, int skin, const juce::Image* picture, const Square& q)
{
    if (picture == nullptr || ! picture->isValid())
        return;
    // The target is larger than the knob square, so the picture reaches beyond it into the rest of
    // the layer.
    const auto target = knobPictureSquare (skin, { q.cx(), q.cy() }, q.s);
    // An image is drawn with the opacity of the current fill, so a translucent colour set earlier
    // would otherwise fade the picture.
    g.setOpacity (1.0f);
    // Scaling comes before the move, so the offset stays in layer pixels. The two axes scale
    // separately, which fits a picture that is not square into the square target.
    g.drawImageTransformed (*picture, juce::AffineTransform::scale (target.getWidth() / (float) picture->getWidth(),
                                                                     target.getHeight() / (float) picture->getHeight())
                                          .translated (target.getX(), target.getY()));
}

// The bodies of skins 8, 10 and 13 cast a hard shadow moved by a fixed share of the size.
void contactShadow (juce::Graphics& g, juce::Rectangle<float> body, const Square& q, float right, float down, juce::uint32 colour)
{
    // The shifts are given in pixels at a knob size of 86: 3 down is 3 pixels there and 6 at 172.
    // It has to be painted before the body, which covers all but the crescent that sticks out.
    fillEllipse (g, body.translated (right * q.s / 86.0f, down * q.s / 86.0f), colour);
}
} // namespace

juce::Rectangle<float> knobPictureSquare (int skin, juce::Point<float> centre, float knobDiameter)
{
    // The factor is 1.5648 for skin 14 and about 1.3191 for skin 15. A knob of 100 therefore gives
    // a square of 156.5 or 131.9, with its centre lowered by 1.67 or 1.41 pixels.
    const float p = (skin == 15 ? 1.2f * 1.304f * 0.843f : 1.2f * 1.304f) * knobDiameter;
    return juce::Rectangle<float> (p, p).withCentre ({ centre.x + 0.0003f * p, centre.y + 0.0107f * p });
}

void drawKnobUnderLayer (juce::Graphics& g, int skin, const juce::Image* layerImage, juce::Point<float> layerSize, float knobDiameter)
{
    // Colour, opacity and clip changes made by a skin end with this function and do not reach the
    // caller's later drawing.
    const juce::Graphics::ScopedSaveState state (g);
    const auto q = squareIn (layerSize, knobDiameter);

    switch (skin)
    {
        case 0:
        {
            const auto shadow = q.box (-0.02f, 0.01f, 1.04f, 1.04f);
            fillEllipse (g, shadow, radialInBox (shadow, 0.52f, 0.60f, 0.62f, { { 0, 0xbf000000 }, { 0.54, 0x61000000 }, { 1, 0x00000000 } }));
            fillEllipse (g, q.box (-0.01f, 0.035f, 1.02f, 1.02f), 0x80000000);
            const auto body = q.box (0, 0, 1, 1);
            // The gradient centre lies below the body, so the bottom edge is the lightest part.
            // Straight up the middle, the top 26 percent (1.16 - 0.9) has already reached the
            // final dark colour.
            fillEllipse (g, body, radialInBox (body, 0.5f, 1.16f, 0.9f, { { 0, 0xff2a2825 }, { 0.46, 0xff131211 }, { 1, 0xff0a0a09 } }));
            {
                const juce::Graphics::ScopedSaveState clip (g);
                g.reduceClipRegion (ellipse (body));
                // The sheen is centred 0.04 above the knob with a radius of 0.66, so it fades out
                // 0.62 down, exactly where the filled box ends. Change one of these numbers alone
                // and a hard edge can appear or the box fills for nothing.
                const juce::Point<float> sheen (q.left + 0.5f * q.s, q.top - 0.04f * q.s);
                fillRect (g, q.box (0, 0, 1, 0.62f),
                          withStops ({ juce::Colours::black, sheen, juce::Colours::black, sheen.translated (0.66f * q.s, 0.0f), true },
                                     { { 0, 0xb8e8e6e2 }, { 0.52, 0x5796938e }, { 0.74, 0x1a5a5855 }, { 1, 0x00ffffff } }));
            }
            {
                const juce::Graphics::ScopedSaveState clip (g);
                g.reduceClipRegion (ellipse (body));
                fillRect (g, body, topToBottom (body, { { 0, 0x1affffff }, { 0.22, 0x00ffffff }, { 0.82, 0x38000000 }, { 1, 0x1f000000 } }));
                // Drawn inset by 0.6 so that the whole one-pixel stroke, which reaches half a
                // pixel to each side, stays within the clip.
                outline (g, body.reduced (0.6f), 0x38ffffff);
                fillRect (g, { q.left, q.top + q.s - 1.5f, q.s, 1.5f }, 0xd9000000);
            }
            outline (g, body, 0x99000000);
            break;
        }
        case 3:
        {
            const auto shadow = q.box (0.035f, 0.105f, 1.02f, 0.96f);
            fillEllipse (g, shadow, radialInBox (shadow, 0.5f, 0.5f, 0.52f, { { 0, 0x85000000 }, { 0.38, 0x61000000 }, { 0.68, 0x24000000 }, { 1, 0x00000000 } }));
            const auto b = q.box (0.09f, 0.09f, 0.82f, 0.82f);
            fillEllipse (g, b, radialInBox (b, 0.42f, 0.26f, 0.85f, { { 0, 0xff2c2d31 }, { 0.5, 0xff1b1c1f }, { 1, 0xff101113 } }));
            {
                const juce::Graphics::ScopedSaveState clip (g);
                g.reduceClipRegion (ellipse (b));
                // Turns fractions of the body box into points, for gradients that cover only part
                // of its height. The first fades down from the top to 0.34, the second up from the
                // bottom to 0.62; beyond those points both stay clear.
                const auto at = [&b] (float u, float v) { return juce::Point<float> (b.getX() + u * b.getWidth(), b.getY() + v * b.getHeight()); };
                fillRect (g, b, withStops ({ juce::Colours::black, at (0.5f, 0.0f), juce::Colours::black, at (0.5f, 0.34f), false },
                                           { { 0, 0x17ffffff }, { 1, 0x00ffffff } }));
                fillRect (g, b, withStops ({ juce::Colours::black, at (0.5f, 1.0f), juce::Colours::black, at (0.5f, 0.62f), false },
                                           { { 0, 0x57000000 }, { 1, 0x00000000 } }));
                // The glow begins left of and above the body, so it needs the clip still in force
                // here; without it, light would spill over the shadow and background.
                const juce::Rectangle<float> glow (b.getX() - 0.03f * b.getWidth(), b.getY() - 0.15f * b.getHeight(),
                                                   0.78f * b.getWidth(), 0.58f * b.getHeight());
                fillEllipse (g, glow, radialInBox (glow, 0.5f, 0.5f, 0.6f, { { 0, 0x24ffffff }, { 0.55, 0x0dffffff }, { 1, 0x00ffffff } }));
            }
            outline (g, b, 0x80000000);
            break;
        }
        case 4:
        {
            const auto shadow = q.box (0, 0.05f, 1, 1);
            fillEllipse (g, shadow, radialInBox (shadow, 0.52f, 0.60f, 0.60f, { { 0, 0xe6000000 }, { 0.5, 0x7a000000 }, { 1, 0x00000000 } }));
            const auto foot = q.box (0.11f, 0.64f, 0.78f, 0.28f);
            fillEllipse (g, foot, radialInBox (foot, 0.5f, 0.42f, 0.55f, { { 0, 0xc7000000 }, { 1, 0x00000000 } }));
            // The same box as the gloss of skin 4 in drawKnobOverLayer, which would slip off the
            // body if the two differed.
            const auto body = q.box (0.02f, 0.02f, 0.96f, 0.96f);
            fillEllipse (g, body, radialInBox (body, 0.5f, 0.5f, 0.55f, { { 0, 0xff26262a }, { 1, 0xff0a0a0b } }));
            break;
        }
        case 8:
        {
            const auto shadow = q.box (0.1f, 0.14f, 0.8f, 0.82f);
            fillEllipse (g, shadow, radialInBox (shadow, 0.52f, 0.62f, 0.58f, { { 0, 0x8c000000 }, { 1, 0x00000000 } }));
            const auto body = q.box (0.16f, 0.16f, 0.68f, 0.68f);
            contactShadow (g, body, q, 1.5f, 3.0f, 0x80000000);
            fillEllipse (g, body, radialInBox (body, 0.42f, 0.26f, 0.75f, { { 0, 0xff4a4a4c }, { 0.34, 0xff2a2a2c }, { 0.68, 0xff141416 }, { 1, 0xff0a0a0b } }));
            break;
        }
        case 10:
        {
            const auto shadow = q.box (0.08f, 0.12f, 0.84f, 0.86f);
            fillEllipse (g, shadow, radialInBox (shadow, 0.52f, 0.62f, 0.58f, { { 0, 0xb2000000 }, { 1, 0x00000000 } }));
            const auto body = q.box (0.12f, 0.12f, 0.76f, 0.76f);
            contactShadow (g, body, q, 1.5f, 3.0f, 0x99000000);
            fillEllipse (g, body, radialInBox (body, 0.40f, 0.24f, 0.80f, { { 0, 0xff3e3b37 }, { 0.32, 0xff252320 }, { 0.66, 0xff151412 }, { 1, 0xff0b0a09 } }));
            break;
        }
        case 13:
        {
            const auto shadow = q.box (0.1f, 0.16f, 0.84f, 0.84f);
            fillEllipse (g, shadow, radialInBox (shadow, 0.56f, 0.62f, 0.60f, { { 0, 0x9e000000 }, { 1, 0x00000000 } }));
            const auto body = q.box (0.1f, 0.1f, 0.8f, 0.8f);
            contactShadow (g, body, q, 3.0f, 4.0f, 0x8c000000);
            fillEllipse (g, body, radialInBox (body, 0.40f, 0.26f, 0.72f, { { 0, 0xffcfcfcd }, { 0.36, 0xffb4b4b2 }, { 0.7, 0xff949492 }, { 1, 0xff78787a } }));
            break;
        }
        case 14:
        case 15:
            // The over layer places its picture through the same helper, so the two pictures line
            // up around the cap. With a null or invalid image the layer stays empty.
            drawPicture (g, skin, layerImage, q);
            break;
        default:
            break;
    }
}

void drawKnobOverLayer (juce::Graphics& g, int skin, const juce::Image* layerImage, bool drawIndexMark,
                        juce::Point<float> layerSize, float knobDiameter)
{
    const juce::Graphics::ScopedSaveState state (g);
    const auto q = squareIn (layerSize, knobDiameter);

    // Skins 8 and 10: sheen, shade and rim lines on a clipped body, then its outline.
    const auto glossedBody = [&g] (juce::Rectangle<float> b, juce::uint32 sheen, juce::uint32 shade, juce::uint32 top)
    {
        {
            // This inner scope holds the clip only for the gloss. It must close before the outline
            // below, or the outer half of that line would be cut away.
            const juce::Graphics::ScopedSaveState clip (g);
            g.reduceClipRegion (ellipse (b));
            fillEllipse (g, b, radialInBox (b, 0.31f, 0.11f, 0.55f, { { 0, sheen }, { 1, 0x00ffffff } }));
            fillRect (g, b, diagonal (b, { { 0, 0x1affffff }, { 0.36, 0x00ffffff }, { 0.82, 0x52000000 }, { 1, shade } }));
            topAndBottomLines (g, b, 1.5f, top, 2.0f, 0xb8000000);
        }
        outline (g, b, 0x9e000000);
    };

    switch (skin)
    {
        case 0:
        {
            // A shaded ring: the middle of this disc is covered by the opaque metal disc painted
            // next, so only the band between diameters 0.61 and 0.52 remains visible.
            const auto f = q.box (0.195f, 0.195f, 0.61f, 0.61f);
            {
                const juce::Graphics::ScopedSaveState clip (g);
                g.reduceClipRegion (ellipse (f));
                fillRect (g, f, topToBottom (f, { { 0, 0x24ffffff }, { 0.18, 0x24ffffff }, { 0.7, 0x52000000 }, { 1, 0x29000000 } }));
            }
            const auto d = q.box (0.24f, 0.24f, 0.52f, 0.52f);
            // The drop shadow moves down by 5 percent of the disc's diameter (0.05 * 0.52 = 0.026)
            // and grows one pixel on every side. At a knob size of 100 it shows 3.6 pixels below
            // the disc. The opaque sweep must follow it, since it hides the rest.
            fillEllipse (g, d.translated (0.0f, 0.026f * q.s).expanded (1.0f), 0x8c000000);
            fillConicGradient (g, warmConicStops, d);
            fillEllipse (g, d, radialInBox (d, 0.34f, 0.24f, 0.6f, { { 0, 0x80ffffff }, { 0.3, 0x1fffffff }, { 1, 0x00ffffff } }));
            {
                const juce::Graphics::ScopedSaveState clip (g);
                g.reduceClipRegion (ellipse (d));
                fillRect (g, d, topToBottom (d, { { 0, 0x29ffffff }, { 0.34, 0x00ffffff }, { 0.78, 0x29000000 }, { 1, 0x4c000000 } }));
                topAndBottomLines (g, d, 1.4f, 0xb2ffffff, 1.4f, 0x8c000000);
            }
            outline (g, d, 0x29000000);
            break;
        }
        case 4:
        {
            const auto b = q.box (0.02f, 0.02f, 0.96f, 0.96f);
            {
                const juce::Graphics::ScopedSaveState clip (g);
                g.reduceClipRegion (ellipse (b));
                fillEllipse (g, b, radialInBox (b, 0.30f, 0.22f, 0.52f, { { 0, 0x4cffffff }, { 1, 0x00ffffff } }));
                fillRect (g, b, topToBottom (b, { { 0, 0x1affffff }, { 0.34, 0x00ffffff }, { 0.78, 0x6b000000 }, { 1, 0x9e000000 } }));
                fillRect (g, { b.getX(), b.getY(), b.getWidth(), 2.0f }, 0x38ffffff);
            }
            outline (g, b, 0xd9000000);
            const auto d = q.box (0.12f, 0.12f, 0.76f, 0.76f);
            // Here the shift is 4.5 percent of the disc, 0.045 * 0.76 = 0.0342.
            fillEllipse (g, d.translated (0.0f, 0.0342f * q.s).expanded (1.0f), 0x99000000);
            fillConicGradient (g, coolConicStops, d);
            fillEllipse (g, d, radialInBox (d, 0.32f, 0.26f, 0.45f, { { 0, 0xd9ffffff }, { 1, 0x00ffffff } }));
            {
                const juce::Graphics::ScopedSaveState clip (g);
                g.reduceClipRegion (ellipse (d));
                topAndBottomLines (g, d, 2.0f, 0xe6ffffff, 2.0f, 0x80000000);
            }
            outline (g, d, 0x33000000);
            break;
        }
        case 6:
        {
            // Skin 6 is shaded only on a ring from diameter 0.84 in to 0.504, leaving the middle
            // of the cap as it is.
            const auto o = q.box (0.08f, 0.08f, 0.84f, 0.84f);
            auto ring = ellipse (o);
            ring.addEllipse (q.box (0.248f, 0.248f, 0.504f, 0.504f));
            // Even-odd filling turns the second ellipse into a hole. Under the default non-zero
            // rule both ellipses wind the same way, and the shading would cover the centre too.
            ring.setUsingNonZeroWinding (false);
            const juce::Graphics::ScopedSaveState clip (g);
            g.reduceClipRegion (ring);
            fillEllipse (g, o, radialInBox (o, 0.30f, 0.28f, 0.80f, { { 0, 0x21ffffff }, { 1, 0x00ffffff } }));
            fillEllipse (g, o, radialInBox (o, 0.72f, 0.72f, 0.66f, { { 0, 0x99000000 }, { 0.55, 0x38000000 }, { 1, 0x00000000 } }));
            break;
        }
        case 8:
            // The box repeats the body of skin 8 in the under layer; the one for skin 10 below
            // does the same.
            glossedBody (q.box (0.16f, 0.16f, 0.68f, 0.68f), 0x4cffffff, 0x75000000, 0x4cffffff);
            break;
        case 10:
            glossedBody (q.box (0.12f, 0.12f, 0.76f, 0.76f), 0x57ffffff, 0x85000000, 0x42ffffff);
            break;
        case 13:
        {
            const auto b = q.box (0.1f, 0.1f, 0.8f, 0.8f);
            {
                const juce::Graphics::ScopedSaveState clip (g);
                g.reduceClipRegion (ellipse (b));
                fillEllipse (g, b, radialInBox (b, 0.30f, 0.10f, 0.58f, { { 0, 0x66ffffff }, { 0.46, 0x14ffffff }, { 1, 0x00ffffff } }));
                fillRect (g, b, diagonal (b, { { 0, 0x24ffffff }, { 0.34, 0x00ffffff }, { 0.8, 0x33000000 }, { 1, 0x5c000000 } }));
            }
            // A dark well around the centre disc. It is 0.448 wide and the disc 0.384, so a band
            // of 0.032 stays visible all round, 3.2 pixels at a knob size of 100.
            const auto recess = q.box (0.276f, 0.276f, 0.448f, 0.448f);
            fillEllipse (g, recess, radialInBox (recess, 0.5f, 0.5f, 0.55f, { { 0, 0x99000000 }, { 0.62, 0x4c000000 }, { 1, 0x1a000000 } }));
            const auto d = q.box (0.308f, 0.308f, 0.384f, 0.384f);
            // Shifted by 6 percent of the disc, 0.06 * 0.384 = 0.02304.
            fillEllipse (g, d.translated (0.0f, 0.02304f * q.s).expanded (1.0f), 0x99000000);
            fillEllipse (g, d, radialInBox (d, 0.38f, 0.24f, 0.80f, { { 0, 0xfffbfbfa }, { 0.36, 0xffeeeeed }, { 0.74, 0xffd6d6d4 }, { 1, 0xffbcbcba } }));
            {
                const juce::Graphics::ScopedSaveState clip (g);
                g.reduceClipRegion (ellipse (d));
                topAndBottomLines (g, d, 1.6f, 0xf2ffffff, 2.0f, 0x42000000);
            }
            outline (g, d, 0x80000000);
            // A flat highlight line that keeps its height at every size.
            g.setColour (juce::Colour (0x9effffff));
            g.drawEllipse ({ q.left + 0.1f * q.s + 0.6f, q.top + 0.1f * q.s + 0.6f, 0.8f * q.s - 1.2f, 1.2f }, 0.0f);
            outline (g, b, 0x80000000);
            break;
        }
        case 14:
        case 15:
        {
            drawPicture (g, skin, layerImage, q);
            if (skin == 14 && drawIndexMark)
            {
                // Fixed at 12 o'clock above the knob; the scale is read against it.
                const float m = std::max (0.036f * q.s, 2.0f);
                // The mark starts 0.268 above the knob and is 0.102 long, ending 0.166 short of
                // it. The layer must therefore be at least 1.536 knob diameters high, or the mark
                // is cut. Its width is 3.6 pixels at size 100 and holds at 2 below about 56.
                const juce::Rectangle<float> mark (q.cx() - m / 2.0f, q.top - 0.268f * q.s, m, 0.102f * q.s);
                g.setColour (juce::Colour (0x59ffffff));
                // The pale copy goes first, so that only its right and lower edges show beside the
                // dark mark.
                g.fillRoundedRectangle (mark.translated (0.8f, 0.8f), 1.0f);
                g.setColour (juce::Colour (0xff1a1a1a));
                g.fillRoundedRectangle (mark, 1.0f);
            }
            break;
        }
        default:
            break;
    }
}
