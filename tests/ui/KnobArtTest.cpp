// Knob pictures, skin choice and cap frame choice.
#include "ui/toolkit/KnobCap.h"
#include "ui/toolkit/KnobImages.h"
#include "ui/toolkit/KnobLayers.h"
#include "ui/toolkit/LabeledKnob.h"

#include <BV3NResources.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

TEST (KnobArt, FrameFollowsThePointerFractionRoundingHalvesToEven)
{
    struct Case { int frames; float t; int frame; };
    // The fraction is held to 0..1 and scaled by the last frame index, not the frame count: 0.5 *
    // 90 gives 45, and 0.75 * 2 gives 1.5, which rounds to 2.
    const Case cases[] = {
        { 91, 0.5f, 45 }, { 31, 0.5f, 15 }, { 91, 0.0f, 0 }, { 91, 1.0f, 90 }, { 31, 1.0f, 30 },
        { 3, 0.25f, 0 }, { 3, 0.75f, 2 },      // 0.5 and 1.5: halves go to the even frame
        { 91, -0.2f, 0 }, { 91, 1.3f, 90 },    // past the ends stays on the strip
        { 1, 0.7f, 0 },                        // a strip shorter than two frames is one frame
    };
    for (const auto& c : cases)
        EXPECT_EQ (knobStripFrame (c.frames, c.t), c.frame) << c.frames << " frames at t " << c.t;

    // Half sweeps use a middle part of the strip: 75 degrees (strip 12), 45 (strip 17).
    const auto tOf = [] (float halfSweep, float p) { return ((2.0f * p - 1.0f) * halfSweep + 135.0f) / 270.0f; };
    // At p 0 the pointer is at -75 degrees, so t is (-75 + 135) / 270 = 0.222 and 0.222 * 90 is
    // frame 20. At p 1 it is 210 / 270, which gives frame 70.
    EXPECT_EQ (knobStripFrame (91, tOf (75.0f, 0.0f)), 20);
    EXPECT_EQ (knobStripFrame (91, tOf (75.0f, 1.0f)), 70);
    // Here t runs from 90 / 270 to 180 / 270, and with a last frame of 30 that is frames 10 to 20.
    EXPECT_EQ (knobStripFrame (31, tOf (45.0f, 0.0f)), 10);
    EXPECT_EQ (knobStripFrame (31, tOf (45.0f, 1.0f)), 20);
}

TEST (KnobArt, SkinFollowsThePaletteAndTheKnobsOwnCap)
{
    // Declared ahead of the table because its row keeps a reference to this palette, which must
    // outlive the loop.
    ModelPalette unknown = getModelPalette (0);
    unknown.knobSkin = 42;

    struct Case
    {
        const char* knob;
        const ModelPalette& look;
        bool altA, altB, altC, stepped;
        int skin;
    };
    // A cap flag counts only where the palette has a matching skin: altC turns 1 into 2 on palette
    // 3, yet all three flags leave palette 0 at skin 3. A skin number with no variants, such as
    // 42, comes through unchanged.
    const Case cases[] = {
        { "BV-76 threshold", getModelPalette (3), false, false, false, false, 1 },
        { "BV-76 attack", getModelPalette (3), false, false, true, false, 2 },
        { "BV-76B attack", getModelPalette (4), false, false, true, false, 2 },
        { "attack cap on BV-160", getModelPalette (1), false, false, true, false, 5 },
        { "BV-4K", getModelPalette (2), false, false, false, false, 7 },
        { "BV-2A", getModelPalette (5), false, false, false, false, 9 },
        { "BV-670 threshold", getModelPalette (6), false, false, false, false, 11 },
        { "BV-670 time constant", getModelPalette (6), true, false, false, false, 12 },
        { "VA-DOV continuous", getModelPalette (7), false, false, false, false, 14 },
        { "VA-DOV stepped", getModelPalette (7), false, false, false, true, 15 },
        { "VO-1D threshold", getModelPalette (8), false, false, false, false, 16 },
        { "VO-1D select", getModelPalette (8), false, true, false, false, 17 },
        { "BV-D1", getModelPalette (0), true, true, true, false, 3 },
        { "default record", getModelPalette (-1), false, false, true, false, 0 },
        { "unknown skin", unknown, true, true, true, true, 42 },
    };
    for (const auto& c : cases)
    {
        // A fresh knob for each row keeps flags and stepped values from carrying over to the next.
        LabeledKnob knob ("Knob", " dB");
        knob.altCapA = c.altA;
        knob.altCapB = c.altB;
        knob.altCapC = c.altC;
        // Stepped is not a flag like the others; the knob becomes stepped by being given a list of
        // values.
        if (c.stepped)
            knob.setSteppedValues ({ 0.0, 0.5, 1.0 }, {});
        EXPECT_EQ (knob.resolveKnobSkin (c.look), c.skin) << c.knob;
    }
}

