/*
 * Converts between linear gain and fader travel, and paints a fader. The two law functions are
 * inverses built from the same three segments, so a change to a segment in one must be made in the
 * other. The cap's shadow takes its height from the cap picture, which is therefore built first.
 * drawMixerFader paints back to front: slot, zero marks, shadow, cap, outline.
 */
#include "ui/editor/MixerFader.h"

#include <BV3NResources.h>

#include <cmath>

namespace
{
constexpr int capPictureWidth = 123;
constexpr int capPictureHeight = 196;
constexpr float capWidth = 24.0f;
constexpr float capCorner = 2.5f;
constexpr float capLineFromTop = 0.5183f;
constexpr int shadowMargin = 6;

const juce::Image& sharedCapImage()
{
    static const juce::Image image = buildFaderCapImage();
    return image;
}

float capHeightOf (const juce::Image& cap)
{
    // For the 123 x 196 picture this is 24 * 196 / 123, about 38.24 px.
    return capWidth * (float) cap.getHeight() / (float) juce::jmax (1, cap.getWidth());
}

const juce::Image& sharedCapShadow()
{
    static const juce::Image shadow = buildFaderCapShadow (capHeightOf (sharedCapImage()));
    return shadow;
}
} // namespace

float faderPosFromGain (float gain)
{
    // Catches zero and negative gains before the logarithm. Gains just above this still land at 0,
    // since levels below -60 dB are held there.
    if (gain <= 0.0005f)
        return 0.0f;

    // Gain 0.5 is -6.02 dB, which falls in the middle segment: 0.5 + 5.98 / 12 * 0.3 = 0.65.
    const float d = juce::jlimit (-60.0f, 6.0f, 20.0f * std::log10 (gain));
    if (d >= 0.0f)
        return 0.8f + d / 6.0f * 0.2f;
    if (d >= -12.0f)
        return 0.5f + (d + 12.0f) / 12.0f * 0.3f;
    return (d + 60.0f) / 48.0f * 0.5f;
}

float gainFromFaderPos (float position)
{
    if (position <= 0.0f)
        return 0.0f;

    float d;
    if (position >= 0.8f)
        d = (position - 0.8f) / 0.2f * 6.0f;
    else if (position >= 0.5f)
        d = (position - 0.5f) / 0.3f * 12.0f - 12.0f;
    else
        d = 96.0f * position - 60.0f;

    // Position 1 gives 10^(6 / 20) = 1.995; the cap of 2 takes effect for positions beyond the
    // track's end.
    return juce::jmin (std::pow (10.0f, d / 20.0f), 2.0f);
}

juce::Image buildFaderCapImage()
{
    juce::Image image (juce::Image::ARGB, capPictureWidth, capPictureHeight, false, juce::SoftwareImageType());
    const auto* table = reinterpret_cast<const juce::uint8*> (BV3NResources::fadercap_rgba);
    const int tableSize = BV3NResources::fadercap_rgbaSize;
    const juce::Colour uncovered (0xff46474c);

    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < capPictureHeight; ++y)
        for (int x = 0; x < capPictureWidth; ++x)
        {
            // Four bytes per pixel, row by row: x = 2, y = 1 starts at byte 500. Pixels past the
            // table's end, or with alpha under 128, take the plain fill, so the uncleared image is
            // written in full.
            const int at = (y * capPictureWidth + x) * 4;
            if (at + 4 <= tableSize && table[at + 3] >= 128)
                pixels.setPixelColour (x, y, juce::Colour (table[at], table[at + 1], table[at + 2], (juce::uint8) 255));
            else
                pixels.setPixelColour (x, y, uncovered);
        }
    return image;
}

juce::Image buildFaderCapShadow (float capHeight)
{
    juce::Image shadow (juce::Image::ARGB, (int) capWidth + 2 * shadowMargin,
                        (int) std::ceil (2.0f * (float) shadowMargin + capHeight), true, juce::SoftwareImageType());
    {
        juce::Graphics g (shadow);
        g.setColour (juce::Colours::black);
        g.fillRoundedRectangle ((float) shadowMargin, (float) shadowMargin, capWidth, capHeight, capCorner);
    }

    // A 9 x 9 kernel reaches 4 px from its centre, so the blur stays inside the 6 px margin and is
    // not cut off at the picture's edge.
    juce::ImageConvolutionKernel blur (9);
    blur.createGaussianBlur (1.25f);
    blur.applyToImage (shadow, shadow, shadow.getBounds());
    return shadow;
}

void drawMixerFader (juce::Graphics& g, const ModelPalette& palette, bool zeroAtHalf,
                     juce::Point<float> trackPosition, juce::Point<float> trackSize, float position)
{
    const float tx = trackPosition.x, ty = trackPosition.y;
    const float tw = trackSize.x, th = trackSize.y;
    const float bottom = ty + th;
    const float cx = tx + tw / 2.0f;

    const float slotX = tx + (tw - 7.0f) / 2.0f;
    g.setColour (juce::Colour (0xd9000000));
    g.fillRoundedRectangle (slotX, ty, 7.0f, th, 3.0f);
    g.setColour (juce::Colour (0x1affffff));
    g.fillRect (slotX + 7.0f, ty, 1.0f, th);
    g.setColour (juce::Colour (0x80000000));
    g.fillRect (slotX - 1.0f, ty, 1.0f, th);

    const float zeroY = bottom - (zeroAtHalf ? 0.5f : 0.8f) * th;
    g.setColour (juce::Colour (palette.tickInk).withAlpha ((juce::uint8) 0x9e));
    g.fillRect (cx - 18.0f, zeroY - 0.5f, 11.0f, 1.0f);
    g.fillRect (cx + 7.0f, zeroY - 0.5f, 11.0f, 1.0f);

    const auto& cap = sharedCapImage();
    const auto& shadow = sharedCapShadow();
    const float capHeight = capHeightOf (cap);
    const float centreY = bottom - position * th;
    const float top = centreY - capLineFromTop * capHeight;
    const float left = cx - capWidth / 2.0f;

    // Light from the upper left: the shadow falls 3.5 px at 48 degrees down and right.
    g.setOpacity (0.48f);
    g.drawImageTransformed (shadow, juce::AffineTransform::translation (left - (float) shadowMargin + 2.34195733f,
                                                                        top - (float) shadowMargin + 2.60100675f));
    // Back to full opacity, or the cap would be drawn at 48 % as well.
    g.setOpacity (1.0f);

    const juce::Rectangle<float> capArea (left, top, capWidth, capHeight);
    {
        // The rounded clip must end before the outline, whose stroke lies half outside capArea and
        // would lose that half.
        juce::Graphics::ScopedSaveState state (g);
        juce::Path rounded;
        rounded.addRoundedRectangle (capArea, capCorner);
        g.reduceClipRegion (rounded);
        g.drawImage (cap, capArea);
    }

    g.setColour (juce::Colour (0xb2000000));
    g.drawRoundedRectangle (capArea, capCorner, 1.0f);
}
