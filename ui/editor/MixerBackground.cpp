/*
 * Loads the embedded mixer picture and evens out its brightness from row to row.
 * getMixerBackground gives a DecodedPicture the loader that decodes the JPEG and passes it to
 * levelMixerBackground. That function works on an ARGB copy in two passes: it measures the luma of
 * all rows first, then scales the pixels in place, so no gain is computed from rows already
 * changed.
 */
#include "ui/editor/MixerBackground.h"

#include "ui/toolkit/DecodedPicture.h"

#include <BV3NResources.h>

#include <cmath>
#include <vector>

namespace
{
// A copy of its own in ARGB. The framework converts an opaque picture by drawing it over
// pixels it never cleared, whose blend reads them (and then multiplies them away): here
// the opaque picture is drawn over cleared ones, to the same result.
juce::Image argbCopy (const juce::Image& source)
{
    if (source.getFormat() != juce::Image::RGB)
    {
        // convertedToFormat hands back the same shared pixels when the picture is ARGB already;
        // duplicating them keeps the later in-place scaling out of the caller's image.
        auto image = source.convertedToFormat (juce::Image::ARGB);
        image.duplicateIfShared();
        return image;
    }

    const auto type = source.getPixelData()->createType();
    juce::Image image (juce::Image::ARGB, source.getWidth(), source.getHeight(), true, *type);
    juce::Graphics (image).drawImageAt (source, 0, 0);
    return image;
}
} // namespace

juce::Image levelMixerBackground (const juce::Image& source)
{
    if (! source.isValid())
        return {};

    auto image = argbCopy (source);
    const int width = image.getWidth(), height = image.getHeight();
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

    std::vector<float> rowLuma ((size_t) height);
    for (int y = 0; y < height; ++y)
    {
        double sum = 0.0;
        int samples = 0;
        for (int x = 0; x < width; x += 4, ++samples)
        {
            const auto c = pixels.getPixelColour (x, y); // un-premultiplied; transparent reads black
            sum += 0.299 * c.getRed() + 0.587 * c.getGreen() + 0.114 * c.getBlue();
        }
        rowLuma[(size_t) y] = (float) (sum / juce::jmax (1, samples));
    }

    const auto meanOf = [&rowLuma] (int from, int to) // rows from..to-1
    {
        double sum = 0.0;
        for (int y = from; y < to; ++y)
            sum += rowLuma[(size_t) y];
        return to > from ? sum / (to - from) : 0.0;
    };

    const float reference = (float) meanOf (height / 20, height / 4);

    for (int y = 0; y < height; ++y)
    {
        // The window shrinks at the edges: row 0 averages rows 0 to 12, thirteen in all. The + 1
        // turns the last row into meanOf's exclusive end.
        const float local = (float) meanOf (juce::jmax (0, y - 12), juce::jmin (height - 1, y + 12) + 1);
        const float gain = reference / juce::jmax (local, 1.0f);
        // With a reference of 60, a row at 40 gets gain 1.5 and factor 1.65; one at 20 would get
        // 3.0, is held to 1.9 and ends at 2.09.
        const float factor = juce::jmin (juce::jmax (gain, 0.85f), 1.9f) * 1.1f;

        const auto scaled = [factor] (juce::uint8 v)
        {
            // Round half to even (the default rounding mode), then limit.
            return (juce::uint8) juce::jmin (255, (int) std::nearbyint ((float) v * factor));
        };

        for (int x = 0; x < width; ++x)
        {
            auto* p = reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y));
            const auto alpha = p->getAlpha();
            if (alpha == 255)
            {
                p->setARGB (255, scaled (p->getRed()), scaled (p->getGreen()), scaled (p->getBlue()));
                continue;
            }

            // Scaling must see the plain colour, so that the limit of 255 applies before alpha: at
            // alpha 128 a scaled 200 is stored as (25600 + 127) / 256 = 100.
            auto plain = *p;
            plain.unpremultiply();
            const auto premultiplied = [alpha] (juce::uint8 c) { return (juce::uint8) ((c * alpha + 127) / 256); };
            p->setARGB (alpha, premultiplied (scaled (plain.getRed())), premultiplied (scaled (plain.getGreen())),
                        premultiplied (scaled (plain.getBlue())));
        }
    }
    return image;
}

const juce::Image& getMixerBackground()
{
    static DecodedPicture levelled ([] {
        return levelMixerBackground (juce::ImageFileFormat::loadFrom (BV3NResources::mixerbackground_jpg,
                                                                      (size_t) BV3NResources::mixerbackground_jpgSize));
    });
    return levelled.get();
}
