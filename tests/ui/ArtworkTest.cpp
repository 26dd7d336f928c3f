// The pictures drawn at build time are embedded and decode at the sizes the program expects.
#include <BV3NResources.h>

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

TEST (Artwork, MakerLogoDecodesWithTransparency)
{
    const auto image = juce::ImageFileFormat::loadFrom (BV3NResources::makerlogo_png,
                                                        (size_t) BV3NResources::makerlogo_pngSize);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 371);
    EXPECT_EQ (image.getHeight(), 334);
    EXPECT_TRUE (image.hasAlphaChannel());
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_GT (image.getPixelAt (371 / 2, 118 - 104).getAlpha(), 200); // top of the ring
}
