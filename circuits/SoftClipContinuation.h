#pragma once

#include <cmath>

// The soft clipper of the tube models' oversampled stages (VO-1D, BV-2A).
//
// As first designed it was "when |y| > 2, y = 2 T(y / 2)" with the saturating
// cubic T(z) = z (z² + 27) / (9 z² + 27) (±1 beyond ±3). Below the knee the
// signal passes unchanged, but at the knee that formula jumps from 2 down to
// 2 T(1) = 1.556, and louder samples come out quieter than a sample at the knee.
//
// The mend keeps the curve up to the knee (the identity) and continues it from
// the knee with the same cubic, scaled into a headroom band:
//     |y| = knee + headroom · T((|y| − knee) / headroom),
// the shape the slot engine's character stage already uses (1.8 towards 2.4).
// The result is continuous, has slope 1 at the knee (T'(0) = 1), rises
// monotonically and reaches knee + headroom with slope 0 at knee + 3 headroom.
namespace softclip
{
    // T(z) for z ≥ 0: z (z² + 27) / (9 z² + 27), and 1 from z = 3 on.
    inline double saturatingCubic (double z)
    {
        if (z >= 3.0)
            return 1.0;

        const double z2 = z * z;
        return z * (z2 + 27.0) / (9.0 * z2 + 27.0);
    }

    // The identity up to ±knee, then a smooth bend towards ±(knee + headroom).
    // A NaN passes through as NaN.
    inline double continueAboveKnee (double y, double knee, double headroom)
    {
        const double magnitude = std::abs (y);

        if (! (magnitude > knee))
            return y;

        const double bent = knee + headroom * saturatingCubic ((magnitude - knee) / headroom);
        return y < 0.0 ? -bent : bent;
    }

    // The tube models' clipper: knee 2, headroom 2/3 (the character stage's
    // proportion), so samples up to ±2 pass unchanged and the output never
    // exceeds ±8/3, reached from |y| = 4 on.
    constexpr double tubeKnee = 2.0;
    constexpr double tubeHeadroom = 2.0 / 3.0;

    inline double tubeClip (double y)
    {
        return continueAboveKnee (y, tubeKnee, tubeHeadroom);
    }
}
