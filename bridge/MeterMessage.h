#pragma once

#include <juce_core/juce_core.h>

class FerrowCompressorProcessor;

// x rounded to tenths, halves away from zero, in single precision.
float meterTenths (float x);

// A linear level in dB to tenths; -100 at or below 1e-5 and for NaN.
float meterLevel (float linear);

// "meter" for focused slot f and chain size n. Takes the needle peak, so each
// message carries the largest needle reduction since the previous one.
juce::var buildMeterMessage (FerrowCompressorProcessor& processor, int focusedSlot, int chainSize);
