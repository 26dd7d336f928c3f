/*
 * Draws buttons through the look-and-feel into pictures and judges the result by its pixels. A
 * fixture ties one button to one look, style properties on the button choose what is drawn, and
 * the helpers reduce a picture to a mean brightness, a blue excess or a single colour to compare.
 * Most tests call the drawing method directly and need no display. The last one opens a real
 * window, because its hover state depends on the mouse pointer.
 */
#include "ui/toolkit/BrevokLookAndFeel.h"

#include "support/UiHarness.h"

#include <gtest/gtest.h>

namespace
{
// One named property for the button, so a test can write { "style", "tab" } in a brace list.
struct Props
{
    const char* key;
    juce::var value;
};

struct ButtonFixture
{
    // Declared before the button, so it is destroyed after it.
    BrevokLookAndFeel look;
    juce::TextButton button;

    ButtonFixture (const juce::String& text, int w, int h, std::initializer_list<Props> props, int circuit = 0)
    {
        // The look holds only a pointer to the palette, so a test can swap it, or set it to null,
        // after construction.
        look.palette = &getModelPalette (circuit);
        button.setButtonText (text);
        button.setSize (w, h);
        button.setLookAndFeel (&look);
        for (auto& p : props)
            button.getProperties().set (p.key, p.value);
    }

    // Runs before the members are destroyed, so the button has let go of the look by the time
    // either of them goes.
    ~ButtonFixture() { button.setLookAndFeel (nullptr); }

    // Calls the background pass directly, with hover fixed at false and the pressed state taken
    // from the argument, so the real mouse has no influence. The image starts clear, and a pixel
    // nobody painted keeps alpha 0.
    juce::Image render (bool down = false)
    {
        juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
        juce::Graphics g (image);
        look.drawButtonBackground (g, button, juce::Colours::black, false, down);
        return image;
    }
};

// The area must not be empty, since its size is the divisor. Unpainted pixels add 0 but still
// count in the area, so sparse ink gives a low mean.
float meanLuma (const juce::Image& image, juce::Rectangle<int> area)
{
    double sum = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            sum += image.getPixelAt (x, y).getPerceivedBrightness();
    return (float) (sum / (area.getWidth() * area.getHeight()));
}

// Largest blue-over-red excess of the opaque pixels: how "blue" the ink is.
int maxBlueExcess (const juce::Image& image)
{
    // -255 is the lowest possible difference, so a picture without a fully opaque pixel returns it
    // and never passes as blue. Smoothed edge pixels are left out.
    int best = -255;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getAlpha() == 255)
                best = juce::jmax (best, (int) c.getBlue() - (int) c.getRed());
        }
    return best;
}

// The tolerance applies to each channel on its own. Translucent colours need some: at alpha 0x38
// (56) one step of a premultiplied channel is worth about 255 / 56 = 4.6 levels once it is
// converted back.
void expectColourNear (juce::Colour actual, juce::uint32 expected, int tolerance)
{
    const juce::Colour e (expected);
    EXPECT_NEAR (actual.getAlpha(), e.getAlpha(), tolerance) << actual.toDisplayString (true).toStdString();
    EXPECT_NEAR (actual.getRed(), e.getRed(), tolerance) << actual.toDisplayString (true).toStdString();
    EXPECT_NEAR (actual.getGreen(), e.getGreen(), tolerance) << actual.toDisplayString (true).toStdString();
    EXPECT_NEAR (actual.getBlue(), e.getBlue(), tolerance) << actual.toDisplayString (true).toStdString();
}
} // namespace

TEST (ButtonLook, KeycapsAreLightOrDarkByFaceStyle)
{
    // Circuit types whose keys are light plastic; the rest are dark.
    const bool light[9] = { false, true, true, false, false, true, false, true, false };

    // All four styles must give the same keycap. The empty one leaves the property unset, which
    // tests the default, and "unknown" tests the fallback for an unrecognised name.
    for (const char* style : { "auto", "cap", "", "unknown" })
        for (int circuit = 0; circuit < 9; ++circuit)
        {
            SCOPED_TRACE (juce::String (style) + " circuit " + juce::String (circuit));
            ButtonFixture f ("AUTO", 46, 28, {}, circuit);
            if (juce::String (style).isNotEmpty())
                f.button.getProperties().set ("style", style);

            // The area leaves a margin of 4 px on every side of the 46 x 28 key (46 - 8 = 38, 28 -
            // 8 = 20), so the rim does not affect the mean.
            const auto luma = meanLuma (f.render(), { 4, 4, 38, 20 });
            EXPECT_EQ (luma > 0.45f, light[circuit]) << luma;
            // The static query must agree with what was painted, for the same style and palette.
            EXPECT_EQ (BrevokLookAndFeel::isDarkKeycap (style, getModelPalette (circuit)), ! light[circuit]);
        }

    // A missing palette pointer means circuit 0: a dark key.
    ButtonFixture f ("AUTO", 46, 28, {});
    // Cleared only now because the fixture's constructor has already set a valid palette.
    f.look.palette = nullptr;
    EXPECT_LT (meanLuma (f.render(), { 4, 4, 38, 20 }), 0.3f);
}

