/*
 * Checks how a slot and a circuit model become a list of control descriptors, and how a
 * parameter's value becomes a control position from 0 to 1. Most tests build a list, pick a
 * descriptor by role and compare its fields; the position tests also follow its id to the real
 * parameter, write a value and pass both to controlPosition. The processor is shared by the suite,
 * so writes go through ScopedValue, which undoes them.
 */
#include "bridge/ControlDescriptors.h"
#include "circuits/CircuitTable.h"
#include "processor/ParameterIds.h"

#include "support/SharedProcessor.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using bv3ntest::SharedProcessorSuite;

class ControlDescriptors : public SharedProcessorSuite
{
protected:
    // Takes the model as an argument instead of reading the slot's selector, so every model can be
    // checked without writing a parameter. Slots count from zero.
    static std::vector<ControlDescriptor> controlsOf (int c, int slot = 0)
    {
        return controlsForCircuit (processor().parameters, slot, c, circuitCapabilities (c));
    }

    // Throws on a missing role, so the test fails with the role's name instead of comparing an
    // empty descriptor. It returns a copy because callers often pass a temporary list.
    static ControlDescriptor role (const std::vector<ControlDescriptor>& list, const juce::String& name)
    {
        for (const auto& d : list)
            if (d.role == name)
                return d;
        throw std::runtime_error (("no role " + name).toStdString());
    }

    // Sets a parameter for the duration of a check and puts it back afterwards.
    struct ScopedValue
    {
        // The old value is read in the initialiser list, before the body writes the new one. It is
        // kept normalised, so the restore needs no conversion; `plain` is in the parameter's own
        // units.
        ScopedValue (juce::RangedAudioParameter& p, float plain) : parameter (p), before (p.getValue())
        {
            parameter.setValueNotifyingHost (parameter.convertTo0to1 (plain));
        }
        // Runs on an early return from a failed ASSERT too, so later tests still find the old
        // value.
        ~ScopedValue() { parameter.setValueNotifyingHost (before); }

        juce::RangedAudioParameter& parameter;
        float before;
    };
};

// The position in this array is part of the check: adding a role in the middle shifts every later
// one.
const char* const roleOrder[numControlRoles] {
    "threshold", "attack", "release", "makeup", "ratio", "input", "output", "mix", "character", "knee",
    "sc_hpf", "sc_lpf", "time_constant", "auto_gain", "auto_release", "all_in", "opto_mode", "stereo_mode",
    "ar_select", "audio_mode", "out_comp", "sc_listen", "sc_external", "sc_off", "ctrl_link", "threshold_b",
    "time_constant_b", "makeup_b", "knee_b", "bypass", "circuit"
};
} // namespace

TEST_F (ControlDescriptors, ThirtyOneControlsInFixedOrderWithSlotIds)
{
    for (int c = 0; c < numCircuitTypes; ++c)
    {
        // Covers the slot without a suffix, a one-digit suffix (slot 2 is "_s3") and the two-digit
        // one (slot 9 is "_s10").
        for (int slot : { 0, 2, 9 })
        {
            const auto list = controlsOf (c, slot);
            // Stops before the loop could index roleOrder past its end.
            ASSERT_EQ (list.size(), (size_t) numControlRoles) << "model " << c;

            for (size_t i = 0; i < list.size(); ++i)
            {
                const auto& d = list[i];
                EXPECT_EQ (d.role, roleOrder[i]) << "model " << c;
                // Every control addresses a parameter of its own slot.
                EXPECT_NE (processor().parameters.getParameter (d.id), nullptr) << d.id;
                EXPECT_EQ (slot == 0 ? ! d.id.contains ("_s") : d.id.endsWith ("_s" + juce::String (slot + 1)), true) << d.id;
                EXPECT_EQ (d.nudgeStep, 0.01);
            }
        }
    }
}

TEST_F (ControlDescriptors, AvailabilityFollowsTheCapabilities)
{
    // One character per model, BV-D1 .. VO-1D; controls not listed are always there.
    const std::pair<const char*, const char*> table[] = {
        { "attack", "ynyyynnyy" },          { "release", "ynyyynnyy" },      { "ratio", "yyyyynnyy" },
        { "knee", "ynnnnnynn" },               { "sc_lpf", "ynnnnnnnn" },
        { "time_constant", "nnnnnnynn" },   { "ctrl_link", "nnnnnnynn" },    { "threshold_b", "nnnnnnynn" },
        { "time_constant_b", "nnnnnnynn" }, { "makeup_b", "nnnnnnynn" },     { "knee_b", "nnnnnnynn" },
        { "auto_release", "ynynnnnnn" },    { "all_in", "nnnyynnnn" },       { "opto_mode", "nnnnnynnn" },
        { "stereo_mode", "nnnnnnyyn" },     { "ar_select", "nnnnnnnny" },    { "audio_mode", "nnnnnnnyn" },
    };

    for (int c = 0; c < numCircuitTypes; ++c)
    {
        for (const auto& d : controlsOf (c))
        {
            // Roles without a row keep this default. Controls a model lacks stay in the list with
            // `available` false, which is what keeps the order fixed.
            bool expected = true;
            for (const auto& row : table)
                if (d.role == row.first)
                    expected = row.second[c] == 'y';

            EXPECT_EQ (d.available, expected) << d.role << " on model " << c;
        }
    }
}

