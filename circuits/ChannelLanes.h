#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>

// A value per channel for code written once for one channel (double) and for both
// channels side by side (ChannelPair, two doubles in one vector register).
//
// Only +, -, *, / and selections are used on a pair, so each lane is rounded as
// the scalar double would be and both forms give the same results. min, max and
// clamp keep std::min, std::max and std::clamp's choices, NaN included. The pair is
// a GCC/Clang vector type: SSE2 on x86-64, NEON on arm64.
namespace lanes
{
    using ChannelPair = double __attribute__ ((vector_size (16)));
    using PairMask = long long __attribute__ ((vector_size (16)));

    // Loads and stores of per-channel state: one double, or the left and right
    // doubles that follow each other in memory.
    template <typename T>
    inline T load (const double* p)
    {
        T v;
        std::memcpy (&v, p, sizeof v);
        return v;
    }

    template <typename T>
    inline void store (double* p, T v)
    {
        std::memcpy (p, &v, sizeof v);
    }

    // whenTrue where the condition holds, else whenFalse.
    inline double select (bool condition, double whenTrue, double whenFalse)
    {
        return condition ? whenTrue : whenFalse;
    }

    template <typename Mask>
    inline ChannelPair select (Mask condition, ChannelPair whenTrue, ChannelPair whenFalse)
    {
        const auto m = (PairMask) condition;
        return (ChannelPair) ((m & (PairMask) whenTrue) | (~m & (PairMask) whenFalse));
    }

    inline double min (double a, double b) { return std::min (a, b); }
    inline double max (double a, double b) { return std::max (a, b); }
    inline double clamp (double v, double low, double high) { return std::clamp (v, low, high); }
    inline double abs (double v) { return std::abs (v); }

    // As std::min (b < a ? b : a), std::max (a < b ? b : a) and std::clamp, lane by lane.
    inline ChannelPair min (ChannelPair a, ChannelPair b) { return select (b < a, b, a); }
    inline ChannelPair max (ChannelPair a, ChannelPair b) { return select (a < b, b, a); }

    inline ChannelPair clamp (ChannelPair v, double low, double high)
    {
        const ChannelPair lo { low, low }, hi { high, high };
        return select (v < lo, lo, select (hi < v, hi, v));
    }

    inline ChannelPair abs (ChannelPair v)
    {
        const auto signBit = (PairMask) ChannelPair { -0.0, -0.0 };
        return (ChannelPair) ((PairMask) v & ~signBit);
    }
}
