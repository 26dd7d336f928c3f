/*
 * Checks the built-in preset and chain tables against fixed expectations, so that an unintended
 * edit to a row shows up as a failure. The tests read factoryPresetTable and factoryChainTable
 * directly and never apply a preset; the shared processor only supplies parameter ranges through
 * param(). Two markers run through everything: NaN means a value is unset, and a negative number
 * means an option is unset. expectSets compares one row with the full list of what it sets, while
 * expectPlayable holds a row to its circuit's capabilities and the parameter ranges. Checks of
 * names, order, totals and notes cover the tables as a whole.
 */
#include "presets/FactoryPresets.h"

#include "circuits/CircuitTable.h"
#include "circuits/ClassicVCA.h"
#include "support/SharedProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

namespace
{
using bv3ntest::SharedProcessorSuite;

// Compared with row.circuit in NamedSettingsHold, where this circuit's ratio is measured from its
// curve and not read from the row.
constexpr int bv160 = 1;

// Names and notes are stored as UTF-8 bytes, some with a dash outside ASCII. The plain char
// constructor of juce::String is meant for ASCII, so text is decoded here before it is compared or
// searched.
juce::String text (const char* utf8) { return juce::String::fromUTF8 (utf8); }

// Linear search; the result is also the index into a row's values array. -1 means the id is not a
// value, and callers then try it as an option.
int valueIndex (const std::string& id)
{
    for (int i = 0; i < numPresetValues; ++i)
        if (id == presetValueParameterIds[(size_t) i])
            return i;
    return -1;
}

// Same search over the option columns. Callers that use the result as a subscript must pass an id
// known to be an option, since -1 is no valid index.
int optionIndex (const std::string& id)
{
    for (int i = 0; i < numPresetOptions; ++i)
        if (id == presetOptionParameterIds[(size_t) i])
            return i;
    return -1;
}

// Compares every value and switch of a row with what it should set; all others unset.
void expectSets (const float* values, const std::int32_t* options, int numOptions,
                 const std::map<std::string, float>& expected, const juce::String& what)
{
    std::set<std::string> seen;

    // Both directions are tested: a listed value must match, and one missing from the map must
    // still be NaN. A row that sets one column too many fails just like one with a wrong number,
    // and so does a listed value left unset, because NaN equals nothing.
    for (int i = 0; i < numPresetValues; ++i)
    {
        const auto found = expected.find (presetValueParameterIds[(size_t) i]);
        if (found == expected.end())
            EXPECT_TRUE (std::isnan (values[i])) << what << ": " << presetValueParameterIds[(size_t) i];
        else
            EXPECT_FLOAT_EQ (values[i], found->second) << what << ": " << found->first;
    }

    // Negative means unset, so 0 counts as a real setting. The map holds floats for both kinds,
    // hence the cast to int. numOptions bounds the loop because a chain stage has its own option
    // count, numStageOptions.
    for (int i = 0; i < numOptions; ++i)
    {
        const auto found = expected.find (presetOptionParameterIds[(size_t) i]);
        if (found == expected.end())
            EXPECT_LT (options[i], 0) << what << ": " << presetOptionParameterIds[(size_t) i];
        else
            EXPECT_EQ (options[i], (int) found->second) << what << ": " << found->first;
    }

    // The loops above walk the columns, so a misspelt key in the map would never be looked up.
    // This pass makes such a key fail.
    for (const auto& item : expected)
        EXPECT_TRUE (valueIndex (item.first) >= 0 || optionIndex (item.first) >= 0) << what << ": " << item.first;
}

// Tries the value list first, then the options. The id must be in one of the two lists, since the
// option lookup is used as a subscript without a test for -1.
bool sets (const FactoryPreset& row, const char* id)
{
    const int v = valueIndex (id);
    return v >= 0 ? ! std::isnan (row.values[v]) : row.options[optionIndex (id)] >= 0;
}

// Every row with the circuit's capabilities, and every value inside its parameter's range.
// Chain stages follow the same rules.
class FactoryPresetTables : public SharedProcessorSuite
{
protected:
    // Takes bare arrays and not a row, so that preset rows and chain stages go through the same
    // checks: nothing the circuit lacks, values in range, the sidechain high-pass within the
    // circuit's own limit, options in range.
    static void expectPlayable (int circuit, const float* values, const std::int32_t* options, int numOptions,
                                const juce::String& what)
    {
        const auto caps = circuitCapabilities (circuit);
        // Ties a column to the capability that permits it. Columns not listed, such as mix, are
        // not tied to a capability and only get the range check below.
        const std::pair<const char*, bool> allowed[] = {
            { "ratio", caps.hasRatio },           { "attack", caps.hasAttack },
            { "release", caps.hasRelease },       { "knee", caps.hasKnee },
            { "scLPF", caps.hasSidechainLpf },    { "autoRelease", caps.hasAutoRelease },
            { "timeConstant", caps.hasTimeConstant }, { "stereoMode", caps.hasStereoMode },
            { "optoMode", caps.hasOptoMode },     { "allButtonsIn", caps.hasAllButtons },
            { "el8Audio", caps.hasAudioMode },
        };

        for (const auto& [id, has] : allowed)
        {
            const int v = valueIndex (id);
            const int o = optionIndex (id);
            // An option index at or past numOptions has no cell in a stage's array, so it counts
            // as unset and the short-circuit keeps options[o] from being read. The rule is
            // one-way: a circuit may have a control that the row leaves alone.
            const bool set = v >= 0 ? ! std::isnan (values[v]) : (o < numOptions && options[o] >= 0);
            EXPECT_TRUE (has || ! set) << what << " sets " << id << " that its circuit lacks";
        }

        for (int i = 0; i < numPresetValues; ++i)
        {
            if (std::isnan (values[i]))
                continue;
            // The limits come from the parameter itself, so the table follows any change of range.
            // Unset values must be skipped first, because NaN would fail both comparisons.
            const auto& range = param (presetValueParameterIds[(size_t) i]).getNormalisableRange();
            EXPECT_GE (values[i], range.start) << what << ": " << presetValueParameterIds[(size_t) i];
            EXPECT_LE (values[i], range.end) << what << ": " << presetValueParameterIds[(size_t) i];
        }

        // An unset high-pass is NaN, and NaN > limit is false, so it passes without a test of its
        // own. Rewriting this as EXPECT_LE would make rows without scHPF fail.
        const auto hpf = values[valueIndex ("scHPF")];
        EXPECT_FALSE (hpf > caps.maxSidechainHpfHz) << what << ": sidechain high-pass above the circuit's top";

        for (int i = 0; i < numOptions; ++i)
        {
            if (options[i] < 0)
                continue;
            const auto id = juce::String (presetOptionParameterIds[(size_t) i]);
            // The tables number time constants from 1 while the parameter starts at 0, so a stored
            // 6 is checked as 5. The other options are checked as stored.
            const auto plain = id == "timeConstant" ? options[i] - 1 : options[i];
            const auto& range = param (id).getNormalisableRange();
            EXPECT_TRUE (plain >= range.start && plain <= range.end) << what << ": " << id << " " << options[i];
        }
    }
};
} // namespace

