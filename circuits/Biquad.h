#pragma once

// Biquad section in transposed direct form II, normalised so that a0 = 1.
// As built it passes the signal unchanged.
struct Biquad
{
    double process (double x)
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    void reset()
    {
        z1 = 0.0;
        z2 = 0.0;
    }

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;
};
