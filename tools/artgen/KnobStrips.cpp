// The knob caps drawn as vertical filmstrips: one frame per step of the 270-degree sweep,
// frame 0 turned fully left. Each model has its own cap; the cap body is sized so the
// knob's own diameter spans it when the strip is drawn at its skin's scale, the rest of
// the frame holds skirts and shadows.
#include "ArtPicture.h"
#include "KnobArtKit.h"

namespace
{
using namespace knobart;

// Frame width and height in pixels for the strips here except the pointer knob in paintStrip17,
// which sets its own side. Fixed layers must be rendered at the same side as the frames they are
// drawn into, since they are placed at 0, 0 without scaling.
constexpr int stripSide = 256;
// Both ends of the sweep have a frame, so 91 frames make 90 steps of 3 degrees over 270 degrees.
constexpr int stripFrames = 91;

// The geometry shared by the layers of one knob. Radii in the drawing helpers are mostly fractions
// of r, so changing r rescales the cap while its parts keep their proportions.
struct Cap
{
    // The centre in frame pixels, which is also the pivot for everything that turns.
    Point<float> c;
    float r; // the body radius: half the knob's diameter in frame pixels
};

// sizeFactor is the frame side divided by the body's diameter. For side 256 and factor 1.556 the
// radius is 256 / 3.112, about 82.3, which leaves about 45.7 pixels on each side for shadow. A
// factor of 1 would make the body touch the frame's edges.
Cap capIn (float side, float sizeFactor) { return { { side / 2.0f, side / 2.0f }, side / (2.0f * sizeFactor) }; }

// Turns only the shape: the current gradient keeps its place in the frame, so the light stays
// still while the knob moves.
void fillTurned (Graphics& g, const Path& path, float angle, Point<float> c, Point<float> offset = {})
{
    // The offset is applied after the rotation, so it is measured in frame directions. A shadow
    // offset of { 0, 1 } falls straight down at every angle; applied before the turn, it would
    // swing round with the knob.
    g.fillPath (path, turn (angle, c).translated (offset));
}

// Ridges between flutes catch the light where they face it; grooves stay dark.
void fluteLines (Graphics& g, Cap cap, int count, float angle, float r0, float r1, float width, float lightAlpha, float darkAlpha)
{
    // The count and angle must be those used for the fluted outline beneath, or the lines drift
    // off its flutes. With 32 flutes the grooves are 11.25 degrees apart and each ridge lies 5.625
    // degrees past its groove.
    for (int i = 0; i < count; ++i)
    {
        const float groove = angle + 2.0f * pi * (float) i / (float) count;
        const float ridge = groove + pi / (float) count;
        // Takes an angle that already includes the knob's turn; r0 and r1 are fractions of the
        // body radius, while the line width is in pixels.
        const auto line = [&] (float a) {
            return juce::Line<float> (cap.c.getPointOnCircumference (cap.r * r0, a), cap.c.getPointOnCircumference (cap.r * r1, a));
        };
        g.setColour (juce::Colours::black.withAlpha (darkAlpha));
        g.drawLine (line (groove), width);
        // The ridge's turned angle is what gets lit, so the bright side stays put as ridges pass
        // through it. Cubing narrows the highlight: a lit value of 0.5 becomes 0.125, which at a
        // lightAlpha of 0.55 leaves an alpha of about 0.07.
        g.setColour (juce::Colours::white.withAlpha (lightAlpha * std::pow (lit (ridge), 3.0f)));
        g.drawLine (line (ridge), width * 0.8f);
    }
}

// A painted line pointer with a small shadow, turned to the angle.
void linePointer (Graphics& g, Cap cap, float angle, float r0, float r1, float width, Colour ink, float shadowAlpha)
{
    // r0 and r1 are fractions of the body radius but width is in pixels, so callers multiply it by
    // cap.r themselves. The bar is built upright and turned only when filled.
    const auto bar = pointerBar (cap.c, cap.r * r0, cap.r * r1, width, width / 2.0f);
    g.setColour (juce::Colours::black.withAlpha (shadowAlpha));
    // The shadow goes first, one pixel lower, so the ink then covers all of it but a thin edge.
    fillTurned (g, bar, angle, cap.c, { 0.0f, 1.0f });
    g.setColour (ink);
    fillTurned (g, bar, angle, cap.c);
}

// An engraved line: a light lip under a dark groove.
void engravedPointer (Graphics& g, Cap cap, float angle, float r0, float r1, float width, Colour ink)
{
    const auto bar = pointerBar (cap.c, cap.r * r0, cap.r * r1, width, width / 2.0f);
    g.setColour (juce::Colours::white.withAlpha (0.45f));
    // The lip must be filled before the groove. The groove then hides it except for a sliver up to
    // 0.9 pixels wide on the lower side, which reads as a cut edge catching light from above.
    fillTurned (g, bar, angle, cap.c, { 0.0f, 0.9f });
    g.setColour (ink);
    fillTurned (g, bar, angle, cap.c);
}

// A light to dark gradient from upper left to lower right, in frame coordinates. It is meant to be
// set just before a fillTurned call, so that the body turns under a fixed light.
ColourGradient bodyLight (Cap cap, juce::uint32 lightInk, juce::uint32 darkInk)
{
    // The ends lie about 1.13 and 1.14 radii from the centre, just outside a round body, so its
    // rim stops a little short of both full inks. Parts reaching further out, such as a long
    // pointer tip, take the end colour.
    return linear (cap.c.translated (-cap.r * 0.75f, -cap.r * 0.85f), cap.c.translated (cap.r * 0.7f, cap.r * 0.9f),
                   { { 0.0, lightInk }, { 1.0, darkInk } });
}

// A domed plastic or bakelite top: dark, lighter toward the light, with a gloss spot.
void domeTop (Graphics& g, Cap cap, float radius, juce::uint32 ink, float gloss)
{
    // radius is a fraction of cap.r, not pixels, as are the offsets of the gradient below.
    const auto top = disc (cap.c, cap.r * radius);
    // The bright centre sits about 0.46 dome radii up and to the left. The farthest rim point is
    // then about 1.46 dome radii away, just inside the gradient's 1.5, so the dome gets almost the
    // full range to the dark ink. The plain ink falls 0.9 dome radii from the bright centre.
    g.setGradientFill (radial (cap.c.translated (-0.3f * cap.r * radius, -0.35f * cap.r * radius), cap.r * radius * 1.5f,
                               { { 0.0, Colour (ink).brighter (0.9f).getARGB() }, { 0.6, ink }, { 1.0, Colour (ink).darker (0.6f).getARGB() } }));
    g.fillEllipse (top);
    // Gloss and rim light are drawn over the fill, which would otherwise hide them.
    domeGloss (g, cap.c, cap.r * radius, gloss);
    rimLight (g, cap.c, cap.r * radius, 1.4f, 0.35f, 0.5f);
}

//==============================================================================
// BV-76 and BV-76B: black fluted skirt, brushed aluminium face with an engraved line.
juce::Image paintStrip1 (const ArtContext&)
{
    const auto cap = capIn (stripSide, 1.556f);
    // What does not turn is painted once and copied into each frame, which spares repeating the
    // shadow and metal work 91 times.
    const auto back = renderOnce (stripSide, stripSide, [&] (Graphics& g) { dropShadow (g, cap.c, cap.r, 0.1f * cap.r, 0.75f); });
    const auto face = renderOnce (stripSide, stripSide, [&] (Graphics& g)
    {
        g.setGradientFill (bodyLight (cap, 0xff2a2a2e, 0xff060607));
        // This dark disc shows as a ring between 0.7 and 0.79 of the radius, parting the metal
        // face from the flute lines, which start at 0.8.
        g.fillEllipse (disc (cap.c, cap.r * 0.79f));
        spunMetal (g, cap.c, cap.r * 0.7f, Colour (0xffb4b5b9), 0.55f, 0x4b31);
        // Clear out to 80 percent of the face, then darkening to about a quarter black at its
        // edge, so the face looks slightly rounded off.
        g.setGradientFill (radial (cap.c, cap.r * 0.7f, { { 0.0, 0x00000000 }, { 0.8, 0x00000000 }, { 1.0, 0x40000000 } }));
        g.fillEllipse (disc (cap.c, cap.r * 0.7f));
        rimLight (g, cap.c, cap.r * 0.7f, 1.5f, 0.7f, 0.6f);
    });
    const auto gloss = renderOnce (stripSide, stripSide, [&] (Graphics& g)
    {
        juce::Path ring = circlePath (cap.c, cap.r);
        ring.addEllipse (disc (cap.c, cap.r * 0.78f));
        // Even-odd filling turns the two circles into a ring from 0.78 of the radius outward. With
        // non-zero winding, circles running the same way would clip to the whole disc and the
        // gloss would wash over the metal face.
        ring.setUsingNonZeroWinding (false);
        g.reduceClipRegion (ring);
        g.setGradientFill (radial (cap.c.translated (-0.55f * cap.r, -0.6f * cap.r), 0.7f * cap.r,
                                   { { 0.0, 0x50ffffff }, { 1.0, 0x00ffffff } }));
        g.fillEllipse (disc (cap.c, cap.r));
    });

    const auto skirt = flutedOutline (cap.c, cap.r, 32, 0.045f * cap.r, 2.0f);
    // Captures by value, so each layer is kept with the painter; a juce::Image copy shares its
    // pixels. The last argument is the frame's turn angle. Layers go from bottom to top: shadow,
    // turned skirt, fixed face, turned lines, fixed gloss.
    return renderStrip (stripSide, stripFrames, [=] (Graphics& g, float, float a)
    {
        g.drawImageAt (back, 0, 0);
        g.setGradientFill (bodyLight (cap, 0xff3c3c41, 0xff09090a));
        fillTurned (g, skirt, a, cap.c);
        fluteLines (g, cap, 32, a, 0.8f, 0.97f, 1.3f, 0.55f, 0.55f);
        g.drawImageAt (face, 0, 0);
        engravedPointer (g, cap, a, 0.1f, 0.64f, 0.055f * cap.r, Colour (0xff18181a));
        // The second part of the line starts on the skirt at 0.8, beyond the engraved part's end
        // at 0.64. It is drawn before the gloss so that the shine passes over it.
        linePointer (g, cap, a, 0.8f, 0.985f, 0.075f * cap.r, Colour (0xfff4f2ee), 0.5f);
        g.drawImageAt (gloss, 0, 0);
    });
}

// BV-76 attack and release: a smaller glossy black knob, a white line from centre to rim.
juce::Image paintStrip2 (const ArtContext&)
{
    const auto cap = capIn (stripSide, 1.35f);
    const auto back = renderOnce (stripSide, stripSide, [&] (Graphics& g) { dropShadow (g, cap.c, cap.r, 0.1f * cap.r, 0.7f); });
    const auto top = renderOnce (stripSide, stripSide, [&] (Graphics& g) { domeTop (g, cap, 0.8f, 0xff1c1c1f, 0.55f); });
    const auto skirt = flutedOutline (cap.c, cap.r, 24, 0.06f * cap.r, 1.5f);
    return renderStrip (stripSide, stripFrames, [=] (Graphics& g, float, float a)
    {
        g.drawImageAt (back, 0, 0);
        g.setGradientFill (bodyLight (cap, 0xff38383d, 0xff070708));
        fillTurned (g, skirt, a, cap.c);
        fluteLines (g, cap, 24, a, 0.82f, 0.95f, 1.6f, 0.5f, 0.6f);
        g.drawImageAt (top, 0, 0);
        // The line runs from 0.16 to 0.96 and so crosses the dome's edge at 0.8. It has to follow
        // the dome image, which would cover its inner part.
        linePointer (g, cap, a, 0.16f, 0.96f, 0.085f * cap.r, Colour (0xfff6f4ef), 0.55f);
    });
}

// BV-160: a bright knurled aluminium cylinder with a black line.
juce::Image paintStrip5 (const ArtContext&)
{
    const auto cap = capIn (stripSide, 1.526f);
    const auto back = renderOnce (stripSide, stripSide, [&] (Graphics& g) { dropShadow (g, cap.c, cap.r, 0.12f * cap.r, 0.7f); });
    const auto face = renderOnce (stripSide, stripSide, [&] (Graphics& g)
    {
        spunMetal (g, cap.c, cap.r * 0.84f, Colour (0xffc4c5c9), 0.6f, 0x5a17);
        rimLight (g, cap.c, cap.r * 0.84f, 2.0f, 0.9f, 0.55f);
    });
    const auto knurl = flutedOutline (cap.c, cap.r, 60, 0.03f * cap.r, 1.0f);
    return renderStrip (stripSide, stripFrames, [=] (Graphics& g, float, float a)
    {
        g.drawImageAt (back, 0, 0);
        g.setGradientFill (bodyLight (cap, 0xffe2e3e6, 0xff55565b));
        fillTurned (g, knurl, a, cap.c);
        // The flute lines begin at 0.86, just outside the 0.84 face, so they stay on the knurled
        // edge.
        fluteLines (g, cap, 60, a, 0.86f, 0.98f, 1.0f, 0.6f, 0.35f);
        g.drawImageAt (face, 0, 0);
        engravedPointer (g, cap, a, 0.2f, 0.8f, 0.075f * cap.r, Colour (0xff111113));
    });
}

// BV-4K: a soft grey grip body with a slate-blue cap and a white line.
juce::Image paintStrip7 (const ArtContext&)
{
    const auto cap = capIn (stripSide, 1.4423f);
    const auto back = renderOnce (stripSide, stripSide, [&] (Graphics& g) { dropShadow (g, cap.c, cap.r, 0.1f * cap.r, 0.7f); });
    const auto top = renderOnce (stripSide, stripSide, [&] (Graphics& g)
    {
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        // A shadow gap round the cap. With a body radius of about 88.7, it shows roughly 3.3
        // pixels below the 0.68 dome but only 0.3 above it, because the disc is both larger and
        // shifted down by 1.5.
        g.fillEllipse (disc (cap.c.translated (0.0f, 1.5f), cap.r * 0.7f));
        domeTop (g, cap, 0.68f, 0xff3d5d82, 0.45f);
    });
    // Eight broad, shallow lobes; they get no flute lines, only the fixed rim light drawn over
    // them in each frame.
    const auto grip = flutedOutline (cap.c, cap.r, 8, 0.07f * cap.r, 5.0f);
    return renderStrip (stripSide, stripFrames, [=] (Graphics& g, float, float a)
    {
        g.drawImageAt (back, 0, 0);
        g.setGradientFill (bodyLight (cap, 0xff58585e, 0xff1a1a1d));
        fillTurned (g, grip, a, cap.c);
        rimLight (g, cap.c, cap.r, 1.2f, 0.25f, 0.4f);
        g.drawImageAt (top, 0, 0);
        linePointer (g, cap, a, 0.12f, 0.66f, 0.07f * cap.r, Colour (0xfff3f3f0), 0.45f);
        // The line is split so that the cap's shadowed edge, near 0.7, stays visible between the
        // two parts.
        linePointer (g, cap, a, 0.74f, 0.95f, 0.07f * cap.r, Colour (0xffe6e6e2), 0.45f);
    });
}

// BV-2A: a black fluted knob on a wide flared skirt with a silver edge; the line runs
// from the rim of the dome across the skirt.
juce::Image paintStrip9 (const ArtContext&)
{
    const auto cap = capIn (stripSide, 1.599f);
    // The skirt is wider than the body that sets cap.r: about 99 pixels against 80, still inside
    // the 128 pixel half frame. Widening it further eats into the room for its shadow.
    const float skirtRadius = 1.24f * cap.r;
    const auto back = renderOnce (stripSide, stripSide, [&] (Graphics& g)
    {
        dropShadow (g, cap.c, skirtRadius, 0.08f * cap.r, 0.7f);
        g.setGradientFill (radial (cap.c.translated (-0.2f * cap.r, -0.25f * cap.r), skirtRadius * 1.3f,
                                   { { 0.0, 0xff2e2e31 }, { 0.7, 0xff121214 }, { 1.0, 0xff050506 } }));
        g.fillEllipse (disc (cap.c, skirtRadius));
        rimLight (g, cap.c, skirtRadius, 2.2f, 0.75f, 0.45f);
        // The body's own shadow falls on the skirt, so it has to come after the skirt's fill and
        // rim.
        dropShadow (g, cap.c, cap.r, 0.05f * cap.r, 0.6f);
    });
    const auto top = renderOnce (stripSide, stripSide, [&] (Graphics& g) { domeTop (g, cap, 0.8f, 0xff1e1e21, 0.5f); });
    const auto body = flutedOutline (cap.c, cap.r, 18, 0.035f * cap.r, 1.5f);
    return renderStrip (stripSide, stripFrames, [=] (Graphics& g, float, float a)
    {
        g.drawImageAt (back, 0, 0);
        g.setGradientFill (bodyLight (cap, 0xff3a3a3e, 0xff08080a));
        fillTurned (g, body, a, cap.c);
        fluteLines (g, cap, 18, a, 0.82f, 0.96f, 1.5f, 0.45f, 0.6f);
        g.drawImageAt (top, 0, 0);
        // Both radii are relative to the body, so 1.21 reaches onto the skirt and stops just short
        // of its edge at 1.24. The skirt is plain and round, so it stays in the fixed layer and
        // only this line shows it turning.
        linePointer (g, cap, a, 0.83f, 1.21f, 0.085f * cap.r, Colour (0xfff7f5f0), 0.6f);
    });
}

// BV-670: a dark brown scalloped bakelite knob on a thin chrome washer, an ivory line.
juce::Image paintStrip11 (const ArtContext&)
{
    // The radius is set directly, 76.8 pixels, which equals a size factor of about 1.67. The
    // washer at 1.12 radii then reaches 86 pixels.
    const Cap cap { { stripSide / 2.0f, stripSide / 2.0f }, 0.3f * stripSide };
    const auto back = renderOnce (stripSide, stripSide, [&] (Graphics& g)
    {
        dropShadow (g, cap.c, cap.r * 1.1f, 0.08f * cap.r, 0.7f);
        spunMetal (g, cap.c, cap.r * 1.12f, Colour (0xffa9a8a4), 0.7f, 0x6701);
        rimLight (g, cap.c, cap.r * 1.12f, 1.6f, 0.8f, 0.6f);
        dropShadow (g, cap.c, cap.r, 0.06f * cap.r, 0.7f);
    });
    const auto top = renderOnce (stripSide, stripSide, [&] (Graphics& g) { domeTop (g, cap, 0.72f, 0xff2b211b, 0.4f); });
    const auto body = flutedOutline (cap.c, cap.r, 12, 0.08f * cap.r, 1.2f);
    return renderStrip (stripSide, stripFrames, [=] (Graphics& g, float, float a)
    {
        g.drawImageAt (back, 0, 0);
        g.setGradientFill (bodyLight (cap, 0xff4a3b31, 0xff0c0907));
        fillTurned (g, body, a, cap.c);
        fluteLines (g, cap, 12, a, 0.76f, 0.93f, 2.2f, 0.35f, 0.5f);
        g.drawImageAt (top, 0, 0);
        linePointer (g, cap, a, 0.2f, 0.97f, 0.08f * cap.r, Colour (0xffeadfc6), 0.6f);
    });
}

// BV-670 time constants: a bar knob of the same bakelite over a round base.
juce::Image paintStrip12 (const ArtContext&)
{
    const Cap cap { { stripSide / 2.0f, stripSide / 2.0f }, 0.3f * stripSide };
    const auto back = renderOnce (stripSide, stripSide, [&] (Graphics& g)
    {
        dropShadow (g, cap.c, cap.r * 0.78f, 0.08f * cap.r, 0.75f);
        domeTop (g, cap, 0.78f, 0xff231b16, 0.3f);
    });
    Path bar;
    // An upright bar about 41 by 157 pixels, centred on the pivot, with a corner radius of half
    // its width for fully round ends. It reaches 1.02 radii, past the base's 0.78. Both ends are
    // alike, so only the pointer line tells which one marks the value.
    bar.addRoundedRectangle (cap.c.x - 0.27f * cap.r, cap.c.y - 1.02f * cap.r, 0.54f * cap.r, 2.04f * cap.r, 0.27f * cap.r);
    const auto hub = renderOnce (stripSide, stripSide, [&] (Graphics& g)
    {
        g.setGradientFill (radial (cap.c.translated (-0.05f * cap.r, -0.06f * cap.r), 0.2f * cap.r,
                                   { { 0.0, 0xff6a5a4e }, { 1.0, 0xff1e1713 } }));
        g.fillEllipse (disc (cap.c, 0.14f * cap.r));
    });
    return renderStrip (stripSide, stripFrames, [=] (Graphics& g, float, float a)
    {
        g.drawImageAt (back, 0, 0);
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        // About 9 pixels straight down, far more than a pointer's shadow, so the bar seems to
        // stand high above its base.
        fillTurned (g, bar, a, cap.c, { 0.0f, 0.12f * cap.r });
        g.setGradientFill (bodyLight (cap, 0xff54443a, 0xff0d0a08));
        fillTurned (g, bar, a, cap.c);
        // The bar's top face: a lighter band down its middle, fixed to the light.
        g.setGradientFill (radial (cap.c.translated (-0.3f * cap.r, -0.4f * cap.r), 1.2f * cap.r,
                                   { { 0.0, 0x40ffffff }, { 1.0, 0x00ffffff } }));
        fillTurned (g, bar, a, cap.c);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.strokePath (bar, juce::PathStrokeType (1.2f), turn (a, cap.c));
        linePointer (g, cap, a, 0.3f, 0.93f, 0.08f * cap.r, Colour (0xffeadfc6), 0.5f);
        // The hub is round and lit from a fixed side, so it needs no turning. Its 0.14 radius ends
        // well before the pointer starts at 0.3.
        g.drawImageAt (hub, 0, 0);
    });
}

// VO-1D: a graphite anodised cylinder with a fine knurl, spun face and a white line.
juce::Image paintStrip16 (const ArtContext&)
{
    const auto cap = capIn (stripSide, 1.4f);
    const auto back = renderOnce (stripSide, stripSide, [&] (Graphics& g) { dropShadow (g, cap.c, cap.r, 0.1f * cap.r, 0.75f); });
    const auto face = renderOnce (stripSide, stripSide, [&] (Graphics& g)
    {
        spunMetal (g, cap.c, cap.r * 0.84f, Colour (0xff3b3e44), 0.5f, 0x1601);
        rimLight (g, cap.c, cap.r * 0.84f, 1.6f, 0.7f, 0.7f);
    });
    // Ninety flutes only about 1.6 pixels deep; the thin, faint flute lines below suit that fine
    // pitch.
    const auto knurl = flutedOutline (cap.c, cap.r, 90, 0.018f * cap.r, 1.0f);
    return renderStrip (stripSide, stripFrames, [=] (Graphics& g, float, float a)
    {
        g.drawImageAt (back, 0, 0);
        g.setGradientFill (bodyLight (cap, 0xff5c6068, 0xff121316));
        fillTurned (g, knurl, a, cap.c);
        fluteLines (g, cap, 90, a, 0.87f, 0.99f, 0.7f, 0.4f, 0.3f);
        g.drawImageAt (face, 0, 0);
        linePointer (g, cap, a, 0.3f, 0.8f, 0.065f * cap.r, Colour (0xffeef3f8), 0.6f);
    });
}

// VO-1D attack/release select: a graphite pointer knob with an inlaid white line.
juce::Image paintStrip17 (const ArtContext&)
{
    constexpr int side = 352;
    // Factor 2 gives a radius of 88 pixels and a half frame of two radii, room for a head that
    // extends beyond the nominal body.
    const auto cap = capIn ((float) side, 2.0f);
    const auto back = renderOnce (side, side, [&] (Graphics& g)
    {
        dropShadow (g, cap.c, cap.r * 0.9f, 0.1f * cap.r, 0.7f);
        g.setGradientFill (bodyLight (cap, 0xff4a4d53, 0xff111214));
        g.fillEllipse (disc (cap.c, cap.r * 0.9f));
        rimLight (g, cap.c, cap.r * 0.9f, 1.6f, 0.4f, 0.5f);
    });

    Path head;
    const auto c = cap.c;
    const float r = cap.r;
    // The outline is mirrored about the vertical axis and points up before turning. The tip's
    // control point is at 1.27 radii, but a quadratic curve passes halfway to it, so the tip peaks
    // at 1.235, about 109 pixels. The tail ends at 0.62, inside the 0.9 base, so only the tip
    // overhangs.
    head.startNewSubPath (c.x - 0.1f * r, c.y - 1.2f * r);
    head.quadraticTo (c.x, c.y - 1.27f * r, c.x + 0.1f * r, c.y - 1.2f * r);
    head.lineTo (c.x + 0.42f * r, c.y - 0.05f * r);
    head.quadraticTo (c.x + 0.5f * r, c.y + 0.55f * r, c.x, c.y + 0.62f * r);
    head.quadraticTo (c.x - 0.5f * r, c.y + 0.55f * r, c.x - 0.42f * r, c.y - 0.05f * r);
    head.closeSubPath();

    // Fewer frames than the other strips: 31 frames give 30 steps of 9 degrees over the same
    // sweep.
    return renderStrip (side, 31, [=] (Graphics& g, float, float a)
    {
        g.drawImageAt (back, 0, 0);
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        fillTurned (g, head, a, c, { 0.0f, 0.1f * r });
        g.setGradientFill (bodyLight (cap, 0xff676b73, 0xff15161a));
        fillTurned (g, head, a, c);
        g.setGradientFill (radial (c.translated (-0.3f * r, -0.45f * r), 1.1f * r, { { 0.0, 0x45ffffff }, { 1.0, 0x00ffffff } }));
        fillTurned (g, head, a, c);
        g.setColour (juce::Colours::black.withAlpha (0.7f));
        g.strokePath (head, juce::PathStrokeType (1.3f), turn (a, c));
        // The line stops at 1.12 radii, short of the tip at 1.235, so a margin of graphite stays
        // around its end.
        linePointer (g, cap, a, 0.2f, 1.12f, 0.07f * r, Colour (0xfff2f5f8), 0.6f);
    });
}

// Constructed before main runs, which adds these painters to the list that run goes through. That
// list is a function-local static, so it exists on first use whatever order the source files
// initialise in. Each name must also be in the build's picture list, and be registered once, or
// the run fails.
const ArtRegistration registration ({ { "knobcap1.png", paintStrip1 },
                                      { "knobcap2.png", paintStrip2 },
                                      { "knobcap5.png", paintStrip5 },
                                      { "knobcap7.png", paintStrip7 },
                                      { "knobcap9.png", paintStrip9 },
                                      { "knobcap11.png", paintStrip11 },
                                      { "knobcap12.png", paintStrip12 },
                                      { "knobcap16.png", paintStrip16 },
                                      { "knobcap17.png", paintStrip17 } });
} // namespace
