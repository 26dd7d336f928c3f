#pragma once

// Modified Bessel function of the first kind, order 0 (power series, at most 21 terms).
double besselI0 (double x);

// Fills count taps of a Kaiser-windowed sinc low-pass with the cutoff in cycles
// per sample, normalised to a DC gain of 1.
void designKaiserLowpass (double* taps, int count, double cutoff, double beta);
