/*
 * Applies presets through the library and checks what reaches the processor's parameters, its undo
 * history and its listeners. A typical test edits some parameters, applies a preset by name and
 * reads the values back, either plain or normalised to 0 to 1. Factory rows, factory chains and
 * user JSON files are covered; the files hold normalised numbers, the tables plain ones.
 * managedIds lists what a preset may touch, and the fixture's alerts and presetChanges show
 * whether a load was refused or announced.
 */
#include "presets/PresetTestSupport.h"

#include "presets/FactoryPresets.h"
#include "processor/ParameterIds.h"
#include "support/ParameterAccess.h"

#include <cmath>

namespace
{
using bv3ntest::expectSameValues;
using PresetApply = bv3ntest::PresetFixture;

// Every parameter presets manage, per slot and global.
juce::StringArray managedIds()
{
    // Slots count from 0 here, while in the ids the first slot has no suffix and slot 2, for
    // example, ends in _s3.
    juce::StringArray ids;
    for (int slot = 0; slot < numSlots; ++slot)
    {
        for (auto* id : presetSlotParameterIds)
            ids.add (makeSlotParamId (id, slot));
        for (auto* id : { "slotRail", "slotLane", "slotBypass" })
            ids.add (makeSlotParamId (id, slot));
    }
    ids.addArray (globalParameterIds());
    return ids;
}

// Records what the host is told.
struct HostValues : juce::AudioProcessorParameter::Listener
{
    // The value is normalised. Every notification is kept, not just the last, so an out-of-range
    // value that is corrected a moment later is still caught.
    void parameterValueChanged (int, float value) override { seen.push_back (value); }
    void parameterGestureChanged (int, bool) override {}
    std::vector<float> seen;
};
} // namespace

TEST_F (PresetApply, ManagedIdsAreTheFourHundredElevenThatExist)
{
    const auto globals = globalParameterIds();
    // Has to be an ASSERT, because the indexes below reach 80. Checking single positions pins the
    // order as well as the count.
    ASSERT_EQ (globals.size(), 81);
    EXPECT_EQ (globals[0], "chainSize");
    EXPECT_EQ (globals[1], "sectionMix1");
    EXPECT_EQ (globals[5], "sectionRet1_1");
    EXPECT_EQ (globals[6], "sectionSend1_1");
    EXPECT_EQ (globals[80], "sectionSend5_6");

    const auto ids = managedIds();
    // 81 globals plus 330 slot parameters. Adding a parameter to the managed lists changes this
    // number.
    EXPECT_EQ (ids.size(), 411);
    for (const auto& id : ids)
        EXPECT_NE (processor->parameters.getParameter (id), nullptr) << id;

    // Parameters that a preset must leave alone. The next test edits bypass and dcThreshold and
    // checks that they survive a load.
    for (auto* untouched : { "bypass", "dcThreshold", "dcThresholdB", "dcThreshold_s4" })
        EXPECT_FALSE (ids.contains (untouched)) << untouched;
}

