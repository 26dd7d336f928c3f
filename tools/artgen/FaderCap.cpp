// The mixer's fader cap, 123 x 196 pixels with alpha, written as a raw RGBA table.
// A dark moulded cap seen from the front: a grip of ridges above and below a white
// indicator line, whose centre sits 0.5183 of the height below the top (the painter
// puts the fader position there). The corners are transparent; the painter clips them.
#include "ArtPicture.h"

#include <cmath>
#include <cstdint>

namespace
{
constexpr int capWidth = 123;
constexpr int capHeight = 196;
constexpr float lineCentre = 0.5183f * (float) capHeight;

// Fixed-seed generator for the moulding's speckle.
struct Speckle
{
    uint64_t state;

    float next() // -1..1
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (float) (uint32_t) (state >> 33) / 2147483648.0f * 2.0f - 1.0f;
    }
};

void paintGrip (juce::Graphics& g, juce::Rectangle<float> area, bool litFromBelow)
{
    // Ridges catch the light on the edge that faces the top of the cap.
    const float pitch = 9.0f;
    for (float y = area.getY() + 4.0f; y + 4.0f < area.getBottom(); y += pitch)
    {
        g.setColour (juce::Colour (0x66000000));
        g.fillRect (area.getX() + 8.0f, litFromBelow ? y : y + 3.0f, area.getWidth() - 16.0f, 3.0f);
        g.setColour (juce::Colour (0x2effffff));
        g.fillRect (area.getX() + 8.0f, litFromBelow ? y + 3.0f : y + 2.0f, area.getWidth() - 16.0f, 1.0f);
    }
}

juce::Image paintFaderCap (const ArtContext&)
{
    juce::Image image (juce::Image::ARGB, capWidth, capHeight, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const juce::Rectangle<float> body (1.0f, 1.0f, (float) capWidth - 2.0f, (float) capHeight - 2.0f);
    juce::Path outline;
    outline.addRoundedRectangle (body, 11.0f);

    // The two faces slope towards the indicator line: light at the top edge, shaded
    // into the line, and the lower face lit again towards its bottom edge.
    const float top = body.getY(), bottom = body.getBottom();
    const float split = lineCentre / (float) capHeight;
    juce::ColourGradient faces (juce::Colour (0xff7c7e84), 0.0f, top, juce::Colour (0xff54565c), 0.0f, bottom, false);
    faces.addColour (split * 0.45, juce::Colour (0xff6c6e74));
    faces.addColour (split - 0.03, juce::Colour (0xff3a3b40));
    faces.addColour (split + 0.03, juce::Colour (0xff2c2d31));
    faces.addColour (split + 0.5 * (1.0 - split), juce::Colour (0xff44464b));
    g.setGradientFill (faces);
    g.fillPath (outline);

    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (outline);

        paintGrip (g, { body.getX(), top + 8.0f, body.getWidth(), lineCentre - 20.0f - top }, false);
        paintGrip (g, { body.getX(), lineCentre + 12.0f, body.getWidth(), bottom - 8.0f - (lineCentre + 12.0f) }, true);

        // Side bevels: the left edge faces the light, the right edge turns away.
        juce::ColourGradient sides (juce::Colour (0x40ffffff), body.getX(), 0.0f, juce::Colour (0x00ffffff), body.getX() + 14.0f, 0.0f, false);
        g.setGradientFill (sides);
        g.fillRect (body.withWidth (14.0f));
        juce::ColourGradient shade (juce::Colour (0x00000000), body.getRight() - 16.0f, 0.0f, juce::Colour (0x73000000), body.getRight(), 0.0f, false);
        g.setGradientFill (shade);
        g.fillRect (body.withLeft (body.getRight() - 16.0f));

        // The indicator: a white inlay in a dark groove.
        // Wide enough to stay a clear line at the 24 px the mixer draws the cap.
        g.setColour (juce::Colour (0xff141416));
        g.fillRect (body.getX(), lineCentre - 8.0f, body.getWidth(), 16.0f);
        g.setColour (juce::Colour (0xfff1f0ea));
        g.fillRect (body.getX(), lineCentre - 4.5f, body.getWidth(), 9.0f);
        g.setColour (juce::Colour (0x59ffffff));
        g.fillRect (body.getX(), lineCentre + 8.0f, body.getWidth(), 1.0f);
    }

    // Rim light along the top edge and a dark lip along the bottom.
    g.setColour (juce::Colour (0x40ffffff));
    g.strokePath (outline, juce::PathStrokeType (2.0f), juce::AffineTransform::translation (0.0f, 1.0f));
    g.setColour (juce::Colour (0xcc101012));
    g.strokePath (outline, juce::PathStrokeType (1.5f));

    // A faint speckle in the moulding, the same every build.
    Speckle speckle { 0xFADE5EEDull };
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < capHeight; ++y)
        for (int x = 0; x < capWidth; ++x)
        {
            const float n = speckle.next() * 5.0f;
            auto c = pixels.getPixelColour (x, y);
            if (c.getAlpha() < 255)
                continue;
            const auto shift = [n] (juce::uint8 v) { return (juce::uint8) juce::jlimit (0, 255, (int) std::lround ((float) v + n)); };
            pixels.setPixelColour (x, y, juce::Colour (shift (c.getRed()), shift (c.getGreen()), shift (c.getBlue()), (juce::uint8) 255));
        }

    return image;
}

const ArtRegistration registration ({ { "fadercap.rgba", paintFaderCap } });
} // namespace
