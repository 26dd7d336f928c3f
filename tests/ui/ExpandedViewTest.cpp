// The expanded view's lower band in a real editor, for every circuit: the knob row, the
// keys under it and the plate's model name keep clear of each other at every scale.
#include "processor/FerrowCompressorProcessor.h"
#include "support/UiHarness.h"
#include "ui/editor/FerrowCompressorEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// From the foot of the graph to the foot of the plate, in design units.
const juce::Rectangle<int> band (0, 586, 1120, 196);

// Texts of two knobs (or the name) stay this far apart, in design units: two word spaces
// of the scale labels. The keys keep the places the layout gives them, some only 8 apart,
// so a key only has to stay clear of its neighbours.
constexpr float textGap = 10.0f;
constexpr float keyGap = 3.0f;

// What one control (or the plate's name) draws in the band at a scale.
struct BandInk
{
    juce::String name;
    juce::Image layer;
    bool key = false;
};

juce::Image paintedInBand (juce::Component& c, float scale)
{
    juce::Image layer (juce::Image::ARGB, juce::roundToInt ((float) band.getWidth() * scale),
                       juce::roundToInt ((float) band.getHeight() * scale), true);
    juce::Graphics g (layer);
    g.addTransform (juce::AffineTransform::translation ((float) (c.getX() - band.getX()), (float) (c.getY() - band.getY()))
                        .scaled (scale));
    c.paint (g);
    return layer;
}

// The plate's model name as the chassis paints it in the band: the pixels far from the
// plate's own shade (the screws in the corners left out).
juce::Image plateNameInBand (FerrowCompressorEditor& ed, float scale)
{
    const int w = juce::roundToInt ((float) band.getWidth() * scale), h = juce::roundToInt ((float) band.getHeight() * scale);
    juce::Image plate (juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g (plate);
        g.addTransform (juce::AffineTransform::translation (0.0f, (float) -band.getY()).scaled (scale));
        ed.drawChassis (g);
    }

    std::vector<float> shades;
    for (int y = 0; y < h; y += 3)
        for (int x = 0; x < w; x += 3)
            shades.push_back (plate.getPixelAt (x, y).getPerceivedBrightness());
    std::nth_element (shades.begin(), shades.begin() + (long) shades.size() / 2, shades.end());
    const float plateShade = shades[shades.size() / 2];

    juce::Image ink (juce::Image::ARGB, w, h, true);
    const int corner = juce::roundToInt (30.0f * scale);
    for (int y = 0; y < h; ++y)
        for (int x = corner; x < w - corner; ++x)
            if (std::abs (plate.getPixelAt (x, y).getPerceivedBrightness() - plateShade) > 0.2f)
                ink.setPixelAt (x, y, juce::Colours::black);
    return ink;
}

// A mask grown by a square of the given half side, one axis after the other.
std::vector<bool> grown (const std::vector<bool>& mask, int w, int h, int by)
{
    std::vector<bool> across (mask.size(), false), out (mask.size(), false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (mask[(size_t) (y * w + x)])
                for (int k = std::max (0, x - by); k <= std::min (w - 1, x + by); ++k)
                    across[(size_t) (y * w + k)] = true;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (across[(size_t) (y * w + x)])
                for (int k = std::max (0, y - by); k <= std::min (h - 1, y + by); ++k)
                    out[(size_t) (k * w + x)] = true;
    return out;
}

// Pairs of inks whose visible pixels (alpha above a quarter) come nearer than their gap
// (in pixels of the layers).
juce::StringArray crowdedPairs (const std::vector<BandInk>& inks, int gapOfTexts, int gapOfKeys)
{
    juce::StringArray pairs;
    if (inks.empty())
        return pairs;
    const int w = inks[0].layer.getWidth(), h = inks[0].layer.getHeight();
    const auto note = [&] (int a, int b) { pairs.addIfNotAlreadyThere (inks[(size_t) std::min (a, b)].name + " / " + inks[(size_t) std::max (a, b)].name); };

    std::vector<std::vector<bool>> masks;
    std::vector<int> owner ((size_t) (w * h), -1);
    for (int i = 0; i < (int) inks.size(); ++i)
    {
        const juce::Image::BitmapData pixels (inks[(size_t) i].layer, juce::Image::BitmapData::readOnly);
        auto& mask = masks.emplace_back ((size_t) (w * h), false);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (pixels.getPixelColour (x, y).getAlpha() > 0x40)
                {
                    const auto at = (size_t) (y * w + x);
                    mask[at] = true;
                    if (owner[at] >= 0)
                        note (owner[at], i);
                    owner[at] = i;
                }
    }

    for (int i = 0; i < (int) inks.size(); ++i)
    {
        const auto nearText = grown (masks[(size_t) i], w, h, gapOfTexts);
        const auto nearKey = grown (masks[(size_t) i], w, h, gapOfKeys);
        for (size_t at = 0; at < owner.size(); ++at)
        {
            const int j = owner[at];
            if (j < 0 || j == i)
                continue;
            const bool withKey = inks[(size_t) i].key || inks[(size_t) j].key;
            if (withKey ? nearKey[at] : nearText[at])
                note (i, j);
        }
    }
    return pairs;
}
} // namespace

TEST (ExpandedViewWindow, TextsOfTheLowerBandNeverTouch)
{
    ASSERT_TRUE (bv3ntest::haveDisplay()) << "no display: run the tests under xvfb-run";
    bv3ntest::OpenEditor open;
    auto& ed = *open.ed;
    open.win->click (ed.expandButton, ed.expandButton.getLocalBounds().getCentre().toFloat());
    ASSERT_TRUE (ed.historyExpanded);
    const bool rendering = juce::SystemStats::getEnvironmentVariable ("BV3N_RENDER_DIR", {}).isNotEmpty();

    for (int model = 0; model < FerrowCompressorEditor::numModels; ++model)
    {
        SCOPED_TRACE (FerrowCompressorEditor::modelDisplayNames[model]);
        auto& button = *ed.modelButtons[model];
        open.win->click (button, button.getLocalBounds().getCentre().toFloat());
        ASSERT_EQ (ed.modelIndex, model);

        for (const float scale : { 0.5f, 1.0f, 1.5f, 2.0f })
        {
            SCOPED_TRACE ("scale " + juce::String (scale));
            std::vector<BandInk> inks;
            inks.push_back ({ "model name", plateNameInBand (ed, scale) });
            for (auto* child : ed.plateView.getChildren())
            {
                if (! child->isVisible() || ! child->getBounds().intersects (band))
                    continue;
                const bool text = dynamic_cast<LabeledKnob*> (child) != nullptr || child == &ed.ratioBlock;
                inks.push_back ({ child->getComponentID(), paintedInBand (*child, scale), ! text });
            }
            EXPECT_GE (inks.size(), 6u);
            const auto crowded = crowdedPairs (inks, juce::roundToInt (textGap * scale), juce::roundToInt (keyGap * scale));
            EXPECT_EQ (crowded.joinIntoString (", "), juce::String());
        }

        if (rendering)
            EXPECT_EQ (bv3ntest::renderView (*open.win, "expanded-" + juce::String (FerrowCompressorEditor::modelDisplayNames[model])).size(), 3);
    }
}
