// The nine generated faceplates: embedded in their formats, at plate size, each its own,
// decoded once per process and shared.
#include "ui/toolkit/FaceplateImages.h"
#include "ui/toolkit/ModelPalette.h"

#include <BV3NResources.h>

#include <gtest/gtest.h>

#include <set>

namespace
{
struct EmbeddedPlate
{
    const char* name;
    bool jpeg;
};

const EmbeddedPlate embeddedPlates[9] = {
    { "faceplate0_png", false }, { "faceplate1_png", false }, { "faceplate2_png", false },
    { "faceplate3_jpg", true },  { "faceplate4_jpg", true },  { "faceplate5_png", false },
    { "faceplate6_png", false }, { "faceplate7_png", false }, { "faceplate8_jpg", true },
};

// Mean brightness of the plate away from its screws and lettering.
float plateBrightness (const juce::Image& image)
{
    float sum = 0.0f;
    int count = 0;
    for (int y = 200; y < 1200; y += 37)
        for (int x = 200; x < 2000; x += 41, ++count)
            sum += image.getPixelAt (x, y).getPerceivedBrightness();
    return sum / (float) count;
}

int circuitOfFace (int face)
{
    for (int circuit = 0; circuit < 9; ++circuit)
        if (getModelPalette (circuit).faceStyle == face)
            return circuit;
    return -1;
}
} // namespace

TEST (Faceplates, EachDecodesAtPlateSizeInItsFormatAndIsItsOwn)
{
    std::set<juce::uint32> looks;
    for (int face = 0; face < 9; ++face)
    {
        SCOPED_TRACE ("face " + juce::String (face));
        int size = 0;
        const auto* data = reinterpret_cast<const juce::uint8*> (BV3NResources::getNamedResource (embeddedPlates[face].name, size));
        ASSERT_NE (data, nullptr);
        ASSERT_GT (size, 1000);
        if (embeddedPlates[face].jpeg)
            EXPECT_TRUE (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF);
        else
            EXPECT_TRUE (data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G');

        const auto image = juce::ImageFileFormat::loadFrom (data, (size_t) size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 2240);
        EXPECT_EQ (image.getHeight(), 1504);

        // Legends are dark on the light plates and light on the others.
        const float brightness = plateBrightness (image);
        if (getModelPalette (circuitOfFace (face)).lightPlate)
            EXPECT_GT (brightness, 0.6f);
        else
            EXPECT_LT (brightness, 0.35f);

        // A coarse fingerprint of the middle of the plate: no two faces alike.
        juce::uint32 fingerprint = 0;
        for (int y = 300; y < 1300; y += 211)
            for (int x = 300; x < 2000; x += 173)
                fingerprint = fingerprint * 31u + image.getPixelAt (x, y).getARGB();
        looks.insert (fingerprint);
    }
    EXPECT_EQ (looks.size(), 9u);
}

TEST (Faceplates, CacheDecodesEachFaceOnceAndSharesItsPixels)
{
    // Switching back and forth between BV-76 (face 0) and BV-76B (face 3).
    const auto* first76 = getFaceplateImage (0).getPixelData();
    const auto* first76B = getFaceplateImage (3).getPixelData();
    ASSERT_NE (first76, nullptr);
    ASSERT_NE (first76B, nullptr);
    EXPECT_NE (first76, first76B);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (getFaceplateImage (0).getPixelData(), first76);
        EXPECT_EQ (getFaceplateImage (3).getPixelData(), first76B);
    }

    // A copy held by one user is the same picture another user gets.
    const juce::Image held = getFaceplateImage (0);
    EXPECT_EQ (held.getPixelData(), getFaceplateImage (0).getPixelData());

    EXPECT_FALSE (getFaceplateImage (9).isValid());
    EXPECT_FALSE (getFaceplateImage (-1).isValid());
}
