/*
 * Checks the Kaiser-window filter design numerically: first the Bessel function behind the window
 * against known values, then the finished taps for their sum, symmetry and gain at chosen
 * frequencies. The gain is read straight from the taps by a Fourier sum, so no filter has to run.
 */
#include "circuits/KaiserLowpass.h"
#include "support/ModelSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

TEST (CircuitKaiser, BesselI0MatchesKnownValues)
{
    struct Case { double x; double expected; };
    const Case cases[] = { { 0.0, 1.0 }, { 7.0, 168.59390851028968 }, { 8.0, 427.56411572180474 } };

    for (const auto& c : cases)
        EXPECT_NEAR (besselI0 (c.x), c.expected, 1.0e-12 * c.expected) << "x = " << c.x;
}

namespace
{
    using bv3ntest::pi;

    // Sums the taps against a rotating unit phasor and returns the length of the result. Frequency
    // is in cycles per sample, so 0.5 is the highest meaningful value and 0 gives the plain sum of
    // the taps.
    double magnitudeAt (const std::vector<double>& taps, double cyclesPerSample)
    {
        std::complex<double> sum;

        for (size_t n = 0; n < taps.size(); ++n)
            sum += taps[n] * std::polar (1.0, -2.0 * pi * cyclesPerSample * (double) n);

        return std::abs (sum);
    }
}

// The two kernels the oversampler uses: unit DC gain, linear phase, flat pass band
// and a deep stop band beyond the cutoff.
TEST (CircuitKaiser, KernelsAreSymmetricLowpassesWithUnitDcGain)
{
    struct Case { int count; double cutoff; double beta; double passEdge; double stopEdge; };
    const Case cases[] = { { 96, 0.125, 7.0, 0.09, 0.16 },
                           { 32, 0.145, 8.0, 0.04, 0.25 } };

    for (const auto& c : cases)
    {
        std::vector<double> taps ((size_t) c.count);
        designKaiserLowpass (taps.data(), c.count, c.cutoff, c.beta);

        double sum = 0.0;

        for (double t : taps)
            sum += t;

        EXPECT_NEAR (sum, 1.0, 1.0e-14);

        // Equal taps at mirrored positions, such as 0 and 95 of 96, are what makes the phase
        // linear.
        for (int n = 0; n < c.count / 2; ++n)
            EXPECT_NEAR (taps[(size_t) n], taps[(size_t) (c.count - 1 - n)], 1.0e-15);

        EXPECT_NEAR (magnitudeAt (taps, c.cutoff), 0.5, 0.02) << "half gain at the cutoff";
        EXPECT_NEAR (magnitudeAt (taps, c.passEdge), 1.0, 1.0e-3);

        for (double f = c.stopEdge; f <= 0.5; f += 0.005)
            EXPECT_LT (magnitudeAt (taps, f), 1.0e-3) << "f = " << f;
    }
}
