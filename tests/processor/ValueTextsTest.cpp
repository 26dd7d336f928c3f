/*
 * Pins the texts shown for parameter values and the values read back from typed texts. Most checks
 * go through a shared processor's parameters, so the range snapping takes part; others call the
 * formatting functions directly to give them exact values. Together they cover both directions and
 * the round trip between them. The one test that changes a parameter builds its own processor,
 * which leaves the shared one as it was.
 */
#include "processor/FerrowCompressorProcessor.h"
#include "processor/ValueTexts.h"

#include "support/SharedProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using bv3ntest::SharedProcessorSuite;

// The text a host shows for a plain value, after the parameter's own snapping.
juce::String textFor (const juce::String& id, float plain)
{
    auto& p = SharedProcessorSuite::param (id);
    // The plain value goes in normalised, as from a host. A length of 0 sets no limit here: the
    // expected texts come back whole.
    return p.getText (p.convertTo0to1 (plain), 0);
}

class ValueTexts : public SharedProcessorSuite {};
} // namespace

TEST_F (ValueTexts, FixedDecimalsRoundHalvesAwayFromZero)
{
    // 3.25, 0.125 and 2.5 are exact in binary, so these are true ties. Rounding to even would give
    // 3.2, 0.12 and 2 instead.
    EXPECT_EQ (formatFixed (-3.25, 1), "-3.3");
    EXPECT_EQ (formatFixed (3.25, 1), "3.3");
    EXPECT_EQ (formatFixed (0.125, 2), "0.13");
    EXPECT_EQ (formatFixed (2.5, 0), "3");
    EXPECT_EQ (formatFixed (0.0, 1), "0.0");
    EXPECT_EQ (formatFixed (-30.0, 1), "-30.0");
    EXPECT_EQ (formatFixed (1234.5678, 2), "1234.57");
    // 0.45f lies just below 0.45, so it rounds down.
    EXPECT_EQ (formatFixed (0.45f, 1), "0.4");
}

TEST_F (ValueTexts, TextsOfEveryKind)
{
    // Each row is an id, a plain value and its text. sectionDry1 and sectionRet2_3 hold linear
    // gains shown in decibels: 20 * log10 (0.5) is -6.02, shown as -6.0 dB, and zero gain is -inf.
    // sectionSend1_1 already holds decibels and reads -inf from -59.5 down. Release changes to
    // seconds at 1000 ms. In a section mix the value is the share of B, and A gets the rest.
    const std::pair<const char*, std::pair<float, const char*>> cases[] = {
        { "threshold", { -30.0f, "-30.0 dB" } },   { "ratio", { 4.0f, "4.0:1" } },
        { "inputGain", { 0.0f, "0.0 dB" } },       { "knee", { 0.5f, "50%" } },
        { "mix", { 1.0f, "100%" } },               { "distortion", { 0.0f, "0 %" } },
        { "distortion", { 0.5f, "50 %" } },        { "distortion", { 0.025f, "2 %" } },
        { "dcThreshold", { 0.861f, "8.6" } },      { "dcThresholdB", { 1.0f, "10.0" } },
        { "attack", { 10.0f, "10.0 ms" } },        { "attack", { 0.457f, "0.5 ms" } },
        { "release", { 100.0f, "100 ms" } },       { "release", { 999.0f, "999 ms" } },
        { "release", { 1000.0f, "1.00 s" } },      { "release", { 5000.0f, "5.00 s" } },
        { "scHPF", { 20.0f, "20 Hz" } },           { "scHPF", { 2000.0f, "2000 Hz" } },
        { "scLPF", { 20000.0f, "20.0 kHz" } },     { "scLPF", { 500.0f, "500 Hz" } },
        { "scLPF", { 999.0f, "999 Hz" } },         { "scLPF", { 1000.0f, "1.0 kHz" } },
        { "sectionMix1", { 0.5f, "A 50 / B 50" } }, { "sectionMix1", { 0.0f, "A 100 / B 0" } },
        { "sectionMix1", { 1.0f, "A 0 / B 100" } }, { "sectionDrive1", { 0.0f, "+0.0 dB" } },
        { "sectionDrive1", { -3.5f, "-3.5 dB" } }, { "sectionOut3", { 24.0f, "+24.0 dB" } },
        { "sectionSend1_1", { -60.0f, "-inf" } },  { "sectionSend1_1", { -59.5f, "-inf" } },
        { "sectionSend1_1", { -59.4f, "-59.4 dB" } }, { "sectionSend1_1", { 12.0f, "+12.0 dB" } },
        { "sectionDry1", { 0.0f, "-inf" } },       { "sectionDry1", { 0.001f, "-60.0 dB" } },
        { "sectionDry1", { 0.5f, "-6.0 dB" } },    { "sectionDry1", { 1.0f, "0.0 dB" } },
        { "sectionRet2_3", { 2.0f, "6.0 dB" } },   { "outCompRef", { 0.0f, "0.0" } },
        { "autoGain", { 2.0f, "-12 dB" } },        { "scListen", { 1.0f, "On" } },
        { "slotLane", { 3.0f, "3" } },             { "chainSize", { 7.0f, "7" } },
    };

    for (const auto& [id, c] : cases)
        EXPECT_EQ (textFor (id, c.first), c.second) << id << " at " << c.first;
}

