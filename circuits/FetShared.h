#pragma once

#include "ChannelLanes.h"
#include "CircuitMaths.h"

#include <algorithm>
#include <cmath>

// What the two FET models (StudioFET, BV-76, and VintageFET, BV-76B) share in
// their level state machine and distortion stage:
// which model's constants to use, and the two curves both models use.
enum class FetVariant
{
    studio,     // StudioFET
    vintage     // VintageFET
};

namespace fet
{
    // x (27 + x²) / (27 + 9 x²) on -3..3, -1 below and +1 above, for one channel
    // (double) or both side by side (lanes::ChannelPair).
    // Clamping first gives the same values (the formula is exactly ±1 at ±3, and a
    // NaN stays NaN) without branches.
    template <typename T>
    inline T softClip (T x)
    {
        x = lanes::min (lanes::max (x, T {} - 3.0), T {} + 3.0);
        const T x2 = x * x;
        return x * (27.0 + x2) / (27.0 + 9.0 * x2);
    }

    // The soft curve G(x; k): 0 below -12, else max(-60, min(0, -k 1.5 ln(1 + exp(x / 1.5)))),
    // a gain change in dB, 0 or less. A NaN x gives 0, an infinite one -60.
    inline double softCurve (double x, double k)
    {
        if (x < -12.0)
            return 0.0;

        return std::max (-60.0, std::min (0.0, -k * 1.5 * std::log (1.0 + std::exp (x / 1.5))));
    }

    // G(x; k) for the last x and k asked for, remembered: the state machine asks for
    // the curve at the same level several samples in a row (hold, steady release,
    // the release target of the level the gain law used one sample earlier).
    struct SoftCurveMemo
    {
        double operator() (double x, double k)
        {
            if (x != lastX || k != lastK)
            {
                lastX = x;
                lastK = k;
                lastValue = softCurve (x, k);
            }

            return lastValue;
        }

        double lastX = -1000.0;
        double lastK = 0.0;
        double lastValue = 0.0;
    };
}