TEST_F (FactoryPresetTables, NamesAreUniqueAndWrittenWithTheSpacedDash)
{
    // Preset and chain names share one set, so a chain may not repeat a preset's name either.
    // insert reports a duplicate through a false second.
    std::set<juce::String> names;
    const auto dash = juce::String::charToString ((juce::juce_wchar) 0x2014);

    auto check = [&] (const char* utf8)
    {
        const auto name = text (utf8);
        EXPECT_TRUE (names.insert (name).second) << name;
        EXPECT_FALSE (name.contains (" - ")) << name;
        // Visits each dash, restarting one character after the last hit. at > 0 is tested first so
        // that a leading dash fails without reading name[-1]; a trailing dash fails because the
        // terminator, not a space, follows it.
        for (int at = name.indexOf (dash); at >= 0; at = name.indexOf (at + 1, dash))
            EXPECT_TRUE (at > 0 && name[at - 1] == ' ' && name[at + 1] == ' ') << name;
    };

    for (const auto& row : factoryPresetTable)
        check (row.name);
    for (const auto& row : factoryChainTable)
    {
        check (row.name);
        EXPECT_TRUE (text (row.name).startsWith ("Chain: ")) << row.name;
    }

    // 125 presets plus 11 chains. A duplicate name would lower this count as well.
    EXPECT_EQ (names.size(), 136u);
    EXPECT_EQ (text (factoryPresetTable[0].name), juce::CharPointer_UTF8 ("Kick \xe2\x80\x94 Punch & Thwack"));
}

