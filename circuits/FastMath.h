#pragma once

#include <cmath>

// Cheaper forms of pow and log10 for the per-sample paths. The C library's exp and
// log each cost about a third of its pow and half of its log10; these identities
// give the same values to within a few units in the last place.
namespace fastmath
{
    constexpr double ln10 = 2.302585092994045684017991454684;

    // 10^(dB / 20)
    inline double dbToGain (double dB) { return std::exp (dB * (ln10 / 20.0)); }

    // 20 log10 (gain)
    inline double gainToDb (double gain) { return std::log (gain) * (20.0 / ln10); }

    // 10 log10 (power)
    inline double powerToDb (double power) { return std::log (power) * (10.0 / ln10); }

    // base^exponent for a base of 0 or more and an exponent other than 0.
    inline double pow (double base, double exponent) { return std::exp (exponent * std::log (base)); }
}
