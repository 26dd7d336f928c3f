/*
 * Builds engraved text from vertically shifted copies of one string, the inked copy drawn last so
 * that it covers all but the offset edges of the others.
 */
#include "ui/toolkit/EngravedName.h"

void paintEngravedName (juce::Graphics& g, const juce::String& name, juce::Rectangle<float> box,
                        const ModelPalette& palette)
{
    const auto draw = [&] (juce::Colour colour, float dy)
    {
        g.setColour (colour);
        // The final false turns off the ellipsis for a name wider than the box.
        g.drawText (name, box.translated (0.0f, dy), juce::Justification::centred, false);
    };

    if (palette.lightPlate)
    {
        draw (juce::Colours::white.withAlpha (0.55f), 1.0f);
    }
    else
    {
        draw (juce::Colours::black.withAlpha (0.6f), -1.0f);
        draw (juce::Colours::white.withAlpha (0.08f), 1.0f);
    }
    draw (juce::Colour (palette.legendInk), 0.0f);
}
