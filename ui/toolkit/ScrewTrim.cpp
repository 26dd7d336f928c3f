/*
 * Draws a screw head whose slot follows a hidden rotary slider, with optional texts beside it and
 * a caption below. getHead derives the geometry, and both resized and paint use it, so the mouse
 * area and the picture agree. A value change only asks for a repaint; paint then renders the head
 * into an image through drawScrewHead, softens it and adds sharp text. The slider moves only in
 * resized, so that must run again after centreX or showCaption changes.
 */
#include "ui/toolkit/ScrewTrim.h"

#include "ui/toolkit/Inks.h"
#include "ui/toolkit/UiFont.h"

namespace
{
using Point = juce::Point<float>;

using inks::white;
using inks::black;

// Height getHead keeps free for the caption. paint uses the same 13 units as plain numbers, so
// change them together.
constexpr float captionBand = 13.0f;

// Corner k at 30 + 60 k degrees clockwise from straight up: flat top and bottom edges.
Point hexCorner (Point c, float radius, int k)
{
    // The angle starts at straight up and y grows downwards, hence sine for x and minus cosine for
    // y: radius 10 and k = 0 give c.x + 5, c.y - 8.66.
    const auto a = juce::degreesToRadians (30.0f + 60.0f * (float) k);
    return { c.x + radius * std::sin (a), c.y - radius * std::cos (a) };
}

juce::Path hexagon (Point c, float radius)
{
    juce::Path p;
    p.startNewSubPath (hexCorner (c, radius, 0));
    for (int k = 1; k < 6; ++k)
        p.lineTo (hexCorner (c, radius, k));
    p.closeSubPath();
    return p;
}

juce::Colour metal (float t)
{
    // Channels stay in range for t from 0 to 1, which callers clamp to: 0 gives 0.34, 0.33, 0.3
    // and 1 gives 0.94, 0.91, 0.84.
    return juce::Colour::fromFloatRGBA (0.34f + 0.6f * t, 0.33f + 0.58f * t, 0.3f + 0.54f * t, 1.0f);
}

juce::PathStrokeType outline (float width)
{
    return { width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt };
}

juce::Path circle (Point c, float radius)
{
    juce::Path p;
    p.addEllipse (c.x - radius, c.y - radius, 2.0f * radius, 2.0f * radius);
    return p;
}
} // namespace

ScrewTrim::ScrewTrim()
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setRange (0.0, 1.0, 0.001);
    // 220 to 500 degrees in radians, the same sweep as the -140 to 140 degrees through which
    // drawScrewHead turns the slot.
    slider.setRotaryParameters (3.8397243f, 8.7266464f, true);
    slider.setMouseDragSensitivity (120);
    // The slider paints nothing, so the new slot angle is drawn by this component. Assigning
    // another onValueChange replaces this repaint.
    slider.onValueChange = [this] { repaint(); };
    addAndMakeVisible (slider);
}

ScrewTrim::Head ScrewTrim::getHead() const
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    Head head;
    // Positive counts from the left, negative from the right edge, 0 means the middle: at w = 100,
    // 20 gives 20, -20 gives 80 and 0 gives 50.
    head.centreX = centreX > 0 ? (float) centreX : (centreX < 0 ? w + (float) centreX : w / 2.0f);
    head.diameter = juce::jmax (0.0f, showCaption ? h - captionBand : h);
    head.centre = { head.centreX, head.diameter / 2.0f };
    // Leaves one unit all round for the outline. A diameter of 2 or less gives no positive radius,
    // and paint then skips the head but still draws the texts.
    head.radius = (head.diameter - 2.0f) / 2.0f;
    return head;
}

void ScrewTrim::resized()
{
    const auto head = getHead();
    const auto d = juce::roundToInt (head.diameter);
    slider.setBounds (juce::roundToInt (head.centreX - head.diameter / 2.0f), 0, d, d);
}