TEST_F (ValueTexts, SnappedValuesShowTheStepTheUserSet)
{
    // The host holds a normalised value and the text function gets it back snapped to the
    // grid: 30 steps of 0.01f are 0.29999998, which must still read as 30.
    struct Case { const char* id; float plain; const char* text; };
    // 0.29999998 * 100 is 29.999998, which plain truncation would show as 29. For the section
    // mixes both shares must also add up to 100, as in A 70 / B 30.
    const Case cases[] = {
        { "knee", 0.3f, "30%" },           { "knee", 0.05f, "5%" },            { "knee", 0.29f, "29%" },
        { "mix", 0.05f, "5%" },            { "mix", 0.07f, "7%" },             { "mix", 0.57f, "57%" },
        { "sectionMix1", 0.3f, "A 70 / B 30" }, { "sectionMix4", 0.29f, "A 71 / B 29" },
        { "sectionMix2", 0.57f, "A 43 / B 57" }, { "release", 999.0f, "999 ms" }, { "release", 7.0f, "7 ms" },
        { "release", 333.0f, "333 ms" },   { "scHPF", 21.0f, "21 Hz" },        { "scHPF", 1999.0f, "1999 Hz" },
        { "scLPF", 999.0f, "999 Hz" },
    };

    for (const auto& c : cases)
    {
        auto& p = param (c.id);
        EXPECT_EQ (p.getText (p.convertTo0to1 (c.plain), 0), c.text) << c.id << " at " << c.plain;
    }

    // Every step of the 0.01 grids, as the range snaps it, shows its own number.
    for (int step = 0; step <= 100; ++step)
    {
        // Both parameters run from 0 to 1, so the normalised value is also the plain one: step 29
        // must read 29% and A 71 / B 29.
        const auto normalised = (float) step / 100.0f;
        EXPECT_EQ (param ("knee").getText (normalised, 0), juce::String (step) + "%") << step;
        EXPECT_EQ (param ("sectionMix3").getText (normalised, 0),
                   "A " + juce::String (100 - step) + " / B " + juce::String (step)) << step;
    }
}

TEST_F (ValueTexts, TruncationKeepsValuesARealFractionBelowAStep)
{
    // The margin is far below one shown step: a tenth or a hundredth of a step below still
    // shows the step beneath, and the unit thresholds stay where they were.
    struct Case { ValueTextKind kind; float value; const char* text; };
    // These values go straight to valueToText, since a parameter would snap them first. 0.2999 is
    // 29.99 percent, short by 0.01, and stays at 29; 99.99999 ms is short by about 0.00001 and
    // counts as 100. The margin has to lie between those two shortfalls.
    const Case cases[] = {
        { ValueTextKind::percent, 0.297f, "29%" },        { ValueTextKind::percent, 0.2999f, "29%" },
        { ValueTextKind::percent, 0.29999998f, "30%" },   { ValueTextKind::percent, 0.0f, "0%" },
        { ValueTextKind::blend, 0.297f, "A 71 / B 29" },  { ValueTextKind::blend, 0.29999998f, "A 70 / B 30" },
        { ValueTextKind::time, 99.99f, "99 ms" },         { ValueTextKind::time, 99.99999f, "100 ms" },
        { ValueTextKind::time, 999.9f, "999 ms" },        { ValueTextKind::time, 1000.0f, "1.00 s" },
        { ValueTextKind::hertz, 119.99f, "119 Hz" },      { ValueTextKind::hertz, 119.99999f, "120 Hz" },
        { ValueTextKind::hertzOrKilohertz, 999.9f, "999 Hz" }, { ValueTextKind::hertzOrKilohertz, 1000.0f, "1.0 kHz" },
    };

    // The kind is cast for the message because a scoped enum cannot be streamed.
    for (const auto& c : cases)
        EXPECT_EQ (valueToText (c.kind, c.value), c.text) << (int) c.kind << " at " << c.value;
}

