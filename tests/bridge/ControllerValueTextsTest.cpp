/*
 * Pins the texts the controller gets for parameter values, model by model. Most cases are rows of
 * one table that textAt runs through a real parameter: it sets the value, formats it and puts the
 * old value back, since the processor is shared. The remaining tests call the formatters directly
 * for values between the parameter steps, and check which parameters keep their own text, the
 * length limit and the cutting of slot suffixes from ids.
 */
#include "bridge/ControllerValueTexts.h"
#include "circuits/CircuitTable.h"

#include "support/SharedProcessor.h"

#include <gtest/gtest.h>

namespace
{
using bv3ntest::SharedProcessorSuite;

class ControllerValueTexts : public SharedProcessorSuite
{
protected:
    // The controller's text of a parameter set to a plain value, on a slot running model c.
    static juce::String textAt (const char* id, int c, float plain)
    {
        // The model number goes to the formatter only; the processor's own circuit type is not
        // changed to match.
        auto& p = param (id);
        const float before = p.getValue();
        // The parameter's range limits and snaps the plain value, so the text is that of a value
        // the parameter can really hold.
        p.setValueNotifyingHost (p.convertTo0to1 (plain));
        // Has to come before the old value is restored, because the formatter reads the
        // parameter's current value.
        const auto text = formatParamText (p, c, circuitCapabilities (c));
        p.setValueNotifyingHost (before);
        return text;
    }
};

struct ParamCase
{
    int circuit;
    const char* id;
    // In the parameter's own unit, not normalised to 0..1; for a choice it is the index, counted
    // from 0.
    float value;
    const char* expected; // UTF-8
};

// Worked examples: model 5 shows the threshold as a share of -60, so -45 gives 75. Model 6 divides
// it by -6, so -30 gives 5.0. Models 3 and 4 turn it into a drive of -30 minus the value, so -60
// gives +30.0 dB and 0 gives -30.0 dB. A linear gain of 0.5 is 20 * log10 (0.5), or -6.0 dB, while
// 0.00005 already counts as -inf. Neighbouring ratios such as 31.6 and 31.7 sit on either side of
// a switch point.
const ParamCase paramCases[] = {
    // Threshold per model.
    { 5, "threshold_s4", -45.0f, "PR 75" },
    { 5, "threshold_s4", -60.0f, "PR 100" },
    { 5, "threshold_s4", 0.0f, "PR 0" },
    { 6, "threshold", -60.0f, "10.0" },
    { 6, "thresholdB_s2", -30.0f, "5.0" },
    { 3, "threshold", -30.0f, "+0.0 dB" },
    { 4, "threshold", -60.0f, "+30.0 dB" },
    { 3, "threshold", 0.0f, "-30.0 dB" },
    { 0, "threshold", -20.5f, "-20.5 dB" },
    // Ratio per model; the opto and two-channel models show one decimal.
    { 3, "ratio", 38.5f, "ALL" },
    { 3, "ratio", 23.5f, "4+8" },
    { 3, "ratio", 20.4f, "20:1" },
    { 4, "ratio", 3.0f, "4:1" },
    { 0, "ratio", 10.0f, "10.0:1" },
    { 1, "ratio", 40.0f, "\xe2\x88\x9e:1" },
    { 1, "ratio", 1.0f, "1.0:1" },
    { 7, "ratio", 31.7f, "Nuke" },
    { 7, "ratio", 31.6f, "20:1" },
    { 7, "ratio", 40.0f, "Nuke" },
    { 7, "ratio", 1.4f, "1:1" },
    { 7, "ratio", 1.5f, "2:1" },
    { 2, "ratio_s5", 5.0f, "4:1" },
    { 8, "ratio", 4.0f, "4.0:1" },
    { 5, "ratio", 4.0f, "4.0:1" },
    { 6, "ratio", 12.0f, "12.0:1" },
    // Attack and release per model; models without their own rule use the general time text.
    { 0, "attack", 150.0f, "175 ms" },
    { 0, "attack", 0.005f, "0.01 ms" },
    { 3, "attack", 0.5f, "500 \xc2\xb5s" },
    { 3, "release", 1100.0f, "1.10 s" },
    { 8, "attack", 12.9f, "12 ms" },
    { 8, "release", 30.0f, "0.05 s" },
    { 1, "attack", 150.0f, "150 ms" },
    { 1, "attack", 0.25f, "250 \xc2\xb5s" },
    { 5, "attack", 12.5f, "12.5 ms" },
    { 6, "release", 2500.0f, "2.50 s" },
    { 7, "release", 5.0f, "5.0 ms" },
    { 2, "attack", 2.0f, "1 ms" },
    { 2, "release", 1200.0f, "1.2 s" },
    // Levels, amounts and frequencies.
    { 0, "makeupGain", 6.0f, "6.0 dB" },
    { 6, "makeupGainB_s7", -2.5f, "-2.5 dB" },
    { 0, "mix", 0.3f, "30 %" },
    { 0, "knee", 0.55f, "55 %" },
    { 0, "distortion_s2", 0.5f, "50 %" },
    { 0, "scHPF", 1000.0f, "1.00 kHz" },
    { 0, "scHPF", 999.0f, "999 Hz" },
    { 0, "scLPF_s10", 20000.0f, "20.00 kHz" },
    // Mixer sections: linear gains in dB, the other levels as they are, the blend its own way.
    { 0, "sectionRet1_2", 0.0f, "-inf" },
    { 0, "sectionRet1_2", 1.0f, "0.0 dB" },
    { 0, "sectionDry3", 0.00005f, "-inf" },
    { 0, "sectionDry3", 0.5f, "-6.0 dB" },
    { 0, "sectionSend2_6", -60.0f, "-60.0 dB" },
    { 0, "sectionDrive4", 3.0f, "3.0 dB" },
    // Choices, switches and whole numbers.
    { 0, "chainSize", 7.0f, "7" },
    { 0, "slotLane_s3", 4.0f, "4" },
    { 0, "slotBypass", 1.0f, "ON" },
    { 0, "slotBypass_s2", 0.0f, "OFF" },
    { 0, "circuitType_s2", 3.0f, "BV-76" },
    { 6, "timeConstant", 2.0f, "TC 3" },
    { 6, "timeConstantB_s9", 5.0f, "TC 6" },
    { 8, "arSelect", 1.0f, "FIX./MAN." },
    { 0, "autoGain", 2.0f, "-12 dB" },
    { 7, "el8Audio", 1.0f, "Dist 2" },
};
} // namespace

