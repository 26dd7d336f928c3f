// The mixer's fader law and fader painter.
#include "support/ImageMeasures.h"
#include "ui/editor/MixerFader.h"

#include <BV3NResources.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using bv3ntest::brightestRow;

// Checks the mixer fader from two sides: the law that maps gain to a position between 0 and 1 and
// back, and the pictures the fader is painted from. The law tests hold each direction to fixed
// anchors, then chain both to show that they undo each other. The art tests go from the embedded
// pixel table through the cap image and its shadow to a painted fader, where the brightest row
// marks the indicator line.
float dbToGain (float db) { return std::pow (10.0f, db / 20.0f); }
} // namespace

TEST (MixerFaderLaw, GainToPositionAnchorsAndFloor)
{
    const struct
    {
        float gain, position;
    } cases[] = {
        { 0.0f, 0.0f },           { 0.0005f, 0.0f },  { 0.0007f, 0.0f }, // below -60 dB: the floor
        { 0.001f, 0.0f },         { dbToGain (-36.0f), 0.25f },          // -60 dB and half way to -12 dB
        { dbToGain (-12.0f), 0.5f }, { dbToGain (-6.0f), 0.65f },
        { 1.0f, 0.8f },           { dbToGain (3.0f), 0.9f },
        { 1.995f, 1.0f },         { 2.0f, 1.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (faderPosFromGain (c.gain), c.position, 1.0e-4f) << "gain " << c.gain;
}

TEST (MixerFaderLaw, PositionToGainAnchorsAndCeiling)
{
    const struct
    {
        float position, gain;
    } cases[] = {
        { -0.5f, 0.0f }, { 0.0f, 0.0f }, { 0.0001f, 0.001f }, { 0.25f, dbToGain (-36.0f) },
        { 0.5f, 0.2512f }, { 0.8f, 1.0f }, { 1.0f, 1.995f },
    };
    // The tolerance is 0.2 % of the gain, so it stays tight near the floor (3e-6 at 0.001); the
    // added 1e-6 covers the cases where the gain is 0.
    for (const auto& c : cases)
        EXPECT_NEAR (gainFromFaderPos (c.position), c.gain, c.gain * 2.0e-3f + 1.0e-6f) << "position " << c.position;

    for (float p : { 1.01f, 1.2f, 3.0f })
        EXPECT_LE (gainFromFaderPos (p), 2.0f) << "position " << p;
    EXPECT_FLOAT_EQ (gainFromFaderPos (3.0f), 2.0f);
}

TEST (MixerFaderLaw, RoundTripKeepsEveryPositionAboveZero)
{
    for (int k = 1; k <= 2000; ++k)
    {
        const float p = (float) k / 2000.0f;
        EXPECT_NEAR (faderPosFromGain (gainFromFaderPos (p)), p, 2.0e-5f) << "position " << p;
    }
    // So close to the floor the loop's 2e-5 tolerance would accept 0 as well; 2e-6 does not, so a
    // position snapped to silence fails here.
    EXPECT_NEAR (faderPosFromGain (gainFromFaderPos (1.0e-5f)), 1.0e-5f, 2.0e-6f);
}

TEST (MixerFaderArt, CapTableIsEmbeddedAtItsSizeWithTransparentCorners)
{
    // Fatal, because the offsets below index into the table: four bytes per pixel with alpha last,
    // so row 98, column 61 has its alpha at byte 48463.
    ASSERT_EQ (BV3NResources::fadercap_rgbaSize, 123 * 196 * 4);
    const auto* table = reinterpret_cast<const juce::uint8*> (BV3NResources::fadercap_rgba);
    EXPECT_LT (table[3], 128);                          // top-left corner
    EXPECT_EQ (table[(98 * 123 + 61) * 4 + 3], 255);    // the middle is solid

    const auto cap = buildFaderCapImage();
    ASSERT_EQ (cap.getWidth(), 123);
    ASSERT_EQ (cap.getHeight(), 196);
    EXPECT_EQ (cap.getPixelAt (0, 0).getARGB(), 0xff46474cu); // uncovered pixels turn opaque grey
    for (int y = 0; y < 196; y += 7)
        for (int x = 0; x < 123; x += 5)
            ASSERT_EQ (cap.getPixelAt (x, y).getAlpha(), 255);

    // The indicator line is where the painter puts the fader position.
    EXPECT_NEAR (brightestRow (cap, 61, 0, cap.getHeight()), 0.5183f * 196.0f, 3.0f);
}

TEST (MixerFaderArt, ShadowIsSoftAndCoversTheCap)
{
    const auto shadow = buildFaderCapShadow (38.24f);
    // A cap 38.24 px high in the table's 123:196 proportion is 24 px wide; 6 px on each side make
    // 36 by 50.24, rounded up to 51.
    EXPECT_EQ (shadow.getWidth(), 36);
    EXPECT_EQ (shadow.getHeight(), 51);
    EXPECT_GT (shadow.getPixelAt (18, 25).getAlpha(), 240); // inside the cap
    const int edge = shadow.getPixelAt (5, 25).getAlpha();  // just outside its left side: blurred
    EXPECT_GT (edge, 5);
    EXPECT_LT (edge, 200);
    EXPECT_EQ (shadow.getPixelAt (0, 0).getAlpha(), 0);
}

TEST (MixerFaderArt, CapCentreLineFollowsThePosition)
{
    // Track 14 x 288 at (41, 60) in a 96 x 420 image; the indicator is the brightest row.
    const struct
    {
        // The track's bottom is 60 + 288 = 348, and position 0.5 lies 144 px above it, at 204.
        float position, expectedY;
    } cases[] = { { 0.0f, 348.0f }, { 0.5f, 204.0f }, { 1.0f, 60.0f } };
    for (const auto& c : cases)
    {
        juce::Image image (juce::Image::ARGB, 96, 420, true);
        {
            juce::Graphics g (image);
            drawMixerFader (g, getModelPalette (0), true, { 41.0f, 60.0f }, { 14.0f, 288.0f }, c.position);
        }
        EXPECT_NEAR (brightestRow (image, 48, 0, image.getHeight()), c.expectedY, 1.0f) << "position " << c.position;
    }
}
