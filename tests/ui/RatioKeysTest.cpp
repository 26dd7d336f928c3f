// The FET ratio keys: the masks of ratios and clicks, and the keys driving the ratio in a
// real editor.
#include "processor/FerrowCompressorProcessor.h"
#include "support/ParameterAccess.h"
#include "support/UiHarness.h"
#include "ui/editor/FerrowCompressorEditor.h"
#include "ui/editor/RatioBlock.h"
#include "ui/editor/RatioKeyMasks.h"

#include <gtest/gtest.h>

namespace
{
using bv3ntest::setPlain;
using bv3ntest::plainValue;

constexpr int k20 = 0, k12 = 1, k8 = 2, k4 = 3; // keys from the top
} // namespace

TEST (RatioKeyMasks, NearestRatioLightsItsKeys)
{
    const std::pair<double, int> cases[] = {
        { 1, 1 },    { 4, 1 },    { 6, 1 } /* tie of 4 and 8 */, { 6.01, 2 }, { 12, 4 },  { 20, 8 },
        { 21, 8 } /* tie of 20 and 22 */, { 22, 3 }, { 23.5, 3 }, { 25, 6 },  { 28, 12 }, { 31, 7 },
        { 34, 14 }, { 38.4, 14 }, { 38.5, 15 }, { 40, 15 },
    };
    for (auto [ratio, mask] : cases)
        EXPECT_EQ (fetRatioMask (ratio), mask) << ratio;
}

TEST (RatioKeyMasks, OnlyAdjacentCombinationsHaveARatio)
{
    const double ratios[16] = { 0, 4, 8, 22, 12, 0, 25, 31, 20, 0, 0, 0, 28, 0, 34, 40 };
    for (int mask = 0; mask < 16; ++mask)
        EXPECT_DOUBLE_EQ (fetRatioForMask (mask), ratios[mask]) << mask;

    // Each valid combination is lit again by its own ratio.
    for (int mask = 1; mask < 16; ++mask)
        if (ratios[mask] > 0)
        {
            EXPECT_EQ (fetRatioMask (ratios[mask]), mask) << mask;
        }
}

// The caption and the key values are embossed as every engraved legend: on a dark plate a
// black copy above (and a faint light one below), on a light plate only a white highlight
// below. With the inks made transparent only those copies are left to see.
TEST (RatioBlockPaint, CaptionAndValuesAreEmbossedAsEveryLegend)
{
    std::array<juce::Rectangle<float>, 4> keys;
    for (size_t k = 0; k < 4; ++k)
        keys[k] = { 42.0f, 79.0f + 48.0f * (float) k, 28.0f, 47.0f };
    const auto grey = juce::Colour (0xff808080u);

    for (const bool lightPlate : { false, true })
    {
        SCOPED_TRACE (lightPlate ? "light plate" : "dark plate");
        auto palette = getModelPalette (lightPlate ? 4 : 3);
        ASSERT_EQ (palette.lightPlate, lightPlate);
        palette.legendInk = palette.secondaryInk = 0;

        juce::Image image (juce::Image::ARGB, 114, 286, true);
        {
            juce::Graphics g (image);
            g.fillAll (grey);
            drawRatioBlock (g, keys, { false, false, false, false }, false, palette);
        }

        // Rows of pixels darker and lighter than the plate, within an area.
        const auto scan = [&] (juce::Rectangle<int> area)
        {
            struct { int darker = 0, lighter = 0; double darkRow = 0, lightRow = 0; } found;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                {
                    const int v = image.getPixelAt (x, y).getGreen();
                    if (v < 0x80 - 2)
                    {
                        ++found.darker;
                        found.darkRow += y;
                    }
                    else if (v > 0x80 + 2)
                    {
                        ++found.lighter;
                        found.lightRow += y;
                    }
                }
            return found;
        };

        const auto caption = scan ({ 0, 0, 114, 40 });
        EXPECT_GT (caption.lighter, 20);
        if (lightPlate)
        {
            EXPECT_EQ (caption.darker, 0) << "no black copy on a light plate";
        }
        else
        {
            ASSERT_GT (caption.darker, 20);
            EXPECT_LT (caption.darkRow / caption.darker, caption.lightRow / caption.lighter) << "the black copy sits above";
        }

        const auto values = scan ({ 0, 70, 38, 210 });
        if (lightPlate)
            EXPECT_GT (values.lighter, 20) << "a highlight under the key values";
        else
            EXPECT_EQ (values.lighter + values.darker, 0);
    }
}

TEST (RatioKeyMasks, ClicksWithAndWithoutShift)
{
    struct Case
    {
        int lit, key;
        bool shift;
        int expected; // 0: nothing happens
    };
    const Case cases[] = {
        { 2, k12, false, 4 },   // "12" alone
        { 15, k4, false, 1 },   // "4" alone, from all four
        { 2, k12, true, 6 },    // 8 + 12
        { 1, k20, true, 15 },   // 4 extended up to 20: all four
        { 8, k4, true, 15 },    // 20 extended down to 4
        { 1, k4, true, 0 },     // the only lit key stays
        { 14, k8, true, 12 },   // 20 + 12 + 8 without 8
        { 14, k20, true, 6 },   // without the top key
        { 15, k12, true, 0 },   // would leave 20 + 8 + 4: not adjacent
        { 7, k8, true, 0 },     // the middle of 12 + 8 + 4 splits the run
        { 7, k12, true, 3 },    // an end key out keeps the run
        { 4, k20, true, 12 },   // 12 extended up
    };
    for (const auto& c : cases)
        EXPECT_EQ (fetRatioMaskAfterClick (c.lit, c.key, c.shift), c.expected) << c.lit << " " << c.key << " " << c.shift;
}

