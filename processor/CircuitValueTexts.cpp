/*
 * Turns raw parameter values into the text shown for each circuit type. Most functions first limit
 * the value or pick the nearest fixed step, then choose unit and decimals by size, so they accept
 * values outside the range. The snap functions at the end limit numbers only, and mapPosition
 * interpolates between table points.
 */
#include "processor/CircuitValueTexts.h"

#include "processor/SteppedTables.h"

#include <algorithm>
#include <array>
#include <cmath>

juce::String withDecimals (double value, int decimals)
{
    return juce::String (value, decimals);
}

juce::String roundedWhole (double value)
{
    // Halves are rounded away from zero, unlike in peakReductionText.
    return juce::String ((juce::int64) std::round (value));
}

const juce::String& microSign()
{
    static const juce::String sign = juce::String::fromUTF8 ("\xc2\xb5");
    return sign;
}

namespace
{
juce::String truncated (double value)
{
    // Cuts the fraction off, so 12.9 becomes 12.
    return juce::String ((juce::int64) value);
}

// The step nearest to the value; a tie keeps the earlier step.
template <size_t N>
double nearestStep (const std::array<double, N>& steps, double value)
{
    double best = steps[0];
    for (size_t i = 1; i < N; ++i)
        if (std::abs (value - steps[i]) < std::abs (value - best))
            best = steps[i];

    return best;
}

const juce::String infinity = juce::String::fromUTF8 ("\xe2\x88\x9e");
} // namespace

juce::String logRatioText (double value)
{
    const double y = std::clamp (value, 1.0, 40.0);
    // 4 reads as 4.00:1 and 12.5 as 12.5:1.
    return withDecimals (y, y < 10.0 ? 2 : 1) + ":1";
}

juce::String classicVcaRatioText (double value)
{
    // The BV-160 circuit's own calibration: knob positions and the ratios at them.
    static constexpr std::array<double, 8> positions { 0.0, 0.2, 0.35, 0.5, 0.65, 0.8, 0.95, 1.0 };
    static constexpr std::array<double, 8> ratios { 1.0, 2.09, 3.05, 4.24, 5.96, 9.5, 42.4, 120.0 };

    // Bends the range 1 to 40 into a knob position from 0 to 1, the scale of the positions table.
    const double p = std::pow (std::min (std::max (value - 1.0, 0.0), 39.0) / 39.0, 0.28);
    if (p <= 0.0)
        return "1.0:1";
    if (p >= 1.0)
        return infinity + ":1";

    size_t i = 1;
    while (i < positions.size() - 1 && positions[i] < p)
        ++i;

    // Interpolation runs on the logarithm of ratio minus one; the 0.001 keeps the first entry, a
    // ratio of 1, finite. A value of 4 lands at position 0.488, between 3.05 and 4.24, and reads
    // 4.1:1.
    auto logOf = [] (double r) { return std::log (r - 1.0 + 0.001); };
    const double t = (p - positions[i - 1]) / (positions[i] - positions[i - 1]);
    const double r = std::exp (logOf (ratios[i - 1]) + t * (logOf (ratios[i]) - logOf (ratios[i - 1]))) + 1.0;

    return r >= 60.0 ? infinity + ":1" : withDecimals (r, 1) + ":1";
}

juce::String vintageVcaRatioText (double value)
{
    return roundedWhole (nearestStep (std::array<double, 3> { 2, 4, 10 }, value)) + ":1";
}

juce::String fetRatioText (double value)
{
    if (value >= 38.5)
        return "ALL";

    // Above 20.5 the value stands for a button combination rather than a ratio: 26 is nearest to
    // 25 and reads 8+12. Ties keep the earlier entry.
    if (value > 20.5)
    {
        static constexpr std::array<double, 5> combined { 22, 25, 28, 31, 34 };
        static const std::array<const char*, 5> names { "4+8", "8+12", "12+20", "4+8+12", "8+12+20" };
        size_t best = 0;
        for (size_t i = 1; i < combined.size(); ++i)
            if (std::abs (value - combined[i]) < std::abs (value - combined[best]))
                best = i;

        return names[best];
    }

    return roundedWhole (value < 4.0 ? 4.0 : std::min (value, 20.0)) + ":1";
}

juce::String el8RatioText (double value)
{
    // 50 stands for the top step, which the unit labels "Nuke".
    static constexpr std::array<double, 8> steps { 1, 2, 3, 4, 6, 10, 20, 50 };
    // Distance is measured in logarithms, so 14.5 picks 20 although 10 is closer in plain numbers.
    // The floor of 1 keeps the logarithm defined.
    const double l = std::log (std::max (value, 1.0));
    size_t best = 0;
    for (size_t i = 1; i < steps.size(); ++i)
        if (std::abs (l - std::log (steps[i])) < std::abs (l - std::log (steps[best])))
            best = i;

    return best == steps.size() - 1 ? juce::String ("Nuke") : roundedWhole (steps[best]) + ":1";
}

juce::String tt1bRatioText (double value)
{
    return withDecimals (std::clamp (value, 1.5, 10.0), 1) + ":1";
}

