/*
 * Paints two details of the mixer plate, engraved labels and screws. Both functions keep no state
 * of their own and draw back to front, so the order of their calls decides what covers what.
 */
#include "ui/editor/MixerPainters.h"

#include "ui/toolkit/UiFont.h"

#include <cmath>

namespace
{
// Limits before converting, as a product outside 0..1 would not fit a byte; 0.5 gives 128.
juce::uint8 alphaByte (float alpha)
{
    if (alpha <= 0.0f)
        return 0;
    if (alpha >= 1.0f)
        return 255;
    return (juce::uint8) std::lround (alpha * 255.0f);
}
} // namespace

void drawEngravedLabel (juce::Graphics& g, const ModelPalette& palette, const juce::String& text, bool bold,
                        juce::Point<float> position, juce::Point<float> size, float fontSize, float alpha)
{
    g.setFont (makeUiFont (bold ? 500 : 400, fontSize / 1.22f, 0.08f));
    const juce::Rectangle<float> box (position.x, position.y, size.x, size.y);

    g.setColour (juce::Colours::black.withAlpha (alphaByte (0.9f * alpha)));
    g.drawText (text, box.translated (0.0f, -1.0f), juce::Justification::centred, true);
    g.setColour (juce::Colours::white.withAlpha (alphaByte (0.06f * alpha)));
    g.drawText (text, box.translated (0.0f, 1.0f), juce::Justification::centred, true);

    const juce::Colour ink (palette.legendInk);
    // Scales the ink's own alpha instead of replacing it: ink at 200 with alpha 0.5 is drawn at
    // 100.
    const int inkAlpha = juce::jmin (255, (int) std::lround ((float) ink.getAlpha() * alpha));
    g.setColour (ink.withAlpha ((juce::uint8) juce::jmax (0, inkAlpha)));
    g.drawText (text, box, juce::Justification::centred, true);
}

void drawPanelScrew (juce::Graphics& g, juce::Point<float> c, float angleDegrees)
{
    juce::ColourGradient head (juce::Colour (0xffc2bdb4), c.x - 1.92f, c.y - 2.64f,
                               juce::Colour (0xff221f1d), c.x + 6.0f, c.y + 6.0f, true);
    head.addColour (0.58, juce::Colour (0xff6a655e));
    head.addColour (0.88, juce::Colour (0xff332f2b));
    g.setGradientFill (head);
    g.fillEllipse (c.x - 6.0f, c.y - 6.0f, 12.0f, 12.0f);

    // Turning the context after the head is filled leaves its highlight at the upper left; the
    // saved state undoes the turn when the function returns.
    juce::Graphics::ScopedSaveState state (g);
    g.addTransform (juce::AffineTransform::rotation (angleDegrees * 0.017453292f, c.x, c.y));

    g.setColour (juce::Colour (0x9e000000));
    g.fillRect (juce::Rectangle<float> (c.x - 0.85f, c.y - 4.08f, 1.7f, 8.16f));
    g.fillRect (juce::Rectangle<float> (c.x - 4.08f, c.y - 0.85f, 8.16f, 1.7f));
    g.setColour (juce::Colour (0x38ffffff));
    g.fillRect (juce::Rectangle<float> (c.x + 0.85f, c.y - 4.08f, 0.6f, 8.16f));
    g.fillRect (juce::Rectangle<float> (c.x - 4.08f, c.y + 0.85f, 8.16f, 0.6f));
}