TEST_F (ValueTexts, EveryParameterReadsBackItsOwnTexts)
{
    // Both ends plus positions that mostly fall between round steps.
    const float positions[] = { 0.0f, 0.013f, 0.13f, 0.5f, 0.77f, 0.999f, 1.0f };

    // Walks the processor's own list, so a newly added parameter is tested without a change here.
    for (auto* p : SharedProcessorSuite::processor().getParameters())
    {
        for (float v : positions)
        {
            const auto text = p->getText (v, 0);
            const float back = p->getValueForText (text);
            // Compares texts, not positions: a text is rounded, so the value read from it may
            // differ from v, but it must show the same text again.
            EXPECT_EQ (p->getText (back, 0), text) << p->getName (100) << " at " << v;
        }
    }
}

TEST_F (ValueTexts, TypedTextsWithAndWithoutUnits)
{
    struct Case { const char* id; const char* typed; float plain; };
    // A bare number is taken in the unit the parameter shows: "30" for mix is 0.3 and "8.6" for
    // dcThreshold is 0.86. A blend text is read by its B share, and so is a bare number. "-inf"
    // gives the bottom of the range, 0 for a linear gain and -60 for a send. "-6 dB" is 10 to the
    // power of -0.3, about 0.5012, which passes only when rounded to 0.501.
    const Case cases[] = {
        { "release", "1.50 s", 1500.0f },     { "release", "1.5s", 1500.0f },      { "release", "250", 250.0f },
        { "release", "250 ms", 250.0f },      { "attack", "0.457 ms", 0.457f },     { "threshold", "-12 dB", -12.0f },
        { "threshold", "-12", -12.0f },       { "ratio", "8:1", 8.0f },             { "ratio", "8.0:1", 8.0f },
        { "mix", "30%", 0.3f },               { "mix", "30", 0.3f },                { "distortion", "50 %", 0.5f },
        { "dcThreshold", "8.6", 0.86f },      { "scLPF", "20.0 kHz", 20000.0f },   { "scLPF", "5k", 5000.0f },
        { "scHPF", "120 Hz", 120.0f },        { "sectionMix1", "A 71 / B 29", 0.29f }, { "sectionMix1", "80", 0.8f },
        { "sectionDry1", "-6 dB", 0.501f },   { "sectionRet1_2", "-inf", 0.0f },   { "sectionRet1_2", "0.0 dB", 1.0f },
        { "sectionSend2_2", "-inf", -60.0f }, { "sectionSend2_2", "+3.5 dB", 3.5f }, { "sectionDrive1", "+6", 6.0f },
        { "outCompRef", "12.5", 12.5f },
    };

    for (const auto& c : cases)
    {
        auto& p = param (c.id);
        EXPECT_NEAR (p.convertFrom0to1 (p.getValueForText (c.typed)), c.plain, 1e-4f) << c.id << " '" << c.typed << "'";
    }
}

TEST_F (ValueTexts, TextThatIsNoValueLeavesTheParameterWhereItIs)
{
    // A processor of its own, because the test moves a parameter.
    FerrowCompressorProcessor processor;
    auto* threshold = processor.parameters.getParameter ("threshold_s2");
    // A value away from 0, so that bad text falling back to zero would be noticed.
    threshold->setValueNotifyingHost (threshold->convertTo0to1 (-17.0f));

    // Text that merely starts with a number, such as "-12 apples", must be refused whole, not read
    // as -12. getValueForText then answers with the current value, so a caller that applies the
    // result changes nothing.
    for (const char* typed : { "", "abc", "dB", "-12 apples", "--3" })
        EXPECT_NEAR (threshold->convertFrom0to1 (threshold->getValueForText (typed)), -17.0f, 1e-4f) << "'" << typed << "'";
}
