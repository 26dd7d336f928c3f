/*
 * Sets parameters and meter fields on a compressor processor, builds the chain, state, panel,
 * mixer and meter messages from it, and checks the resulting juce::var trees by key, count and
 * value. No audio is played, so what a builder reports is what the test wrote before calling it.
 * Slots count from 0 in builder calls and message arrays, but from 1 in parameter ids, where the
 * first slot has no suffix: slots[1] goes with circuitType_s2. Key lists are joined into one
 * string, which pins their order too.
 */
#include "bridge/ControlDescriptors.h"
#include "bridge/ControllerBridge.h"
#include "bridge/ControllerValueTexts.h"
#include "bridge/MeterMessage.h"
#include "bridge/SessionMessages.h"
#include "processor/FerrowCompressorProcessor.h"
#include "support/JsonKeys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
using bv3ntest::keysOf;

class SessionMessagesTest : public ::testing::Test
{
protected:
    void SetUp() override { processor = std::make_unique<FerrowCompressorProcessor>(); }
    void TearDown() override { processor.reset(); }

    // Throws instead of returning null, so a misspelt id ends the test with that id in the
    // message.
    juce::RangedAudioParameter& param (const juce::String& id)
    {
        auto* p = processor->parameters.getParameter (id);
        if (p == nullptr)
            throw std::runtime_error (("no parameter " + id).toStdString());
        return *p;
    }

    // Takes the value in the parameter's own units and maps it to 0..1 with that parameter's
    // range, because setValueNotifyingHost expects the normalised form. For circuitType the plain
    // value is an index.
    void setPlain (const juce::String& id, float plain)
    {
        auto& p = param (id);
        p.setValueNotifyingHost (p.convertTo0to1 (plain));
    }

    // Gives an empty var when no strip has this id. The message must hold a strips array, because
    // getArray returns null for anything else.
    juce::var stripWithId (const juce::var& mixer, const juce::String& id)
    {
        for (const auto& strip : *mixer["strips"].getArray())
            if (strip["id"].toString() == id)
                return strip;
        return {};
    }

    std::unique_ptr<FerrowCompressorProcessor> processor;
};

TEST_F (SessionMessagesTest, ChainAndStateFollowTheChainSize)
{
    struct Case
    {
        int chainSize;
        int slotObjects;
    };

    for (const auto c : { Case { 1, 1 }, Case { 3, 3 } })
    {
        SCOPED_TRACE (c.chainSize);
        setPlain ("chainSize", (float) c.chainSize);
        processor->focusedSlot = 7; // past the chain, reported as stored

        const auto chain = buildChainMessage (*processor);
        EXPECT_EQ (keysOf (chain).joinIntoString (","), "t,slot,chainSize,slots");
        EXPECT_EQ ((int) chain["slot"], 7);
        EXPECT_EQ ((int) chain["chainSize"], c.chainSize);
        ASSERT_EQ (chain["slots"].size(), c.slotObjects);

        const auto state = buildStateMessage (*processor);
        EXPECT_EQ (keysOf (state).joinIntoString (","), "t,values,text");
        const auto ids = keysOf (state["values"]);
        EXPECT_EQ (ids, keysOf (state["text"]));

        // The section parameters are expected even with a single slot: the chain size filters the
        // ids with a slot suffix, not these.
        for (const auto& present : { "threshold", "chainSize", "bypass", "sectionDrive1", "sectionRet5_6" })
            EXPECT_TRUE (ids.contains (present)) << present;

        EXPECT_EQ (ids.contains ("threshold_s2"), c.chainSize >= 2);
        EXPECT_EQ (ids.contains ("threshold_s3"), c.chainSize >= 3);
        EXPECT_FALSE (ids.contains ("threshold_s4"));
        EXPECT_FALSE (ids.contains ("threshold_s10"));

        if (c.chainSize == 1)
        {
            for (const auto& id : ids)
                EXPECT_FALSE (id.contains ("_s")) << id;
        }
    }
}

