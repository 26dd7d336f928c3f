/*
 * Renders keycaps and their labels into small transparent images and reads the pixels back. Every
 * test hands its drawing to paintPicture as a lambda, so alpha 0 means a pixel nothing touched and
 * alpha 255 means full coverage. Helpers then reduce a picture to the darkest or brightest opaque
 * colour, or to the span of inked rows. Colours are compared with a few levels of tolerance
 * because ink is blended onto a shaded face. The export arrow and bold flag live outside the
 * picture, so their test also checks what is left behind after drawing.
 */
#include "ui/toolkit/Keycaps.h"

#include "ui/toolkit/UiFont.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace
{
juce::Image paintPicture (int w, int h, const std::function<void (juce::Graphics&)>& painter)
{
    // The last argument clears the image to transparent; without it the alpha 0 checks would read
    // whatever the memory held.
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    painter (g);
    return image;
}

// The opaque pixel of area with the lowest (darkest) or highest (brightest) brightness.
juce::Colour extremePixel (const juce::Image& image, juce::Rectangle<int> area, bool darkest)
{
    juce::Colour best;
    // Brightness lies between 0 and 1, so both start values lose to the first opaque pixel. If the
    // area holds no opaque pixel, the default transparent colour is returned.
    float bestValue = darkest ? 2.0f : -1.0f;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            const auto v = c.getPerceivedBrightness();
            // Antialiased label edges on an opaque cap are opaque too, but they lie between ink
            // and face, so the extreme is still the ink itself.
            if (c.getAlpha() == 255 && (darkest ? v < bestValue : v > bestValue))
            {
                bestValue = v;
                best = c;
            }
        }
    return best;
}

// Rows that hold any pixel of alpha >= minAlpha.
juce::Range<int> inkedRows (const juce::Image& image, int minAlpha)
{
    // With no matching pixel these values survive, and juce::Range lifts the end to the start,
    // giving an empty range.
    int first = image.getHeight(), last = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() >= minAlpha)
            {
                first = juce::jmin (first, y);
                last = juce::jmax (last, y);
            }
    // The end is exclusive: ink on rows 10 to 14 gives { 10, 15 }, a length of 5.
    return { first, last + 1 };
}

// Compares red, green and blue separately and leaves alpha out; the actual colour is printed when
// a channel fails.
void expectRgbNear (juce::Colour actual, juce::uint32 expected, int tolerance)
{
    const juce::Colour e (expected);
    const auto text = actual.toDisplayString (true).toStdString();
    EXPECT_NEAR (actual.getRed(), e.getRed(), tolerance) << text;
    EXPECT_NEAR (actual.getGreen(), e.getGreen(), tolerance) << text;
    EXPECT_NEAR (actual.getBlue(), e.getBlue(), tolerance) << text;
}
} // namespace

TEST (Keycaps, FractionalAreaSnapsToWholePixels)
{
    // (0.4, 0.6, 39.5, 23.5) is drawn as (0, 1, 40, 24): halves go to even.
    for (bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        const auto image = paintPicture (50, 30, [dark] (juce::Graphics& g)
        {
            // Both styles get the same area. The dark key uses palette 0, whose face reaches its
            // last row, so the same pixel checks hold for both.
            const juce::Rectangle<float> area (0.4f, 0.6f, 39.5f, 23.5f);
            if (dark)
                drawDarkKeycap (g, "", false, getModelPalette (0), area, 12.0f);
            else
                drawLightKeycap (g, "", false, false, false, false, area, 12.0f);
        });

        // Forty columns from x 0 end at 39, and 24 rows from y 1 end at 24. The samples sit at the
        // middle of each side, away from the corners.
        EXPECT_EQ (image.getPixelAt (0, 12).getAlpha(), 255);
        EXPECT_EQ (image.getPixelAt (39, 12).getAlpha(), 255);
        EXPECT_EQ (image.getPixelAt (40, 12).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (20, 0).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (20, 1).getAlpha(), 255);
        EXPECT_EQ (image.getPixelAt (20, 24).getAlpha(), 255);
        EXPECT_EQ (image.getPixelAt (20, 25).getAlpha(), 0);
    }
}

