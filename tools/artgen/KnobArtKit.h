#pragma once

// Shared drawing pieces of the knob pictures. The light comes from the upper left and
// never turns with a cap: turning parts are paths rotated under fixed gradients, and
// round parts that look the same at every angle are drawn once and reused per frame.
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace knobart
{
using juce::Colour;
using juce::ColourGradient;
using juce::Graphics;
using juce::Path;
using juce::Point;

constexpr float pi = juce::MathConstants<float>::pi;

// Direction the light comes from, as an angle clockwise from 12 o'clock.
constexpr float lightAngle = -0.8f;

inline juce::Rectangle<float> disc (Point<float> c, float r) { return { c.x - r, c.y - r, 2.0f * r, 2.0f * r }; }

inline Path circlePath (Point<float> c, float r)
{
    Path p;
    p.addEllipse (disc (c, r));
    return p;
}

inline juce::AffineTransform turn (float angle, Point<float> c) { return juce::AffineTransform::rotation (angle, c.x, c.y); }

// How much a surface facing the given direction (clockwise from 12 o'clock) catches the light: 0..1.
inline float lit (float angle) { return 0.5f + 0.5f * std::cos (angle - lightAngle); }

inline ColourGradient radial (Point<float> centre, float radius, std::initializer_list<std::pair<double, juce::uint32>> stops)
{
    ColourGradient gradient;
    gradient.isRadial = true;
    gradient.point1 = centre;
    gradient.point2 = centre.translated (radius, 0.0f);
    for (const auto& s : stops)
        gradient.addColour (s.first, Colour (s.second));
    return gradient;
}

inline ColourGradient linear (Point<float> from, Point<float> to, std::initializer_list<std::pair<double, juce::uint32>> stops)
{
    ColourGradient gradient;
    gradient.isRadial = false;
    gradient.point1 = from;
    gradient.point2 = to;
    for (const auto& s : stops)
        gradient.addColour (s.first, Colour (s.second));
    return gradient;
}

// A soft shadow under a round body: dark in the middle, fading out past the radius.
inline void dropShadow (Graphics& g, Point<float> c, float r, float drop, float strength)
{
    const auto centre = c.translated (0.0f, drop);
    const float outer = r * 1.16f + drop;
    const auto shade = [strength] (float amount) { return juce::Colours::black.withAlpha (juce::jlimit (0.0f, 1.0f, strength * amount)); };
    ColourGradient gradient (shade (1.0f), centre, juce::Colours::transparentBlack, centre.translated (outer, 0.0f), true);
    gradient.addColour (r / outer * 0.82, shade (0.85f));
    gradient.addColour (r / outer * 1.02, shade (0.35f));
    g.setGradientFill (gradient);
    g.fillEllipse (disc (centre, outer));
}

// A closed outline whose radius dips n times around the turn: flutes, scallops, knurls.
// sharpness shapes the dips (1 rounded, higher narrower).
inline Path flutedOutline (Point<float> c, float r, int n, float depth, float sharpness)
{
    Path p;
    const int points = std::max (360, n * 24);
    for (int i = 0; i <= points; ++i)
    {
        const float a = 2.0f * pi * (float) i / (float) points;
        const float wave = std::pow (0.5f + 0.5f * std::cos ((float) n * a), sharpness);
        const float radius = r - depth * wave;
        const Point<float> q (c.x + radius * std::sin (a), c.y - radius * std::cos (a));
        if (i == 0)
            p.startNewSubPath (q);
        else
            p.lineTo (q);
    }
    p.closeSubPath();
    return p;
}

// A bar from radius r0 to r1 above the centre, pointing up; rotate it into place.
inline Path pointerBar (Point<float> c, float r0, float r1, float width, float corner)
{
    Path p;
    p.addRoundedRectangle (c.x - width / 2.0f, c.y - r1, width, r1 - r0, corner);
    return p;
}

// Spun metal: a disc filled with narrow wedges whose shade follows the light, with two
// bright lobes across from each other as on a lathe-turned face. The seed varies the
// fine rings of the finish so two caps never share it.
inline void spunMetal (Graphics& g, Point<float> c, float r, Colour base, float contrast, juce::int64 seed)
{
    juce::Random random (seed);
    float phases[3];
    for (auto& phase : phases)
        phase = random.nextFloat() * 2.0f * pi;

    constexpr int wedges = 240;
    for (int i = 0; i < wedges; ++i)
    {
        const float a0 = 2.0f * pi * (float) i / (float) wedges;
        const float a1 = a0 + 2.0f * pi / (float) wedges * 1.08f;
        const float mid = 0.5f * (a0 + a1);
        const float lobe = std::pow (std::abs (std::cos (mid - lightAngle - pi / 2.0f)), 3.0f);
        const float grain = 0.01f * (std::sin (7.0f * mid + phases[0]) + std::sin (13.0f * mid + phases[1]) + std::sin (29.0f * mid + phases[2]));
        const float shade = juce::jlimit (-1.0f, 1.0f, contrast * (lobe - 0.35f) + grain);
        g.setColour (shade >= 0.0f ? base.interpolatedWith (juce::Colours::white, shade)
                                   : base.interpolatedWith (juce::Colours::black, -shade));
        Path wedge;
        wedge.addPieSegment (disc (c, r), a0, a1, 0.0f);
        g.fillPath (wedge);
    }

    // Fine concentric turning rings.
    for (int i = 1; i < 9; ++i)
    {
        const float ringRadius = r * (0.12f + 0.105f * (float) i + 0.01f * random.nextFloat());
        g.setColour ((i % 2 == 0 ? juce::Colours::white : juce::Colours::black).withAlpha (0.05f));
        g.drawEllipse (disc (c, ringRadius), 0.8f);
    }
}

// A thin bright line on the lit side of a round edge and a dark one opposite.
inline void rimLight (Graphics& g, Point<float> c, float r, float width, float brightAlpha, float darkAlpha)
{
    ColourGradient gradient (juce::Colours::white.withAlpha (brightAlpha), c.translated (-r * 0.7f, -r * 0.7f),
                             juce::Colours::black.withAlpha (darkAlpha), c.translated (r * 0.7f, r * 0.7f), false);
    gradient.addColour (0.5, juce::Colours::transparentBlack);
    g.setGradientFill (gradient);
    g.drawEllipse (disc (c, r - width / 2.0f), width);
}

// The upper-left gloss of a dome: a soft white spot clipped to the body.
inline void domeGloss (Graphics& g, Point<float> c, float r, float strength)
{
    Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (circlePath (c, r));
    const auto spot = c.translated (-0.38f * r, -0.46f * r);
    g.setGradientFill (radial (spot, 0.85f * r, { { 0.0, Colour::fromFloatRGBA (1, 1, 1, strength).getARGB() },
                                                  { 0.45, Colour::fromFloatRGBA (1, 1, 1, strength * 0.25f).getARGB() },
                                                  { 1.0, 0x00ffffff } }));
    g.fillEllipse (disc (c, r));
}

// Frame k of an N-frame strip shows the cap turned by -135 + 270 k / (N - 1) degrees.
inline float frameAngle (int k, int frames)
{
    return juce::degreesToRadians (-135.0f + 270.0f * (float) k / (float) std::max (1, frames - 1));
}

// Paints every frame of a vertical strip; frames are drawn on a few threads into their
// own images (the renderer shares nothing between images) and copied into the strip.
inline juce::Image renderStrip (int side, int frames, const std::function<void (Graphics&, float side, float angle)>& paintFrame)
{
    juce::Image strip (juce::Image::ARGB, side, side * frames, true);
    juce::Image::BitmapData target (strip, juce::Image::BitmapData::writeOnly);
    auto* const base = target.data;
    const int lineStride = target.lineStride;

    const int threads = (int) juce::jlimit (1u, 4u, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back ([&, t]
        {
            juce::Image frame (juce::Image::ARGB, side, side, true, juce::SoftwareImageType());
            for (int k = t; k < frames; k += threads)
            {
                frame.clear (frame.getBounds());
                {
                    Graphics g (frame);
                    paintFrame (g, (float) side, frameAngle (k, frames));
                }
                const juce::Image::BitmapData source (frame, juce::Image::BitmapData::readOnly);
                for (int y = 0; y < side; ++y)
                    std::memcpy (base + (size_t) (k * side + y) * (size_t) lineStride, source.getLinePointer (y),
                                 (size_t) side * 4);
            }
        });
    for (auto& w : workers)
        w.join();
    return strip;
}

// A picture of one square layer drawn once.
inline juce::Image renderOnce (int width, int height, const std::function<void (Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    Graphics g (image);
    paint (g);
    return image;
}
} // namespace knobart
