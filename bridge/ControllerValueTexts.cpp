/*
 * Turns a parameter's current value into the text the controller shows. formatParamText undoes the
 * normalisation, then lets the parameter's type decide for choices, switches and whole numbers;
 * the rest go by base ID to the formatter for their unit. Threshold, ratio, attack and release
 * also depend on the circuit type, with a general format for types that have no text of their own.
 * An ID that matches no branch gets the parameter's own text.
 */
#include "bridge/ControllerValueTexts.h"

#include "processor/CircuitValueTexts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
// Up to six significant digits, no trailing zeros.
juce::String general (double x)
{
    char buffer[32];
    std::snprintf (buffer, sizeof (buffer), "%g", x);
    return buffer;
}

constexpr size_t numArSelectNames = 3;
const char* const arSelectNames[numArSelectNames] { "FIXED", "FIX./MAN.", "MANUAL" };

constexpr int maxOwnTextLength = 24;
} // namespace

juce::String baseParamId (const juce::String& parameterId)
{
    // The first "_s" cuts, so a base name containing one itself would be shortened and miss the
    // comparisons in formatParamText.
    const int cut = parameterId.indexOf ("_s");
    return cut < 0 ? parameterId : parameterId.substring (0, cut);
}

juce::String formatThresholdText (int c, const CircuitCapabilities& caps, double x)
{
    if (caps.thresholdIsPeakReduction)
        return peakReductionText (x);

    // Tested before thresholdIsInput, so type 6 shows its dial number whatever that flag says.
    if (c == 6)
        return dialNumberThresholdText (x);

    if (caps.thresholdIsInput)
    {
        // The knob drives the input: -30 dB is unity. A drive just below zero keeps
        // its sign ("-0.0 dB").
        const double g = -(x + 30.0) + 0.0; // + 0.0: unity reads "+0.0", not "+-0.0"
        // A lower threshold means more drive: -42 gives g = 12 and "+12.0 dB", while -20 gives
        // "-10.0 dB" with the minus the number brings itself.
        return (g >= 0.0 ? "+" : "") + withDecimals (g, 1) + " dB";
    }

    return withDecimals (x, 1) + " dB";
}

juce::String formatRatioText (int c, double x)
{
    switch (c)
    {
        case 0:  return logRatioText (x);
        case 1:  return classicVcaRatioText (x);
        case 2:  return vintageVcaRatioText (x);
        case 3:
        case 4:  return fetRatioText (x);
        case 7:  return el8RatioText (x);
        case 8:  return tt1bRatioText (x);
        default: return withDecimals (x, 1) + ":1";
    }
}

juce::String formatAttackText (int c, double x)
{
    switch (c)
    {
        case 0:  return digitalAttackText (x);
        case 2:  return vintageVcaAttackText (x);
        case 3:
        case 4:  return fetAttackText (x);
        case 8:  return tt1bAttackText (x);
        default: return formatTimeText (x);
    }
}

juce::String formatReleaseText (int c, double x)
{
    switch (c)
    {
        case 0:  return digitalReleaseText (x);
        case 2:  return vintageVcaReleaseText (x);
        case 3:
        case 4:  return fetReleaseText (x);
        case 8:  return tt1bReleaseText (x);
        default: return formatTimeText (x);
    }
}

juce::String formatTimeText (double x)
{
    // 0.25 reads as 250 microseconds, 5 as "5.0 ms", 250 as "250 ms" and 1500 as "1.50 s". The
    // test for 1 must precede the one for 10, which would also catch it.
    if (x >= 1000.0)
        return withDecimals (x / 1000.0, 2) + " s";
    if (x < 1.0)
        return roundedWhole (x * 1000.0) + " " + microSign() + "s";
    if (x < 10.0)
        return withDecimals (x, 1) + " ms";
    return general (x) + " ms";
}

juce::String formatDbText (double x)
{
    return withDecimals (x, 1) + " dB";
}

juce::String formatPercentText (double x)
{
    return roundedWhole (x * 100.0) + " %";
}

juce::String formatFrequencyText (double x)
{
    return x >= 1000.0 ? withDecimals (x / 1000.0, 2) + " kHz" : roundedWhole (x) + " Hz";
}

juce::String formatParamText (const juce::RangedAudioParameter& p, int c, const CircuitCapabilities& caps)
{
    const auto base = baseParamId (p.getParameterID());
    const double x = (double) p.convertFrom0to1 (p.getValue());

    // Types are tested before IDs, so a choice whose base ID is "ratio" or "attack" shows its
    // entry's name instead of an index formatted as a number.
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&p))
    {
        const int count = choice->choices.size();
        // An empty list makes count - 1 negative; the inner max keeps the range valid at 0..0, and
        // the last return below then gives an empty text.
        const int i = juce::jlimit (0, std::max (0, count - 1), (int) std::round (x));

        // Counted from one: index 0 reads "TC 1".
        if (base == "timeConstant" || base == "timeConstantB")
            return "TC " + juce::String (i + 1);
        if (base == "arSelect")
            return arSelectNames[(size_t) juce::jlimit (0, (int) numArSelectNames - 1, i)];
        return count > 0 ? choice->choices[i] : juce::String();
    }

    if (dynamic_cast<const juce::AudioParameterBool*> (&p) != nullptr)
        return x >= 0.5 ? "ON" : "OFF";

    if (dynamic_cast<const juce::AudioParameterInt*> (&p) != nullptr)
        return roundedWhole (x);

    if (base == "threshold" || base == "thresholdB")
        return formatThresholdText (c, caps, x);
    if (base == "ratio")
        return formatRatioText (c, x);
    if (base == "attack")
        return formatAttackText (c, x);
    if (base == "release")
        return formatReleaseText (c, x);
    if (base == "makeupGain" || base == "makeupGainB" || base == "inputGain" || base == "outputGain")
        return formatDbText (x);
    if (base == "mix" || base == "knee" || base == "distortion")
        return formatPercentText (x);
    if (base == "scHPF" || base == "scLPF")
        return formatFrequencyText (x);

    // Returns and the dry path are linear gains.
    if (base.startsWith ("sectionRet") || base.startsWith ("sectionDry"))
        return x <= 0.0001 ? juce::String ("-inf") : formatDbText (20.0 * std::log10 (x));

    // A section's blend is no level: it keeps its own text, below.
    if (base.startsWith ("section") && ! base.startsWith ("sectionMix"))
        return formatDbText (x);

    // The length passed to getText is a request that a parameter's own text function may ignore,
    // so the cut enforces it.
    return p.getText (p.getValue(), maxOwnTextLength).substring (0, maxOwnTextLength);
}