TEST_F (PresetApply, FactoryPresetSetsItsValuesOverAFullReset)
{
    // Moves parameters in the first slot, in later slots, in the sections and outside the managed
    // set. One still at its default would pass the check below without any reset.
    edit ("chainSize", 3);
    edit ("slotLane_s2", 2);
    edit ("threshold", -12);
    edit ("attack", 77);
    edit ("autoRelease", 1);
    edit ("circuitType_s4", 6);
    edit ("sectionMix2", 0.9f);
    edit ("sectionRet1_1", 1.5f);
    edit ("bypass", 1);
    edit ("dcThreshold", 0.2f);
    edit ("dcThresholdB_s5", 0.3f);
    // Cleared after the edits, so that the true expected below can only come from applying the
    // preset.
    processor->reapplyAllPending = false;
    const auto steps = processor->undoStack.size();

    apply ("Kick \xe2\x80\x94 Punch & Thwack");

    EXPECT_FLOAT_EQ (plain ("circuitType"), 1.0f);
    EXPECT_FLOAT_EQ (plain ("ratio"), 5.0f);

    for (const auto& id : managedIds())
    {
        // The row sets just these two, so the other managed parameters must be back at their
        // defaults. Normalised values let one tolerance serve all units.
        if (id != "circuitType" && id != "ratio")
        {
            EXPECT_NEAR (param (id).getValue(), param (id).getDefaultValue(), 1.0e-6) << id;
        }
    }

    EXPECT_FLOAT_EQ (plain ("bypass"), 1.0f);
    EXPECT_NEAR (plain ("dcThreshold"), 0.2f, 1.0e-6);
    EXPECT_NEAR (plain ("dcThresholdB_s5"), 0.3f, 1.0e-6);

    // Reset and load together make one undo step, however many parameters moved. current is 0
    // because this preset is the first row of the table.
    EXPECT_EQ (processor->undoStack.size(), steps + 1);
    EXPECT_EQ (processor->bulkChangeDepth.load(), 0);
    EXPECT_TRUE (processor->reapplyAllPending.load());
    EXPECT_EQ (library->current, 0);
    EXPECT_EQ (presetChanges, 1);
}

TEST_F (PresetApply, RowValuesArriveInTheirParameters)
{
    struct Case { const char* preset; const char* id; float plain; };
    const Case cases[] = {
        { "Lead Vocal \xe2\x80\x94 TC1", "timeConstant", 0 },   // the tables count from 1
        { "Mastering \xe2\x80\x94 TC6", "timeConstant", 5 },
        { "Drum Bus \xe2\x80\x94 M/S Width", "stereoMode", 2 },
        { "Soul Bass \xe2\x80\x94 4+8 Combo", "ratio", 22 },
        { "Room Mics \xe2\x80\x94 Explode", "attack", 0.02f },
        { "Room Mics \xe2\x80\x94 Explode", "allButtonsIn", 1 },
        { "Broadcast VO", "knee", 0.17f },
        { "Broadcast VO", "makeupGain", 6 },
        { "Broadcast VO", "scHPF", 90 },
        { "Quarter-Note Pump", "scExternal", 1 },
        { "Bass \xe2\x80\x94 Grunge", "el8Audio", 2 },
        { "Drum Bus \xe2\x80\x94 Limit Blend", "optoMode", 1 },
        { "Drum Bus \xe2\x80\x94 Limit Blend", "mix", 0.6f },
        { "Drum Bus \xe2\x80\x94 Limit Blend", "circuitType", 5 },
    };

    // The presets are applied one after another on the same processor, so each also has to replace
    // what the one before it left.
    for (const auto& c : cases)
    {
        apply (c.preset);
        EXPECT_NEAR (plain (c.id), c.plain, 1.0e-4) << c.preset << ": " << c.id;
    }
}

