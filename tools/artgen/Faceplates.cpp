// The nine faceplates, one per face style, 2240 x 1504 pixels. Each is laid out in the
// chassis' design units and placed into plate pixels through the chassis' stretch maps,
// so screws and the model name land where the chassis shows them. Controls and their
// legends are drawn by the program, not printed here.
#include "ArtPicture.h"

#include "ui/toolkit/EngravedName.h"
#include "ui/toolkit/ModelPalette.h"
#include "ui/toolkit/StretchMap.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace
{
constexpr int plateWidth = 2240;
constexpr int plateHeight = 1504;
constexpr float designWidth = 1120.0f;
constexpr float designHeight = 782.0f;

struct FaceLook
{
    int circuitType;
    const char* modelName;
    juce::uint32 base;
    bool brushed;   // brushed metal, else a painted finish
    float grain;    // texture strength in 8-bit levels
};

// By face style.
const std::array<FaceLook, 9> faceLooks { {
    { 3, "BV-76", 0xFF2A2A2E, true, 5.0f },   // black anodised
    { 1, "BV-160", 0xFF30353C, false, 4.0f }, // blue-grey enamel
    { 2, "BV-4K", 0xFF2C2D30, false, 3.5f },  // charcoal enamel
    { 4, "BV-76B", 0xFFC3C5C7, true, 7.0f },  // bare brushed aluminium
    { 5, "BV-2A", 0xFFB9B8B1, false, 5.0f },  // light grey hammer paint
    { 6, "BV-670", 0xFF363A33, false, 4.5f }, // dark slate enamel
    { 7, "VA-DOV", 0xFF3B2427, false, 4.0f }, // oxblood enamel
    { 0, "BV-D1", 0xFF3A3E44, true, 6.0f },   // gunmetal brushed
    { 8, "VO-1D", 0xFF1E2A40, true, 5.0f },   // navy anodised
} };

// A small fixed-seed generator, so every build draws the same plates.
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

// Smooth random field: values on a coarse lattice, interpolated between them.
struct ValueField
{
    int cell, cols, rows;
    std::vector<float> values;

    ValueField (int cellSize, uint64_t seed) : cell (cellSize)
    {
        cols = plateWidth / cell + 2;
        rows = plateHeight / cell + 2;
        Noise noise { seed };
        values.resize ((size_t) (cols * rows));
        for (auto& v : values)
            v = noise.uniform();
    }

    float at (int x, int y) const
    {
        const int cx = x / cell, cy = y / cell;
        const float fx = (float) (x % cell) / (float) cell, fy = (float) (y % cell) / (float) cell;
        const float sx = fx * fx * (3.0f - 2.0f * fx), sy = fy * fy * (3.0f - 2.0f * fy);
        const float* r0 = &values[(size_t) (cy * cols + cx)];
        const float* r1 = r0 + cols;
        const float top = r0[0] + (r0[1] - r0[0]) * sx;
        const float bottom = r1[0] + (r1[1] - r1[0]) * sx;
        return top + (bottom - top) * sy;
    }
};

uint8_t toByte (float v)
{
    return (uint8_t) juce::jlimit (0, 255, (int) std::lround (v));
}

// Brushing: each row carries its own level and a run of streaks along it.
void fillBrushed (std::vector<float>& shade, const FaceLook& look, uint64_t seed)
{
    Noise noise { seed };
    std::vector<float> row ((size_t) plateWidth);
    for (int y = 0; y < plateHeight; ++y)
    {
        const float rowLevel = noise.bell() * look.grain * 0.8f;
        int x = 0;
        float from = noise.bell() * look.grain;
        while (x < plateWidth)
        {
            const int length = 24 + (int) (noise.next() % 520u);
            const float to = noise.bell() * look.grain;
            for (int i = 0; i < length && x + i < plateWidth; ++i)
                row[(size_t) (x + i)] = from + (to - from) * (float) i / (float) length;
            from = to;
            x += length;
        }
        // An occasional deeper scratch line.
        const bool scratch = noise.next() % 23u == 0;
        const float scratchDepth = scratch ? -look.grain * 0.9f : 0.0f;
        for (int i = 0; i < plateWidth; ++i)
            shade[(size_t) (y * plateWidth + i)] = rowLevel + row[(size_t) i] + scratchDepth;
    }
}

// Enamel: a soft mottle with a finer orange-peel over it.
void fillPainted (std::vector<float>& shade, const FaceLook& look, uint64_t seed)
{
    const ValueField coarse (160, seed);
    const ValueField peel (9, seed ^ 0x5A5A5A5Aull);
    const ValueField grain (3, seed ^ 0xA5A5A5A5ull);
    for (int y = 0; y < plateHeight; ++y)
        for (int x = 0; x < plateWidth; ++x)
            shade[(size_t) (y * plateWidth + x)] = coarse.at (x, y) * look.grain * 0.4f + peel.at (x, y) * look.grain * 0.3f
                                                   + grain.at (x, y) * look.grain * 0.35f;
}

// The plate in design units: where a design point lands in plate pixels, and the local
// scale there, so round things stay round on screen.
struct DesignSpace
{
    StretchMap horizontal, vertical;

    explicit DesignSpace (int faceStyle)
        : horizontal (horizontalStretchMap (faceStyle, plateWidth)),
          vertical (verticalStretchMap (faceStyle, plateHeight))
    {
    }

    float x (float t) const { return mapStretchPosition (horizontal, t); }
    float y (float t) const { return mapStretchPosition (vertical, t); }

    // Draws in design units around (cx, cy) with the plate's local scale there.
    juce::AffineTransform around (float cx, float cy) const
    {
        const float sx = x (cx + 0.5f) - x (cx - 0.5f);
        const float sy = y (cy + 0.5f) - y (cy - 0.5f);
        return juce::AffineTransform::translation (-cx, -cy).scaled (sx, sy).translated (x (cx), y (cy));
    }
};

void writePixels (juce::Image& image, const std::vector<float>& shade, const FaceLook& look, const DesignSpace& space)
{
    const juce::Colour base (look.base);
    const float r = base.getFloatRed() * 255.0f, g = base.getFloatGreen() * 255.0f, b = base.getFloatBlue() * 255.0f;
    const bool light = base.getPerceivedBrightness() > 0.5f;

    // Design edges in plate pixels, for the bevel and the darkened rim.
    const float left = space.x (0.0f), right = space.x (designWidth);
    const float bottom = space.y (designHeight);
    const float rim = 2.0f * 14.0f;

    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < plateHeight; ++y)
    {
        // Light falls from above: a gentle fall-off down the plate.
        const float vertical = (0.5f - (float) y / (float) plateHeight) * (light ? 14.0f : 9.0f);
        for (int x = 0; x < plateWidth; ++x)
        {
            float level = shade[(size_t) (y * plateWidth + x)] + vertical;

            if (look.brushed)
            {
                // A broad sheen across brushed metal.
                const float u = ((float) x / (float) plateWidth - 0.38f) * 2.4f;
                level += (light ? 10.0f : 6.0f) * std::exp (-u * u);
            }

            const float edge = std::min ({ (float) x - left, right - (float) x, bottom - (float) y });
            if (edge < rim)
            {
                const float t = juce::jmax (0.0f, edge) / rim;
                level -= (1.0f - t) * (1.0f - t) * (light ? 16.0f : 10.0f);
            }
            if (edge >= 0.0f && edge < 3.0f)
                level += ((float) x - left < 3.0f ? 22.0f : -18.0f);

            auto* p = reinterpret_cast<juce::PixelRGB*> (pixels.getPixelPointer (x, y));
            p->setARGB (255, toByte (r + level), toByte (g + level), toByte (b + level));
        }
    }
}

