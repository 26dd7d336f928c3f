// The toolkit's buttons, selectors and trims in a real window, rendered at each scale for a person to look at.
#include "ToolkitGallery.h"

#include "processor/FerrowCompressorProcessor.h"
#include "support/ImageMeasures.h"
#include "support/UiHarness.h"
#include "ui/toolkit/ScrewTrim.h"
#include "ui/toolkit/StepSelector.h"

#include <gtest/gtest.h>

namespace
{
using bv3ntest::changedPixels;
} // namespace

// Renders the gallery complete, strips texts and icons, takes snapshots again and compares the two
// pictures button by button. The full views must be taken before the stripping loop, which changes
// the gallery for good.
TEST (ToolkitViewsWindow, RenderButtonsWithTheirLegendsAndIcons)
{
    ASSERT_TRUE (bv3ntest::haveDisplay()) << "no display: run the tests under xvfb-run";

    bv3ntest::ToolkitGallery gallery;
    bv3ntest::TestWindow window (gallery);

    const auto views = bv3ntest::renderView (window, "toolkit-buttons");
    ASSERT_EQ (views.size(), 3);

    const float scales[] = { 1.0f, 2.0f };
    // The first and third views are paired with scales 1 and 2. The width check further down
    // confirms this pairing.
    juce::Image full[2] = { views[0], views[2] }, bare[2];

    // The same buttons without their legends and icons: every legend and icon must have drawn something.
    juce::Array<juce::TextButton*> withLegend;
    for (auto* b : gallery.buttons)
    {
        // Buttons with neither text nor icon, such as the four ratio keys, would look the same in
        // both pictures and fail the comparison, so they are left out.
        if (b->getButtonText().isEmpty() && ! b->getProperties().contains ("icon"))
            continue;
        withLegend.add (b);
        b->setButtonText ({});
        b->getProperties().remove ("icon");
    }
    // Keeps the test from passing on an empty or much shortened list, where the loop below would
    // check little or nothing.
    ASSERT_GT (withLegend.size(), 30);

    for (int i = 0; i < 2; ++i)
    {
        bare[i] = window.snapshot (scales[i]);
        ASSERT_EQ (full[i].getWidth(), juce::roundToInt (gallery.getWidth() * scales[i]));

        for (auto* b : withLegend)
        {
            SCOPED_TRACE (b->getComponentID() + " @" + juce::String (scales[i]));
            // The required count grows with the pixel area: 6 changed pixels at scale 1 and 24 at
            // scale 2.
            EXPECT_GT (changedPixels (full[i], bare[i], b->getBounds(), scales[i], 0.15f), (int) (6 * scales[i] * scales[i]));
        }
    }
}

TEST (ToolkitViewsWindow, RenderStepSelectorsAndTrims)
{
    ASSERT_TRUE (bv3ntest::haveDisplay()) << "no display: run the tests under xvfb-run";

    // An opaque dark backdrop, well below the brightness limit used by lightPixels, so bare plate
    // is not counted as ink.
    struct Plate : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFF2B2B2Eu)); }
    };

    // Declared before the selectors, which work on its parameters, and therefore destroyed after
    // them.
    FerrowCompressorProcessor processor;
    Plate panel;
    panel.setSize (400, 110);
    panel.setComponentID ("panel");

    StepSelector stereo (processor.parameters, "stereoMode", { "Dual Mono", "Linked L/R", "Dual M/S", "Linked M/S" },
                         "Stereo Mode", {});
    // Long texts in a width of 110 instead of 150 check that a label still shows up in a tight
    // field.
    StepSelector narrow (processor.parameters, "el8Audio", { "Distortion off entirely", "Dist 2", "Dist 3" },
                         "Audio Mode of the distortion stage", {});
    narrow.palette = &getModelPalette (6);
    ScrewTrim hard, soft;
    hard.leftText = "HARD";
    hard.centreX = -26;
    soft.rightText = "SOFT";
    soft.centreX = 26;
    soft.slider.setValue (0.8);

    stereo.setBounds (10, 8, 150, 44);
    // Both trims are 84 wide but start 80 apart, so their bounds share the columns 90 to 93. The
    // soft one is added later and lies on top.
    narrow.setBounds (180, 8, 110, 44);
    hard.setBounds (10, 60, 84, 46);
    soft.setBounds (90, 60, 84, 46);
    for (auto* c : std::initializer_list<juce::Component*> { &stereo, &narrow, &hard, &soft })
        panel.addAndMakeVisible (c);

    bv3ntest::TestWindow window (panel);
    EXPECT_FALSE (bv3ntest::renderView (window, "toolkit-selectors").isEmpty());

    for (float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        const auto image = window.snapshot (scale);
        // Takes an area in unscaled panel coordinates and widens it to whole pixels after scaling:
        // { 31, 25, 108, 18 } becomes { 62, 50, 216, 36 } at scale 2. Limits are multiplied by
        // scale * scale for the same reason.
        auto lightPixels = [&] (juce::Rectangle<int> area)
        {
            const auto r = (area.toFloat() * scale).getSmallestIntegerContainer();
            int count = 0;
            for (int y = r.getY(); y < r.getBottom(); ++y)
                for (int x = r.getX(); x < r.getRight(); ++x)
                    count += image.getPixelAt (x, y).getPerceivedBrightness() > 0.45f;
            return count;
        };

        // Captions, field labels, side texts and the screw heads all put light ink down.
        EXPECT_GT (lightPixels ({ 10, 8, 150, 12 }), 10 * scale * scale);
        // The field areas leave out 21 pixels at both ends of a selector, so the arrows cannot
        // stand in for a missing label: 10 + 21 = 31 and 150 - 42 = 108, and for the narrow one
        // 180 + 21 = 201 and 110 - 42 = 68.
        EXPECT_GT (lightPixels ({ 31, 25, 108, 18 }), 10 * scale * scale);
        EXPECT_GT (lightPixels ({ 201, 25, 68, 18 }), 10 * scale * scale);
        EXPECT_GT (lightPixels ({ 10, 70, 30, 12 }), 4 * scale * scale);
        EXPECT_GT (lightPixels ({ 42, 60, 33, 33 }), 50 * scale * scale);
    }
}