TEST_F (SessionMessagesTest, ChainSlotsCarryCircuitBypassAndLane)
{
    setPlain ("chainSize", 3.0f);
    setPlain ("circuitType_s2", 6.0f);
    setPlain ("slotLane_s2", 4.0f);
    param ("slotBypass").setValueNotifyingHost (1.0f);

    const auto slots = buildChainMessage (*processor)["slots"];
    EXPECT_EQ (keysOf (slots[0]).joinIntoString (","), "circuit,name,bypass,lane");
    EXPECT_EQ ((int) slots[1]["circuit"], 6);
    EXPECT_EQ (slots[1]["name"].toString(), "BV-670");
    EXPECT_EQ ((int) slots[1]["lane"], 4);
    EXPECT_TRUE ((bool) slots[0]["bypass"]);
    EXPECT_FALSE ((bool) slots[1]["bypass"]);
    EXPECT_EQ (slots[2]["name"].toString(), "BV-D1");
}

TEST_F (SessionMessagesTest, StateTextsUseEachSlotsOwnCircuit)
{
    setPlain ("chainSize", 3.0f);
    setPlain ("circuitType_s3", 6.0f);
    auto& threshold = param ("threshold_s3");
    threshold.setValueNotifyingHost (0.3f);

    const auto state = buildStateMessage (*processor);
    // Both texts come from the same parameter and value; the circuit index and capabilities
    // differ. The third slot is index 2 and holds circuit 6.
    const auto own = formatParamText (threshold, 6, slotCircuitCapabilities (*processor, 2, 6));
    const auto first = formatParamText (threshold, 0, slotCircuitCapabilities (*processor, 0, 0));
    ASSERT_NE (own, first) << "the case must tell the models apart";
    EXPECT_EQ (state["text"]["threshold_s3"].toString(), own);
    EXPECT_DOUBLE_EQ ((double) state["values"]["threshold_s3"], (double) threshold.getValue());
}

TEST_F (SessionMessagesTest, PanelListsEveryControlWithStepsAndValues)
{
    setPlain ("circuitType_s2", 3.0f); // BV-76
    const auto panel = buildPanelMessage (*processor, 1);
    EXPECT_EQ (keysOf (panel).joinIntoString (","), "t,slot,circuit,circuitName,controls");
    EXPECT_EQ ((int) panel["slot"], 1);
    EXPECT_EQ (panel["circuitName"].toString(), "BV-76");
    ASSERT_EQ (panel["controls"].size(), numControlRoles);

    const auto descriptors = controlsForCircuit (*processor, 1);
    const auto caps = slotCircuitCapabilities (*processor, 1, 3);

    for (int i = 0; i < numControlRoles; ++i)
    {
        const auto control = panel["controls"][i];
        const auto& d = descriptors[(size_t) i];
        SCOPED_TRACE (d.id);
        EXPECT_EQ (control["id"].toString(), d.id);
        EXPECT_EQ (control["kind"].toString(), controlKindName (d.kind));

        // A control whose id has no parameter stays in the list, so the count remains
        // numControlRoles, but it carries no value.
        if (auto* p = processor->parameters.getParameter (d.id))
        {
            // Keeps the key list from inverted onwards, where steps sits before v if the control
            // has steps and is absent otherwise.
            EXPECT_EQ (keysOf (control).joinIntoString (",").fromLastOccurrenceOf ("inverted", true, false),
                       control.hasProperty ("steps") ? "inverted,steps,v,pos,text" : "inverted,v,pos,text");
            EXPECT_FLOAT_EQ ((float) (double) control["pos"], controlPosition (d, *p));
            EXPECT_EQ (control["text"].toString(), formatParamText (*p, 3, caps));
        }
        else
        {
            EXPECT_FALSE (control.hasProperty ("v"));
        }
    }

    const auto controlWithId = [&panel] (const juce::String& id) {
        for (const auto& c : *panel["controls"].getArray())
            if (c["id"].toString() == id)
                return c;
        return juce::var();
    };

    const auto steps = [] (const juce::var& control) {
        juce::StringArray names;
        if (auto* list = control["steps"].getArray())
            for (const auto& s : *list)
                names.add (s.toString());
        return names.joinIntoString ("|");
    };

    EXPECT_EQ (steps (controlWithId ("slotBypass_s2")), "OFF|ON");
    // A name's place in this list is its circuit index: BV-76 is entry 3 and BV-670 entry 6, as
    // passed to setPlain in these tests.
    EXPECT_EQ (steps (controlWithId ("circuitType_s2")), "BV-D1|BV-160|BV-4K|BV-76|BV-76B|BV-2A|BV-670|VA-DOV|VO-1D");
    EXPECT_EQ (steps (controlWithId ("ratio_s2")), "4:1|8:1|12:1|20:1|ALL");
    EXPECT_EQ (controlWithId ("ratio_s2")["kind"].toString(), "steps");
}

