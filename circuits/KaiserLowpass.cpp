/*
 * Builds low-pass FIR taps as a sinc shaped by a Kaiser window, whose values come from the Bessel
 * series.
 */
#include "KaiserLowpass.h"

#include "CircuitMaths.h"

#include <algorithm>
#include <cmath>

double besselI0 (double x)
{
    const double q = x * x;
    double term = q / 4.0;
    double sum = 1.0 + term;

    for (int k = 2; k <= 20 && term >= 1.0e-12; ++k)
    {
        // Turns term k - 1 into term k: for x = 2 they run 1, 0.25, 0.0278.
        term *= q / (4.0 * k * k);
        sum += term;
    }

    return sum;
}

void designKaiserLowpass (double* taps, int count, double cutoff, double beta)
{
    using circuitmaths::twoPi;
    const double centre = (count - 1) / 2.0;
    const double normaliser = besselI0 (beta);
    double sum = 0.0;

    for (int n = 0; n < count; ++n)
    {
        const double m = n - centre;
        const double arg = twoPi * cutoff * m;
        // An odd count has a middle tap with m = 0, where the division would be 0 / 0.
        const double sinc = std::abs (m) < 1.0e-10 ? 1.0 : std::sin (arg) / arg;
        const double r = m / centre;
        // Falls from 1 at the centre to 1 / I0(beta) at both end taps.
        const double window = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / normaliser;
        taps[n] = sinc * window;
        sum += taps[n];
    }

    for (int n = 0; n < count; ++n)
        taps[n] /= sum;
}
