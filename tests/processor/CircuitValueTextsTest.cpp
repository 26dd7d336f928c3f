/*
 * Pins the texts shown for compressor settings, the lookup that turns a value into a position on a
 * stepped scale, and the limits put on dragged values. The texts are driven by one table in which
 * each row names a function, an input and the exact string expected. Many rows sit on or beside a
 * boundary, such as a tie between steps, the end of a range or the point where decimals or units
 * change, so moving a boundary in the code should fail a named row.
 */
#include "processor/CircuitValueTexts.h"
#include "processor/SteppedTables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The text function is a plain pointer from double to string, so a row can only name a function
// that needs no other state. The description appears only in failure messages.
struct TextCase
{
    const char* what;
    juce::String (*text) (double);
    double value;
    const char* expected; // UTF-8
};

const TextCase textCases[] = {
    { "FET ratio below the buttons", fetRatioText, 3, "4:1" },
    { "FET ratio just under the combinations", fetRatioText, 20.4, "20:1" },
    { "FET ratio just over", fetRatioText, 20.6, "4+8" },
    { "FET ratio tie keeps the lower", fetRatioText, 23.5, "4+8" },
    { "FET ratio under ALL", fetRatioText, 38.4, "8+12+20" },
    { "FET ratio ALL", fetRatioText, 38.5, "ALL" },
    { "VA-DOV ratio below one", el8RatioText, 0.5, "1:1" },
    { "VA-DOV ratio is log-nearest", el8RatioText, 5, "6:1" },
    { "VA-DOV under the Nuke boundary", el8RatioText, 31, "20:1" },
    { "VA-DOV over the Nuke boundary", el8RatioText, 32, "Nuke" },
    { "VA-DOV top step", el8RatioText, 40, "Nuke" },
    { "BV-160 ratio at rest", classicVcaRatioText, 1, "1.0:1" },
    { "BV-160 ratio tick 3", classicVcaRatioText, 1.92, "3.1:1" },
    { "BV-160 ratio tick 4.2", classicVcaRatioText, 4.28, "4.2:1" },
    { "BV-160 ratio tick 6", classicVcaRatioText, 9.37, "6.0:1" },
    { "BV-160 ratio tick 9.5", classicVcaRatioText, 18.6, "9.5:1" },
    { "BV-160 ratio high", classicVcaRatioText, 30, "31.3:1" },
    { "BV-160 ratio under the infinity point", classicVcaRatioText, 35.5, "59.4:1" },
    { "BV-160 ratio over the infinity point", classicVcaRatioText, 35.6, "\xe2\x88\x9e:1" },
    { "BV-160 ratio top", classicVcaRatioText, 40, "\xe2\x88\x9e:1" },
    { "BV-D1 ratio below the range", logRatioText, 0.5, "1.00:1" },
    { "BV-D1 ratio two decimals", logRatioText, 9.99, "9.99:1" },
    { "BV-D1 ratio one decimal", logRatioText, 10, "10.0:1" },
    { "BV-D1 ratio top", logRatioText, 40, "40.0:1" },
    { "BV-4K ratio tie keeps the lower", vintageVcaRatioText, 3, "2:1" },
    { "BV-4K ratio", vintageVcaRatioText, 7.5, "10:1" },
    { "VO-1D ratio clamped", tt1bRatioText, 20, "10.0:1" },
    { "BV-D1 attack two decimals", digitalAttackText, 0.5, "0.50 ms" },
    { "BV-D1 attack one decimal", digitalAttackText, 5, "5.0 ms" },
    { "BV-D1 attack below the range", digitalAttackText, 0.005, "0.01 ms" },
    { "BV-D1 attack stretched", digitalAttackText, 150, "175 ms" },
    { "BV-D1 attack top", digitalAttackText, 200, "250 ms" },
    { "BV-4K attack tie keeps the lower", vintageVcaAttackText, 2, "1 ms" },
    { "BV-4K attack below one", vintageVcaAttackText, 0.25, "0.3 ms" },
    { "FET attack floor", fetAttackText, 0.01, "20 \xc2\xb5s" },
    { "FET attack", fetAttackText, 0.5, "500 \xc2\xb5s" },
    { "FET attack ceiling", fetAttackText, 1.0, "800 \xc2\xb5s" },
    { "VO-1D attack truncated", tt1bAttackText, 12.9, "12 ms" },
    { "VO-1D attack one decimal", tt1bAttackText, 0.2, "0.5 ms" },
    { "BV-D1 release one decimal", digitalReleaseText, 50, "50.0 ms" },
    { "BV-D1 release whole", digitalReleaseText, 150, "150 ms" },
    { "BV-D1 release seconds", digitalReleaseText, 1500, "1.50 s" },
    { "BV-4K release seconds", vintageVcaReleaseText, 1200, "1.2 s" },
    { "BV-4K release tie keeps the lower", vintageVcaReleaseText, 450, "300 ms" },
    { "FET release seconds", fetReleaseText, 1100, "1.10 s" },
    { "FET release truncated", fetReleaseText, 999.9, "999 ms" },
    { "VO-1D release floor", tt1bReleaseText, 30, "0.05 s" },
    { "VO-1D release ceiling", tt1bReleaseText, 12000, "10.00 s" },
    { "peak reduction full", peakReductionText, -60, "PR 100" },
    { "peak reduction none", peakReductionText, 0, "PR 0" },
    { "peak reduction half", peakReductionText, -30, "PR 50" },
    { "peak reduction tie goes to even", peakReductionText, -37.5, "PR 62" },
    { "dial below the map", dialNumberThresholdText, -70, "10.0" },
    { "dial three quarters", dialNumberThresholdText, -45, "7.5" },
    { "dial above the map", dialNumberThresholdText, 3, "0.0" },
    { "input drive full", inputDriveText, -60, "+30.0 dB" },
    { "input drive unity", inputDriveText, -30, "+0.0 dB" },
    { "input drive rounding to zero has no sign", inputDriveText, -29.99, "0.0 dB" },
    { "input drive cut", inputDriveText, 0, "-30.0 dB" },
};
} // namespace