TEST (ButtonLook, TabAndGhostFillTheirColours)
{
    struct Case
    {
        const char* style;
        bool toggled, sepLeft, down;
        int circuit;
        // The pixel to sample: { 30, 2 } and { 30, 9 } lie on the fill, { 0, 9 } on the left edge
        // where sepLeft draws its line.
        juce::Point<int> at;
        juce::uint32 expected;
    };
    // The separator has the same colour whether the tab is toggled or not. For the pressed ghost,
    // 0xD9 = 217 times 5/6 is 180.8, cut to 180 = 0xB4, while the alpha stays 0x38.
    const Case cases[] = {
        { "tab", true, false, false, 0, { 30, 2 }, 0xFF4A3A20 },
        { "tab", false, false, false, 0, { 30, 2 }, 0x66FFF4DE },
        { "tab", false, true, false, 0, { 0, 9 }, 0xFF4A3A20 },
        { "tab", true, true, false, 0, { 0, 9 }, 0xFF4A3A20 },
        // Face style 2 (circuit 2): translucent at rest, channels at 5/6 when pressed.
        { "ghost", false, false, false, 2, { 30, 9 }, 0x38D9DBDE },
        { "ghost", false, false, true, 2, { 30, 9 }, 0x38B4B6B9 },
        { "ghost", true, false, false, 2, { 30, 9 }, 0xFFE8564A },
        { "ghost", false, false, false, 1, { 30, 9 }, 0xE031619C },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.style) + " toggled " + juce::String ((int) c.toggled) + " down " + juce::String ((int) c.down));
        ButtonFixture f ("", 64, 18, { { "style", c.style }, { "sepLeft", c.sepLeft } }, c.circuit);
        f.button.setToggleState (c.toggled, juce::dontSendNotification);
        // Low alphas lose precision in the premultiplied image.
        expectColourNear (f.render (c.down).getPixelAt (c.at.x, c.at.y), c.expected, 4);
    }
}

TEST (ButtonLook, CapsuleInkFollowsEnabledAndToggleState)
{
    struct Case
    {
        const char* icon;
        // The button's own enabled flag is never touched. A JUCE component counts as disabled when
        // its parent is, and that is the route tested here.
        bool toggled, parentEnabled;
        bool blueInk;
    };
    // Blue ink needs both a toggled button and an enabled parent, except for "ab", which follows
    // the toggle alone.
    const Case cases[] = {
        { "", true, true, true },
        { "", true, false, false },    // a disabled parent greys even a toggled capsule
        { "save", true, false, false },
        { "save", true, true, true },
        { "ab", true, false, true },   // "ab" keeps its own colours
        { "ab", false, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.icon) + " toggled " + juce::String ((int) c.toggled) + " parent " + juce::String ((int) c.parentEnabled));
        // Declared before the fixture, so the parent outlives the button it holds.
        juce::Component parent;
        ButtonFixture f ("AB", 60, 24, { { "style", "capsule" }, { "icon", c.icon } });
        parent.addAndMakeVisible (f.button);
        parent.setEnabled (c.parentEnabled);
        f.button.setToggleState (c.toggled, juce::dontSendNotification);

        const auto image = f.render();
        // A blue channel more than 100 levels above red counts as blue ink; greys stay near 0.
        EXPECT_EQ (maxBlueExcess (image) > 100, c.blueInk);

        if (! c.parentEnabled && juce::String (c.icon) != "ab")
        {
            // The brightest opaque ink is the disabled grey, never brighter.
            float brightest = 0;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    if (image.getPixelAt (x, y).getAlpha() == 255)
                        brightest = juce::jmax (brightest, image.getPixelAt (x, y).getPerceivedBrightness());
            // The disabled grey has a brightness of about 0.29, so the brightest ink must lie
            // between roughly 0.26 and 0.32. A picture without opaque ink leaves 0 and fails as
            // well.
            EXPECT_NEAR (brightest, juce::Colour (0xFF4B4A48u).getPerceivedBrightness(), 0.03f);
        }
        parent.removeChildComponent (&f.button);
    }
}