void ScrewTrim::paint (juce::Graphics& g)
{
    const auto head = getHead();
    const auto w = getWidth();
    const auto h = getHeight();

    if (head.radius > 0.0f)
    {
        const auto shape = hexagon (head.centre, head.radius);
        // Both shadows go straight to the target before the head, which then covers their middle.
        juce::DropShadow (black (0x80), 9, { 0, 3 }).drawForPath (g, shape);
        juce::DropShadow (black (0x8C), 3, { 0, 1 }).drawForPath (g, shape);

        // Rendered at the physical scale so the blur softens pixels, not whole design units.
        const auto u = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
        // Rounded up so a fractional scale cuts nothing off: w = 33 at u = 1.5 needs 49.5, so 50
        // pixels. The image starts transparent and is at least one pixel each way.
        juce::Image layer (juce::Image::ARGB, juce::jmax (1, (int) std::ceil ((float) w * u)),
                           juce::jmax (1, (int) std::ceil ((float) h * u)), true);
        {
            // This context ends with the block, before the blur reads the pixels it has drawn.
            juce::Graphics lg (layer);
            lg.addTransform (juce::AffineTransform::scale (u));
            drawScrewHead (lg, head);
        }

        juce::ImageConvolutionKernel blur (3);
        blur.createGaussianBlur (0.6f * u);
        blur.applyToImage (layer, layer, layer.getBounds());

        juce::Graphics::ScopedSaveState state (g);
        // Cancels the layer's own scale so it comes out at design size; the saved state keeps this
        // from shrinking the texts below.
        g.addTransform (juce::AffineTransform::scale (1.0f / u));
        // Any opacity left in the context would also thin the image.
        g.setOpacity (1.0f);
        g.drawImageAt (layer, 0, 0);
    }

    const auto cx = head.centreX;
    const auto r = head.radius;
    g.setColour (textColour.withAlpha ((juce::uint8) 0xD9));
    g.setFont (makeSystemFont ({}, 8.0f, juce::Font::bold));
    // Centres the 12-unit text boxes on the head; each keeps 6 units clear of it.
    const auto textY = (int) (head.centre.y - 6.0f);

    if (leftText.isNotEmpty())
        g.drawText (leftText, 0, textY, (int) (cx - r - 6.0f), 12, juce::Justification::centredRight, false);

    if (rightText.isNotEmpty())
    {
        const auto x1 = (int) (cx + r + 6.0f);
        g.drawText (rightText, x1, textY, w - x1, 12, juce::Justification::centredLeft, false);
    }

    if (showCaption)
    {
        g.setColour (textColour);
        g.setFont (makeSystemFont ({}, 9.5f, juce::Font::bold));
        // Centred on the head rather than the component, so the caption follows centreX.
        g.drawText (caption, (int) (cx - 40.0f), h - 13, 80, 13, juce::Justification::centred, true);
    }
}