TEST_F (ControlDescriptors, CaptionsAndAddressesPerModel)
{
    struct Case { int circuit; const char* role; const char* id; const char* label; };
    // The model changes the caption and sometimes the address: "knee" is knee_s2 on model 0 but
    // dcThreshold_s2 on model 6. "knee_b" has the same address on both, although model 0 marks it
    // unavailable.
    const Case cases[] = {
        { 0, "threshold", "threshold_s2", "THRESHOLD" },
        { 5, "threshold", "threshold_s2", "PEAK REDUCTION" },
        { 3, "threshold", "threshold_s2", "INPUT" },
        { 5, "makeup", "makeupGain_s2", "GAIN" },
        { 1, "ratio", "ratio_s2", "COMPRESSION" },
        { 4, "input", "inputGain_s2", "IN GAIN" },
        { 4, "output", "outputGain_s2", "OUT GAIN" },
        { 7, "output", "outputGain_s2", "OUTPUT" },
        { 6, "knee", "dcThreshold_s2", "KNEE" },
        { 6, "knee_b", "dcThresholdB_s2", "KNEE B" },
        { 0, "knee", "knee_s2", "KNEE" },
        { 0, "knee_b", "dcThresholdB_s2", "KNEE B" },
        { 7, "audio_mode", "el8Audio_s2", "AUDIO" },
        { 2, "bypass", "slotBypass_s2", "BYPASS" },
    };
    for (const auto& c : cases)
    {
        // Slot index 1 gives the "_s2" ids in the table.
        const auto d = role (controlsOf (c.circuit, 1), c.role);
        EXPECT_EQ (d.id, c.id) << c.role << " on model " << c.circuit;
        EXPECT_EQ (d.label, c.label) << c.role << " on model " << c.circuit;
    }

    const auto circuit = role (controlsOf (0), "circuit");
    EXPECT_EQ (circuit.stepCount, numCircuitTypes);
    EXPECT_EQ (role (controlsOf (0), "sc_listen").stepCount, 2);
    // A step count of 0 marks a control without discrete steps.
    EXPECT_EQ (role (controlsOf (0), "threshold").stepCount, 0);
}

TEST_F (ControlDescriptors, TheSlotsCurrentModelAndAMissingSelector)
{
    // Both guards must live to the end of the test, because the calls below read the model from
    // the slot's selector.
    const ScopedValue bv670 (param ("circuitType_s4"), 6.0f);
    const ScopedValue opto (param ("circuitType_s10"), 5.0f);

    EXPECT_EQ (slotCircuitType (processor().parameters, 3), 6);
    // This overload takes no model and looks up the slot's own; index 3 reads circuitType_s4.
    EXPECT_EQ (role (controlsForCircuit (processor(), 3), "knee").id, "dcThreshold_s4");
    EXPECT_TRUE (role (controlsForCircuit (processor(), 3), "knee_b").available);
    EXPECT_EQ (role (controlsForCircuit (processor(), 9), "threshold").label, "PEAK REDUCTION");

    // No selector for an eleventh slot: read as model 0.
    EXPECT_EQ (slotCircuitType (processor().parameters, 10), 0);
    const auto beyond = controlsForCircuit (processor(), 10);
    EXPECT_EQ (role (beyond, "threshold").label, "THRESHOLD");
    // By the availability table only model 0 has this control, so it confirms the fallback.
    EXPECT_TRUE (role (beyond, "sc_lpf").available);
}

