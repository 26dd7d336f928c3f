/*
 * Checks the embedded typefaces and the two functions that build fonts from them or from a named
 * family. Faces are compared by pointer, so repeated requests must give back the same object,
 * while litPixels draws text to show that the faces really produce glyphs. The last test installs
 * the default typeface before it creates its fonts, because it expects the default family to
 * resolve to the embedded faces.
 */
#include "ui/toolkit/UiFont.h"

#include <gtest/gtest.h>

namespace
{
// Pixels a text lights up when drawn white on black.
int litPixels (const juce::Font& font, const juce::String& text)
{
    juce::Image image (juce::Image::RGB, 200, 40, true);
    {
        // The inner scope destroys the Graphics before the pixels are read, since some image types
        // finish their drawing just then.
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (font);
        g.drawText (text, image.getBounds(), juce::Justification::centred, false);
    }

    // Pixels at half brightness or less are left out, so thin blurred edges add nothing and stroke
    // weight decides the count.
    int lit = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            lit += image.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;
    return lit;
}
} // namespace

TEST (UiFont, BothEmbeddedFacesLoad)
{
    // These two stop the test on null, because the lines below dereference both faces.
    ASSERT_NE (uiRegularTypeface(), nullptr);
    ASSERT_NE (uiBoldTypeface(), nullptr);
    EXPECT_EQ (uiRegularTypeface()->getName(), "TeX Gyre Heros");
    EXPECT_EQ (uiRegularTypeface()->getStyle(), "Regular");
    EXPECT_EQ (uiBoldTypeface()->getStyle(), "Bold");
    EXPECT_EQ (uiRegularTypeface(), uiRegularTypeface()); // made once
}

TEST (UiFont, SizeWeightAndKerningMakeTheFont)
{
    // The font height is the size times 1.464: 10 gives 14.64, and 9.836065 gives 14.4.
    EXPECT_FLOAT_EQ (makeUiFont (400, 10.0f, 0.0f).getHeight(), 14.64f);
    EXPECT_FLOAT_EQ (makeUiFont (700, 9.836065f, 0.0f).getHeight(), 14.4f); // 12 points
    EXPECT_FLOAT_EQ (makeUiFont (500, 12.0f, 0.08f).getExtraKerningFactor(), 0.08f);

    // There are two faces for all weights. The rows 599 and 600 pin the switch to bold, so 500
    // still gets the regular face.
    const struct { int weight; juce::Typeface::Ptr face; } rows[] = {
        { 400, uiRegularTypeface() }, { 500, uiRegularTypeface() }, { 599, uiRegularTypeface() },
        { 600, uiBoldTypeface() },    { 700, uiBoldTypeface() },
    };
    for (const auto& row : rows)
        EXPECT_EQ (makeUiFont (row.weight, 10.0f, 0.0f).getTypefacePtr(), row.face) << row.weight;
}

TEST (UiFont, LabelsRenderInBothFaces)
{
    const auto regular = litPixels (makeUiFont (400, 10.0f, 0.0f), "THRESHOLD");
    const auto bold = litPixels (makeUiFont (700, 10.0f, 0.0f), "THRESHOLD");
    // A floor for the regular face, so that a blank rendering cannot make the comparison with bold
    // meaningless.
    EXPECT_GT (regular, 100);
    EXPECT_GT (bold, regular); // heavier strokes light more pixels
    EXPECT_GT (makeUiFont (400, 10.0f, 0.18f).getStringWidthFloat ("RATIO"),
               makeUiFont (400, 10.0f, 0.0f).getStringWidthFloat ("RATIO"));
}

TEST (UiFont, SystemFontFallsBackToTheDefaultFamily)
{
    // This is the placeholder name for the default family, not the name of a real typeface, so the
    // comparison holds whatever fonts the machine has.
    const auto fallback = juce::Font::getDefaultSansSerifFontName();
    // An empty and an unknown family both end at the default, and the requested height and style
    // must survive the change of family.
    const struct { const char* family; int style; } rows[] = {
        { "", juce::Font::plain }, { "No Such Family On Any Machine", juce::Font::bold }, { "", juce::Font::bold } };

    for (const auto& row : rows)
    {
        const auto font = makeSystemFont (row.family, 8.0f, row.style);
        EXPECT_EQ (font.getTypefaceName(), fallback) << row.family;
        EXPECT_FLOAT_EQ (font.getHeight(), 8.0f);
        EXPECT_EQ (font.isBold(), row.style == juce::Font::bold);
    }

    const auto installed = juce::Font::findAllTypefaceNames();
    // A machine may have no fonts installed, and then there is no name to try. Otherwise the first
    // one found must be kept as it is.
    if (! installed.isEmpty())
    {
        EXPECT_EQ (makeSystemFont (installed[0], 12.6f, juce::Font::plain).getTypefaceName(), installed[0]);
    }
}

TEST (UiFont, DefaultFamilyResolvesToTheEmbeddedFaceOfItsWeight)
{
    installUiDefaultTypeface();

    // Fonts are cached by name and style, so fresh sizes make fresh look-ups.
    EXPECT_EQ (makeSystemFont ({}, 13.1f, juce::Font::plain).getTypefacePtr(), uiRegularTypeface());
    EXPECT_EQ (makeSystemFont ({}, 13.2f, juce::Font::bold).getTypefacePtr(), uiBoldTypeface());
    // Compares drawn text as well as pointers: at the same size and text, the bold face has to
    // light more pixels.
    EXPECT_GT (litPixels (makeSystemFont ({}, 14.0f, juce::Font::bold), "HARD"),
               litPixels (makeSystemFont ({}, 14.0f, juce::Font::plain), "HARD"));
}