TEST_F (ControllerValueTexts, TextOfEveryKindOfParameterPerModel)
{
    // EXPECT lets the table run to its end after a failure, and the message names the row.
    // fromUTF8 is needed because several texts hold characters outside ASCII.
    for (const auto& c : paramCases)
        EXPECT_EQ (textAt (c.id, c.circuit, c.value), juce::String::fromUTF8 (c.expected))
            << c.id << " = " << c.value << " on model " << c.circuit;
}

TEST_F (ControllerValueTexts, OtherParametersAndTheSectionBlendKeepTheirOwnText)
{
    // A blend is no level: never "0.5 dB".
    for (const char* id : { "sectionMix2", "dcThreshold", "dcThresholdB_s4", "outCompRef_s3" })
    {
        auto& p = param (id);
        // The expected text comes from the parameter itself, asked for at most 24 characters.
        EXPECT_EQ (formatParamText (p, 6, circuitCapabilities (6)), p.getText (p.getValue(), 24)) << id;
    }
    EXPECT_FALSE (textAt ("sectionMix2", 0, 0.5f).endsWith ("dB"));
}

TEST_F (ControllerValueTexts, ValuesBetweenTheParameterSteps)
{
    const auto fet = circuitCapabilities (3);
    // A drive just below unity keeps its minus sign and gets no plus (values arrive as floats).
    EXPECT_EQ (formatThresholdText (3, fet, (double) -29.95f), "-0.0 dB");
    EXPECT_EQ (formatThresholdText (3, fet, -30.0), "+0.0 dB");
    // With one decimal this would round up to 10.0.
    EXPECT_EQ (formatRatioText (0, 9.99), "9.99:1");
    EXPECT_EQ (formatAttackText (3, 0.0199), juce::String::fromUTF8 ("20 \xc2\xb5s"));
    // The unit is chosen before rounding: 999.6 is below 1000 and stays in Hz, though it is then
    // shown as 1000. The 0.9996 ms below behaves alike and stays in microseconds.
    EXPECT_EQ (formatFrequencyText (999.6), "1000 Hz");
    EXPECT_EQ (formatTimeText (123.4567), "123.457 ms");
    EXPECT_EQ (formatTimeText (0.9996), juce::String::fromUTF8 ("1000 \xc2\xb5s"));
}

TEST_F (ControllerValueTexts, OwnTextsAreCutTo24Characters)
{
    // The id leads to the parameter's own text. Its function ignores the length it is given and
    // returns 40 characters, so the cut to 24, twelve pairs, must happen outside it.
    juce::AudioParameterFloat longText (juce::ParameterID { "outCompRef", 1 }, "x", { 0.0f, 1.0f }, 0.5f,
                                        juce::AudioParameterFloatAttributes().withStringFromValueFunction (
                                            [] (float, int) { return juce::String::repeatedString ("ab", 20); }));
    EXPECT_EQ (formatParamText (longText, 0, circuitCapabilities (0)), juce::String::repeatedString ("ab", 12));
}

// Only "_s" with a number is a slot suffix. The "_3" of sectionRet2_3 belongs to the id and must
// stay.
TEST (ControllerValueTextIds, BaseIdEndsAtTheSlotSuffix)
{
    EXPECT_EQ (baseParamId ("threshold_s3"), "threshold");
    EXPECT_EQ (baseParamId ("threshold"), "threshold");
    EXPECT_EQ (baseParamId ("sectionRet2_3"), "sectionRet2_3");
    EXPECT_EQ (baseParamId ("scHPF_s10"), "scHPF");
}
