// The toolkit's buttons in a real window, rendered at each scale for a person to look at.
#include "ToolkitGallery.h"

#include "support/UiHarness.h"

#include <gtest/gtest.h>

namespace
{
// Pixels inside area (in component units) whose brightness differs between two snapshots.
int changedPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, float scale)
{
    const auto r = (area.toFloat() * scale).getSmallestIntegerContainer().getIntersection (a.getBounds());
    int count = 0;
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            count += std::abs (a.getPixelAt (x, y).getPerceivedBrightness() - b.getPixelAt (x, y).getPerceivedBrightness()) > 0.15f;
    return count;
}
} // namespace

TEST (ToolkitViews, RenderButtonsWithTheirLegendsAndIcons)
{
    ASSERT_TRUE (bv3ntest::haveDisplay()) << "no display: run the tests under xvfb-run";

    bv3ntest::ToolkitGallery gallery;
    bv3ntest::TestWindow window (gallery);

    const auto files = bv3ntest::renderView (window, "toolkit-buttons");
    EXPECT_FALSE (files.isEmpty());

    const float scales[] = { 1.0f, 2.0f };
    juce::Image full[2], bare[2];
    for (int i = 0; i < 2; ++i)
        full[i] = window.snapshot (scales[i]);

    // The same buttons without their legends and icons: every legend and icon must have drawn something.
    juce::Array<juce::TextButton*> withLegend;
    for (auto* b : gallery.buttons)
    {
        if (b->getButtonText().isEmpty() && ! b->getProperties().contains ("icon"))
            continue;
        withLegend.add (b);
        b->setButtonText ({});
        b->getProperties().remove ("icon");
    }
    ASSERT_GT (withLegend.size(), 30);

    for (int i = 0; i < 2; ++i)
    {
        bare[i] = window.snapshot (scales[i]);
        ASSERT_EQ (full[i].getWidth(), juce::roundToInt (gallery.getWidth() * scales[i]));

        for (auto* b : withLegend)
        {
            SCOPED_TRACE (b->getComponentID() + " @" + juce::String (scales[i]));
            EXPECT_GT (changedPixels (full[i], bare[i], b->getBounds(), scales[i]), (int) (6 * scales[i] * scales[i]));
        }
    }
}
