#include "processor/SteppedTables.h"

#include <gtest/gtest.h>

TEST (SteppedTables, MapsPairUpAndSpanTheKnobTravel)
{
    struct Map
    {
        const char* name;
        const std::vector<double>& values;
        const std::vector<float>& positions;
        size_t length;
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
        ASSERT_EQ (map.values.size(), map.length);
        ASSERT_EQ (map.positions.size(), map.length);

        // Values rise; positions rise with them (fall for a backwards knob) from one end to the other.
        EXPECT_EQ (map.positions.front(), map.backwards ? 1.0f : 0.0f);
        EXPECT_EQ (map.positions.back(), map.backwards ? 0.0f : 1.0f);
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