TEST_F (SessionMessagesTest, MixerStripsReadTheirOwnSection)
{
    // Slots 1-2 parallel (section 1), slot 3 serial, slots 4-5 parallel (section 2).
    setPlain ("chainSize", 5.0f);
    // Lane 0 is serial and splits the chain into two sections. Ids name the section and then the
    // lane, so slot 5 in lane 3 of section 2 appears as sectionRet2_3.
    const int lanes[] = { 1, 2, 0, 1, 3 };
    for (int s = 0; s < 5; ++s)
        setPlain (makeSlotParamId ("slotLane", s), (float) lanes[s]);

    setPlain ("circuitType_s4", 5.0f);
    setPlain ("slotBypass_s4", 1.0f);
    setPlain ("sectionDrive1", 0.0f);
    setPlain ("sectionRet1_1", 1.0f);
    setPlain ("sectionRet1_2", 2.0f);
    setPlain ("sectionRet2_1", 0.0f);
    setPlain ("sectionOut1", -6.5f);

    const auto mixer = buildMixerMessage (*processor);
    EXPECT_EQ (keysOf (mixer).joinIntoString (","), "t,chainSize,windowOpen,strips");
    EXPECT_FALSE ((bool) mixer["windowOpen"]);
    // Two returns for each section, one strip for the serial slot, and drive, dry and out for
    // section 1 alone.
    ASSERT_EQ (mixer["strips"].size(), 8);

    juce::StringArray ids;
    for (const auto& strip : *mixer["strips"].getArray())
        ids.add (strip["id"].toString());
    EXPECT_EQ (ids.joinIntoString (","),
               "sectionDrive1,sectionRet1_1,sectionRet1_2,sectionRet1_0,sectionRet2_1,sectionRet2_3,sectionDry1,sectionOut1");

    struct Row
    {
        const char* id;
        bool available;
        double t;
        const char* text;
    };

    // Drive and out follow t = (dB + 24) / 48: 0 dB gives 0.5 and -6.5 dB gives 17.5 / 48. Returns
    // are linear gains: 1 reads 0 dB, 2 reads 6.0 dB at the top of the travel, and 0 reads -inf.
    const Row rows[] = {
        { "sectionDrive1", true, 0.5, "+0.0 dB" },
        { "sectionRet1_1", true, 0.8, "0.0 dB" },
        { "sectionRet1_2", true, 1.0, "6.0 dB" },
        { "sectionRet1_0", false, 0.0, "-inf" },
        { "sectionRet2_1", true, 0.0, "-inf" },
        { "sectionOut1", true, 17.5 / 48.0, "-6.5 dB" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        const auto strip = stripWithId (mixer, row.id);
        EXPECT_EQ ((bool) strip["available"], row.available);
        EXPECT_NEAR ((double) strip["t"], row.t, 1.0e-6);
        EXPECT_EQ (strip["text"].toString(), row.text);
    }

    // The serial slot leaves out the send keys altogether, so a reader has to test for sendId. Its
    // label counts slots from 1.
    const auto serial = stripWithId (mixer, "sectionRet1_0");
    EXPECT_FALSE (serial.hasProperty ("sendId"));
    EXPECT_EQ (serial["label"].toString(), "3 BV-D1");

    const auto second = stripWithId (mixer, "sectionRet2_1");
    EXPECT_EQ (keysOf (second).joinIntoString (","),
               "kind,label,id,slot,lane,bipolar,available,muted,t,text,sendId,sendT,sendText");
    EXPECT_EQ (second["label"].toString(), "4 BV-2A");
    EXPECT_EQ (second["sendId"].toString(), "sectionSend2_1");
    EXPECT_TRUE ((bool) second["muted"]);
    EXPECT_EQ ((int) second["slot"], 3);
    EXPECT_EQ ((int) second["lane"], 1);
}

TEST_F (SessionMessagesTest, MissingBipolarStripReadsZeroDecibels)
{
    juce::Array<juce::var> strips;
    // The builder appends to the array it is given. A bipolar strip without a parameter rests at
    // its centre, unlike the unavailable return in the mixer test, which rests at 0 and -inf.
    buildMixerStrip (processor->parameters, strips, "drive", "DRIVE", "sectionDrive9", -1, 0, true, false);
    ASSERT_EQ (strips.size(), 1);
    EXPECT_FALSE ((bool) strips[0]["available"]);
    EXPECT_DOUBLE_EQ ((double) strips[0]["t"], 0.5);
    EXPECT_EQ (strips[0]["text"].toString(), "+0.0 dB");
}

TEST_F (SessionMessagesTest, MeterBlendsTheFocusedReductionAndTakesThePeak)
{
    // A blend of 0.5 halves both reductions: 4.0 becomes 2.0, and 3.25 becomes 1.625, sent as 1.6.
    // The peak is not blended, so its 3.25 is sent as 3.3.
    processor->activeBlend = 0.5f;
    processor->grMeterA = 4.0f;
    processor->grMeterB = 3.25f;
    processor->needleGrMax = 3.25f;
    processor->outputMeterR = 1.0f;
    processor->focusedSlot = 12; // reported as stored, read through the last slot

    const auto first = buildMeterMessage (*processor, 12, 2);
    EXPECT_EQ ((int) first["slot"], 12);
    // Expected numbers are widened from float because the message holds single-precision results:
    // (double) 1.6f is not the double 1.6.
    EXPECT_DOUBLE_EQ ((double) first["grL"], (double) 2.0f);
    EXPECT_DOUBLE_EQ ((double) first["grR"], (double) 1.6f);
    EXPECT_DOUBLE_EQ ((double) first["grPeak"], (double) 3.3f);
    EXPECT_DOUBLE_EQ ((double) first["outR"], 0.0);
    EXPECT_DOUBLE_EQ ((double) first["inL"], -100.0);
    EXPECT_EQ (first["slots"].size(), 2);

    // Building a message takes the peak and leaves 0, so a second reader would miss it.
    EXPECT_FLOAT_EQ (processor->needleGrMax.load(), 0.0f);
    EXPECT_DOUBLE_EQ ((double) buildMeterMessage (*processor, 0, 1)["grPeak"], 0.0) << "the peak was taken";
}

TEST (MeterValues, TenthsAndLevelsInSinglePrecision)
{
    struct Case
    {
        float in;
        float tenths;
        float level;
    };

    // Tenths round halves away from zero: 3.25 gives 3.3 and -3.25 gives -3.3. Levels are 20 log10
    // of the input in tenths, so 0.5 gives -6.02 and then -6.0; zero, negative input and 1.0e-5
    // end at -100.
    const Case cases[] = {
        { 3.25f, 3.3f, 10.2f }, { 3.24f, 3.2f, 10.2f }, { -3.25f, -3.3f, -100.0f }, { 1.0f, 1.0f, 0.0f },
        { 0.0f, 0.0f, -100.0f }, { 1.0e-5f, 0.0f, -100.0f }, { 0.5f, 0.5f, -6.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.in);
        EXPECT_FLOAT_EQ (meterTenths (c.in), c.tenths);
        EXPECT_FLOAT_EQ (meterLevel (c.in), c.level);
    }

    // NaN compares false with everything, so it could slip past a plain lower limit; it has to end
    // at the floor too.
    EXPECT_FLOAT_EQ (meterLevel (std::nanf ("")), -100.0f);
}
} // namespace