TEST_F (FactoryPresetTables, RowsAreGroupedByCircuitInTheirOrder)
{
    // Ranges include both ends and follow on without gaps from row 0 to row 124. Inserting or
    // removing a row shifts the later groups, so these numbers, the landmarks and the row indexes
    // quoted in the next test have to move together.
    struct Group { int circuit, first, last; };
    const Group groups[] = { { 1, 0, 14 }, { 2, 15, 29 }, { 3, 30, 49 }, { 4, 50, 55 },
                             { 5, 56, 70 }, { 6, 71, 85 }, { 7, 86, 113 }, { 0, 114, 124 } };

    for (const auto& g : groups)
        for (int r = g.first; r <= g.last; ++r)
            EXPECT_EQ (factoryPresetTable[(size_t) r].circuit, g.circuit) << "row " << r;

    // Landmarks pin positions that the circuit check cannot see, since the rows of a group share
    // one circuit number. Seven of the nine open a group; 109 and 124 lie further in.
    const std::pair<int, const char*> landmarks[] = {
        { 15, "Mix Bus \xe2\x80\x94 Classic Glue" }, { 30, "Lead Vocal" }, { 50, "Vocal \xe2\x80\x94 Forward Mojo" },
        { 56, "Vocal \xe2\x80\x94 Smooth Leveler" }, { 71, "Lead Vocal \xe2\x80\x94 TC1" }, { 86, "Universal Start" },
        { 109, "Warmth Only \xe2\x80\x94 1:1" }, { 114, "Vocal \xe2\x80\x94 Transparent Leveler" }, { 124, "Mastering Touch" },
    };
    for (const auto& [row, name] : landmarks)
        EXPECT_EQ (text (factoryPresetTable[(size_t) row].name), text (name)) << "row " << row;
}

TEST_F (FactoryPresetTables, QuotedRowsHoldExactlyTheirValues)
{
    using P = PresetGoal;
    // Full copy of one row's content. sets names only the columns the row fills in, and expectSets
    // requires the others to be unset. goals is a bit mask made with goalBit, so a row can have
    // several.
    struct Quoted
    {
        int row;
        const char* name;
        int circuit;
        PresetInstrument instrument;
        std::int32_t goals;
        float grLo, grHi;
        bool partial;
        std::map<std::string, float> sets;
    };

    // The sample includes rows with options, rows with two goals and the one partial row. Row 15
    // sets autoRelease and no release, while row 17 below sets a release of 100 and no
    // autoRelease.
    const Quoted rows[] = {
        { 0, "Kick \xe2\x80\x94 Punch & Thwack", 1, PresetInstrument::drums, goalBit (P::punch), 6, 10, false, { { "ratio", 5 } } },
        { 15, "Mix Bus \xe2\x80\x94 Classic Glue", 2, PresetInstrument::bus, goalBit (P::glue), 1, 2, false,
          { { "ratio", 4 }, { "attack", 30 }, { "autoRelease", 1 } } },
        { 31, "10-2-4 Classic", 3, PresetInstrument::vocals, goalBit (P::leveling), 3, 6, false,
          { { "ratio", 4 }, { "attack", 0.22f }, { "release", 130 } } },
        { 41, "Room Mics \xe2\x80\x94 Explode", 3, PresetInstrument::drums, goalBit (P::crushParallel) | goalBit (P::color), 10, 20, false,
          { { "ratio", 40 }, { "attack", 0.02f }, { "release", 90 }, { "allButtonsIn", 1 } } },
        { 63, "Drum Bus \xe2\x80\x94 Limit Blend", 5, PresetInstrument::bus, goalBit (P::glue), 5, 7, false,
          { { "mix", 0.6f }, { "optoMode", 1 } } },
        { 73, "Drum Bus \xe2\x80\x94 M/S Width", 6, PresetInstrument::drums, goalBit (P::punch) | goalBit (P::glue), 3, 6, false,
          { { "timeConstant", 2 }, { "stereoMode", 2 } } },
        { 93, "Bass \xe2\x80\x94 Grunge", 7, PresetInstrument::bass, goalBit (P::color) | goalBit (P::aggression), 6, 12, false,
          { { "ratio", 6 }, { "attack", 1.2f }, { "release", 370 }, { "el8Audio", 2 } } },
        { 120, "Broadcast VO", 0, PresetInstrument::vocals, goalBit (P::leveling) | goalBit (P::utility), 3, 8, false,
          { { "ratio", 3 }, { "attack", 1 }, { "release", 10 }, { "knee", 0.17f }, { "makeupGain", 6 }, { "scHPF", 90 } } },
        { 121, "Quarter-Note Pump", 0, PresetInstrument::keysAndOther, goalBit (P::crushParallel) | goalBit (P::utility), 10, 15, false,
          { { "ratio", 20 }, { "attack", 0.1f }, { "release", 470 }, { "knee", 0 }, { "scExternal", 1 } } },
        { 122, "Sibilance Tamer", 0, PresetInstrument::vocals, goalBit (P::utility), 3, 6, true,
          { { "ratio", 5 }, { "attack", 0.1f }, { "release", 12 }, { "knee", 0.08f }, { "scHPF", 2000 } } },
    };

    for (const auto& q : rows)
    {
        const auto& row = factoryPresetTable[(size_t) q.row];
        const auto what = "row " + juce::String (q.row);
        EXPECT_EQ (text (row.name), text (q.name)) << what;
        EXPECT_EQ (row.circuit, q.circuit) << what;
        EXPECT_EQ (row.instrument, (std::int32_t) q.instrument) << what;
        EXPECT_EQ (row.goals, q.goals) << what;
        EXPECT_FLOAT_EQ (row.grLo, q.grLo) << what;
        EXPECT_FLOAT_EQ (row.grHi, q.grHi) << what;
        EXPECT_EQ (row.partial, q.partial) << what;
        expectSets (row.values, row.options, numPresetOptions, q.sets, what);
    }

    EXPECT_EQ (text (factoryPresetTable[17].note),
               "The classic console bus compressor's own fixed values: 4:1, 30 ms, 100 ms.");
    expectSets (factoryPresetTable[17].values, factoryPresetTable[17].options, numPresetOptions,
                { { "ratio", 4 }, { "attack", 30 }, { "release", 100 } }, "row 17");
    EXPECT_EQ (text (factoryPresetTable[30].note), "The standard. Hardware knobs are reversed: 1 = slowest, 7 = fastest.");
    EXPECT_TRUE (text (factoryPresetTable[122].note)
                     .startsWith (text ("PARTIAL: a broadband de-esser \xe2\x80\x94 sub-millisecond attack clamps each ess.")));
}