TEST_F (PresetApply, ParallelChainSetsLanesRailsAndDerivedSections)
{
    apply ("Chain: Ostrel Vocal (2A || 76 || 670 || DST)");

    EXPECT_FLOAT_EQ (plain ("chainSize"), 4.0f);
    // One entry per slot, in the order the chain's name gives its stages. Lanes run from 1 to 4,
    // while the rail is 1 for the first lane and 2 for the other three.
    const float circuits[] = { 5, 3, 6, 7 };
    const float rails[] = { 1, 2, 2, 2 };
    for (int slot = 0; slot < 4; ++slot)
    {
        EXPECT_FLOAT_EQ (plain (makeSlotParamId ("circuitType", slot)), circuits[slot]) << slot;
        EXPECT_FLOAT_EQ (plain (makeSlotParamId ("slotLane", slot)), (float) slot + 1) << slot;
        EXPECT_FLOAT_EQ (plain (makeSlotParamId ("slotRail", slot)), rails[slot]) << slot;
    }

    // The table's time constant 1 arrives as 0, as the parameter counts from 0.
    EXPECT_FLOAT_EQ (plain ("timeConstant_s3"), 0.0f);
    EXPECT_FLOAT_EQ (plain ("ratio_s2"), 4.0f);
    EXPECT_NEAR (plain ("attack_s2"), 0.3f, 1.0e-6);
    EXPECT_FLOAT_EQ (plain ("release_s2"), 300.0f);
    EXPECT_FLOAT_EQ (plain ("ratio_s4"), 6.0f);
    EXPECT_NEAR (plain ("attack_s4"), 10.0f, 1.0e-4);
    EXPECT_FLOAT_EQ (plain ("release_s4"), 200.0f);

    // Four parallel branches share the section's return evenly.
    for (int j = 1; j <= numBranches; ++j)
        EXPECT_NEAR (param (sectionBranchParamId ("sectionRet", 1, j)).getValue(), j <= 4 ? 0.125f : 0.0f, 1.0e-3) << j;
}

TEST_F (PresetApply, ChainWritesOnlyItsOwnStages)
{
    // Edits slots that the one-stage chain does not use, up to the tenth. They must return to
    // their defaults and not keep settings from the previous sound.
    edit ("threshold_s2", -5);
    edit ("ratio_s3", 10);
    edit ("attack_s10", 50);
    edit ("circuitType_s2", 3);
    edit ("slotLane_s5", 3);

    apply ("Chain: NY Drum Crush (76 ALL || dry)");

    EXPECT_FLOAT_EQ (plain ("chainSize"), 1.0f);
    EXPECT_FLOAT_EQ (plain ("circuitType"), 3.0f);
    EXPECT_FLOAT_EQ (plain ("slotLane"), 1.0f);
    EXPECT_FLOAT_EQ (plain ("slotRail"), 1.0f);
    EXPECT_FLOAT_EQ (plain ("allButtonsIn"), 1.0f);
    EXPECT_FLOAT_EQ (plain ("release"), 50.0f);
    EXPECT_NEAR (plain ("sectionMix1"), 0.65f, 1.0e-6);

    for (int slot = 1; slot < numSlots; ++slot)
    {
        for (auto* base : presetSlotParameterIds)
        {
            const auto id = makeSlotParamId (base, slot);
            EXPECT_NEAR (param (id).getValue(), param (id).getDefaultValue(), 1.0e-6) << id;
        }
    }
    // Lanes are checked apart from presetSlotParameterIds. The lane 3 put on the fifth slot must
    // be back at 0.
    for (int slot = 1; slot < numSlots; ++slot)
        EXPECT_FLOAT_EQ (plain (makeSlotParamId ("slotLane", slot)), 0.0f) << slot;
}

TEST_F (PresetApply, EachKindIsOneUndoStepAndReapplyingAddsNone)
{
    // The file has to exist before the library loads, or apply would not find it by name.
    writeFile ("Mine.json", R"({"name":"Mine","params":{"threshold":0.25,"ratio_s3":0.8,"chainSize":0.3333333,"slotLane_s2":0.5}})");
    library->ensureLoaded();

    const char* presets[] = { "Kick \xe2\x80\x94 Punch & Thwack", "Chain: Ostrel Vocal (2A || 76 || 670 || DST)", "Mine" };
    float threshold = -3.0f;

    for (auto* preset : presets)
    {
        // Gives -7, -11 and -15 in turn, so each round starts from a new state and the undo check
        // cannot pass on values left from the round before.
        edit ("threshold", threshold -= 4.0f);
        edit ("slotLane_s6", 5);
        edit ("sectionSend3_2", -20);
        const auto before = values();
        const auto steps = processor->undoStack.size();

        apply (preset);
        const auto after = values();
        EXPECT_EQ (processor->undoStack.size(), steps + 1) << preset;

        // Applying the same preset again changes nothing, so it must not add a step. An extra step
        // would also make the undo below stop at the state after the first load.
        apply (preset);
        EXPECT_EQ (processor->undoStack.size(), steps + 1) << preset << ": applied again unchanged";
        expectSameValues (values(), after, preset);

        processor->undo();
        expectSameValues (values(), before, preset);
    }
}

