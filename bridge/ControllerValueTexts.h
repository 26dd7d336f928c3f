#pragma once

#include "circuits/CircuitCapabilities.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The display text of a parameter for the controller application, the way the slot's
// circuit model labels the value. Stateless; any thread.
juce::String formatParamText (const juce::RangedAudioParameter& parameter, int circuitType,
                              const CircuitCapabilities& caps);

// Texts of a real value x in the parameter's unit.
juce::String formatThresholdText (int circuitType, const CircuitCapabilities& caps, double x); // dB
juce::String formatRatioText (int circuitType, double x);
juce::String formatAttackText (int circuitType, double x);  // ms
juce::String formatReleaseText (int circuitType, double x); // ms
juce::String formatTimeText (double x);                     // ms, any model
juce::String formatDbText (double x);
juce::String formatPercentText (double x);                  // 0..1
juce::String formatFrequencyText (double x);                // Hz

// The ID up to its slot suffix "_s": `threshold` for `threshold_s3`, the whole ID otherwise.
juce::String baseParamId (const juce::String& parameterId);
