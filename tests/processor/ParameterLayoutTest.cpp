/*
 * Pins the parameter set that hosts see: IDs, order, display names, ranges, defaults and step
 * counts. Most tests read one processor shared through SharedProcessorSuite and compare it with
 * tables written out here; the gesture test changes a value and so builds its own. The order test
 * assembles the full ID list from the per-slot and per-section patterns and compares it by index.
 * A parameter added in the middle shifts all that follow it, so such a change has to show up here.
 */
#include "processor/FerrowCompressorProcessor.h"
#include "processor/ParameterIds.h"

#include "support/SharedProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using bv3ntest::SharedProcessorSuite;

// An index outside the list, or a parameter that carries no ID, gives an empty string, so the
// comparison fails with a readable message instead of a crash.
juce::String idAt (int index)
{
    auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*> (SharedProcessorSuite::processor().getParameters()[index]);
    return p != nullptr ? p->paramID : juce::String();
}

// The order of one slot's block as hosts see it.
const char* const slotBlockOrder[] = {
    "circuitType", "inputGain", "threshold", "ratio", "makeupGain", "knee", "dcThreshold", "dcThresholdB",
    "attack", "release", "autoGain", "autoRelease", "distortion", "mix", "outputGain", "scHPF", "scLPF",
    "scListen", "scOff", "scExternal", "optoMode", "allButtonsIn", "timeConstant", "stereoMode", "arSelect",
    "thresholdB", "timeConstantB", "makeupGainB", "ctrlLink", "outComp", "outCompRef", "el8Audio",
    "slotBypass", "slotRail"
};

// Two names for the same fixture: they group the tests in the report and add no state of their
// own.
class ParameterIds : public SharedProcessorSuite {};
class ParameterLayout : public SharedProcessorSuite {};
} // namespace

TEST_F (ParameterIds, SlotIdsAndNames)
{
    EXPECT_EQ (makeSlotParamId ("threshold", 0), "threshold");
    EXPECT_EQ (makeSlotParamId ("threshold", 1), "threshold_s2");
    EXPECT_EQ (makeSlotParamId ("threshold", 9), "threshold_s10");
    // IDs and names treat a negative slot differently: the ID falls back to the bare base, while
    // the name still appends slot + 1, giving "Threshold 0".
    EXPECT_EQ (makeSlotParamId ("threshold", -1), "threshold");
    EXPECT_EQ (makeSlotParamId ("threshold", 10), "threshold_s11");

    EXPECT_EQ (makeSlotParamName ("Threshold", 0), "Threshold");
    EXPECT_EQ (makeSlotParamName ("Threshold", 9), "Threshold 10");
    EXPECT_EQ (makeSlotParamName ("Threshold", -1), "Threshold 0");

    // Building an ID does not check the slot, so slot 10 yields a well-formed ID for which no
    // parameter exists.
    EXPECT_EQ (SharedProcessorSuite::processor().parameters.getParameter (makeSlotParamId ("threshold", 10)), nullptr);
}

TEST_F (ParameterIds, ListsPartitionTheListenedIds)
{
    juce::StringArray listened;
    for (int i = 0; i < numListenedSlotParameters; ++i)
        listened.add (slotParameterIds[(size_t) i]);

    juce::StringArray fromLists;
    for (auto* id : continuousSlotParameterIds) fromLists.add (id);
    for (auto* id : discreteSlotParameterIds) fromLists.add (id);

    // Both lists are sorted and compared in full, so an ID that is missing, listed twice or
    // present in both the continuous and the discrete list makes them differ. The order within the
    // lists is left free.
    listened.sort (false);
    fromLists.sort (false);
    EXPECT_EQ (listened, fromLists);

    // Every per-slot ID names a parameter in every slot.
    for (auto* base : slotParameterIds)
        for (int k = 0; k < numSlots; ++k)
            EXPECT_NE (SharedProcessorSuite::processor().parameters.getParameter (makeSlotParamId (base, k)), nullptr) << base << " slot " << k;
}

TEST_F (ParameterIds, SetParameterWithGestureIsOneCompleteGesture)
{
    // Writes values and gesture edges into one list, so their order can be compared as well as
    // their number.
    struct Recorder : juce::AudioProcessorParameter::Listener
    {
        juce::StringArray events;
        void parameterValueChanged (int, float v) override { events.add ("value " + juce::String (v, 2)); }
        void parameterGestureChanged (int, bool starting) override { events.add (starting ? "begin" : "end"); }
    };

    // A processor of its own keeps the changed threshold out of the shared one, whose fresh values
    // are checked by RangesAndDefaults.
    FerrowCompressorProcessor processor;
    auto* threshold = processor.parameters.getParameter ("threshold");
    Recorder recorder;
    threshold->addListener (&recorder);

    // A null parameter must be accepted and do nothing. The recorder is already attached, so an
    // event from this call would show up in the list.
    setParameterWithGesture (nullptr, 0.5f);
    setParameterWithGesture (threshold, 0.25f);

    // The recorder is destroyed before the processor, being declared after it, so it has to be
    // detached first.
    threshold->removeListener (&recorder);
    EXPECT_EQ (recorder.events, juce::StringArray ({ "begin", "value 0.25", "end" }));
    EXPECT_FLOAT_EQ (threshold->getValue(), 0.25f);
}

