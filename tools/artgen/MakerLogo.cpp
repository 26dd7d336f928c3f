// The maker's logo as a picture (the fallback for its vector document): a gauge emblem
// over the maker's name, light ink on a transparent ground.
#include "ArtPicture.h"

namespace
{
constexpr int logoWidth = 371;
constexpr int logoHeight = 334;

void paintEmblem (juce::Graphics& g, juce::Point<float> centre, float radius)
{
    const juce::Colour ink (0xFFD6DADF);

    juce::ColourGradient metal (ink.brighter (0.25f), centre.x, centre.y - radius,
                                ink.darker (0.35f), centre.x, centre.y + radius, false);
    g.setGradientFill (metal);
    g.drawEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre), 13.0f);

    // Scale of a needle meter: 120 degrees of arc, seven ticks, the last two red.
    const float arcRadius = radius * 0.66f;
    const juce::Point<float> pivot (centre.x, centre.y + radius * 0.38f);
    juce::Path arc;
    arc.addCentredArc (pivot.x, pivot.y, arcRadius, arcRadius, 0.0f,
                       juce::degreesToRadians (-60.0f), juce::degreesToRadians (60.0f), true);
    g.setColour (ink);
    g.strokePath (arc, juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    for (int i = 0; i < 7; ++i)
    {
        const float angle = juce::degreesToRadians (-60.0f + 20.0f * (float) i);
        const auto inner = pivot.getPointOnCircumference (arcRadius + 6.0f, angle);
        const auto outer = pivot.getPointOnCircumference (arcRadius + 22.0f, angle);
        g.setColour (i >= 5 ? juce::Colour (0xFFC8402F) : ink);
        g.drawLine ({ inner, outer }, i % 3 == 0 ? 5.0f : 3.0f);
    }

    const auto tip = pivot.getPointOnCircumference (arcRadius + 14.0f, juce::degreesToRadians (22.0f));
    g.setColour (ink);
    g.drawLine ({ pivot, tip }, 4.0f);
    g.fillEllipse (juce::Rectangle<float> (18.0f, 18.0f).withCentre (pivot));
}

// A faint grain over the opaque pixels, from a fixed seed, so the ink reads as metal.
void addGrain (juce::Image& image)
{
    juce::Random random (0x4C4F474F);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto shade = (float) random.nextInt (17) / 255.0f - 8.0f / 255.0f;
            const auto c = pixels.getPixelColour (x, y);
            if (c.getAlpha() > 0)
                pixels.setPixelColour (x, y, c.withBrightness (juce::jlimit (0.0f, 1.0f, c.getBrightness() + shade)));
        }
}

juce::Image paintMakerLogo (const ArtContext& context)
{
    juce::Image image (juce::Image::ARGB, logoWidth, logoHeight, true);
    {
        juce::Graphics g (image);
        paintEmblem (g, { logoWidth / 2.0f, 118.0f }, 104.0f);

        g.setColour (juce::Colour (0xFFD6DADF));
        g.setFont (juce::Font (context.bold).withHeight (68.0f).withExtraKerningFactor (0.12f));
        g.drawText ("BREVOK", juce::Rectangle<int> (0, 246, logoWidth, 80), juce::Justification::centred, false);
    }
    addGrain (image);
    return image;
}

const ArtRegistration registration ({ { "makerlogo.png", paintMakerLogo } });
} // namespace