// Each step covers part of the one before, so the order matters: facets, flat top, edges, recess,
// disk, then slot and dot, which alone turn with the value. Sizes are fractions of the radius: r =
// 10 gives a top of 8, a recess of 6.4 and a disk of about 5.5.
void ScrewTrim::drawScrewHead (juce::Graphics& g, const Head& head) const
{
    const auto c = head.centre;
    const auto r = head.radius;
    const auto ri = 0.8f * r;
    const auto v = (float) slider.getValue();

    for (int k = 0; k < 6; ++k)
    {
        // Corner 6 falls on corner 0, at 390 degrees, so the last facet closes the ring without a
        // wrap.
        const auto pa = hexCorner (c, r, k), pb = hexCorner (c, r, k + 1);
        const auto qa = hexCorner (c, ri, k), qb = hexCorner (c, ri, k + 1);
        const auto m = (pa + pb) / 2.0f - c;
        const auto length = juce::jmax (m.getDistanceFromOrigin(), 1.0e-6f);
        // Projects the facet's outward direction on light from the upper left: the top facet gets
        // 0.6 + 0.3 * 0.75 = 0.825, the bottom one 0.375.
        const auto s = juce::jlimit (0.0f, 1.0f, 0.6f + 0.3f * (-0.66f * m.x - 0.75f * m.y) / length);

        juce::ColourGradient facetFill (metal (juce::jlimit (0.0f, 1.0f, s + 0.07f)), pa,
                                        metal (juce::jlimit (0.0f, 1.0f, s - 0.07f)), pb, false);
        facetFill.addColour (0.5, metal (s));
        juce::Path facet;
        facet.startNewSubPath (pa);
        facet.lineTo (pb);
        facet.lineTo (qb);
        facet.lineTo (qa);
        facet.closeSubPath();
        g.setGradientFill (facetFill);
        g.fillPath (facet);
    }

    const auto top = hexagon (c, ri);
    juce::ColourGradient topFill (juce::Colour (0xFFC9C2B2u), c.x - 0.7f * ri, c.y - 0.7f * ri, juce::Colour (0xFF8D867Au),
                                  c.x + 0.8f * ri, c.y + 0.9f * ri, false);
    topFill.addColour (0.5, juce::Colour (0xFFAEA697u));
    g.setGradientFill (topFill);
    g.fillPath (top);

    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (top);
        // A diagonal sheen, clear at both ends and strongest from 45 to 55 % of the way.
        juce::ColourGradient sheen (white (0), c.x - ri, c.y + 0.2f * ri, white (0), c.x + 0.6f * ri, c.y - ri, false);
        sheen.addColour (0.45, white (0x29));
        sheen.addColour (0.55, white (0x29));
        g.setGradientFill (sheen);
        g.fillPath (top);
    }

    const Point diagonal (r, r);
    juce::ColourGradient rimFill (white (0x80), c - diagonal, black (0x80), c + diagonal, false);
    // The clear middle stop separates the lit upper left of the rim from its shaded lower right.
    rimFill.addColour (0.5, black (0));
    g.setGradientFill (rimFill);
    g.strokePath (top, outline (0.9f));

    const auto outer = hexagon (c, r);
    g.setColour (black (0xCC));
    g.strokePath (outer, outline (1.0f));
    g.setGradientFill (juce::ColourGradient (white (0x66), c - diagonal, white (0), c, false));
    g.strokePath (outer, outline (0.8f), juce::AffineTransform::translation (0.0f, -0.5f));

    const auto q = 0.64f * r;
    const auto recess = circle (c, q);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF0C0C0Bu), c.x, c.y - q, juce::Colour (0xFF2A2926u), c.x, c.y + q, false));
    g.fillPath (recess);
    g.setColour (black (0xCC));
    g.strokePath (recess, outline (1.0f));
    g.setColour (white (0x29));
    g.strokePath (recess, outline (0.7f), juce::AffineTransform::translation (0.0f, 0.9f));

    const auto s = 0.86f * q;
    // The disk, rings, slot and dot share this centre, so the slot turns concentrically.
    const Point e (c.x, c.y + 0.3f);
    const auto disk = circle (e, s);
    juce::ColourGradient diskFill (juce::Colour (0xFFE6E2D8u), c.x - 0.25f * s, c.y - 0.3f * s, juce::Colour (0xFFA6A197u),
                                   c.x + 0.85f * s, c.y + 0.95f * s, true);
    diskFill.addColour (0.5, juce::Colour (0xFFCAC5B9u));
    g.setGradientFill (diskFill);
    g.fillPath (disk);

    {
        juce::Graphics::ScopedSaveState state (g);
        // Keeps the outer ring inside the disk on small heads: at s = 4 its stroke reaches 3.72 +
        // 0.35 = 4.07.
        g.reduceClipRegion (disk);
        int ring = 0;
        for (auto f : { 0.33f, 0.48f, 0.63f, 0.78f, 0.93f })
        {
            g.setColour (ring++ % 2 == 0 ? black (0x12) : white (0x17));
            g.strokePath (circle (e, f * s), outline (0.7f));
        }
        g.setGradientFill (juce::ColourGradient (white (0x47), e.x - 0.45f * s, e.y - 0.5f * s, white (0), e.x + 0.2f * s,
                                                 e.y + 0.2f * s, false));
        g.fillPath (disk);
        g.setGradientFill (juce::ColourGradient (black (0), e, black (0x26), e + Point (0.9f * s, 0.9f * s), false));
        g.fillPath (disk);
    }

    // Set in by 0.9, so the 1.2-wide stroke ends 0.3 inside the disk's edge; the limit stops a
    // tiny head giving a negative size.
    const auto rimDiameter = juce::jmax (2.0f * s - 1.8f, 0.0f);
    juce::Path rim;
    rim.addEllipse (e.x - rimDiameter / 2.0f, e.y - rimDiameter / 2.0f, rimDiameter, rimDiameter);
    juce::ColourGradient rimShade (white (0x99), c - Point (s, s), black (0x8C), c + Point (s, s), false);
    rimShade.addColour (0.5, black (0));
    g.setGradientFill (rimShade);
    g.strokePath (rim, outline (1.2f));
    g.setColour (black (0xA6));
    g.strokePath (disk, outline (0.8f));

    // Values 0, 0.5 and 1 turn by -140, 0 and 140 degrees. Slot and dot are built around the
    // origin, so the rotation must come before the move to e.
    const auto turn = juce::AffineTransform::rotation (juce::degreesToRadians (280.0f * v - 140.0f)).translated (e);
    juce::Path slot;
    slot.addRoundedRectangle (-0.84f * s, -0.11f * s, 1.68f * s, 0.22f * s, 0.05f * s);
    slot.applyTransform (turn);
    g.setColour (white (0x66));
    // Drawn before the slot is filled, so only the shifted lower-right edge stays visible.
    g.strokePath (slot, outline (0.7f), juce::AffineTransform::translation (0.6f, 0.9f));
    g.setColour (juce::Colour (0xFF1A1917u));
    g.fillPath (slot);
    g.setColour (black (0x8C));
    g.strokePath (slot, outline (0.6f), juce::AffineTransform::translation (-0.3f, -0.5f));

    // The slot looks the same after half a turn; the dot tells the two positions apart. Its radius
    // stays at 1.9 until 0.15 * s overtakes it near s = 12.7.
    const auto dotDiameter = 2.0f * juce::jmax (0.15f * s, 1.9f);
    const auto dotCentre = Point (0.0f, -0.68f * s).transformedBy (turn);
    juce::Path dot;
    dot.addEllipse (dotCentre.x - dotDiameter / 2.0f, dotCentre.y - dotDiameter / 2.0f, dotDiameter, dotDiameter);
    g.setColour (white (0x80));
    g.fillPath (dot, juce::AffineTransform::translation (0.3f, 0.8f));
    g.setColour (juce::Colour (0xFF17191Bu));
    g.fillPath (dot);
    g.setColour (black (0x99));
    g.strokePath (dot, outline (0.5f), juce::AffineTransform::translation (0.0f, -0.3f));
}
