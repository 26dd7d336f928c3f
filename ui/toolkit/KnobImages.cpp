/*
 * Hands out the knob pictures embedded in the program, decoding each on first use and keeping the
 * result. A skin number is mapped to a picture, the picture to its embedded bytes, and the decoded
 * image lands in a table that later calls read. A counter records the decodes. Filling the table
 * takes no lock, so loads must not run at the same time.
 */
#include "ui/toolkit/KnobImages.h"

#include <BV3NResources.h>

#include <array>
#include <atomic>

namespace
{
std::atomic<int> decodes { 0 };

struct EmbeddedPicture
{
    const char* data;
    int size;
};

// count is not a picture; it yields null and size 0, which decodeOnce refuses to decode.
EmbeddedPicture embedded (KnobPicture picture)
{
    using namespace BV3NResources;
    switch (picture)
    {
        case KnobPicture::strip1:     return { knobcap1_png, knobcap1_pngSize };
        case KnobPicture::strip2:     return { knobcap2_png, knobcap2_pngSize };
        case KnobPicture::strip5:     return { knobcap5_png, knobcap5_pngSize };
        case KnobPicture::strip7:     return { knobcap7_png, knobcap7_pngSize };
        case KnobPicture::strip9:     return { knobcap9_png, knobcap9_pngSize };
        case KnobPicture::strip11:    return { knobcap11_png, knobcap11_pngSize };
        case KnobPicture::strip12:    return { knobcap12_png, knobcap12_pngSize };
        case KnobPicture::strip16:    return { knobcap16_png, knobcap16_pngSize };
        case KnobPicture::strip17:    return { knobcap17_png, knobcap17_pngSize };
        case KnobPicture::cap14:      return { knobcap14_png, knobcap14_pngSize };
        case KnobPicture::cap15:      return { knobcap15_png, knobcap15_pngSize };
        case KnobPicture::cap6:       return { knobcap6_png, knobcap6_pngSize };
        case KnobPicture::overlay6:   return { knoboverlay6_png, knoboverlay6_pngSize };
        case KnobPicture::layerUnder: return { knoblayerunder_png, knoblayerunder_pngSize };
        case KnobPicture::layerOver:  return { knoblayerover_png, knoblayerover_pngSize };
        case KnobPicture::count:      break;
    }
    return { nullptr, 0 };
}
} // namespace

// The cache itself marks whether work is left: once it holds an image, data is ignored. A failed
// decode leaves it null, so the next call tries and counts again. The result refers to the
// caller's cache and lives as long as that does.
const juce::Image& decodeOnce (juce::Image& cache, const void* data, size_t size)
{
    if (cache.isNull() && data != nullptr && size > 0)
    {
        ++decodes;
        cache = juce::ImageFileFormat::loadFrom (data, size);
    }
    return cache;
}

const juce::Image& loadKnobImage (KnobPicture picture)
{
    // Shared by every knob of every editor in the process; freed at exit.
    static std::array<juce::Image, (size_t) KnobPicture::count> images;
    static const juce::Image none;

    // Catches count and values beyond it before they index the table.
    const auto index = (size_t) picture;
    if (index >= images.size())
        return none;

    const auto source = embedded (picture);
    return decodeOnce (images[index], source.data, (size_t) source.size);
}

bool isKnobImageAvailable (KnobPicture picture) { return loadKnobImage (picture).isValid(); }

int knobImageDecodeCount() { return decodes.load(); }

// Skins 9 and 6 get their picture only when the palette's own skin is the same one. A non-null
// result can still be an invalid image if decoding failed, so callers check isValid() as well. The
// pointers stay good between calls, since the table's entries never move.
const juce::Image* knobCapImage (int skin, int paletteSkin)
{
    const auto picture = [&]() -> const juce::Image*
    {
        switch (skin)
        {
            case 1:  return &loadKnobImage (KnobPicture::strip1);
            case 2:  return &loadKnobImage (KnobPicture::strip2);
            case 5:  return &loadKnobImage (KnobPicture::strip5);
            case 7:  return &loadKnobImage (KnobPicture::strip7);
            case 9:  return paletteSkin == 9 ? &loadKnobImage (KnobPicture::strip9) : nullptr;
            case 11: return &loadKnobImage (KnobPicture::strip11);
            case 12: return &loadKnobImage (KnobPicture::strip12);
            case 16: return &loadKnobImage (KnobPicture::strip16);
            case 17: return &loadKnobImage (KnobPicture::strip17);
            case 14: return &loadKnobImage (KnobPicture::cap14);
            case 15: return &loadKnobImage (KnobPicture::cap15);
            case 6:  return paletteSkin == 6 ? &loadKnobImage (KnobPicture::cap6) : nullptr;
            default: return nullptr;
        }
    }();
    return picture;
}
