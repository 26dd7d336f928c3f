#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace bv3ntest
{
// Counts the gesture begins and ends and the value changes of the parameters it listens
// to: one given here for its whole life, or any it is added to.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    GestureCounter() = default;
    explicit GestureCounter (juce::AudioProcessorParameter* p) : parameter (p) { parameter->addListener (this); }
    ~GestureCounter() override
    {
        if (parameter != nullptr)
            parameter->removeListener (this);
    }

    GestureCounter (const GestureCounter&) = delete;
    GestureCounter& operator= (const GestureCounter&) = delete;

    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter* parameter = nullptr;
    int begins = 0;
    int ends = 0;
    int changes = 0;
};
} // namespace bv3ntest