TEST_F (PresetApply, UserValuesAreClampedAndNonFiniteOnesSkipped)
{
    // Mixes values above and below the range, a number in quotes, one too large for a double, a
    // normal one and an unknown id. 1e999 is not finite and is skipped, so attack ends at its
    // default and not at the edited 77.
    writeFile ("Odd.json", R"({"params":{"threshold":1.5,"mix":-2,"ratio":"0.25","attack":1e999,"release":0.4,"noSuch":0.3}})");
    library->ensureLoaded();
    edit ("attack", 77);

    HostValues host;
    for (auto* p : processor->getParameters())
        p->addListener (&host);

    apply ("Odd");

    // host is a local, so it must be detached before it goes out of scope. This comes before the
    // ASSERT below, which would leave the test at once on failure.
    for (auto* p : processor->getParameters())
        p->removeListener (&host);

    for (float v : host.seen)
        ASSERT_TRUE (v >= 0.0f && v <= 1.0f) << "the host was told " << v;

    EXPECT_FLOAT_EQ (param ("threshold").getValue(), 1.0f);
    EXPECT_FLOAT_EQ (param ("mix").getValue(), 0.0f);
    EXPECT_NEAR (param ("ratio").getValue(), 0.25f, 0.01);     // the ratio snaps to its step
    EXPECT_NEAR (param ("release").getValue(), 0.4f, 0.01);
    EXPECT_FLOAT_EQ (param ("attack").getValue(), param ("attack").getDefaultValue());
    // Clamped, skipped and unknown entries raise no alert as long as the file holds something
    // usable.
    EXPECT_TRUE (alerts.isEmpty());
}

TEST_F (PresetApply, UserLanesKeepTheFilesMixerElseOldRailsAreMigrated)
{
    // Lanes in the file: its own mixer values stand.
    writeFile ("Lanes.json", R"({"params":{"chainSize":0.1111111,"slotLane":0.1666667,"slotLane_s2":0.3333333,"sectionRet1_1":0.45}})");
    // Only the old rails: lanes and the section are derived from them.
    writeFile ("Rails.json", R"({"params":{"chainSize":0.1111111,"slotRail":0.5,"slotRail_s2":1.0,"sectionRet1_1":0.45}})");
    library->ensureLoaded();

    // Both files carry the same 0.45 for the return, so the result shows which rule was used. A
    // lane of one sixth arrives as 1 and two sixths as 2.
    apply ("Lanes");
    EXPECT_FLOAT_EQ (plain ("slotLane"), 1.0f);
    EXPECT_FLOAT_EQ (plain ("slotLane_s2"), 2.0f);
    EXPECT_NEAR (param ("sectionRet1_1").getValue(), 0.45f, 1.0e-3);

    apply ("Rails");
    EXPECT_FLOAT_EQ (plain ("slotLane"), 1.0f);
    EXPECT_FLOAT_EQ (plain ("slotLane_s2"), 2.0f);
    // Branches A and B split the return at the default Blend.
    EXPECT_NEAR (param ("sectionRet1_1").getValue(), 0.25f, 1.0e-3);
    // Two shares of 0.25 add up to 0.5, the same total as the four shares of 0.125 in the parallel
    // chain test.
    EXPECT_NEAR (param ("sectionRet1_2").getValue(), 0.25f, 1.0e-3);
}

