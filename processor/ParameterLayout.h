#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

// Builds a float parameter with the given texts. When textToValue is empty the parameter
// reads its texts with the framework's default.
std::unique_ptr<juce::AudioParameterFloat> makeFloatParameter (
    const juce::String& parameterId,
    const juce::String& name,
    juce::NormalisableRange<float> range,
    const juce::String& label,
    std::function<juce::String (float, int)> valueToText,
    float defaultValue,
    std::function<float (const juce::String&)> textToValue);

// The attack control's own mapping: cubic-ish low end (exponent 1 / 0.3) and a snap grid
// of 0.001 ms below 1 ms and 0.1 ms above.
juce::NormalisableRange<float> makeAttackRange();