TEST (ButtonLook, CapsuleIconsComeFromTheirOutlines)
{
    for (const char* icon : { "undo", "redo", "save" })
    {
        SCOPED_TRACE (icon);
        const auto bounds = BrevokLookAndFeel::capsuleIconPath (icon).getBounds();
        // Each outline spans most of its 24 x 24 unit box and stays inside it.
        EXPECT_GT (bounds.getWidth(), 14.0f);
        EXPECT_GT (bounds.getHeight(), 14.0f);
        EXPECT_TRUE (juce::Rectangle<float> (0, 0, 24, 24).contains (bounds)) << bounds.toString();

        ButtonFixture f ("", 28, 28, { { "style", "capsule" }, { "flat", true }, { "icon", icon } });
        const auto image = f.render();
        // The middle 16 x 16 px of the 28 px button must hold visible ink, which shows that the
        // outline was drawn and not merely defined.
        EXPECT_GT (meanLuma (image, { 6, 6, 16, 16 }), 0.1f);
        // Flat capsules draw no body around the icon.
        EXPECT_EQ (image.getPixelAt (1, 14).getAlpha(), 0);
    }
    // An icon word without an outline gives an empty path, not a substitute shape.
    EXPECT_TRUE (BrevokLookAndFeel::capsuleIconPath ("name").isEmpty());
}

TEST (ButtonLook, CapStackTopShadowOnlyForPositiveStrength)
{
    // Builds a new button for each strength, so no result depends on an earlier one. The sample is
    // the second pixel row at mid-width, where the shadow falls.
    auto rowOne = [] (double strength)
    {
        ButtonFixture f ("", 28, 47, { { "style", "capstack" }, { "topShadow", strength } });
        return f.render().getPixelAt (14, 1);
    };

    const auto plain = rowOne (0.0);
    expectColourNear (plain, 0xFF242427, 1);
    // A negative strength acts as 0, and below, 3.0 acts as 1.0; between these limits the row
    // darkens as the strength rises.
    EXPECT_EQ (rowOne (-0.5), plain);
    EXPECT_LT (rowOne (0.5).getBrightness(), plain.getBrightness());
    EXPECT_LT (rowOne (1.0).getBrightness(), rowOne (0.5).getBrightness());
    EXPECT_EQ (rowOne (3.0), rowOne (1.0));
}

TEST (ButtonLook, TextPassAndRotarySliderDrawNothing)
{
    BrevokLookAndFeel look;
    juce::TextButton button ("TEXT");
    button.setSize (40, 20);
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setSize (40, 40);

    juce::Image image (juce::Image::ARGB, 40, 40, true);
    juce::Graphics g (image);
    // JUCE calls this after the background pass. As it paints nothing, the legend has to come from
    // the background pass.
    look.drawButtonText (g, button, false, false);
    look.drawRotarySlider (g, 0, 0, 40, 40, 0.5f, 0.0f, 5.0f, slider);

    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
}

TEST (ButtonLookWindow, FlatCapsuleHasNoBodyAndBrightensUnderTheMouse)
{
    // A missing display fails this test; it does not skip it.
    ASSERT_TRUE (bv3ntest::haveDisplay()) << "no display: run the tests under xvfb-run";

    ButtonFixture f ("SAVE", 60, 28, { { "style", "capsule" }, { "flat", true } });
    // Declared after the fixture, so the window closes before the button it shows is destroyed.
    bv3ntest::TestWindow window (f.button);

    // The most covered pixel of the legend carries the ink; no body surrounds it.
    auto ink = [&]
    {
        const auto image = window.snapshot (2.0f);
        juce::Colour best = juce::Colours::transparentBlack;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                    best = image.getPixelAt (x, y);
        // At scale 2 this is the point (1, 14) of the button: the left edge at half height, where
        // a body would show.
        EXPECT_EQ (image.getPixelAt (2, 28).getAlpha(), 0);
        return best;
    };

    // Hover is read from the pointer itself, so the pointer is put there as well (and put back).
    const auto pointerWas = juce::Desktop::getMousePosition();
    auto hover = [&] (juce::Point<float> local)
    {
        juce::Desktop::setMousePosition (f.button.localPointToGlobal (local).roundToInt());
        window.moveTo (f.button, local);
    };

    // A point 20 px outside the top left corner gives the resting ink first, so the brighter
    // colour that follows can only come from the hover.
    hover ({ -20.0f, -20.0f });
    expectColourNear (ink(), 0xFFA9A7A2, 3);
    hover ({ 30.0f, 14.0f });
    EXPECT_TRUE (f.button.isMouseOver (false));
    expectColourNear (ink(), 0xFFE6E4DF, 3);
    // Only EXPECT checks lie between saving and restoring the position, so a failed one still gets
    // here.
    juce::Desktop::setMousePosition (pointerWas);
}
