#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>

// The maths the circuits share. A circuit names the ones it uses in its own file-local
// namespace (using circuitmaths::pi;), so its formulas read as written.
namespace circuitmaths
{
    constexpr double pi = 3.141592653589793238462643383279502884;
    constexpr double twoPi = 2.0 * pi;
    constexpr double ln10 = 2.302585092994045684017991454684;

    // Cheaper forms of pow and log10 for the per-sample paths. The C library's exp and
    // log each cost about a third of its pow and half of its log10; these identities
    // give the same values to within a few units in the last place.

    // 10^(dB / 20)
    inline double dbToGain (double dB) { return std::exp (dB * (ln10 / 20.0)); }

    // 20 log10 (gain)
    inline double gainToDb (double gain) { return std::log (gain) * (20.0 / ln10); }

    // 10 log10 (power)
    inline double powerToDb (double power) { return std::log (power) * (10.0 / ln10); }

    // base^exponent for a base of 0 or more and an exponent other than 0.
    inline double pow (double base, double exponent) { return std::exp (exponent * std::log (base)); }

    // 20 log10 of a level, floored at -140 dB (a level of 1e-7).
    inline double levelToDb (double linear) { return gainToDb (std::max (1.0e-7, linear)); }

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

    // Raised-cosine gain of a fade at position r (0..1), 1 from r = 1 on.
    inline double crossfadeGain (double r)
    {
        return r >= 1.0 ? 1.0 : 0.5 - 0.5 * std::cos (pi * r);
    }

    // Smoother coefficient 1 - exp(-1 / (T rate)) for a time constant of T seconds.
    inline double smootherCoefficient (double seconds, double rate)
    {
        return 1.0 - std::exp (-1.0 / (seconds * rate));
    }
}