TEST (KnobArt, PicturesDecodeOnceAndFailedDecodesAreTriedAgain)
{
    const char garbage[] = "not a picture at all";
    juce::Image cache;
    // The counter runs on across tests, so only differences from this starting value are compared.
    const int before = knobImageDecodeCount();
    EXPECT_TRUE (decodeOnce (cache, garbage, sizeof (garbage)).isNull());
    EXPECT_TRUE (decodeOnce (cache, garbage, sizeof (garbage)).isNull());
    // Both failed attempts count, which shows that a failure is not remembered in the cache.
    EXPECT_EQ (knobImageDecodeCount() - before, 2);

    EXPECT_TRUE (decodeOnce (cache, BV3NResources::knoblayerover_png, (size_t) BV3NResources::knoblayerover_pngSize).isValid());
    // The cache is already valid, so the unreadable bytes are never looked at and the earlier
    // picture is returned.
    EXPECT_TRUE (decodeOnce (cache, garbage, sizeof (garbage)).isValid()); // kept, not decoded again
    EXPECT_EQ (knobImageDecodeCount() - before, 3);

    const auto& first = loadKnobImage (KnobPicture::strip7);
    // Read after the first load, because that load adds to the count only if no earlier test has
    // already decoded strip7.
    const int afterFirst = knobImageDecodeCount();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (&loadKnobImage (KnobPicture::strip7), &first);
    EXPECT_EQ (knobImageDecodeCount(), afterFirst);
    EXPECT_EQ (first.getPixelData(), loadKnobImage (KnobPicture::strip7).getPixelData());
}

TEST (KnobArt, EveryEmbeddedPictureHasItsSizeAndFormat)
{
    struct Case { KnobPicture picture; const char* data; int size; int width, height, frames; };
    using namespace BV3NResources;
    // Strips stack square frames from top to bottom, so height is width times frames: 256 * 91 =
    // 23296 and 352 * 31 = 10912. Single pictures count as one frame and need not be square, as
    // cap6 shows.
    const Case cases[] = {
        { KnobPicture::strip1, knobcap1_png, knobcap1_pngSize, 256, 23296, 91 },
        { KnobPicture::strip2, knobcap2_png, knobcap2_pngSize, 256, 23296, 91 },
        { KnobPicture::strip5, knobcap5_png, knobcap5_pngSize, 256, 23296, 91 },
        { KnobPicture::strip7, knobcap7_png, knobcap7_pngSize, 256, 23296, 91 },
        { KnobPicture::strip9, knobcap9_png, knobcap9_pngSize, 256, 23296, 91 },
        { KnobPicture::strip11, knobcap11_png, knobcap11_pngSize, 256, 23296, 91 },
        { KnobPicture::strip12, knobcap12_png, knobcap12_pngSize, 256, 23296, 91 },
        { KnobPicture::strip16, knobcap16_png, knobcap16_pngSize, 256, 23296, 91 },
        { KnobPicture::strip17, knobcap17_png, knobcap17_pngSize, 352, 10912, 31 },
        { KnobPicture::cap14, knobcap14_png, knobcap14_pngSize, 800, 800, 1 },
        { KnobPicture::cap15, knobcap15_png, knobcap15_pngSize, 800, 800, 1 },
        { KnobPicture::cap6, knobcap6_png, knobcap6_pngSize, 1024, 1025, 1 },
        { KnobPicture::overlay6, knoboverlay6_png, knoboverlay6_pngSize, 700, 700, 1 },
        { KnobPicture::layerUnder, knoblayerunder_png, knoblayerunder_pngSize, 800, 800, 1 },
        { KnobPicture::layerOver, knoblayerover_png, knoblayerover_pngSize, 800, 800, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.picture);
        // Guarantees that the eight bytes compared next lie inside the data; those bytes are the
        // signature that opens every PNG.
        ASSERT_GT (c.size, 8);
        EXPECT_EQ (std::memcmp (c.data, "\x89PNG\r\n\x1a\n", 8), 0);

        const auto& image = loadKnobImage (c.picture);
        // Stops the test for a failed decode, since the size and pixel checks mean nothing on a
        // null image.
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
        EXPECT_TRUE (image.hasAlphaChannel());
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0); // corners are clear

        if (c.frames > 1)
        {
            // The first and last frames show the cap at the two ends of the sweep.
            const int side = c.width;
            // One BitmapData maps the pixels for the whole loop, which avoids reopening the image
            // for each of the many thousands of reads.
            const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
            int differing = 0;
            // Frame k starts at row k * side, so the last frame of a 91 frame strip starts at 90 *
            // 256 = 23040.
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    if (pixels.getPixelColour (x, y) != pixels.getPixelColour (x, (c.frames - 1) * side + y))
                        ++differing;
            // More than one pixel in a hundred must differ, 655 for a 256 pixel frame, so a few
            // stray pixels do not pass for a turned cap.
            EXPECT_GT (differing, side * side / 100);
        }
    }
}