// A user file that cannot be used never replaces the user's sound.
TEST_F (PresetApply, UnusableUserFileChangesNothingAndSaysSo)
{
    struct Case { const char* what; const char* text; };
    // A null text stands for deleting the file. That case has to stay last for the count after the
    // rescan to hold.
    const Case cases[] = {
        { "garbled", "{\"params\":{\"threshold\":0.2" },
        { "no params", R"({"name":"x"})" },
        { "empty params", R"({"params":{}})" },
        { "params not an object", R"({"params":[0.1,0.2]})" },
        { "only unknown IDs", R"({"params":{"noSuch":0.5}})" },
        { "only non-finite values", R"({"params":{"threshold":1e999}})" },
        { "top-level array", R"([{"params":{"threshold":0.2}}])" },
        { "deleted", nullptr },
    };

    writeFile ("Keep.json", R"({"params":{"threshold":0.5}})");
    writeFile ("x.json", R"({"params":{"threshold":0.1}})");
    library->ensureLoaded();
    // Looked up once, while x.json is still valid. Each round then changes the file behind this
    // entry without a rescan, so applying it has to cope with content that differs from what was
    // listed.
    const int userEntry = indexOf ("x");
    const int factoryEntries = numFactoryPresets + numFactoryChains;

    for (const auto& c : cases)
    {
        const auto file = folder().getChildFile ("x.json");
        if (c.text != nullptr)
            writeFile ("x.json", c.text);
        else
            file.deleteFile();

        // Starts from a factory preset plus an edit, so that a reset done before the file was
        // found unusable would show in the comparison.
        apply ("10-2-4 Classic");
        edit ("threshold", -17);
        const auto before = values();
        const auto steps = processor->undoStack.size();
        const int current = library->current;
        const int changes = presetChanges;
        alerts.clear();

        library->applyPreset (userEntry);

        // A refused load may leave one trace only, the alert naming the file: no undo step, no new
        // current entry and no change notice.
        expectSameValues (values(), before, c.what);
        EXPECT_EQ (processor->undoStack.size(), steps) << c.what;
        EXPECT_EQ (library->current, current) << c.what;
        EXPECT_EQ (presetChanges, changes) << c.what;
        ASSERT_EQ (alerts.size(), 1) << c.what;
        EXPECT_TRUE (alerts[0].contains ("x.json")) << c.what;
        EXPECT_EQ (processor->bulkChangeDepth.load(), 0) << c.what;
    }

    // x.json was deleted in the last round, so of the two files written here only Keep.json
    // remains.
    library->rescan();
    EXPECT_EQ (library->entries.size(), factoryEntries + 1) << "the good file stays listed";
}

TEST_F (PresetApply, PlainValuesAreLimitedToTheParametersRange)
{
    struct Case { const char* id; float written, expected; };
    // Written in the parameter's own units. timeConstant 5 stays 5, because the shift by one
    // belongs to the table rows and not to this call.
    const Case cases[] = {
        { "ratio", 100.0f, 40.0f },
        { "ratio", -3.0f, 1.0f },
        { "release_s3", 370.0f, 370.0f },
        { "timeConstant", 5.0f, 5.0f },
        { "el8Audio", 7.0f, 2.0f },
        { "chainSize", 4.0f, 4.0f },
    };

    for (const auto& c : cases)
    {
        library->setParameterPlain (c.id, c.written);
        EXPECT_NEAR (plain (c.id), c.expected, 1.0e-4) << c.id << " " << c.written;
    }

    const auto before = values();
    library->setParameterPlain ("noSuchParameter", 1.0f);
    expectSameValues (values(), before, "unknown ID");
}

TEST_F (PresetApply, IndexOutsideTheListDoesNothing)
{
    const auto before = values();
    // entries.size() is the first index past the end and -1 the last one before the start, so both
    // edges are tested. current stays at -1, its value before a preset is chosen.
    for (int index : { -1, library->entries.size(), 100000 })
        library->applyPreset (index);

    expectSameValues (values(), before, "out of range");
    EXPECT_EQ (library->current, -1);
    EXPECT_EQ (presetChanges, 0);
}