TEST (Keycaps, LabelInkFollowsStateAndFace)
{
    // A large label so its strokes hold fully covered pixels of the ink itself.
    const juce::Rectangle<float> area (0, 0, 120, 60);
    // Six pixels are left out on each side so that the shading of the rim cannot be taken for the
    // ink.
    const juce::Rectangle<int> inside (6, 6, 108, 48);

    struct LightCase { bool toggled, down, lightsWhenOn; juce::uint32 ink; };
    const LightCase light[] = {
        { true, true, true, 0xFF4A4A4C },   // lit is decided by toggled alone
        { false, true, true, 0xFF1E1E20 },  // down but not toggled: pressed
        { true, false, false, 0xFF1E1E20 }, // toggled without lights: pressed
        { false, false, false, 0xFF2A2A2C },
    };
    for (const auto& c : light)
    {
        SCOPED_TRACE ("light toggled " + juce::String ((int) c.toggled) + " down " + juce::String ((int) c.down));
        const auto image = paintPicture (120, 60, [&] (juce::Graphics& g)
                                  { drawLightKeycap (g, "IMW", c.toggled, c.down, c.lightsWhenOn, false, area, 30.0f); });
        // Light caps carry ink darker than their face, so the darkest pixel is the label; the dark
        // caps below need the brightest one.
        expectRgbNear (extremePixel (image, inside, true), c.ink, 3);
    }

    struct DarkCase { int circuit; juce::uint32 ink; };
    const DarkCase dark[] = { { 3, 0xFFD9B070 }, { 4, 0xFFD9B070 }, { 6, 0xFFE8D9B4 }, { 0, 0xFFE2A44A }, { 8, 0xFFE2A44A } };
    for (const auto& c : dark)
    {
        SCOPED_TRACE ("dark circuit " + juce::String (c.circuit));
        const auto image = paintPicture (120, 60, [&] (juce::Graphics& g)
                                  { drawDarkKeycap (g, "IMW", true, getModelPalette (c.circuit), area, 30.0f); });
        expectRgbNear (extremePixel (image, inside, false), c.ink, 3);
    }
}