namespace
{
bool hasAnyInk (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                return true;
    return false;
}

// Reads the pixel at a polar position around the centre, with 0 degrees at 12 o'clock and angles
// growing clockwise; y is subtracted because rows grow downwards. In a 200 pixel image, -90
// degrees at radius 80 is x 20, halfway down. The radius must stay below half the width.
juce::Colour pixelAtAngle (const juce::Image& image, float degrees, float radius)
{
    const auto a = juce::degreesToRadians (degrees);
    const float c = image.getWidth() / 2.0f;
    return image.getPixelAt ((int) std::floor (c + radius * std::sin (a)), (int) std::floor (c - radius * std::cos (a)));
}
} // namespace

TEST (KnobArt, ConicSweepStartsAtNineOClockAndBlendsBetweenStops)
{
    for (const auto* stops : { warmConicStops, coolConicStops })
    {
        // The inner block destroys the Graphics before any pixel is read, so drawing that it holds
        // back has reached the image by then.
        juce::Image image (juce::Image::ARGB, 200, 200, true);
        {
            juce::Graphics g (image);
            fillConicGradient (g, stops, { 0.0f, 0.0f, 200.0f, 200.0f });
        }
        // Table angle 0 is 9 o'clock: the first wedge (0..2.15) is the first stop exactly.
        EXPECT_EQ (pixelAtAngle (image, -89.0f, 80.0f), juce::Colour (stops[0].colour));
        // The last wedge (358) lies between the last two stops.
        const float t = (358.0f - stops[17].angle) / (360.0f - stops[17].angle);
        const auto expected = juce::Colour (stops[17].colour).interpolatedWith (juce::Colour (stops[18].colour), t);
        // 269 degrees is one short of a full turn from 9 o'clock, table angle 359, which falls in
        // the wedge coloured for 358. One level of tolerance covers rounding in the blend.
        const auto seen = pixelAtAngle (image, 269.0f, 80.0f);
        EXPECT_NEAR (seen.getRed(), expected.getRed(), 1);
        EXPECT_NEAR (seen.getGreen(), expected.getGreen(), 1);
        EXPECT_NEAR (seen.getBlue(), expected.getBlue(), 1);
    }
}

TEST (KnobArt, EachSkinPaintsOnlyTheLayersItHas)
{
    // skin, under layer, over layer
    const int table[][3] = {
        { 0, 1, 1 }, { 1, 0, 0 }, { 2, 0, 0 }, { 3, 1, 0 }, { 4, 1, 1 }, { 5, 0, 0 }, { 6, 0, 1 }, { 7, 0, 0 }, { 8, 1, 1 },
        { 9, 0, 0 }, { 10, 1, 1 }, { 11, 0, 0 }, { 12, 0, 0 }, { 13, 1, 1 }, { 14, 1, 1 }, { 15, 1, 1 }, { 16, 0, 0 },
        { 17, 0, 0 }, { 18, 0, 0 }, { -1, 0, 0 },
    };
    for (const auto& row : table)
    {
        const int skin = row[0];
        // Only skins 14 and 15 are handed layer pictures; the others get null, so any ink they
        // show is drawn by code.
        const auto* under = skin == 14 || skin == 15 ? &loadKnobImage (KnobPicture::layerUnder) : nullptr;
        const auto* over = skin == 14 || skin == 15 ? &loadKnobImage (KnobPicture::layerOver) : nullptr;
        juce::Image a (juce::Image::ARGB, 160, 160, true), b (juce::Image::ARGB, 160, 160, true);
        {
            juce::Graphics g (a);
            drawKnobUnderLayer (g, skin, under, { 160.0f, 160.0f }, 86.0f);
        }
        {
            juce::Graphics g (b);
            drawKnobOverLayer (g, skin, over, true, { 160.0f, 160.0f }, 86.0f);
        }
        // Comparing for equality checks both directions: a missing layer fails, and so does one
        // that a skin should not have.
        EXPECT_EQ (hasAnyInk (a), row[1] == 1) << "under layer of skin " << skin;
        EXPECT_EQ (hasAnyInk (b), row[2] == 1) << "over layer of skin " << skin;
    }

    // Without its pictures skin 14 still shows its fixed index mark.
    juce::Image mark (juce::Image::ARGB, 160, 160, true);
    {
        juce::Graphics g (mark);
        drawKnobOverLayer (g, 14, nullptr, true, { 160.0f, 160.0f }, 86.0f);
    }
    EXPECT_TRUE (hasAnyInk (mark));
}

