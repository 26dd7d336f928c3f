/*
 * Links a mixer strip to its parameter: the strip's kind and lane give an id, the id gives the
 * plain value, and that value becomes a fader position or a text. Position and text share one
 * lookup, so they agree on what a missing parameter reads as.
 */
#include "ui/editor/MixerStrip.h"

#include "processor/FerrowCompressorProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/editor/MixerFader.h"

#include <cmath>

namespace
{
// The plain value of a strip's parameter; a missing one reads as 0.
float stripValue (FerrowCompressorProcessor& processor, const MixerStrip& strip)
{
    const auto id = mixerParamId (strip.kind, strip.lane);
    if (id.isEmpty())
        return 0.0f;
    if (auto* raw = processor.parameters.getRawParameterValue (id))
        return raw->load();
    return 0.0f;
}
} // namespace

juce::String mixerParamId (MixerStripKind kind, int lane)
{
    switch (kind)
    {
        case MixerStripKind::drive:  return sectionParamId ("sectionDrive", 1);
        case MixerStripKind::branch: return sectionBranchParamId ("sectionRet", 1, lane);
        case MixerStripKind::dry:    return sectionParamId ("sectionDry", 1);
        case MixerStripKind::master: return sectionParamId ("sectionOut", 1);
        case MixerStripKind::add:    break;
    }
    return {};
}

float readStripPosition (FerrowCompressorProcessor& processor, const MixerStrip& strip)
{
    const float v = stripValue (processor, strip);
    // Decibel strips map -24..+24 dB linearly, so 0 dB sits at 0.5 and +3 dB at 27 / 48 = 0.5625.
    const float position = strip.isDecibelStrip() ? (v + 24.0f) / 48.0f : faderPosFromGain (v);
    return juce::jlimit (0.0f, 1.0f, position);
}

juce::String stripValueText (FerrowCompressorProcessor& processor, const MixerStrip& strip)
{
    const float v = stripValue (processor, strip);

    if (! strip.isDecibelStrip())
    {
        // Gains up to 0.0005, about -66 dB, read as silence, which also keeps zero away from the
        // logarithm. A gain of 0.5 gives "-6.0 dB".
        if (v <= 0.0005f)
            return "-inf";
        return juce::String (20.0 * std::log10 ((double) v), 1) + " dB";
    }

    return (v >= 0.0f ? "+" : "") + juce::String ((double) v, 1) + " dB";
}