juce::String digitalAttackText (double value)
{
    const double b = std::clamp (value, 0.01, 200.0);
    // Above 100 the shown time is stretched: 150 reads as 175 ms and 200 as 250 ms.
    const double d = b <= 100.0 ? b : 100.0 + 1.5 * (b - 100.0);

    if (d < 1.0)
        return withDecimals (d, 2) + " ms";
    if (d < 10.0)
        return withDecimals (d, 1) + " ms";
    return roundedWhole (d) + " ms";
}

juce::String vintageVcaAttackText (double value)
{
    const double step = nearestStep (std::array<double, 6> { 0.1, 0.3, 1, 3, 10, 30 }, value);
    return (step < 1.0 ? withDecimals (step, 1) : truncated (step)) + " ms";
}

juce::String fetAttackText (double value)
{
    // The value is in milliseconds and shown in microseconds, held between 20 and 800.
    const double us = value < 0.02 ? 20.0 : std::min (value, 0.8) * 1000.0;
    return roundedWhole (us) + " " + microSign() + "s";
}

juce::String tt1bAttackText (double value)
{
    const double y = std::clamp (value, 0.5, 300.0);
    return (y < 10.0 ? withDecimals (y, 1) : truncated (y)) + " ms";
}

juce::String digitalReleaseText (double value)
{
    const double y = std::clamp (value, 20.0, 2000.0);
    if (y >= 1000.0)
        return withDecimals (y / 1000.0, 2) + " s";
    if (y < 100.0)
        return withDecimals (y, 1) + " ms";
    return roundedWhole (y) + " ms";
}

juce::String vintageVcaReleaseText (double value)
{
    const double step = nearestStep (std::array<double, 4> { 100, 300, 600, 1200 }, value);
    return step >= 1000.0 ? withDecimals (step / 1000.0, 1) + " s" : truncated (step) + " ms";
}

juce::String fetReleaseText (double value)
{
    const double y = std::clamp (value, 90.0, 1100.0);
    // Truncating keeps 999.9 at 999 ms; rounding would show 1000 ms just below the point where the
    // text changes to seconds.
    return y >= 1000.0 ? withDecimals (y / 1000.0, 2) + " s" : truncated (y) + " ms";
}

juce::String tt1bReleaseText (double value)
{
    const double seconds = value < 50.0 ? 0.05 : std::min (value, 10000.0) / 1000.0;
    return withDecimals (seconds, 2) + " s";
}

// Maps 0 to -60 onto PR 0 to PR 100, so -30 reads PR 50.
juce::String peakReductionText (double value)
{
    // Halves go to the even neighbour, as the editor's knob has always shown them.
    return "PR " + juce::String (juce::roundToInt (value / -60.0 * 100.0));
}

juce::String dialNumberThresholdText (double value)
{
    const double p = mapPosition (bv670ThresholdSteps, bv670ThresholdPositions, value);
    return withDecimals (std::clamp (p * 10.0, 0.0, 10.0), 1);
}

juce::String inputDriveText (double value)
{
    // -30 dB on the knob is unity drive; a drive that shows as zero never carries a minus.
    const double drive = -(value + 30.0);
    auto number = withDecimals (drive, 1);
    // A drive of -0.04 rounds to this text. It then reads 0.0 dB without a sign, while an exact
    // zero gets a plus.
    if (number == "-0.0")
        number = "0.0";
    return (drive >= 0.0 ? "+" : "") + number + " dB";
}

namespace
{
// Comparisons written so that a NaN falls through unchanged.
double limited (double value, double low, double high)
{
    if (value < low)
        return low;
    if (value > high)
        return high;
    return value;
}
} // namespace

// These five only limit the range; despite the name, values in between are not moved to steps.
double tt1bRatioSnap (double value) { return limited (value, 1.5, 10.0); }
double tt1bAttackSnap (double value) { return limited (value, 0.5, 300.0); }
double tt1bReleaseSnap (double value) { return limited (value, 50.0, 5000.0); }
double digitalAttackSnap (double value) { return limited (value, 0.01, 200.0); }
double digitalReleaseSnap (double value) { return limited (value, 20.0, 2000.0); }

// Piecewise linear lookup that expects values in ascending order and holds the end positions
// outside them. Between -20 at 0.2 and -10 at 0.6, a value of -15 gives 0.4. Tables of unequal
// length are used up to the shorter one, and an empty one gives 0.
double mapPosition (const std::vector<double>& values, const std::vector<float>& positions, double value)
{
    const size_t k = std::min (values.size(), positions.size());
    if (k == 0)
        return 0.0;

    if (value <= values[0])
        return positions[0];

    for (size_t i = 1; i < k; ++i)
    {
        if (value <= values[i])
        {
            // The value is above the previous entry and not above this one, so the divisor cannot
            // be zero even if the table repeats a value.
            const double t = (value - values[i - 1]) / (values[i] - values[i - 1]);
            return positions[i - 1] + t * (positions[i] - positions[i - 1]);
        }
    }

    return positions[k - 1];
}
