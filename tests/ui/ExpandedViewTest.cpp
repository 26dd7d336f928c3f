// The expanded view's lower band in a real editor, for every circuit: the knob row, the
// keys under it and the plate's model name keep clear of each other at every scale, and
// so do the texts of one knob, whose two end labels stand level.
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

// Texts of one knob (its caption and scale labels) stay a word space apart, and its two
// end labels stand level within this, in design units.
constexpr float labelGap = 3.0f;
constexpr float levelTolerance = 0.25f;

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

// A renderer that counts fills: each pass of a text is drawn after a fill of its own, so
// the n-th fill names a pass. It notes each pass's glyphs and baseline (in the painter's
// own units, before any turn of the frame); given a set of passes it draws only their
// glyphs and nothing else, which sorts a knob's painting into its separate texts.
class TextPasses : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    TextPasses (const juce::Image& image, const std::vector<int>* only) : LowLevelGraphicsSoftwareRenderer (image), only (only) {}

    struct Notes
    {
        std::vector<std::vector<int>> glyphs;
        std::vector<float> baselines;
    };
    Notes notes;

    void setFill (const juce::FillType& fill) override
    {
        ++pass;
        notes.glyphs.emplace_back();
        notes.baselines.push_back (0.0f);
        LowLevelGraphicsSoftwareRenderer::setFill (fill);
    }

    void drawGlyph (int glyph, const juce::AffineTransform& t) override
    {
        if (pass < 0)
            return;
        if (notes.glyphs[(size_t) pass].empty())
            notes.baselines[(size_t) pass] = t.getTranslationY();
        notes.glyphs[(size_t) pass].push_back (glyph);
        if (only != nullptr && std::find (only->begin(), only->end(), pass) != only->end())
            LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, t);
    }

    void fillRect (const juce::Rectangle<int>& r, bool replace) override { if (only == nullptr) LowLevelGraphicsSoftwareRenderer::fillRect (r, replace); }
    void fillRect (const juce::Rectangle<float>& r) override { if (only == nullptr) LowLevelGraphicsSoftwareRenderer::fillRect (r); }
    void fillRectList (const juce::RectangleList<float>& r) override { if (only == nullptr) LowLevelGraphicsSoftwareRenderer::fillRectList (r); }
    void fillPath (const juce::Path& p, const juce::AffineTransform& t) override { if (only == nullptr) LowLevelGraphicsSoftwareRenderer::fillPath (p, t); }
    void drawImage (const juce::Image& i, const juce::AffineTransform& t) override { if (only == nullptr) LowLevelGraphicsSoftwareRenderer::drawImage (i, t); }
    void drawLine (const juce::Line<float>& l) override { if (only == nullptr) LowLevelGraphicsSoftwareRenderer::drawLine (l); }

private:
    const std::vector<int>* only;
    int pass = -1;
};

// Each text a knob paints (caption first, then its scale labels in the order of their
// places on the dial), alone, around the knob's bounds at a scale, with the baseline of its
// ink. The passes of one engraved text (shadow, light, ink) draw the same glyphs one after
// the other.
struct KnobTexts
{
    std::vector<BandInk> inks;
    std::vector<float> baselines;
};

KnobTexts textsOfKnob (LabeledKnob& knob, float scale)
{
    const float pad = 8.0f;
    const auto paintWith = [&] (const std::vector<int>* only, TextPasses::Notes* keep)
    {
        juce::Image layer (juce::Image::ARGB, juce::roundToInt (((float) knob.getWidth() + 2.0f * pad) * scale),
                           juce::roundToInt (((float) knob.getHeight() + 2.0f * pad) * scale), true);
        TextPasses context (layer, only);
        {
            juce::Graphics g (context);
            g.addTransform (juce::AffineTransform::translation (pad, pad).scaled (scale));
            knob.paint (g);
        }
        if (keep != nullptr)
            *keep = context.notes;
        return layer;
    };

    TextPasses::Notes all;
    paintWith (nullptr, &all);
    std::vector<std::vector<int>> texts;
    for (int pass = 0; pass < (int) all.glyphs.size(); ++pass)
    {
        const auto& glyphs = all.glyphs[(size_t) pass];
        if (glyphs.empty())
            continue;
        const bool samePassesText = ! texts.empty() && texts.back().size() < 3 && all.glyphs[(size_t) texts.back().front()] == glyphs;
        if (samePassesText)
            texts.back().push_back (pass);
        else
            texts.push_back ({ pass });
    }

    KnobTexts result;
    for (const auto& passes : texts)
    {
        result.inks.push_back ({ knob.getComponentID() + " text " + juce::String ((int) result.inks.size()), paintWith (&passes, nullptr) });
        result.baselines.push_back (all.baselines[(size_t) passes.back()]);
    }
    return result;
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

            for (auto* child : ed.plateView.getChildren())
            {
                auto* knob = dynamic_cast<LabeledKnob*> (child);
                if (knob == nullptr || ! knob->isVisible() || ! knob->getBounds().intersects (band))
                    continue;
                SCOPED_TRACE (knob->getComponentID());
                const auto texts = textsOfKnob (*knob, scale);
                const int gap = std::max (1, juce::roundToInt (labelGap * scale));
                EXPECT_EQ (crowdedPairs (texts.inks, gap, gap).joinIntoString (", "), juce::String());

                // The end labels: the first and last scale labels, after the caption.
                const size_t first = knob->caption.trim().isNotEmpty() ? 1 : 0;
                ASSERT_GE (texts.baselines.size(), first + 2);
                EXPECT_NEAR (texts.baselines[first], texts.baselines.back(), levelTolerance) << knob->tickLabels.joinIntoString (" | ");
            }
        }

        if (rendering)
        {
            EXPECT_EQ (bv3ntest::renderView (*open.win, "expanded-" + juce::String (FerrowCompressorEditor::modelDisplayNames[model])).size(), 3);
        }
    }
}
