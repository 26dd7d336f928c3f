#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// What the LV2 wrapper gets while the editor stays closed: it asks for an editor whatever
// hasEditor says and must hand its host a window. It draws no text, so it reads nothing
// the framework takes unchecked.
class BlankEditor final : public juce::AudioProcessorEditor
{
public:
    explicit BlankEditor (juce::AudioProcessor& processor);

    void paint (juce::Graphics& g) override;
};
