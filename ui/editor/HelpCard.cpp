/*
 * Shows a text block on a rounded body whose height grows with the text. setContent does the
 * measuring and stores the layout with its scale, inset and margin, and paint draws from those
 * stored values. The caller places the card and shows or hides it.
 */
#include "ui/editor/HelpCard.h"

#include "ui/toolkit/UiFont.h"

namespace
{
constexpr float bodyDesignWidth = 272.0f;
}

HelpCard::HelpCard()
{
    // The mouse passes through to the control underneath; otherwise the card itself could end the
    // hover that opened it.
    setInterceptsMouseClicks (false, false);
    setAlwaysOnTop (true);
}

void HelpCard::setContent (const juce::String& newTitle, const juce::String& newText, float editorScale)
{
    title = newTitle;
    text = newText;
    const float s = editorScale > 0.05f ? editorScale : 1.0f;
    scale = s;
    inset = 11.0f * s;
    margin = juce::roundToInt (14.0f * s);

    juce::AttributedString content;
    content.setJustification (juce::Justification::left);
    content.setWordWrap (juce::AttributedString::byWord);
    content.setLineSpacing (-1.5f * s);
    content.append (title + "\n", makeUiFont (700, 13.0f * s / 1.22f, 0.0f), juce::Colour (0xff17171au));
    content.append (text, makeUiFont (400, 12.5f * s / 1.22f, 0.0f), juce::Colour (0xff33322fu));
    // Must run before the height is computed. At scale 1 the text wraps at 272 - 22 = 250 pixels.
    layout.createLayout (content, bodyDesignWidth * s - 2.0f * inset);

    const int width = juce::roundToInt (bodyDesignWidth * s) + 2 * margin;
    const int height = juce::roundToInt (2.0f * inset + layout.getHeight() + 2.0f) + 2 * margin;
    setSize (width, height);
    // setSize repaints only on a size change, so new text of equal size needs this.
    repaint();
}

void HelpCard::paint (juce::Graphics& g)
{
    const int m = margin;
    const juce::Rectangle<int> body (m, m, juce::jmax (0, getWidth() - 2 * m), juce::jmax (0, getHeight() - 2 * m));

    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x8c), juce::roundToInt (10.0f * scale),
                      { 0, juce::roundToInt (5.0f * scale) })
        .drawForRectangle (g, body);

    g.setColour (juce::Colour (0xeef3f2eeu));
    g.fillRoundedRectangle (body.toFloat(), 2.0f * scale);

    layout.draw (g, { (float) m + inset, (float) m + inset,
                      juce::jmax (0.0f, (float) getWidth() - 2.0f * (float) m - 2.0f * inset),
                      juce::jmax (0.0f, (float) getHeight() - 2.0f * (float) m - 2.0f * inset) });
}