// A pan-head screw with a cross recess, radius 5.5 design units.
void paintScrew (juce::Graphics& g, const DesignSpace& space, juce::Point<float> centre, float angle, bool lightPlate)
{
    juce::Graphics::ScopedSaveState state (g);
    g.addTransform (space.around (centre.x, centre.y));

    const float radius = 5.5f;
    const auto head = juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre);

    // Countersink shadow, then the head's rim.
    g.setColour (juce::Colours::black.withAlpha (lightPlate ? 0.35f : 0.55f));
    g.fillEllipse (head.expanded (1.2f).translated (0.3f, 0.6f));
    g.setColour (juce::Colours::white.withAlpha (lightPlate ? 0.45f : 0.12f));
    g.drawEllipse (head.expanded (1.0f), 0.5f);

    juce::ColourGradient metal (juce::Colour (0xFFE4E6E8), head.getX() + 2.0f, head.getY() + 1.0f,
                                juce::Colour (0xFF6C7075), head.getRight() - 1.0f, head.getBottom(), false);
    metal.addColour (0.5, juce::Colour (0xFFA9ADB2));
    g.setGradientFill (metal);
    g.fillEllipse (head);
    g.setColour (juce::Colour (0xFF3C3F43));
    g.drawEllipse (head, 0.45f);

    juce::Path cross;
    cross.addRoundedRectangle (-0.75f, -3.6f, 1.5f, 7.2f, 0.4f);
    cross.addRoundedRectangle (-3.6f, -0.75f, 7.2f, 1.5f, 0.4f);
    const auto place = juce::AffineTransform::rotation (angle).translated (centre.x, centre.y);
    g.setColour (juce::Colours::white.withAlpha (0.35f));
    g.fillPath (cross, place.translated (0.25f, 0.35f));
    g.setColour (juce::Colour (0xFF222427));
    g.fillPath (cross, place);

    juce::ColourGradient glint (juce::Colours::white.withAlpha (0.55f), centre.x - 2.2f, centre.y - 2.6f,
                                juce::Colours::white.withAlpha (0.0f), centre.x - 0.5f, centre.y - 0.5f, true);
    g.setGradientFill (glint);
    g.fillEllipse (head.reduced (0.8f));
}

