// The mixer's plate, its levelling and its small painters.
#include "processor/FerrowCompressorProcessor.h"
#include "ui/editor/MixerBackground.h"
#include "ui/editor/MixerPainters.h"
#include "ui/editor/MixerPanel.h"
#include "ui/toolkit/DecodedPicture.h"

#include <BV3NResources.h>

#include <gtest/gtest.h>

namespace
{
juce::Image rowsOf (std::initializer_list<std::pair<int, juce::uint8>> bands, int width = 40)
{
    int height = 0;
    for (const auto& band : bands)
        height += band.first;
    juce::Image image (juce::Image::RGB, width, height, false);
    juce::Graphics g (image);
    int y = 0;
    for (const auto& band : bands)
    {
        g.setColour (juce::Colour (band.second, band.second, band.second));
        g.fillRect (0, y, width, band.first);
        y += band.first;
    }
    return image;
}
} // namespace

TEST (MixerBackground, EmbeddedPlateIsAJpegAtPlateSizeAndLevelledOnce)
{
    const auto* data = reinterpret_cast<const juce::uint8*> (BV3NResources::mixerbackground_jpg);
    ASSERT_GT (BV3NResources::mixerbackground_jpgSize, 1000);
    EXPECT_TRUE (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF);

    const auto& plate = getMixerBackground();
    ASSERT_TRUE (plate.isValid());
    EXPECT_EQ (plate.getWidth(), 2240);
    EXPECT_EQ (plate.getHeight(), 1504);
    EXPECT_EQ (plate.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (&getMixerBackground(), &plate);
    EXPECT_EQ (getMixerBackground().getPixelData(), plate.getPixelData());
}

TEST (MixerBackground, AFailedDecodingIsTriedAgainAtTheNextRequestAndASuccessKept)
{
    juce::MemoryOutputStream png;
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (juce::Image (juce::Image::ARGB, 4, 3, true), png));

    juce::MemoryBlock bytes ("no picture here", 15);
    int decodings = 0;
    DecodedPicture picture ([&] {
        ++decodings;
        return juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
    });

    EXPECT_FALSE (picture.get().isValid());
    EXPECT_FALSE (picture.get().isValid());
    EXPECT_EQ (decodings, 2);

    bytes = png.getMemoryBlock();
    EXPECT_EQ (picture.get().getWidth(), 4);
    EXPECT_EQ (picture.get().getHeight(), 3);
    EXPECT_EQ (decodings, 3); // kept once decoded
}

// A panel left without its plate (the decoding had failed) asks for it again when it paints.
TEST (MixerBackground, PanelWithoutAPlateAsksAgainWhenItPaints)
{
    FerrowCompressorProcessor processor;
    MixerPanel panel (processor);
    panel.floating = true;
    panel.setSize (MixerPanel::contentWidth, MixerPanel::contentHeight);
    panel.background = {};

    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    juce::Graphics g (image);
    panel.paint (g);
    EXPECT_EQ (panel.background.getPixelData(), getMixerBackground().getPixelData());
}

TEST (MixerBackground, RowsAreBroughtTowardsTheUpperPlate)
{
    // 200 rows: the upper plate (rows 10..49) at 100; a dim lower band at 50 and a
    // bright one at 200 are pulled towards it within the gain's limits.
    const auto levelled = levelMixerBackground (rowsOf ({ { 100, 100 }, { 50, 80 }, { 25, 50 }, { 25, 200 } }));
    ASSERT_EQ (levelled.getFormat(), juce::Image::ARGB);

    const struct
    {
        int y;
        int value;
    } cases[] = {
        { 20, 110 },  // reference rows: only the 1.1 lift
        { 120, 110 }, // 80 -> gain 1.25 -> 1.375 x 80
        { 162, 105 }, // 50 -> gain 2 held at 1.9 -> 2.09 x 50 = 104.5, half to even gives 104 or 105 from float error
        { 195, 187 }, // 200 -> gain 0.5 held at 0.85 -> 0.935 x 200
    };
    for (const auto& c : cases)
    {
        const auto pixel = levelled.getPixelAt (7, c.y);
        EXPECT_NEAR (pixel.getRed(), c.value, 1) << "row " << c.y;
        EXPECT_EQ (pixel.getRed(), pixel.getBlue());
        EXPECT_EQ (pixel.getAlpha(), 255);
    }
}

TEST (MixerBackground, LevellingKeepsAlphaAndTreatsClearPixelsAsBlack)
{
    juce::Image source (juce::Image::ARGB, 8, 100, true);
    {
        juce::Graphics g (source);
        g.setColour (juce::Colour ((juce::uint8) 100, (juce::uint8) 100, (juce::uint8) 100, (juce::uint8) 128));
        g.fillRect (0, 0, 8, 100);
        g.setColour (juce::Colour ((juce::uint8) 100, (juce::uint8) 100, (juce::uint8) 100, (juce::uint8) 255));
        g.fillRect (0, 50, 8, 50);
    }
    // Pixel (0, 0) cleared: row sums see black there.
    juce::Image::BitmapData (source, juce::Image::BitmapData::writeOnly).setPixelColour (0, 0, juce::Colours::transparentBlack);

    const auto levelled = levelMixerBackground (source);
    EXPECT_EQ (levelled.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (levelled.getPixelAt (3, 30).getAlpha(), 128);
    // Half-transparent colour is lifted un-premultiplied; storing it premultiplied at
    // alpha 128 costs a few levels.
    EXPECT_NEAR (levelled.getPixelAt (3, 30).getRed(), 108, 3);
    EXPECT_NEAR (levelled.getPixelAt (3, 80).getRed(), 110, 2);
    EXPECT_FALSE (levelMixerBackground (juce::Image()).isValid());
}

TEST (MixerPainters, EngravedLabelInksAndAlpha)
{
    // White legend ink on mid grey: the label lightens the box at alpha 1 and leaves it
    // alone at alpha 0.
    ModelPalette palette;
    palette.legendInk = 0xffffffff;
    for (float alpha : { 1.0f, 0.0f })
    {
        juce::Image image (juce::Image::RGB, 120, 30, false);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff404040));
        drawEngravedLabel (g, palette, "MASTER", false, { 0.0f, 0.0f }, { 120.0f, 30.0f }, 13.5f, alpha);
        int brightest = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 120; ++x)
                brightest = juce::jmax (brightest, (int) image.getPixelAt (x, y).getRed());
        if (alpha > 0.0f)
            EXPECT_GT (brightest, 0xe0);
        else
            EXPECT_EQ (brightest, 0x40);
    }
}

TEST (MixerPainters, ScrewCrossTurnsWithItsAngle)
{
    // At 0 degrees the slot runs along the axes, at 45 degrees along the diagonals.
    const auto darkness = [] (float angle, int x, int y)
    {
        juce::Image image (juce::Image::RGB, 40, 40, false);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::white);
        drawPanelScrew (g, { 20.0f, 20.0f }, angle);
        return image.getPixelAt (x, y).getBrightness();
    };
    EXPECT_LT (darkness (0.0f, 20, 16), darkness (45.0f, 20, 16));
    EXPECT_LT (darkness (45.0f, 23, 17), darkness (0.0f, 23, 17));
    EXPECT_EQ (darkness (0.0f, 20, 30), 1.0f); // outside the 12 px head
}
