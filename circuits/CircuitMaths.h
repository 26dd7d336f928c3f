#pragma once

#include "FastMath.h"

#include <cfloat>
#include <cmath>

// Constants and guards the circuits share. A circuit names the ones it uses in its own
// file-local namespace (using circuitmaths::pi;), so its formulas read as written.
namespace circuitmaths
{
    constexpr double pi = 3.141592653589793238462643383279502884;
    constexpr double twoPi = 2.0 * pi;
    using fastmath::ln10;

    // Clamp in which a NaN gives the lower bound.
    inline double clampOrLow (double v, double low, double high)
    {
        if (! (v > low))
            return low;

        return v > high ? high : v;
    }

    inline double clamp01 (double v) { return clampOrLow (v, 0.0, 1.0); }

    inline double finiteOrZero (double v)
    {
        return std::isfinite (v) ? v : 0.0;
    }

    // Anything that would not be a finite float is written as 0.
    inline float toOutputSample (double v)
    {
        return std::abs (v) <= (double) FLT_MAX ? (float) v : 0.0f;
    }

    // Smoother coefficient 1 - exp(-1 / (T rate)) for a time constant of T seconds.
    inline double smootherCoefficient (double seconds, double rate)
    {
        return 1.0 - std::exp (-1.0 / (seconds * rate));
    }
}
