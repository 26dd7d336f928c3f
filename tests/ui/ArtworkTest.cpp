// The pictures drawn at build time are embedded and decode at the sizes the program expects.
#include <BV3NResources.h>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

TEST (Artwork, MakerLogoDecodesWithTransparency)
{
    const auto image = juce::ImageFileFormat::loadFrom (BV3NResources::makerlogo_png,
                                                        (size_t) BV3NResources::makerlogo_pngSize);
    // ASSERT stops the test here, because the size and pixel reads below mean nothing on an image
    // that failed to decode.
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 371);
    EXPECT_EQ (image.getHeight(), 334);
    EXPECT_TRUE (image.hasAlphaChannel());
    // A clear corner shows that the background really is transparent, which an alpha channel alone
    // would not prove.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_GT (image.getPixelAt (371 / 2, 118 - 104).getAlpha(), 200); // top of the ring
}

TEST (Artwork, MakerLogoDocumentParsesAndMatchesItsPicture)
{
    const auto xml = juce::XmlDocument::parse (juce::String::fromUTF8 (BV3NResources::makerlogo_svg,
                                                                       BV3NResources::makerlogo_svgSize));
    ASSERT_NE (xml, nullptr);
    const auto drawable = juce::Drawable::createFromSVG (*xml);
    ASSERT_NE (drawable, nullptr);

    const auto bounds = drawable->getDrawableBounds();
    // Nothing in the drawing may spill out of the 371 x 334 picture, or the comparison below would
    // lose part of it.
    EXPECT_TRUE (juce::Rectangle<float> (0.0f, 0.0f, 371.0f, 334.0f).contains (bounds));
    EXPECT_GT (bounds.getHeight(), 300.0f); // emblem and lettering both there

    // The picture is the document drawn at its own size.
    juce::Image drawn (juce::Image::ARGB, 371, 334, true);
    {
        // The inner scope ends the Graphics before any pixel is read, so all drawing has reached
        // the image by then.
        juce::Graphics g (drawn);
        drawable->draw (g, 1.0f);
    }
    const auto picture = juce::ImageFileFormat::loadFrom (BV3NResources::makerlogo_png,
                                                          (size_t) BV3NResources::makerlogo_pngSize);
    // Every third pixel both ways gives 112 x 124 = 13888 samples. Only alpha is compared, with 8
    // levels of slack for edge smoothing, and fewer than 20 samples may differ by more.
    int differing = 0;
    for (int y = 0; y < 334; y += 3)
        for (int x = 0; x < 371; x += 3)
            differing += std::abs (drawn.getPixelAt (x, y).getAlpha() - picture.getPixelAt (x, y).getAlpha()) > 8;
    EXPECT_LT (differing, 20);
}