// The model name, engraved: a shadow above and a highlight below the ink.
void paintModelName (juce::Graphics& g, const DesignSpace& space, const ArtContext& context,
                     const FaceLook& look, const ModelPalette& palette)
{
    const juce::Rectangle<float> box (812.0f, 733.0f, 94.0f, 24.0f);
    juce::Graphics::ScopedSaveState state (g);
    g.addTransform (space.around (box.getCentreX(), box.getCentreY()));
    g.setFont (juce::Font (context.bold).withHeight (18.0f).withExtraKerningFactor (0.06f));
    paintEngravedName (g, look.modelName, box, palette);
}

juce::Image paintFaceplate (int faceStyle, const ArtContext& context)
{
    const auto& look = faceLooks[(size_t) faceStyle];
    const auto& palette = getModelPalette (look.circuitType);
    const DesignSpace space (faceStyle);
    const uint64_t seed = 0xB3A7F00Dull + (uint64_t) faceStyle * 0x1F123BB5ull;

    std::vector<float> shade ((size_t) plateWidth * (size_t) plateHeight);
    if (look.brushed)
        fillBrushed (shade, look, seed);
    else
        fillPainted (shade, look, seed);

    juce::Image image (juce::Image::RGB, plateWidth, plateHeight, false, juce::SoftwareImageType());
    writePixels (image, shade, look, space);
    shade = {};

    juce::Graphics g (image);
    Noise turns { seed ^ 0x5C4E3ull };
    const juce::Point<float> screws[] = { { 11.0f, 62.0f }, { 1109.0f, 62.0f }, { 11.0f, 764.0f }, { 1109.0f, 764.0f } };
    for (const auto& screw : screws)
        paintScrew (g, space, screw, turns.uniform() * juce::MathConstants<float>::pi, palette.lightPlate);

    paintModelName (g, space, context, look, palette);
    return image;
}

std::vector<ArtPicture> faceplatePictures()
{
    std::vector<ArtPicture> pictures;
    for (int face = 0; face < 9; ++face)
    {
        const bool jpeg = face == 3 || face == 4 || face == 8;
        pictures.push_back ({ "faceplate" + juce::String (face) + (jpeg ? ".jpg" : ".png"),
                              [face] (const ArtContext& context) { return paintFaceplate (face, context); } });
    }
    return pictures;
}

const ArtRegistration registration (faceplatePictures());
} // namespace
