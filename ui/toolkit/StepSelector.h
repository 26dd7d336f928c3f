#pragma once

#include "ui/toolkit/ModelPalette.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A caption over a dark field showing one named step of a stepped parameter, with a
// wrapping arrow at each end and a pop-up list of all steps on the field.
class StepSelector : public juce::Component
{
public:
    StepSelector (juce::AudioProcessorValueTreeState& valueTree, const juce::String& parameterId,
                  const juce::StringArray& labels, const juce::String& title, const juce::Array<float>& positions);

    int getSelectedIndex() const;
    void setSelectedIndex (int index);
    void refresh();

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

    // The pop-up's result handler: item ids are step index + 1, 0 means dismissed.
    // It keeps only a safe pointer, so a result arriving after the selector is gone does nothing.
    static std::function<void (int)> makeMenuCallback (StepSelector& selector);

    static void drawStepArrow (juce::Graphics& g, bool pointsLeft, juce::Colour arrowColour, float x, float y);

    juce::AudioProcessorValueTreeState& valueTree;
    juce::String parameterId;
    juce::String title;
    juce::StringArray labels;
    juce::Array<float> positions;
    const ModelPalette* palette = nullptr;
    bool flatTitle = false;
    int shownIndex = -1;

private:
    bool usesPositions() const { return positions.size() == labels.size(); }
    juce::PopupMenu buildMenu() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepSelector)
};