TEST_F (FactoryPresetTables, ChainsHoldExactlyTheirStages)
{
    using P = PresetGoal;
    using Sets = std::map<std::string, float>;
    // Lane 0 goes with the chains whose names use >, lanes from 1 upward with those that use ||.
    // An empty sets map requires a stage that only picks its circuit and leaves every column
    // unset.
    struct Stage { int circuit, lane; Sets sets; };
    struct Chain
    {
        const char* name;
        PresetInstrument instrument;
        std::int32_t goals;
        float grLo, grHi;
        std::vector<Stage> stages;
        // Keyed by section number, counted from 1. An entry of 1 with 0.65 means sectionMix[0]
        // holds 0.65, while sections 2 to 5 must hold NaN.
        std::map<int, float> blend;
    };

    const auto lev = goalBit (P::leveling);
    // Matched with factoryChainTable by index alone, so the order here has to be the table's
    // order.
    const Chain chains[] = {
        { "Chain: Vocal Classic (76 > 2A)", PresetInstrument::vocals, lev, 4, 8,
          { { 3, 0, { { "ratio", 4 }, { "attack", 0.15f }, { "release", 90 } } }, { 5, 0, {} } }, {} },
        { "Chain: Ostrel Vocal (2A || 76 || 670 || DST)", PresetInstrument::vocals, lev, 3, 8,
          { { 5, 1, {} }, { 3, 2, { { "ratio", 4 }, { "attack", 0.3f }, { "release", 300 } } },
            { 6, 3, { { "timeConstant", 1 } } }, { 7, 4, { { "ratio", 6 }, { "attack", 10 }, { "release", 200 } } } }, {} },
        { "Chain: Vocal Smooth (2A > 76)", PresetInstrument::vocals, lev, 3, 6,
          { { 5, 0, { { "optoMode", 1 } } }, { 3, 0, { { "ratio", 4 }, { "attack", 0.6f }, { "release", 90 } } } }, {} },
        { "Chain: Vocal Modern (DST > 2A)", PresetInstrument::vocals, lev | goalBit (P::aggression), 4, 8,
          { { 7, 0, { { "ratio", 6 }, { "attack", 10 }, { "release", 200 } } }, { 5, 0, {} } }, {} },
        { "Chain: Drum Punch + Glue (160 > 4K)", PresetInstrument::drums, goalBit (P::punch) | goalBit (P::glue), 3, 7,
          { { 1, 0, { { "ratio", 4 } } }, { 2, 0, { { "ratio", 2 }, { "attack", 30 }, { "autoRelease", 1 } } } }, {} },
        { "Chain: Mix Glue Vintage (670 > 4K)", PresetInstrument::bus, goalBit (P::glue) | goalBit (P::color), 1, 4,
          { { 6, 0, { { "timeConstant", 2 } } }, { 2, 0, { { "ratio", 2 }, { "attack", 30 }, { "autoRelease", 1 } } } }, {} },
        { "Chain: Vintage Vocal Squash (670 > D1)", PresetInstrument::vocals, lev | goalBit (P::color), 4, 8,
          { { 6, 0, { { "timeConstant", 1 } } }, { 0, 0, { { "ratio", 2 }, { "attack", 5 }, { "release", 200 }, { "knee", 0.5f } } } }, {} },
        { "Chain: NY Drum Crush (76 ALL || dry)", PresetInstrument::drums, goalBit (P::glue) | goalBit (P::crushParallel), 5, 10,
          { { 3, 1, { { "ratio", 40 }, { "attack", 0.1f }, { "release", 50 }, { "allButtonsIn", 1 } } } }, { { 1, 0.65f } } },
        { "Chain: Parallel Meat (DST Nuke || dry)", PresetInstrument::drums, goalBit (P::crushParallel), 8, 15,
          { { 7, 1, { { "ratio", 40 }, { "attack", 1 }, { "release", 100 } } } }, { { 1, 0.75f } } },
        { "Chain: Bass Split Tone (76 || 2A)", PresetInstrument::bass, goalBit (P::punch) | lev, 3, 7,
          { { 3, 1, { { "ratio", 4 }, { "attack", 0.1f }, { "release", 90 } } }, { 5, 2, {} } }, {} },
        { "Chain: Punch & Crush (160 || 76 ALL)", PresetInstrument::drums,
          goalBit (P::punch) | goalBit (P::glue) | goalBit (P::crushParallel), 5, 10,
          { { 1, 1, { { "ratio", 4 } } }, { 3, 2, { { "ratio", 40 }, { "attack", 0.1f }, { "release", 50 }, { "allButtonsIn", 1 } } } },
          { { 1, 0.3f } } },
    };

    for (size_t c = 0; c < std::size (chains); ++c)
    {
        const auto& want = chains[c];
        const auto& row = factoryChainTable[c];
        const auto what = "chain " + juce::String ((int) c);
        EXPECT_EQ (text (row.name), text (want.name)) << what;
        EXPECT_EQ (row.instrument, (std::int32_t) want.instrument) << what;
        EXPECT_EQ (row.goals, want.goals) << what;
        EXPECT_FLOAT_EQ (row.grLo, want.grLo) << what;
        EXPECT_FLOAT_EQ (row.grHi, want.grHi) << what;
        // Has to be an ASSERT: the loop below indexes want.stages up to row.stageCount, and a
        // longer row would read past the vector.
        ASSERT_EQ (row.stageCount, (int) want.stages.size()) << what;

        for (int i = 0; i < maxChainStages; ++i)
        {
            const auto& stage = row.stages[i];
            const auto stageWhat = what + " stage " + juce::String (i);

            if (i < row.stageCount)
            {
                EXPECT_EQ (stage.circuit, want.stages[(size_t) i].circuit) << stageWhat;
                EXPECT_EQ (stage.lane, want.stages[(size_t) i].lane) << stageWhat;
                expectSets (stage.values, stage.options, numStageOptions, want.stages[(size_t) i].sets, stageWhat);
            }
            else
            {
                // Unused stages are all zero, not NaN and negative. Zero would read as a real
                // setting, so code that walks a chain has to stop at stageCount and cannot rely on
                // the unset markers.
                EXPECT_EQ (stage.circuit, 0) << stageWhat;
                EXPECT_EQ (stage.lane, 0) << stageWhat;
                for (float v : stage.values)
                    EXPECT_EQ (v, 0.0f) << stageWhat;
                for (auto o : stage.options)
                    EXPECT_EQ (o, 0) << stageWhat;
            }
        }

        for (int s = 1; s <= 5; ++s)
        {
            const auto found = want.blend.find (s);
            if (found == want.blend.end())
                EXPECT_TRUE (std::isnan (row.sectionMix[s - 1])) << what << " section " << s;
            else
                EXPECT_FLOAT_EQ (row.sectionMix[s - 1], found->second) << what << " section " << s;
        }
    }
}