TEST (RatioKeysWindow, KeysDriveTheRatioAsOneGestureEach)
{
    SKIP_WITHOUT_DISPLAY();
    bv3ntest::OpenEditor open ([] (FerrowCompressorProcessor& p) { setPlain (p, "circuitType", 3.0f); });
    auto& ed = *open.ed;
    auto& p = *open.proc;
    ASSERT_TRUE (ed.ratioBlock.isVisible());
    ASSERT_FALSE (ed.ratioKnob.isVisible());

    const auto click = [&] (int key, bool shift)
    {
        juce::ModifierKeys::currentModifiers = shift ? juce::ModifierKeys (juce::ModifierKeys::shiftModifier)
                                                     : juce::ModifierKeys();
        auto& b = ed.ratioKeys[(size_t) key];
        open.win->click (b, b.getLocalBounds().getCentre().toFloat());
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    };
    const auto lit = [&]
    {
        int mask = 0;
        for (int k = 0; k < 4; ++k)
            if (ed.ratioKeys[(size_t) k].getToggleState())
                mask |= 1 << (3 - k);
        return mask;
    };

    setPlain (p, "ratio", 8.0f);
    ed.syncFetRatioButtons();
    EXPECT_EQ (lit(), 2);

    const size_t undoBefore = p.undoStack.size();
    click (k12, true);
    EXPECT_FLOAT_EQ (plainValue (p, "ratio"), 25.0f);
    EXPECT_EQ (lit(), 6);
    EXPECT_EQ (p.undoStack.size(), undoBefore + 1);
    EXPECT_FALSE (ed.ratioKeyEditing);

    click (k12, false);
    EXPECT_FLOAT_EQ (plainValue (p, "ratio"), 12.0f);
    EXPECT_EQ (lit(), 4);

    // A key click reaching 40 sets "all buttons in"; leaving it clears it again.
    click (k4, false);
    ASSERT_FLOAT_EQ (plainValue (p, "ratio"), 4.0f);
    EXPECT_LT (plainValue (p, "allButtonsIn"), 0.5f);
    click (k20, true);
    EXPECT_FLOAT_EQ (plainValue (p, "ratio"), 40.0f);
    EXPECT_EQ (lit(), 15);
    EXPECT_GT (plainValue (p, "allButtonsIn"), 0.5f);

    // With all four lit, taking out "12" would split them: nothing happens.
    const size_t undoAtAll = p.undoStack.size();
    click (k12, true);
    EXPECT_FLOAT_EQ (plainValue (p, "ratio"), 40.0f);
    EXPECT_EQ (p.undoStack.size(), undoAtAll);

    click (k8, false);
    EXPECT_FLOAT_EQ (plainValue (p, "ratio"), 8.0f);
    EXPECT_LT (plainValue (p, "allButtonsIn"), 0.5f);

    // The host moving the ratio to 40 leaves the flag alone: no one touched the knob.
    setPlain (p, "ratio", 40.0f);
    EXPECT_DOUBLE_EQ (ed.ratioKnob.slider.getValue(), 40.0);
    EXPECT_LT (plainValue (p, "allButtonsIn"), 0.5f);
    ed.syncFetRatioButtons();
    EXPECT_EQ (lit(), 15);
}

TEST (RatioKeysWindow, KeysAreShadedFromTheKeyAboveAndOnlyOnChange)
{
    SKIP_WITHOUT_DISPLAY();
    bv3ntest::OpenEditor open ([] (FerrowCompressorProcessor& p) { setPlain (p, "circuitType", 4.0f); });
    auto& ed = *open.ed;
    auto& p = *open.proc;
    const auto shadow = [&] (int k) { return (double) ed.ratioKeys[(size_t) k].getProperties()["topShadow"]; };

    setPlain (p, "ratio", 22.0f); // 8 + 4
    ed.syncFetRatioButtons();
    EXPECT_DOUBLE_EQ (shadow (k20), 0.35);
    EXPECT_DOUBLE_EQ (shadow (k12), 0.65);
    EXPECT_DOUBLE_EQ (shadow (k8), 0.65);
    EXPECT_DOUBLE_EQ (shadow (k4), 0.15);

    // Without a change of the lit keys the properties are left as they are.
    ed.ratioKeys[0].getProperties().set ("topShadow", 9.0);
    ed.syncFetRatioButtons();
    EXPECT_DOUBLE_EQ (shadow (k20), 9.0);

    setPlain (p, "ratio", 20.0f);
    ed.syncFetRatioButtons();
    EXPECT_DOUBLE_EQ (shadow (k20), 0.35);
    EXPECT_DOUBLE_EQ (shadow (k12), 0.15);
    EXPECT_DOUBLE_EQ (shadow (k4), 0.65);
}
