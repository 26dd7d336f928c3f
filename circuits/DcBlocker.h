#pragma once

// First-order DC blocker; owners set pole = 1 - 31.4 / fs (a corner near 5 Hz).
struct DcBlocker
{
    double process (double x)
    {
        const double y = x - x1 + pole * y1;
        x1 = x;
        y1 = y;
        return y;
    }

    void reset()
    {
        x1 = 0.0;
        y1 = 0.0;
    }

    double pole = 0.995;
    double x1 = 0.0;
    double y1 = 0.0;
};
