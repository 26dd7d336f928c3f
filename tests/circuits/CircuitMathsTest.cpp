#include "circuits/CircuitMaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
    // Points spread evenly in the logarithm from first to last.
    std::vector<double> logSpaced (double first, double last, int count)
    {
        std::vector<double> points;

        for (int i = 0; i < count; ++i)
            points.push_back (first * std::pow (last / first, i / (count - 1.0)));

        return points;
    }

    double relativeError (double value, double reference)
    {
        return reference == 0.0 ? std::abs (value) : std::abs (value - reference) / std::abs (reference);
    }
}

// The models need 1e-7 relative; being identities, these stay within 1e-12 over all
// the ranges the models feed them (levels from -400 to 400 dB, gains and powers from
// 1e-30 to 1e30 and close to 1, bases from 1e-6 to 1e128, exponents from -3 to 3).
TEST (CircuitMaths, MatchesTheLibraryFunctionsTo1e12Relative)
{
    constexpr double tolerance = 1.0e-12;

    for (double dB = -400.0; dB <= 400.0; dB += 0.37)
        ASSERT_LE (relativeError (circuitmaths::dbToGain (dB), std::pow (10.0, dB / 20.0)), tolerance) << dB;

    auto levels = logSpaced (1.0e-30, 1.0e30, 2001);
    for (const double nearOne : { 1.0, 1.0 + 1.0e-12, 1.0 - 1.0e-9, 1.0 + 1.0e-6, 0.999 })
        levels.push_back (nearOne);

    for (const double x : levels)
    {
        ASSERT_LE (relativeError (circuitmaths::gainToDb (x), 20.0 * std::log10 (x)), tolerance) << x;
        ASSERT_LE (relativeError (circuitmaths::powerToDb (x), 10.0 * std::log10 (x)), tolerance) << x;
    }

    auto bases = logSpaced (1.0e-6, 1.0e6, 601);
    bases.push_back (1.0e128);

    for (const double base : bases)
    {
        for (double exponent = -3.0; exponent <= 3.0; exponent += 0.0625)
        {
            if (exponent != 0.0 && std::isfinite (std::pow (base, exponent)))
            {
                ASSERT_LE (relativeError (circuitmaths::pow (base, exponent), std::pow (base, exponent)), tolerance)
                    << base << " ^ " << exponent;
            }
        }
    }
}

// The models' guards see the same zeros, infinities and NaNs as from the library.
TEST (CircuitMaths, EdgesBehaveLikeTheLibrary)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();

    EXPECT_EQ (circuitmaths::dbToGain (-inf), 0.0);
    EXPECT_EQ (circuitmaths::dbToGain (inf), inf);
    EXPECT_EQ (circuitmaths::gainToDb (0.0), -inf);
    EXPECT_EQ (circuitmaths::powerToDb (inf), inf);
    EXPECT_EQ (circuitmaths::pow (0.0, 1.25), 0.0);
    EXPECT_EQ (circuitmaths::pow (0.0, -0.655), inf);
    EXPECT_EQ (circuitmaths::pow (1.0, 2.5), 1.0);

    EXPECT_TRUE (std::isnan (circuitmaths::dbToGain (nan)));
    EXPECT_TRUE (std::isnan (circuitmaths::gainToDb (-1.0)));
    EXPECT_TRUE (std::isnan (circuitmaths::pow (nan, 0.4)));
    EXPECT_TRUE (std::isnan (circuitmaths::pow (-2.0, 0.4)));
}
