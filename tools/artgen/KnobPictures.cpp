// The knob pictures that are turned whole rather than picked from a strip, and the
// fixed layers drawn under and over them. A turned picture turns its own shading too,
// so these caps are shaded evenly all round; the light comes from the fixed layers.
#include "ArtPicture.h"
#include "KnobArtKit.h"

namespace
{
using namespace knobart;

constexpr int layerSide = 800;

// Radial brushing: fine seeded streaks from the centre out, which show the picture turning.
void radialBrushing (Graphics& g, Point<float> c, float r0, float r1, int count, float alpha, juce::int64 seed)
{
    juce::Random random (seed);
    for (int i = 0; i < count; ++i)
    {
        const float a = random.nextFloat() * 2.0f * pi;
        const float inner = r0 + (r1 - r0) * 0.3f * random.nextFloat();
        const float outer = r1 - (r1 - r0) * 0.2f * random.nextFloat();
        g.setColour ((random.nextBool() ? juce::Colours::white : juce::Colours::black).withAlpha (alpha * (0.4f + random.nextFloat())));
        g.drawLine ({ c.getPointOnCircumference (inner, a), c.getPointOnCircumference (outer, a) }, 0.9f);
    }
}

void turnedRings (Graphics& g, Point<float> c, float r0, float r1, int count, float alpha, juce::int64 seed)
{
    juce::Random random (seed);
    for (int i = 0; i < count; ++i)
    {
        const float radius = r0 + (r1 - r0) * ((float) i + random.nextFloat()) / (float) count;
        g.setColour ((i % 2 == 0 ? juce::Colours::white : juce::Colours::black).withAlpha (alpha * (0.5f + random.nextFloat())));
        g.drawEllipse (disc (c, radius), 1.0f);
    }
}

// VA-DOV continuous knobs: a satin grey aluminium cap with a dished centre. It has no
// pointer: its scale is read against the fixed index mark, and the grips turn on it.
juce::Image paintCap14 (const ArtContext&)
{
    return renderOnce (layerSide, layerSide, [] (Graphics& g)
    {
        const Point<float> c (400.0f, 400.0f);
        const float r = 400.0f / 1.5648f;
        g.setGradientFill (radial (c, r, { { 0.0, 0xff9a9ca1 }, { 0.7, 0xff8b8d92 }, { 0.93, 0xff74767b }, { 1.0, 0xff55575c } }));
        g.fillEllipse (disc (c, r));
        radialBrushing (g, c, 0.2f * r, 0.97f * r, 2600, 0.05f, 0x1401);
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        g.drawEllipse (disc (c, 0.93f * r), 2.0f);
        g.setColour (juce::Colours::white.withAlpha (0.18f));
        g.drawEllipse (disc (c, 0.925f * r), 1.0f);
        // The dish: darker toward its rim, a turned finish inside.
        g.setGradientFill (radial (c, 0.42f * r, { { 0.0, 0xffa3a5aa }, { 0.8, 0xff909297 }, { 1.0, 0xff6c6e73 } }));
        g.fillEllipse (disc (c, 0.42f * r));
        turnedRings (g, c, 0.04f * r, 0.4f * r, 40, 0.05f, 0x1402);
        g.setColour (juce::Colours::black.withAlpha (0.45f));
        g.drawEllipse (disc (c, 0.42f * r), 1.8f);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.drawEllipse (disc (c, r - 1.0f), 2.0f);
    });
}

// VA-DOV stepped knobs: a black cap with a knurled rim and a white line. The knob stands
// the picture 7.27 degrees clockwise of the value, so the line leans back by as much.
juce::Image paintCap15 (const ArtContext&)
{
    return renderOnce (layerSide, layerSide, [] (Graphics& g)
    {
        const Point<float> c (400.0f, 400.0f);
        const float r = 400.0f / 1.31913f;
        const auto knurl = flutedOutline (c, r, 72, 0.02f * r, 1.0f);
        g.setGradientFill (radial (c, r, { { 0.0, 0xff2c2c30 }, { 0.85, 0xff1e1e21 }, { 1.0, 0xff0e0e10 } }));
        g.fillPath (knurl);
        g.setColour (juce::Colours::white.withAlpha (0.08f));
        for (int i = 0; i < 72; ++i)
        {
            const float a = 2.0f * pi * ((float) i + 0.5f) / 72.0f;
            g.drawLine ({ c.getPointOnCircumference (0.88f * r, a), c.getPointOnCircumference (0.98f * r, a) }, 2.0f);
        }
        g.setGradientFill (radial (c, 0.86f * r, { { 0.0, 0xff323236 }, { 0.9, 0xff26262a }, { 1.0, 0xff151517 } }));
        g.fillEllipse (disc (c, 0.86f * r));
        turnedRings (g, c, 0.1f * r, 0.84f * r, 70, 0.035f, 0x1501);
        g.setColour (juce::Colours::white.withAlpha (0.12f));
        g.drawEllipse (disc (c, 0.86f * r), 1.5f);

        const float lean = juce::degreesToRadians (-7.27f);
        const auto bar = pointerBar (c, 0.22f * r, 0.95f * r, 0.07f * r, 0.035f * r);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.fillPath (bar, turn (lean, c).translated (0.0f, 2.0f));
        g.setColour (Colour (0xfff4f4f2));
        g.fillPath (bar, turn (lean, c));
    });
}

// Skin 6: a large turned aluminium knob, its engraved line 45 degrees clockwise of up
// (the knob draws the picture turned back by 45 degrees).
juce::Image paintCap6 (const ArtContext&)
{
    return renderOnce (1024, 1025, [] (Graphics& g)
    {
        const Point<float> c (512.0f, 512.5f);
        const float r = 500.0f;
        g.setGradientFill (radial (c, r, { { 0.0, 0xffc9cace }, { 0.75, 0xffb8b9be }, { 0.95, 0xff8d8e93 }, { 1.0, 0xff606166 } }));
        g.fillEllipse (disc (c, r));
        turnedRings (g, c, 0.05f * r, 0.9f * r, 160, 0.05f, 0x0601);
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        g.drawEllipse (disc (c, 0.9f * r), 3.0f);
        const auto bar = pointerBar (c, 0.12f * r, 0.86f * r, 0.05f * r, 0.025f * r);
        const auto at = turn (juce::degreesToRadians (45.0f), c);
        g.setColour (juce::Colours::white.withAlpha (0.5f));
        g.fillPath (bar, at.translated (0.0f, 3.0f));
        g.setColour (Colour (0xff17171a));
        g.fillPath (bar, at);
    });
}

// Skin 6's backdrop: a recessed well with a thin bright ring, behind the knob's layers.
juce::Image paintOverlay6 (const ArtContext&)
{
    return renderOnce (700, 700, [] (Graphics& g)
    {
        const Point<float> c (350.0f, 342.5f);
        const float k = 700.0f / 2.775f;
        g.setGradientFill (radial (c, 0.72f * k, { { 0.0, 0x00000000 }, { 0.8, 0x55000000 }, { 0.92, 0x30000000 }, { 1.0, 0x00000000 } }));
        g.fillEllipse (disc (c, 0.72f * k));
        rimLight (g, c, 0.64f * k, 2.5f, 0.45f, 0.5f);
    });
}

// Under the pictured caps: a shaded grey base disc in its soft shadow.
juce::Image paintLayerUnder (const ArtContext&)
{
    return renderOnce (layerSide, layerSide, [] (Graphics& g)
    {
        const Point<float> c (400.0f, 400.0f);
        const float r = 320.0f;
        dropShadow (g, c, r, 18.0f, 0.7f);
        g.setGradientFill (linear (c.translated (-r * 0.7f, -r * 0.8f), c.translated (r * 0.6f, r * 0.9f),
                                   { { 0.0, 0xff8e9095 }, { 0.5, 0xff5e6065 }, { 1.0, 0xff2e2f33 } }));
        g.fillEllipse (disc (c, r));
        g.setGradientFill (radial (c, r, { { 0.0, 0x00000000 }, { 0.78, 0x00000000 }, { 0.9, 0x50000000 }, { 1.0, 0x20000000 } }));
        g.fillEllipse (disc (c, r));
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.drawEllipse (disc (c, r - 1.0f), 2.0f);
    });
}

// Over the pictured caps: white gloss arcs toward the light and a thin outer ring.
juce::Image paintLayerOver (const ArtContext&)
{
    return renderOnce (layerSide, layerSide, [] (Graphics& g)
    {
        const Point<float> c (400.0f, 400.0f);
        const auto arc = [&] (float radius, float from, float to, float width, float alpha)
        {
            Path p;
            p.addCentredArc (c.x, c.y, radius, radius, 0.0f, juce::degreesToRadians (from), juce::degreesToRadians (to), true);
            const auto mid = c.getPointOnCircumference (radius, juce::degreesToRadians (0.5f * (from + to)));
            g.setGradientFill (radial (mid, radius * 0.9f, { { 0.0, Colour::fromFloatRGBA (1, 1, 1, alpha).getARGB() }, { 1.0, 0x00ffffff } }));
            g.strokePath (p, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        };
        arc (246.0f, -100.0f, -5.0f, 7.0f, 0.55f);
        arc (226.0f, -80.0f, -25.0f, 4.0f, 0.3f);
        arc (296.0f, 110.0f, 160.0f, 4.0f, 0.2f);
        rimLight (g, c, 318.0f, 3.0f, 0.55f, 0.35f);
        g.setColour (juce::Colours::white.withAlpha (0.22f));
        g.drawEllipse (disc (c, 318.5f), 1.2f);
    });
}

const ArtRegistration registration ({ { "knobcap14.png", paintCap14 },
                                      { "knobcap15.png", paintCap15 },
                                      { "knobcap6.png", paintCap6 },
                                      { "knoboverlay6.png", paintOverlay6 },
                                      { "knoblayerunder.png", paintLayerUnder },
                                      { "knoblayerover.png", paintLayerOver } });
} // namespace