TEST (CircuitValueTexts, TextsOfEveryModel)
{
    // EXPECT lets the remaining rows run after a mismatch, and fromUTF8 decodes the escaped bytes
    // explicitly, since a plain char pointer is meant for ASCII in juce::String.
    for (const auto& c : textCases)
        EXPECT_EQ (c.text (c.value), juce::String::fromUTF8 (c.expected)) << c.what << " (" << c.value << ")";
}

TEST (CircuitValueTexts, MapPositionInterpolatesAndHoldsTheEnds)
{
    EXPECT_DOUBLE_EQ (mapPosition (bv670ThresholdSteps, bv670ThresholdPositions, -30.0), 0.5);
    // Beyond the last step the last position holds, and below the first step the first one;
    // nothing is extrapolated.
    EXPECT_FLOAT_EQ ((float) mapPosition (digitalRatioSteps, digitalRatioPositions, 50.0), 1.0f);
    EXPECT_FLOAT_EQ ((float) mapPosition (digitalRatioSteps, digitalRatioPositions, 0.5), 0.0f);
    // 2.5 lies midway between two neighbouring steps, so the result is the mean of their
    // positions, 0.24285. The positions are floats, hence the tolerance.
    EXPECT_NEAR (mapPosition (digitalRatioSteps, digitalRatioPositions, 2.5), (0.1879 + 0.2978) / 2.0, 1e-6);
    // Empty tables have no end to hold, so the answer is 0.
    EXPECT_EQ (mapPosition ({}, {}, 1.0), 0.0);
    // Only complete pairs count.
    EXPECT_FLOAT_EQ ((float) mapPosition ({ 0.0, 1.0, 2.0 }, { 0.0f, 0.5f }, 5.0), 0.5f);
}

TEST (CircuitValueTexts, DragClampsLimitToTheTravelAndPassNaN)
{
    // One drag limiter with the two ends of its travel, in the unit of the value itself.
    struct Clamp
    {
        double (*snap) (double);
        double low, high;
    };
    // The travel is not always the range of the text: the digital attack stops at 200, which is
    // shown as 250 ms, and the VO-1D release stops at 5000 although its text goes up to 10.00 s.
    const Clamp clamps[] = { { tt1bRatioSnap, 1.5, 10 },     { tt1bAttackSnap, 0.5, 300 },
                             { tt1bReleaseSnap, 50, 5000 },  { digitalAttackSnap, 0.01, 200 },
                             { digitalReleaseSnap, 20, 2000 } };
    for (const auto& c : clamps)
    {
        EXPECT_DOUBLE_EQ (c.snap (c.low - 1e-6), c.low) << c.low;
        // Ten times the upper end lies above it only because every high in the table is positive.
        EXPECT_DOUBLE_EQ (c.snap (c.high * 10), c.high) << c.high;
        // The midpoint has to come back unchanged, for example 5.75 for the VO-1D ratio: these
        // functions limit a value and do not pull it to a step.
        const double inside = 0.5 * (c.low + c.high);
        EXPECT_DOUBLE_EQ (c.snap (inside), inside);
        // The order of operands in a clamp decides this: std::max (low, x) returns low for a NaN,
        // while std::max (x, low) returns the NaN.
        EXPECT_TRUE (std::isnan (c.snap (std::nan (""))));
    }
}