TEST_F (FactoryPresetTables, ColumnAndTagTotals)
{
    // Number of preset rows that set each column. The totals catch a value that slid into a
    // neighbouring column in a row that is not quoted above. No row sets threshold or scLPF.
    const std::pair<const char*, int> columns[] = {
        { "threshold", 0 }, { "ratio", 95 }, { "attack", 79 }, { "release", 71 }, { "knee", 11 }, { "mix", 16 },
        { "distortion", 3 }, { "makeupGain", 2 }, { "scHPF", 15 }, { "scLPF", 0 }, { "autoRelease", 8 },
        { "timeConstant", 15 }, { "stereoMode", 2 }, { "optoMode", 3 }, { "allButtonsIn", 4 }, { "el8Audio", 5 },
        { "scExternal", 1 },
    };
    for (const auto& [id, total] : columns)
    {
        int count = 0;
        for (const auto& row : factoryPresetTable)
            count += sets (row, id) ? 1 : 0;
        EXPECT_EQ (count, total) << id;
    }

    for (const auto& row : factoryPresetTable)
    {
        // Comparing two bools tests both directions: each row of circuit 6 sets a time constant
        // and no other row does, and likewise circuit 0 with knee. Rows 71 to 85 and 114 to 124
        // give the 15 and 11 in the totals.
        EXPECT_EQ (sets (row, "timeConstant"), row.circuit == 6) << row.name;
        EXPECT_EQ (sets (row, "knee"), row.circuit == 0) << row.name;
    }

    // A row has one instrument, so these counts add up to 125. Goals can be combined, so theirs
    // add up to 174.
    const int instruments[numPresetInstruments] = { 25, 36, 15, 9, 21, 19 };
    const int goals[numPresetGoals] = { 22, 51, 26, 24, 23, 17, 11 };
    int instrumentCount[numPresetInstruments] {};
    int goalCount[numPresetGoals] {};

    for (const auto& row : factoryPresetTable)
    {
        // Has to stop the test before the increment, which would otherwise write outside
        // instrumentCount.
        ASSERT_TRUE (row.instrument >= 0 && row.instrument < numPresetInstruments) << row.name;
        ++instrumentCount[row.instrument];
        // Rejects bits above the known goals. With seven goals the mask is (1 << 7) - 1 = 127, so
        // a stray 128 survives the AND and fails.
        EXPECT_EQ (row.goals & ~((1 << numPresetGoals) - 1), 0) << row.name;
        for (int g = 0; g < numPresetGoals; ++g)
            goalCount[g] += (row.goals >> g) & 1;
    }

    for (int i = 0; i < numPresetInstruments; ++i)
        EXPECT_EQ (instrumentCount[i], instruments[i]) << "instrument " << i;
    for (int g = 0; g < numPresetGoals; ++g)
        EXPECT_EQ (goalCount[g], goals[g]) << "goal " << g;
}