TEST_F (ControlDescriptors, PositionOfAValuePerModel)
{
    struct Case { int circuit; const char* role; float value; float position; };
    // `value` is in plain units and `position` is the expected result. On model 0 a threshold of
    // -15 sits at 0.75; model 3 inverts the knob, giving 1 - 0.75 = 0.25. A ratio of 50 is above
    // the parameter's maximum of 40, so it is held at 40 and shows 1. Choices divide by the last
    // index: circuit 4 of nine gives 4/8 = 0.5.
    const Case cases[] = {
        { 3, "ratio", 25.0f, 5.0f / 9.0f },            // sixth of ten detents without positions
        { 3, "ratio", 40.0f, 1.0f },
        { 2, "attack", 2.0f, 0.5667f },                // log-nearest detent is 3 ms
        { 2, "release", 450.0f, 0.5556f },             // log-nearest is 600 ms
        { 2, "ratio", 4.0f, 0.5f },
        { 6, "threshold", -60.0f, 1.0f },              // the map ignores `inverted`
        { 6, "threshold", 0.0f, 0.0f },
        { 6, "threshold_b", -30.0f, 0.5f },
        { 6, "sc_hpf", 100.0f, 0.5f },
        { 3, "threshold", -15.0f, 0.25f },             // inverted range-less knob
        { 5, "threshold", -60.0f, 1.0f },
        { 0, "threshold", -15.0f, 0.75f },
        { 0, "ratio", 4.0f, 0.3758f },
        { 0, "ratio", 50.0f, 1.0f },
        { 0, "attack", 150.0f, (0.9496f + 0.978f) / 2.0f },
        { 0, "release", 20.0f, 0.0f },
        { 8, "ratio", 5.0f, 0.4118f },
        { 8, "attack", 20.0f, 0.6157f },               // ln 40 / ln 400
        { 8, "release", 5000.0f, 1.0f },
        { 3, "attack", 0.02f, 0.0f },
        { 4, "release", 1100.0f, 1.0f },
        { 7, "ratio", 5.0f, 4.0f / 7.0f },             // ln 5 is nearer ln 6
        { 7, "ratio", 31.7f, 1.0f },
        { 0, "auto_gain", 1.0f, 0.5f },                // choice index over the last index
        { 6, "time_constant", 5.0f, 1.0f },
        { 0, "circuit", 4.0f, 0.5f },
        { 0, "bypass", 1.0f, 1.0f },                   // switches show their normalised value
        { 0, "sc_listen", 0.0f, 0.0f },
        { 0, "mix", 0.25f, 0.25f },
    };

    for (const auto& c : cases)
    {
        const auto d = role (controlsOf (c.circuit, 1), c.role);
        auto& p = param (d.id);
        // Must stay alive across the check, since controlPosition reads the parameter's current
        // value; it is undone before the next case.
        const ScopedValue value (p, c.value);
        // The tolerance allows for expected positions written with four decimals.
        EXPECT_NEAR (controlPosition (d, p), c.position, 1e-4) << c.role << " = " << c.value << " on model " << c.circuit;
    }
}

TEST_F (ControlDescriptors, PositionRulesOnHandMadeControls)
{
    // Every control below is given this parameter at its default: plain value 2, normalised 0.2.
    juce::AudioParameterFloat p (juce::ParameterID { "x", 1 }, "x", { 0.0f, 10.0f }, 2.0f);

    // 2 lies exactly between 1 and 4 on a log scale: the lower detent wins.
    ControlDescriptor tie;
    // Without positions a detent sits at its index over the last index, so the winner, index 0 of
    // two, gives 0/1 = 0. Inverting turns that into 1.
    tie.detentValues = { 1.0, 4.0 };
    EXPECT_FLOAT_EQ (controlPosition (tie, p), 0.0f);
    tie.inverted = true;
    EXPECT_FLOAT_EQ (controlPosition (tie, p), 1.0f);

    // A detent list longer than its positions falls back to the index.
    ControlDescriptor shortPositions;
    // The value 2 hits index 1 of three, so the result is 1/2 = 0.5 and the lone 0.3 is not used.
    shortPositions.detentValues = { 1.0, 2.0, 4.0 };
    shortPositions.detentPositions = { 0.3f };
    EXPECT_FLOAT_EQ (controlPosition (shortPositions, p), 0.5f);

    // A one-choice stepped control falls through to the normalised value.
    ControlDescriptor oneChoice;
    oneChoice.kind = ControlKind::Steps;
    // Dividing by the last index would mean dividing by zero here, so 2/10 = 0.2 is expected
    // instead.
    oneChoice.stepCount = 1;
    EXPECT_FLOAT_EQ (controlPosition (oneChoice, p), 0.2f);

    // A map without positions places nothing.
    ControlDescriptor emptyMap;
    // The result is 0, not the normalised 0.2, so an incomplete map does not fall through as the
    // one-choice control does.
    emptyMap.mapValues = { 0.0, 10.0 };
    EXPECT_FLOAT_EQ (controlPosition (emptyMap, p), 0.0f);
}

// Needs no processor, hence a plain TEST. These strings are the "kind" values of the catalogue's
// roles, so renaming one changes the message.
TEST (ControlKinds, NamesOnTheWire)
{
    EXPECT_EQ (controlKindName (ControlKind::Knob), "knob");
    EXPECT_EQ (controlKindName (ControlKind::Steps), "steps");
    EXPECT_EQ (controlKindName (ControlKind::Switch), "switch");
}
