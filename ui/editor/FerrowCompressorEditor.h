#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class FerrowCompressorProcessor;

// Shows every parameter with the framework's generic controls.
class FerrowCompressorEditor : public juce::AudioProcessorEditor
{
public:
    explicit FerrowCompressorEditor (FerrowCompressorProcessor& processor);
    ~FerrowCompressorEditor() override;

    void resized() override;

private:
    FerrowCompressorProcessor& processorRef;
    juce::GenericAudioProcessorEditor generic;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FerrowCompressorEditor)
};
