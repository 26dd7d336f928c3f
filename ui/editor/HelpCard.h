#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The hover help card: a title and a paragraph on a light body with a drop shadow, drawn in
// a transparent margin around the body.
class HelpCard : public juce::Component
{
public:
    HelpCard();

    // Lays out the title and text for the editor scale (1 when it is 0.05 or less) and sizes
    // the card: body 272 x scale wide plus the margin on every side.
    void setContent (const juce::String& title, const juce::String& text, float editorScale);

    void paint (juce::Graphics& g) override;

    // The body's size, without the shadow margin.
    int bodyWidth() const { return getWidth() - 2 * margin; }
    int bodyHeight() const { return getHeight() - 2 * margin; }

    juce::String title, text; // what the card shows
    juce::TextLayout layout;
    float scale = 1.0f;
    float inset = 11.0f;
    int margin = 14;
};
