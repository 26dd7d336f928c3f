#include "circuits/NeedleBallistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
    NeedleBallistics needleWithoutLag (double damping)
    {
        NeedleBallistics needle;
        needle.onePoleTime = 0.12;
        needle.naturalFrequency = 12.458333333333336;
        needle.damping = damping;
        needle.lagWindow = 0.0;
        return needle;
    }
}

TEST (NeedleBallistics, OvershootsBelowTheTargetAndNeverRisesAboveZero)
{
    auto needle = needleWithoutLag (0.65);
    double lowest = 0.0;

    for (int block = 0; block < 4000; ++block)
        lowest = std::min (lowest, needle.advance (32, -10.0));

    EXPECT_LT (lowest, -10.5);
    EXPECT_NEAR (needle.position, -10.0, 1.0e-6);

    // Back towards 0 it would swing above 0 unpinned; it stops at 0 with no upward speed.
    bool reachedZero = false;

    for (int block = 0; block < 4000; ++block)
    {
        const double value = needle.advance (32, 0.0);
        ASSERT_LE (value, 0.0);
        ASSERT_LE (needle.position, 0.0);

        if (value == 0.0)
        {
            ASSERT_LE (needle.velocity, 0.0);
            reachedZero = true;
        }
    }

    EXPECT_TRUE (reachedZero);
}

// The update is the exact solution over the block, so one long step equals many
// short ones, for oscillating, critically damped and overdamped needles. Damping 1
// also lies between its neighbours.
TEST (NeedleBallistics, ExactSolutionDoesNotDependOnTheBlockLength)
{
    for (const double damping : { 0.65, 1.0, 1.664 })
    {
        auto whole = needleWithoutLag (damping);
        auto pieces = needleWithoutLag (damping);

        for (int step = 0; step < 20; ++step)
        {
            whole.advance (64, -12.0);

            for (int i = 0; i < 64; ++i)
                pieces.advance (1, -12.0);

            ASSERT_NEAR (whole.position, pieces.position, 1.0e-9) << damping;
            ASSERT_NEAR (whole.velocity, pieces.velocity, 1.0e-7) << damping;
        }

        if (damping >= 1.0)
        {
            EXPECT_GE (whole.position, -12.0) << "no overshoot at damping " << damping;
        }
    }

    auto below = needleWithoutLag (1.0 - 1.0e-7);
    auto critical = needleWithoutLag (1.0);
    auto above = needleWithoutLag (1.0 + 1.0e-7);

    for (int block = 0; block < 50; ++block)
    {
        below.advance (100, -20.0);
        critical.advance (100, -20.0);
        above.advance (100, -20.0);
        ASSERT_TRUE (std::isfinite (critical.position));
        ASSERT_NEAR (critical.position, below.position, 1.0e-5);
        ASSERT_NEAR (critical.position, above.position, 1.0e-5);
    }
}

// 0.02 s at 44.1 kHz is 882 samples: with 16-sample blocks the new target is
// first seen 56 blocks after it was given.
TEST (NeedleBallistics, FollowsTheTargetOfTheLagWindowAgo)
{
    NeedleBallistics needle;
    needle.onePoleTime = 0.12;

    for (int block = 0; block < 100; ++block)
        needle.advance (16, 0.0);

    for (int block = 0; block < 56; ++block)
        ASSERT_EQ (needle.advance (16, -10.0), 0.0) << block;

    EXPECT_LT (needle.advance (16, -10.0), 0.0);
}

// The walk back through the targets stops after 255 entries and at the first entry
// written: with one-sample blocks the target of 255 blocks ago is used, and after a
// reset the first target stands in for the time before it.
TEST (NeedleBallistics, LagWalkStopsAtTheOldestEntry)
{
    NeedleBallistics needle;
    needle.onePoleTime = 0.12;

    for (int block = 0; block < 300; ++block)
        needle.advance (1, 0.0);

    for (int block = 0; block < 255; ++block)
        ASSERT_EQ (needle.advance (1, -10.0), 0.0) << block;

    EXPECT_LT (needle.advance (1, -10.0), 0.0);

    needle.reset();
    double previous = needle.advance (16, -10.0);

    for (int block = 0; block < 50; ++block)
    {
        const double value = needle.advance (16, 0.0);
        ASSERT_LT (value, previous) << block;
        previous = value;
    }
}

TEST (NeedleBallistics, OnePoleLawIsNotPinned)
{
    NeedleBallistics needle;
    needle.onePoleTime = 0.02;

    // One time constant (882 samples) covers 1 - 1/e of the way.
    EXPECT_NEAR (needle.advance (882, 6.0), 6.0 * (1.0 - std::exp (-1.0)), 1.0e-9);
    EXPECT_GT (needle.advance (882, 6.0), 3.8);
}

TEST (NeedleBallistics, ZeroOrNegativeSampleCountsLeaveTheNeedleWhereItIs)
{
    auto needle = needleWithoutLag (0.65);
    needle.advance (500, -8.0);
    const double position = needle.position;

    for (const int samples : { 0, -1, -100000 })
    {
        EXPECT_NEAR (needle.advance (samples, -8.0), position, 1.0e-12) << samples;
        EXPECT_TRUE (std::isfinite (needle.velocity));
    }
}
