/*
 * Checks the tables that link a knob's stepped values to its positions from 0 to 1. Each table is
 * a pair of vectors of equal length, where entry i of one belongs to entry i of the other. The
 * first test looks at the shape of the pairs; the second pins single entries exactly and then
 * reads linearly between the two points of one table. Two accent colours are checked at the end.
 */
#include "processor/SteppedTables.h"

#include <gtest/gtest.h>

TEST (SteppedTables, MapsPairUpAndSpanTheKnobTravel)
{
    struct Map
    {
        const char* name;
        // References, so the checks run on the tables themselves and not on copies.
        const std::vector<double>& values;
        const std::vector<float>& positions;
        size_t length;
        // True where the position falls as the value rises, as in the threshold table whose -60
        // entry sits at position 1.
        bool backwards;
    };

    const Map maps[] = {
        { "digitalRatio", digitalRatioSteps, digitalRatioPositions, 11, false },
        { "digitalAttack", digitalAttackSteps, digitalAttackPositions, 16, false },
        { "digitalRelease", digitalReleaseSteps, digitalReleasePositions, 7, false },
        { "tt1bRatio", tt1bRatioSteps, tt1bRatioPositions, 5, false },
        { "bv670SidechainHpf", bv670SidechainHpfSteps, bv670SidechainHpfPositions, 5, false },
        { "bv670Threshold", bv670ThresholdSteps, bv670ThresholdPositions, 2, true },
    };

    for (const auto& map : maps)
    {
        SCOPED_TRACE (map.name);
        // Asserted rather than expected, because front(), back() and the indexing below need both
        // vectors to have this length.
        ASSERT_EQ (map.values.size(), map.length);
        ASSERT_EQ (map.positions.size(), map.length);

        // Values rise; positions rise with them (fall for a backwards knob) from one end to the other.
        EXPECT_EQ (map.positions.front(), map.backwards ? 1.0f : 0.0f);
        EXPECT_EQ (map.positions.back(), map.backwards ? 0.0f : 1.0f);
        // Starts at 1 to compare each entry with the one before; the strict comparisons also rule
        // out duplicates.
        for (size_t i = 1; i < map.length; ++i)
        {
            EXPECT_GT (map.values[i], map.values[i - 1]) << i;
            if (map.backwards)
                EXPECT_LT (map.positions[i], map.positions[i - 1]) << i;
            else
                EXPECT_GT (map.positions[i], map.positions[i - 1]) << i;
        }
    }
}

TEST (SteppedTables, ValuesSitAtTheirPositions)
{
    // The index i is used without a bounds check, so it must lie inside both vectors.
    struct Entry { const char* name; const std::vector<double>& values; const std::vector<float>& positions; size_t i; double value; float position; };
    const Entry entries[] = {
        { "digitalRatio", digitalRatioSteps, digitalRatioPositions, 1, 1.25, 0.0605f },
        { "digitalRatio", digitalRatioSteps, digitalRatioPositions, 5, 4.0, 0.3758f },
        { "digitalRatio", digitalRatioSteps, digitalRatioPositions, 9, 20.0, 0.8121f },
        { "digitalAttack", digitalAttackSteps, digitalAttackPositions, 0, 0.01, 0.0f },
        { "digitalAttack", digitalAttackSteps, digitalAttackPositions, 6, 1.0, 0.4548f },
        { "digitalAttack", digitalAttackSteps, digitalAttackPositions, 13, 133.3333, 0.9496f },
        { "digitalAttack", digitalAttackSteps, digitalAttackPositions, 14, 166.6667, 0.978f },
        { "digitalRelease", digitalReleaseSteps, digitalReleasePositions, 1, 50.0, 0.199f },
        { "digitalRelease", digitalReleaseSteps, digitalReleasePositions, 5, 1000.0, 0.8495f },
        { "tt1bRatio", tt1bRatioSteps, tt1bRatioPositions, 2, 5.0, 0.4118f },
        { "tt1bRatio", tt1bRatioSteps, tt1bRatioPositions, 3, 7.0, 0.6471f },
        { "bv670SidechainHpf", bv670SidechainHpfSteps, bv670SidechainHpfPositions, 1, 50.0, 0.25f },
        { "bv670SidechainHpf", bv670SidechainHpfSteps, bv670SidechainHpfPositions, 4, 500.0, 1.0f },
        { "bv670Threshold", bv670ThresholdSteps, bv670ThresholdPositions, 0, -60.0, 1.0f },
    };

    // Exact: 133.3333 is that decimal, not 400 / 3.
    for (const auto& e : entries)
    {
        EXPECT_EQ (e.values[e.i], e.value) << e.name << " " << e.i;
        EXPECT_EQ (e.positions[e.i], e.position) << e.name << " " << e.i;
    }

    // Read linearly between its two points, the BV-670 threshold map puts -30 dB half way.
    const auto thresholdPosition = [] (double dB)
    {
        const auto& v = bv670ThresholdSteps;
        const auto& p = bv670ThresholdPositions;
        // For -30 dB this is (-30 + 60) / (0 + 60) = 0.5 of the way, and 1 + 0.5 * (0 - 1) = 0.5.
        return p[0] + (dB - v[0]) / (v[1] - v[0]) * (p[1] - p[0]);
    };
    EXPECT_DOUBLE_EQ (thresholdPosition (-30.0), 0.5);
    EXPECT_DOUBLE_EQ (thresholdPosition (-60.0), 1.0);
    EXPECT_DOUBLE_EQ (thresholdPosition (0.0), 0.0);

    // getARGB puts alpha in the top byte, so both colours are fully opaque.
    EXPECT_EQ (accentBlue.getARGB(), 0xff3567fau);
    EXPECT_EQ (accentBlueLight.getARGB(), 0xffa8c0ffu);
}
