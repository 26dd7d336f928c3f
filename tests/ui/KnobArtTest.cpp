// Knob pictures, skin choice and cap frame choice.
#include "ui/toolkit/KnobCap.h"
#include "ui/toolkit/KnobImages.h"
#include "ui/toolkit/LabeledKnob.h"

#include <BV3NResources.h>
#include <gtest/gtest.h>

#include <cstring>

TEST (KnobArt, FrameFollowsThePointerFractionRoundingHalvesToEven)
{
    struct Case { int frames; float t; int frame; };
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
    EXPECT_EQ (knobStripFrame (91, tOf (75.0f, 0.0f)), 20);
    EXPECT_EQ (knobStripFrame (91, tOf (75.0f, 1.0f)), 70);
    EXPECT_EQ (knobStripFrame (31, tOf (45.0f, 0.0f)), 10);
    EXPECT_EQ (knobStripFrame (31, tOf (45.0f, 1.0f)), 20);
}

TEST (KnobArt, SkinFollowsThePaletteAndTheKnobsOwnCap)
{
    ModelPalette unknown = getModelPalette (0);
    unknown.knobSkin = 42;

    struct Case
    {
        const char* knob;
        const ModelPalette& look;
        bool altA, altB, altC, stepped;
        int skin;
    };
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
        LabeledKnob knob ("Knob", " dB");
        knob.altCapA = c.altA;
        knob.altCapB = c.altB;
        knob.altCapC = c.altC;
        if (c.stepped)
            knob.setSteppedValues ({ 0.0, 0.5, 1.0 }, {});
        EXPECT_EQ (knob.resolveKnobSkin (c.look), c.skin) << c.knob;
    }
}

TEST (KnobArt, PicturesDecodeOnceAndFailedDecodesAreTriedAgain)
{
    const char garbage[] = "not a picture at all";
    juce::Image cache;
    const int before = knobImageDecodeCount();
    EXPECT_TRUE (decodeOnce (cache, garbage, sizeof (garbage)).isNull());
    EXPECT_TRUE (decodeOnce (cache, garbage, sizeof (garbage)).isNull());
    EXPECT_EQ (knobImageDecodeCount() - before, 2);

    EXPECT_TRUE (decodeOnce (cache, BV3NResources::knoblayerover_png, (size_t) BV3NResources::knoblayerover_pngSize).isValid());
    EXPECT_TRUE (decodeOnce (cache, garbage, sizeof (garbage)).isValid()); // kept, not decoded again
    EXPECT_EQ (knobImageDecodeCount() - before, 3);

    const auto& first = loadKnobImage (KnobPicture::strip7);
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
        ASSERT_GT (c.size, 8);
        EXPECT_EQ (std::memcmp (c.data, "\x89PNG\r\n\x1a\n", 8), 0);

        const auto& image = loadKnobImage (c.picture);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
        EXPECT_TRUE (image.hasAlphaChannel());
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0); // corners are clear

        if (c.frames > 1)
        {
            // The first and last frames show the cap at the two ends of the sweep.
            const int side = c.width;
            const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
            int differing = 0;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    if (pixels.getPixelColour (x, y) != pixels.getPixelColour (x, (c.frames - 1) * side + y))
                        ++differing;
            EXPECT_GT (differing, side * side / 100);
        }
    }
}