TEST (Keycaps, ShortDarkKeysLoseTheirLastRow)
{
    struct Case { int circuit; bool lit; int lastRowAlpha; };
    // Face styles 0, 3 and 5 are short; lit, the freed row shows a faint glow line.
    const Case cases[] = { { 3, false, 0 }, { 3, true, 0x0F }, { 4, true, 0x0F }, { 6, false, 0 }, { 0, false, 255 }, { 0, true, 255 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("circuit " + juce::String (c.circuit) + " lit " + juce::String ((int) c.lit));
        const auto image = paintPicture (40, 24, [&] (juce::Graphics& g)
                                  { drawDarkKeycap (g, "", c.lit, getModelPalette (c.circuit), { 0, 0, 40, 24 }, 12.0f); });
        // Row 23 is the last of 24. The glow's 0x0F is alpha 15, so 14 to 16 pass; the opaque row
        // above shows that a short key loses just one row.
        EXPECT_NEAR (image.getPixelAt (20, 23).getAlpha(), c.lastRowAlpha, 1);
        EXPECT_EQ (image.getPixelAt (20, 22).getAlpha(), 255);
    }
}

TEST (Keycaps, WideLabelWrapsOntoTwoLinesUnsqueezed)
{
    const auto font = makeUiFont (500, 12.0f / 1.22f, 0.0f);
    // The box is as wide as the picture and 60 high, so the width alone decides whether the text
    // has to wrap.
    auto label = [&] (const juce::String& text, float width)
    {
        return paintPicture ((int) width, 60, [&] (juce::Graphics& g)
        {
            g.setFont (font);
            g.setColour (juce::Colours::black);
            drawKeycapLabel (g, text, { 0, 0, width, 60 });
        });
    };

    // The threshold of half coverage keeps faint antialiased fringes from adding rows to the
    // measured height.
    const auto oneLine = inkedRows (label ("SIDE", 60), 128);
    const auto twoLines = inkedRows (label ("SIDE CHAIN", 40), 128);
    EXPECT_LT (oneLine.getLength(), font.getHeight());
    EXPECT_GT (twoLines.getLength(), font.getHeight() * 1.5f);
    // Both lines stay centred about the box's middle.
    EXPECT_NEAR ((twoLines.getStart() + twoLines.getEnd()) / 2.0f, 30.0f, 2.0f);
}

TEST (Keycaps, ExportArrowPointsItsWayAndTheScopeResetsIt)
{
    // With an empty label only the arrow is drawn; the sign of its centroid's offset from
    // the box centre shows where it sits: up sits above the text, down below it, and the
    // side arrows above the text with their base (the heavy end) away from the tip.
    struct Case { int arrow; float dx, dy; };
    const Case cases[] = { { 1, 0, -1 }, { -1, 0, 1 }, { 2, -1, -1 }, { -2, 1, -1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arrow);
        const auto image = paintPicture (60, 60, [&] (juce::Graphics& g)
        {
            // The scope must stay alive while the label is drawn. It ends with the lambda, before
            // the checks after the loop expect the defaults.
            const KeycapExportScope scope (c.arrow);
            EXPECT_TRUE (keycapExportBold);
            g.setFont (makeUiFont (700, 20.0f / 1.464f, 0.0f));
            g.setColour (juce::Colours::black);
            drawKeycapLabel (g, "", { 0, 0, 60, 60 });
        });

        // The centroid is weighted by alpha, and 0.5 moves each index to its pixel's centre:
        // columns 29 and 30 then average exactly 30, the middle of the box.
        double sx = 0, sy = 0, n = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x)
                if (const auto a = image.getPixelAt (x, y).getAlpha(); a > 0)
                {
                    sx += a * (x + 0.5);
                    sy += a * (y + 0.5);
                    n += a;
                }
        // An empty picture stops the test here, before the division by n.
        ASSERT_GT (n, 0.0);
        const auto cx = sx / n - 30.0, cy = sy / n - 30.0;
        // Multiplying by the expected sign turns both directions into one check: for arrow 2, dx
        // is -1, so cx must be below -0.5.
        if (c.dx == 0)
            EXPECT_NEAR (cx, 0.0, 0.5);
        else
            EXPECT_GT (cx * c.dx, 0.5) << cx;
        EXPECT_GT (cy * c.dy, 0.5) << cy;
    }
    EXPECT_FALSE (keycapExportBold);
    EXPECT_EQ (keycapExportArrow, 0);

    try
    {
        // The throw leaves the block early, so only the scope's destructor, run by stack
        // unwinding, can put the two values back.
        const KeycapExportScope scope (2);
        throw std::runtime_error ("painting failed");
    }
    catch (const std::runtime_error&)
    {
    }
    EXPECT_FALSE (keycapExportBold);
    EXPECT_EQ (keycapExportArrow, 0);
}

TEST (Keycaps, FillQuadWithTwoEqualCornersIsATriangle)
{
    const auto image = paintPicture (20, 20, [] (juce::Graphics& g)
                              { fillQuad (g, juce::Colours::red, { 0, 0 }, { 20, 0 }, { 0, 20 }, { 0, 20 }); });
    // The long edge runs from (20, 0) to (0, 20), where x + y is 20. Pixel (3, 3) is well inside
    // it and (16, 16) well beyond.
    EXPECT_EQ (image.getPixelAt (3, 3), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (16, 16).getAlpha(), 0);
}