TEST_F (FactoryPresetTables, EveryRowIsPlayableOnItsCircuit)
{
    int partials = 0;

    // Rules shared by presets and chains. grLo may equal grHi, and the length limit counts decoded
    // characters, so a dash counts once although it takes three bytes.
    auto checkTags = [] (float grLo, float grHi, const char* note, const juce::String& what)
    {
        EXPECT_LE (grLo, grHi) << what;
        EXPECT_GT (grHi, 0.0f) << what;
        const auto n = text (note);
        EXPECT_TRUE (n.isNotEmpty() && n.length() <= 175) << what << ": " << n.length() << " characters";
        EXPECT_TRUE (n.endsWithChar ('.')) << what;
        // Counts sentences by turning a full stop plus space into a separator: "One. Two." becomes
        // "One|Two." and gives two tokens. The last full stop has no space after it and adds none.
        // An abbreviation followed by a space would count as a sentence end.
        EXPECT_LE (juce::StringArray::fromTokens (n.replace (". ", "|"), "|", {}).size(), 2) << what << ": one or two sentences";
    };

    for (size_t r = 0; r < factoryPresetTable.size(); ++r)
    {
        const auto& row = factoryPresetTable[r];
        const auto what = "row " + juce::String ((int) r) + " " + text (row.name);
        EXPECT_TRUE (row.circuit >= 0 && row.circuit <= 7) << what << ": no row uses VO-1D";
        expectPlayable (row.circuit, row.values, row.options, numPresetOptions, what);
        checkTags (row.grLo, row.grHi, row.note, what);

        if (row.partial)
        {
            ++partials;
            EXPECT_EQ (text (row.name), "Sibilance Tamer");
            EXPECT_TRUE (text (row.note).startsWith ("PARTIAL:"));
        }
    }
    // With the name check in the loop, this ties the flag to exactly one row.
    EXPECT_EQ (partials, 1);

    for (const auto& row : factoryChainTable)
    {
        checkTags (row.grLo, row.grHi, row.note, text (row.name));
        // Guards the loop below, which uses stageCount as the limit for an array of
        // maxChainStages.
        ASSERT_TRUE (row.stageCount >= 1 && row.stageCount <= maxChainStages) << row.name;
        for (int i = 0; i < row.stageCount; ++i)
        {
            const auto& stage = row.stages[i];
            expectPlayable (stage.circuit, stage.values, stage.options, numStageOptions,
                            text (row.name) + " stage " + juce::String (i));
            EXPECT_TRUE (stage.lane >= 0 && stage.lane <= 6) << row.name;
        }
    }
}