TEST (KnobArt, CapWithoutItsPictureDrawsNothingAndLeavesTheContextAsFound)
{
    const juce::Image none;
    for (const int skin : { 1, 2, 5, 7, 9, 11, 12, 16, 17, 14, 15, 6, 42 })
    {
        juce::Image image (juce::Image::ARGB, 160, 160, true);
        {
            juce::Graphics g (image);
            // Even skins get a null Image and odd ones a null pointer, so both ways of lacking a
            // picture are covered. Skin 42 stands for a number with no cap.
            drawKnobCap (g, skin, 0, skin % 2 == 0 ? &none : nullptr, { 0.0f, 0.0f, 160.0f, 160.0f }, 86.0f, 1.0f, 1.27f);
            // Anything drawn afterwards lands where it would have without the call.
            g.setColour (juce::Colours::red);
            // A transform or clip left behind by the cap call would move or hide this square, and
            // the pixel check below would fail.
            g.fillRect (0, 0, 4, 4);
        }
        EXPECT_EQ (image.getPixelAt (1, 1), juce::Colours::red) << "skin " << skin;
        // Wipes the test's own square, so that any ink found afterwards must have come from the
        // cap.
        image.clear ({ 0, 0, 4, 4 });
        EXPECT_FALSE (hasAnyInk (image)) << "skin " << skin;
    }
}

TEST (KnobArt, DigitalCapShowsItsBlueArcOnlyAboveTheLowestValue)
{
    // Counts pixels whose blue exceeds red by more than 40, so greys do not count, nor do nearly
    // transparent pixels.
    const auto blueCount = [] (float angle)
    {
        juce::Image image (juce::Image::ARGB, 160, 160, true);
        {
            juce::Graphics g (image);
            drawKnobCap (g, 3, 0, nullptr, { 0.0f, 0.0f, 160.0f, 160.0f }, 86.0f, angle, 1.27f);
        }
        int count = 0;
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 160; ++x)
                if (const auto c = image.getPixelAt (x, y); c.getAlpha() > 20 && c.getBlue() > c.getRed() + 40)
                    ++count;
        return count;
    };
    // This is -135 degrees, where the 270 degree sweep begins.
    const float lowest = -0.75f * juce::MathConstants<float>::pi;
    EXPECT_EQ (blueCount (lowest), 0);
    // A tiny step above the lowest value still shows no arc, while 0.02 radians must show one.
    EXPECT_EQ (blueCount (lowest + 0.007f), 0);
    EXPECT_GT (blueCount (lowest + 0.02f), 0);
    // The arc grows with the value: angle 0 lies about 2.36 radians above the start, and -1 only
    // about 1.36.
    EXPECT_GT (blueCount (0.0f), blueCount (-1.0f));
}

TEST (KnobArt, ScaleNumbersRoundAwayFromZeroAndShowThousandsAsK)
{
    struct Case { double value; const char* text; };
    // Rounding comes before the choice of form, so 999.5 becomes 1000 and reads "1k". Thousands
    // keep one decimal unless it is zero: 1.02 gives "1k" and 1.06 gives "1.1k". A value that
    // rounds to zero loses its minus sign, and 0.4999995 is close enough to a half to round up.
    const Case cases[] = {
        { 0.0, "0" }, { -0.4, "0" }, { 2.5, "3" }, { -2.5, "-3" }, { 0.4999995, "1" }, { 999.4, "999" },
        { 999.5, "1k" }, { 1020.0, "1k" }, { 1060.0, "1.1k" }, { 1500.0, "1.5k" }, { 20000.0, "20k" }, { -2500.0, "-2.5k" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (LabeledKnob::scaleNumberText (c.value), c.text) << c.value;
}
