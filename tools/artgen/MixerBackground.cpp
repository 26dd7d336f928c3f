// The parallel mixer's plate, 2240 x 1504 pixels: dark brushed graphite, brushed along
// the rows like the faceplates, lit from above with a broad sheen and darker towards
// the sides. Screws, title and columns are drawn by the program over it.
#include "ArtPicture.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
constexpr int plateWidth = 2240;
constexpr int plateHeight = 1504;
constexpr float grain = 5.5f; // texture strength in 8-bit levels
const juce::Colour base (0xFF2F3135);

// Fixed-seed generator, so every build draws the same plate.
struct Noise
{
    uint64_t state;

    uint32_t next()
    {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return (uint32_t) ((z ^ (z >> 31)) >> 32);
    }

    float uniform() { return (float) next() / 4294967296.0f * 2.0f - 1.0f; } // -1..1
    float bell() { return (uniform() + uniform() + uniform()) / 3.0f; }       // -1..1, centred
};

uint8_t toByte (float v)
{
    return (uint8_t) juce::jlimit (0, 255, (int) std::lround (v));
}

// Each row carries its own level and a run of streaks along it, with the odd scratch.
void brushRow (Noise& noise, std::vector<float>& row)
{
    const float rowLevel = noise.bell() * grain * 0.8f;
    int x = 0;
    float from = noise.bell() * grain;
    while (x < plateWidth)
    {
        const int length = 24 + (int) (noise.next() % 520u);
        const float to = noise.bell() * grain;
        for (int i = 0; i < length && x + i < plateWidth; ++i)
            row[(size_t) (x + i)] = rowLevel + from + (to - from) * (float) i / (float) length;
        from = to;
        x += length;
    }
    if (noise.next() % 19u == 0)
        for (auto& v : row)
            v -= grain * 0.9f;
}

juce::Image paintMixerBackground (const ArtContext&)
{
    juce::Image image (juce::Image::RGB, plateWidth, plateHeight, false, juce::SoftwareImageType());
    const float r = base.getFloatRed() * 255.0f, g = base.getFloatGreen() * 255.0f, b = base.getFloatBlue() * 255.0f;

    Noise noise { 0x3A1C5EEDull };
    std::vector<float> row ((size_t) plateWidth);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < plateHeight; ++y)
    {
        brushRow (noise, row);
        const float v = (float) y / (float) plateHeight;
        const float vertical = (0.5f - v) * 12.0f;
        for (int x = 0; x < plateWidth; ++x)
        {
            const float u = (float) x / (float) plateWidth;
            const float sheenU = (u - 0.42f) * 2.2f;
            const float sideU = (u - 0.5f) * 2.0f;
            float level = row[(size_t) x] + vertical + 7.0f * std::exp (-sheenU * sheenU) - 9.0f * sideU * sideU * sideU * sideU;

            // A darkened rim and a bright chamfer along the top and left edges.
            const float edge = (float) std::min ({ x, plateWidth - 1 - x, y, plateHeight - 1 - y });
            if (edge < 28.0f)
                level -= (1.0f - edge / 28.0f) * (1.0f - edge / 28.0f) * 12.0f;
            if (edge < 3.0f)
                level += (x < 3 || y < 3) ? 18.0f : -16.0f;

            auto* p = reinterpret_cast<juce::PixelRGB*> (pixels.getPixelPointer (x, y));
            p->setARGB (255, toByte (r + level), toByte (g + level), toByte (b + level * 1.05f));
        }
    }
    return image;
}

const ArtRegistration registration ({ { "mixerbackground.jpg", paintMixerBackground } });
} // namespace