TEST_F (ParameterLayout, HostOrderOfAll432)
{
    // The total is 2 global parameters, 10 slots of 34, 5 section mixes, 10 branch lanes and 5
    // sections of 15: 2 + 340 + 5 + 10 + 75 = 432.
    juce::StringArray expected { "chainSize", "bypass" };

    // A slot's block starts at 2 + 34 * k, which puts circuitType_s2 at 36 and slotRail_s10 at
    // 341.
    for (int k = 0; k < numSlots; ++k)
        for (auto* base : slotBlockOrder)
            expected.add (makeSlotParamId (base, k));

    for (int n = 1; n <= 5; ++n)
        expected.add ("sectionMix" + juce::String (n));

    // slotLane is a per-slot parameter but stands after the section mixes, outside the slot
    // blocks, and so is missing from slotBlockOrder.
    for (int k = 0; k < numSlots; ++k)
        expected.add (makeSlotParamId ("slotLane", k));

    // A section takes 3 + 6 + 6 = 15 places from index 357 on. Section 5 starts at 417 and ends
    // with its sixth send at 431.
    for (int n = 1; n <= 5; ++n)
    {
        const auto s = juce::String (n);
        expected.addArray ({ "sectionDrive" + s, "sectionOut" + s, "sectionDry" + s });
        for (int j = 1; j <= 6; ++j) expected.add ("sectionRet" + s + "_" + juce::String (j));
        for (int j = 1; j <= 6; ++j) expected.add ("sectionSend" + s + "_" + juce::String (j));
    }

    // These two must stop the test: the loop below reads both lists up to index 431.
    ASSERT_EQ (expected.size(), 432);
    ASSERT_EQ (SharedProcessorSuite::processor().getParameters().size(), 432);

    for (int i = 0; i < 432; ++i)
        EXPECT_EQ (idAt (i), expected[i]) << "index " << i;

    // Written out as plain numbers, so a mistake in the loops that build the expected list cannot
    // confirm itself.
    const std::pair<int, const char*> landmarks[] = {
        { 0, "chainSize" }, { 1, "bypass" }, { 2, "circuitType" }, { 35, "slotRail" }, { 36, "circuitType_s2" },
        { 341, "slotRail_s10" }, { 342, "sectionMix1" }, { 347, "slotLane" }, { 356, "slotLane_s10" },
        { 357, "sectionDrive1" }, { 431, "sectionSend5_6" }
    };
    for (auto [index, id] : landmarks)
        EXPECT_EQ (idAt (index), id);
}

TEST_F (ParameterLayout, NamesAsHostsShowThem)
{
    // IDs and shown names do not match word for word: slotRail appears as "Slot Lane" and slotLane
    // as "Branch Lane". The last number of a send or return ID becomes a letter, 6 giving F.
    const std::pair<const char*, const char*> cases[] = {
        { "threshold", "Threshold" }, { "threshold_s10", "Threshold 10" }, { "distortion", "Character" },
        { "slotRail", "Slot Lane" }, { "slotRail_s2", "Slot Lane 2" }, { "slotLane", "Branch Lane" },
        { "slotLane_s3", "Branch Lane 3" }, { "el8Audio", "DST Audio Mode" }, { "arSelect", "Attack/Release Select" },
        { "outCompRef_s4", "Output Compensation Reference 4" }, { "sectionMix2", "Blend 2" }, { "sectionDrive1", "Drive 1" },
        { "sectionOut5", "Out 5" }, { "sectionDry3", "Dry Return 3" }, { "sectionRet5_6", "Return 5F" },
        { "sectionSend1_1", "Send 1A" }, { "chainSize", "Chain Size" }, { "bypass", "Bypass" }
    };

    for (auto [id, name] : cases)
        EXPECT_EQ (param (id).getName (100), name) << id;
}