// A ratio, button combination or time constant a name states is what the row sets,
// as the circuit hears it: the BV-160's knob runs on a curve.
TEST_F (FactoryPresetTables, NamedSettingsHold)
{
    // Counts the names that matched a rule. Without it, a renamed row would drop out of the checks
    // and the test would still pass.
    int checked = 0;

    for (const auto& row : factoryPresetTable)
    {
        const auto name = text (row.name);
        const float ratio = row.values[valueIndex ("ratio")];
        const int allButtons = row.options[optionIndex ("allButtonsIn")];

        if (name.endsWith (":1"))
        {
            // Takes the word after the last space and cuts it at the colon, so a name ending in
            // "1:1" gives 1. The ratio therefore needs a space right before it.
            const auto stated = name.fromLastOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (":", false, false).getDoubleValue();
            double heard = ratio;
            if (row.circuit == bv160)
            {
                // Measures the ratio from the curve. With the threshold at -40, an input of 0 lies
                // 40 dB above it and the output 40 / ratio dB above it: an output of -30 gives 40
                // / 10 = 4. The ratio is snapped first, to the value the parameter can hold.
                ClassicVCA vca;
                vca.setThresholdDb (-40.0);
                vca.setRatio (param ("ratio").getNormalisableRange().snapToLegalValue (ratio));
                heard = 40.0 / (vca.staticCurve (0.0) + 40.0);
            }
            EXPECT_NEAR (heard, stated, 0.1) << name;
            ++checked;
        }

        // Without "TC" in the name this is empty and the row is skipped. The number is compared
        // with the table's own count from 1, without the shift the parameter needs.
        const auto tc = name.fromFirstOccurrenceOf ("TC", false, false);
        if (tc.isNotEmpty())
        {
            EXPECT_EQ (row.options[optionIndex ("timeConstant")], tc.getIntValue()) << name;
            ++checked;
        }

        if (name.contains ("4+8"))
        {
            EXPECT_FLOAT_EQ (ratio, 22.0f) << name;
            ++checked;
        }

        // The else branch covers rows whose names do not mention the buttons: if the option is on,
        // the ratio must be at the top there too. It does not add to checked, which tallies named
        // settings only.
        if (name.contains ("All In") || name.contains ("All Buttons") || name.contains ("ALL"))
        {
            EXPECT_EQ (allButtons, 1) << name;
            EXPECT_GE (ratio, 38.5f) << name;
            ++checked;
        }
        else if (allButtons > 0)
        {
            EXPECT_GE (ratio, 38.5f) << name << ": all buttons in stands for the top ratio";
        }
    }

    // Ratios, time constants, 4+8 and all-button names, in the order of the blocks above. Adding
    // or renaming such a row means changing its term.
    EXPECT_EQ (checked, 5 + 6 + 1 + 2);
}
