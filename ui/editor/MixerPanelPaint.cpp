/*
 * Paints the panel from back to front: the backdrop clipped to the rounded content, then border,
 * screws, title and separators, and last the strips. Geometry, slot states and strip records are
 * taken as the panel already holds them, so the layout has to be current before a repaint, while
 * fader positions and value texts are read from the processor during the pass. The only members
 * changed here are the two cached images. The hover, drag, flash and edit members are indices into
 * strips and are compared with the loop index.
 */
#include "ui/editor/MixerPanel.h"

#include "ui/editor/FerrowCompressorEditor.h"
#include "ui/editor/MixerBackground.h"
#include "ui/editor/MixerFader.h"
#include "ui/editor/MixerPainters.h"
#include "ui/toolkit/Keycaps.h"
#include "ui/toolkit/UiFont.h"

#include <cmath>

namespace
{
// The uint8 type selects the 0..255 overload of withAlpha rather than the 0..1 float one, so 0x47
// gives about 28 % opacity. The ink's own alpha is replaced, not multiplied.
juce::Colour inkWithAlpha (const ModelPalette& palette, juce::uint8 alpha)
{
    return juce::Colour (palette.legendInk).withAlpha (alpha);
}

void drawRemoveBadge (juce::Graphics& g, juce::Point<float> c)
{
    g.setColour (juce::Colour (0xff2a2a2e));
    g.fillEllipse (c.x - 7.0f, c.y - 7.0f, 14.0f, 14.0f);
    g.setColour (juce::Colour (0xd9ffffff));
    g.drawEllipse (c.x - 7.0f, c.y - 7.0f, 14.0f, 14.0f, 1.0f);

    juce::Path cross;
    cross.startNewSubPath (c.x - 3.0f, c.y - 3.0f);
    cross.lineTo (c.x + 3.0f, c.y + 3.0f);
    cross.startNewSubPath (c.x + 3.0f, c.y - 3.0f);
    cross.lineTo (c.x - 3.0f, c.y + 3.0f);
    g.strokePath (cross, juce::PathStrokeType (1.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void drawAddStrip (juce::Graphics& g, const ModelPalette& palette, juce::Rectangle<float> bounds, bool hovered)
{
    // Insets the frame by 8 on each side; the jmax calls keep its size from going negative when a
    // strip is narrower or lower than 16.
    juce::Path frame;
    frame.addRoundedRectangle (bounds.getX() + 8.0f, bounds.getY() + 8.0f, juce::jmax (bounds.getWidth() - 16.0f, 0.0f),
                               juce::jmax (bounds.getHeight() - 16.0f, 0.0f), 5.0f);
    juce::Path dashed;
    const float dashes[] = { 4.0f, 4.0f };
    // The dashed stroke comes back as a closed outline of the dashes, which is why it is filled
    // below instead of stroked.
    juce::PathStrokeType (1.0f).createDashedStroke (dashed, frame, dashes, 2);
    g.setColour (inkWithAlpha (palette, hovered ? 0x8c : 0x47));
    g.fillPath (dashed);

    const auto c = bounds.getCentre();
    g.setColour (inkWithAlpha (palette, hovered ? 0xf2 : 0x8c));
    g.fillRect (juce::Rectangle<float> (c.x - 9.0f, c.y - 1.0f, 18.0f, 2.0f));
    g.fillRect (juce::Rectangle<float> (c.x - 1.0f, c.y - 9.0f, 2.0f, 18.0f));

    drawEngravedLabel (g, palette, "ADD", true, { bounds.getX(), bounds.getY() + bounds.getHeight() / 2.0f + 16.0f },
                       { bounds.getWidth(), 14.0f }, 9.0f, 0.8f);
}
} // namespace

void MixerPanel::paint (juce::Graphics& g)
{
    // The palette pointer stays null until the panel is wired, so a paint before that falls back
    // to model 0.
    const auto& ink = palette != nullptr ? *palette : getModelPalette (0);

    // Docked, the panel dims the editor around its inset content; in the window the content covers
    // the whole panel and nothing is left to dim.
    if (! floating)
        g.fillAll (juce::Colour (0x99000000));
    const auto content = contentBounds();
    const float x = content.getX(), y = content.getY(), w = content.getWidth(), h = content.getHeight();

    {
        // The clip has to end with this block, because the dark border further down lies partly
        // outside the content rectangle.
        juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addRoundedRectangle (content, 6.0f);
        g.reduceClipRegion (clip);

        if (! background.isValid())
            background = getMixerBackground(); // the decoding failed before: try again

        if (! background.isValid())
        {
            g.setColour (juce::Colour (0xff2a2a2d));
            g.fillRect (content);
        }
        else if (! g.isClipEmpty())
        {
            // Cover the content, centred.
            const float iw = (float) background.getWidth(), ih = (float) background.getHeight();
            // The larger ratio covers both directions and the clip cuts the overflow. A 1000 x
            // 1000 image over 1040 x 560 gets s = 1.04 and is shifted up by (560 - 1040) / 2 =
            // -240.
            const float s = juce::jmax (w / iw, h / ih);
            g.drawImageTransformed (background, juce::AffineTransform::scale (s).translated ((w - iw * s) / 2.0f + x,
                                                                                             (h - ih * s) / 2.0f + y));
        }

        const int grainWidth = juce::jmax (1, (int) w), grainHeight = juce::jmax (1, (int) h);
        // The grain is built for one exact pixel size and kept until the content's whole-number
        // size changes, so ordinary repaints reuse it.
        if (! grainImage.isValid() || grainImage.getWidth() != grainWidth || grainImage.getHeight() != grainHeight)
            grainImage = buildMixerGrainImage (grainWidth, grainHeight);
        g.drawImageAt (grainImage, (int) x, (int) y);

        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x0f), x, y,
                                                 juce::Colours::black.withAlpha ((juce::uint8) 0x04), x, y + h, false));
        g.fillRect (content);
    }

