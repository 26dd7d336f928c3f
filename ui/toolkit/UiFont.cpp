/*
 * Supplies fonts from two embedded typefaces and from system families. makeUiFont uses the
 * embedded faces directly, while makeSystemFont can return a font that only names the default
 * sans-serif family. Such a font reaches the embedded faces through the look-and-feel that
 * installUiDefaultTypeface sets, so that call has to come before those texts are drawn.
 */
#include "ui/toolkit/UiFont.h"

#include <BV3NResources.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
struct UiTypefaces
{
    juce::Typeface::Ptr regular = juce::Typeface::createSystemTypefaceFor (BV3NResources::texgyreherosregular_otf,
                                                                            BV3NResources::texgyreherosregular_otfSize);
    juce::Typeface::Ptr bold = juce::Typeface::createSystemTypefaceFor (BV3NResources::texgyreherosbold_otf,
                                                                         BV3NResources::texgyreherosbold_otfSize);
};

// The faces are created on the first call and shared afterwards; the language makes this
// initialisation run once even with concurrent callers.
const UiTypefaces& typefaces()
{
    static const UiTypefaces faces;
    return faces;
}
} // namespace

juce::Typeface::Ptr uiRegularTypeface() { return typefaces().regular; }
juce::Typeface::Ptr uiBoldTypeface() { return typefaces().bold; }

juce::Font makeUiFont (int weight, float size, float extraKerning)
{
    juce::Font font (weight < 600 ? uiRegularTypeface() : uiBoldTypeface());
    // A size of 10 gives a font height of 14.64; callers that want a plain height divide the
    // factor out first.
    font.setHeight (size * 1.22f * 1.2f);

    if (extraKerning != 0.0f)
        font = font.withExtraKerningFactor (extraKerning);

    return font;
}

juce::Font makeSystemFont (const juce::String& familyName, float height, int styleFlags)
{
    // The family list is read once, so a font installed while the program runs is not found until
    // a restart.
    static const juce::StringArray installed = juce::Font::findAllTypefaceNames();

    const auto family = familyName.isNotEmpty() && installed.contains (familyName)
                            ? familyName
                            : juce::Font::getDefaultSansSerifFontName();
    return juce::Font (family, height, styleFlags);
}

namespace
{
// Every font of the default sans-serif family resolves through the default look-and-feel,
// whichever look-and-feel draws it; this one gives bold requests the bold face.
struct UiDefaultLookAndFeel final : juce::LookAndFeel_V4
{
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override
    {
        if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
            return font.isBold() ? uiBoldTypeface() : uiRegularTypeface();

        return LookAndFeel_V4::getTypefaceForFont (font);
    }
};
} // namespace

void installUiDefaultTypeface()
{
    // Kept for the life of the process: components may still resolve fonts during shutdown.
    static auto* const lookAndFeel = new UiDefaultLookAndFeel();

    if (&juce::LookAndFeel::getDefaultLookAndFeel() != lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel);
}