TEST_F (ParameterLayout, RangesAndDefaults)
{
    // A skew below 1 gives the low end more of the control's travel. For scHPF, with skew 0.3, the
    // middle position is 20 + 1980 * 0.5^(1 / 0.3), about 216 Hz.
    struct Case { const char* id; float start, end, interval, skew, defaultValue; };
    const Case cases[] = {
        { "inputGain", -20, 20, 0.1f, 1, 0 },        { "threshold_s7", -60, 0, 0.1f, 1, -30 },
        { "ratio", 1, 40, 0.1f, 0.28f, 4 },          { "makeupGain", -20, 50, 0.1f, 1, 0 },
        { "knee", 0, 1, 0.01f, 1, 0.3f },            { "dcThreshold", 0, 1, 0.001f, 1, 0.861f },
        { "dcThresholdB", 0, 1, 0.001f, 1, 0.861f }, { "release_s10", 5, 5000, 1, 0.3f, 100 },
        { "distortion", 0, 1, 0.005f, 1, 0 },        { "mix", 0, 1, 0.01f, 1, 1 },
        { "outputGain", -50, 50, 0.1f, 1, 0 },       { "scHPF", 20, 2000, 1, 0.3f, 20 },
        { "scLPF", 500, 20000, 1, 0.3f, 20000 },     { "thresholdB", -60, 0, 0.1f, 1, -30 },
        { "makeupGainB", -20, 50, 0.1f, 1, 0 },      { "outCompRef", -20, 50, 0.1f, 1, 0 },
        { "sectionMix4", 0, 1, 0.01f, 1, 0.5f },     { "sectionDrive2", -24, 24, 0.1f, 1, 0 },
        { "sectionOut2", -24, 24, 0.1f, 1, 0 },      { "sectionDry5", 0, 2, 0.001f, 1, 0.5f },
        { "sectionRet3_4", 0, 2, 0.001f, 1, 0.5f },  { "sectionSend3_4", -60, 12, 0.1f, 1, 0 },
    };

    for (const auto& c : cases)
    {
        auto& p = param (c.id);
        const auto& r = p.getNormalisableRange();
        EXPECT_FLOAT_EQ (r.start, c.start) << c.id;
        EXPECT_FLOAT_EQ (r.end, c.end) << c.id;
        EXPECT_FLOAT_EQ (r.interval, c.interval) << c.id;
        EXPECT_FLOAT_EQ (r.skew, c.skew) << c.id;
        // Defaults are stored as 0 to 1, so they are converted back before comparing, with a small
        // tolerance for rounding on the way.
        EXPECT_NEAR (p.convertFrom0to1 (p.getDefaultValue()), c.defaultValue, 1e-5f) << c.id;
        // Holds as long as no test sharing this processor changes a value and leaves it changed.
        EXPECT_NEAR (p.convertFrom0to1 (p.getValue()), c.defaultValue, 1e-5f) << c.id << " (fresh value)";
    }

    // Discrete parameters: type, default as shown, number of steps.
    struct Discrete { const char* id; const char* defaultText; int steps; };
    // The default is compared as text, since it may differ from the stored step: timeConstant
    // shows "1" for its first choice. The step count is the number of choices, such as 9 for the
    // circuit types 0 to 8.
    const Discrete discrete[] = {
        { "chainSize", "1", 10 }, { "bypass", "Off", 2 }, { "circuitType", "BV-D1", 9 }, { "autoGain", "Off", 3 },
        { "autoRelease", "Off", 2 }, { "timeConstant", "1", 6 }, { "stereoMode", "Linked L/R", 4 },
        { "arSelect", "Manual", 3 }, { "timeConstantB", "1", 6 }, { "ctrlLink", "On", 2 }, { "outComp", "Off", 2 },
        { "el8Audio", "Off", 3 }, { "slotBypass", "Off", 2 }, { "slotRail_s10", "Serial", 3 }, { "slotLane_s5", "0", 7 },
        { "scListen", "Off", 2 }, { "scOff", "Off", 2 }, { "scExternal", "Off", 2 }, { "optoMode", "Off", 2 },
        { "allButtonsIn", "Off", 2 }
    };

    for (const auto& d : discrete)
    {
        auto& p = param (d.id);
        EXPECT_EQ (p.getCurrentValueAsText(), d.defaultText) << d.id;
        EXPECT_EQ (p.getNumSteps(), d.steps) << d.id;
    }
}

// Attack follows 200 * p^(1 / 0.3) ms: 0.5 gives 19.84, and 10 ms maps back to 0.05^0.3, about
// 0.4071.
TEST_F (ParameterLayout, AttackMappingAndGrid)
{
    auto& attack = param ("attack_s3");

    EXPECT_FLOAT_EQ (attack.convertFrom0to1 (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (attack.convertFrom0to1 (1.0f), 200.0f);
    EXPECT_NEAR (attack.convertFrom0to1 (0.5f), 19.8f, 1e-4f); // 19.84 on the 0.1 ms grid
    EXPECT_NEAR (attack.convertTo0to1 (10.0f), 0.4071f, 5e-5f);

    const auto& range = attack.getNormalisableRange();
    // The grid depends on the value: 0.4567 snaps in steps of 0.001, while 12.34 snaps in steps of
    // 0.1. Values beyond either end are held at 0 or 200.
    EXPECT_FLOAT_EQ (range.snapToLegalValue (0.4567f), 0.457f);
    EXPECT_FLOAT_EQ (range.snapToLegalValue (12.34f), 12.3f);
    EXPECT_FLOAT_EQ (range.snapToLegalValue (250.0f), 200.0f);
    EXPECT_FLOAT_EQ (range.snapToLegalValue (-3.0f), 0.0f);
}

TEST_F (ParameterLayout, SteppedNormalisedValues)
{
    auto& circuit = param ("circuitType");
    // Nine choices span 0 to 1 in steps of 1/8, so 0.5 is index 4. Adding a circuit type would
    // move the stored position of the existing ones.
    EXPECT_EQ (circuit.getText (0.5f, 100), "BV-76B");
    EXPECT_FLOAT_EQ (circuit.convertFrom0to1 (0.5f), 4.0f);
    EXPECT_FLOAT_EQ (param ("slotLane_s2").convertFrom0to1 (1.0f), 6.0f);
}