    g.setColour (juce::Colour (0x29ffffff));
    g.drawRoundedRectangle (x + 1.0f, y + 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f), 5.5f, 1.0f);
    g.setColour (juce::Colour (0xd9000000));
    g.drawRoundedRectangle (x - 0.5f, y - 0.5f, w + 1.0f, h + 1.0f, 6.5f, 1.5f);

    const float left = x + 16.0f, right = x + w - 16.0f;
    // The last argument depends on x alone, so the two screws of one side match: with content at x
    // = 0 and 1040 wide it is 0.37 * 16 + 25 = 30.92 on the left and 403.88 on the right.
    drawPanelScrew (g, { left, y + 16.0f }, 0.37f * left + 25.0f);
    drawPanelScrew (g, { right, y + 16.0f }, 0.37f * right + 25.0f);
    drawPanelScrew (g, { left, y + h - 16.0f }, 0.37f * left + 25.0f);
    drawPanelScrew (g, { right, y + h - 16.0f }, 0.37f * right + 25.0f);

    {
        const juce::Rectangle<float> titleBox (x, y, w, 58.0f);
        g.setFont (makeUiFont (700, 20.0f, 0.06f));
        // The dark copy one unit up and the light copy one unit down make the title look engraved;
        // the ink goes last so that it covers both.
        g.setColour (juce::Colour (0xe6000000));
        g.drawText ("PARALLEL MIXER", titleBox.translated (0.0f, -1.0f), juce::Justification::centred, true);
        g.setColour (juce::Colour (0x0fffffff));
        g.drawText ("PARALLEL MIXER", titleBox.translated (0.0f, 1.0f), juce::Justification::centred, true);
        g.setColour (juce::Colour (ink.legendInk));
        g.drawText ("PARALLEL MIXER", titleBox, juce::Justification::centred, true);
    }

    if (strips.empty())
        return;

    // Separators at all eight gaps, whatever the chain length.
    const float columns[] = { driveX, branchX[0], branchX[1], branchX[2], branchX[3], branchX[4], branchX[5], dryX, masterX };
    for (int k = 0; k < 8; ++k)
    {
        // The middle between one column's right edge and the next column's left edge, floored to a
        // whole coordinate. With width 96 and columns at 20 and 131 it is 123.5, so the dark line
        // sits at 123 and the light one at 124.
        const float gx = std::floor ((columns[k] + stripWidth + columns[k + 1]) / 2.0f);
        g.setColour (juce::Colour (0x59000000));
        g.fillRect (juce::Rectangle<float> (gx, stripTop + 6.0f, 1.0f, stripHeight - 12.0f));
        g.setColour (juce::Colour (0x0dffffff));
        g.fillRect (juce::Rectangle<float> (gx + 1.0f, stripTop + 6.0f, 1.0f, stripHeight - 12.0f));
    }

    const auto now = juce::Time::getMillisecondCounter();
    for (int i = 0; i < (int) strips.size(); ++i)
    {
        const auto& strip = strips[(size_t) i];
        const auto& bounds = strip.bounds;
        const bool hovered = i == hoverStrip;

        if (strip.kind == MixerStripKind::add)
        {
            drawAddStrip (g, ink, bounds, hovered);
            continue;
        }

        const bool isBranch = strip.kind == MixerStripKind::branch;
        // Strips other than branches carry slot -1, so the clamp keeps the index inside the
        // ten-entry slot arrays.
        const int slot = juce::jlimit (0, 9, strip.slot);
        if (isBranch)
        {
            const auto& header = strip.headerBounds;
            const auto chip = juce::Rectangle<float> (76.0f, 24.0f).withPosition (header.getCentre() - juce::Point<float> (38.0f, 12.0f));
            const auto label = FerrowCompressorEditor::chipCaption (slot, slotCircuits[slot]);
            // A bypassed slot's chip is drawn at half opacity. Both tests use the same flag, so
            // each opened layer is closed again.
            if (slotBypassed[slot])
                g.beginTransparencyLayer (0.5f);
            drawLightKeycap (g, label, slot == selectedSlot, false, false, false, chip, 12.0f);
            if (slotBypassed[slot])
                g.endTransparencyLayer();

            // The badge needs at least two slots in the chain, so the last remaining slot offers
            // no removal.
            if (hovered && shownChainSize >= 2)
                drawRemoveBadge (g, { header.getRight() - 1.0f, header.getY() + 1.0f });
        }
        else
        {
            const char* caption = strip.kind == MixerStripKind::drive ? "DRIVE" : strip.kind == MixerStripKind::dry ? "DRY" : "MASTER";
            drawEngravedLabel (g, ink, caption, false, strip.headerBounds.getPosition(),
                               { strip.headerBounds.getWidth(), strip.headerBounds.getHeight() }, 13.5f, 1.0f);
        }

        const auto& track = strip.faderBounds;
        // The text row hangs off the fader rectangle even for a serial strip, which has no fader,
        // so the layout must fill faderBounds there too.
        const juce::Point<float> textAt (bounds.getX(), track.getBottom() + 18.0f);
        const juce::Point<float> textSize (bounds.getWidth(), 16.0f);
        if (strip.hasFader())
        {
            drawMixerFader (g, ink, strip.isDecibelStrip(), track.getPosition(), { track.getWidth(), track.getHeight() },
                            readStripPosition (processor, strip));

            // The strip being edited leaves its text row free for the value editor.
            if (editStrip != i)
            {
                // The signed difference keeps working when the millisecond counter wraps: with now
                // at 0xfffffff0 and flashUntil at 100 it is -116, so the flash is still running.
                const bool flashing = i == flashStrip && (juce::int32) (now - flashUntil) < 0;
                const auto text = i == dragStrip || flashing ? stripValueText (processor, strip)
                                                             : juce::String (strip.isDecibelStrip() ? "LEVEL" : "RETURN");
                drawEngravedLabel (g, ink, text, false, textAt, textSize, 13.5f, 1.0f);
            }
        }
        else if (isBranch)
        {
            drawEngravedLabel (g, ink, "SERIES", false, textAt, textSize, 13.5f, 0.6f);
        }

        // MUTE shows the bypass flag in the argument where the chip above passes its selection.
        if (isBranch)
            drawLightKeycap (g, "MUTE", slotBypassed[slot], false, false, false, strip.buttonBounds,
                             strip.buttonBounds.getHeight() < 24.0f ? 11.0f : 12.0f);
    }
}
