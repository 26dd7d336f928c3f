/*
 * Feeds three small sample-by-sample filters known signals and compares the output with what
 * theory predicts. The filters keep their state from one process() call to the next, so the
 * settling checks read the output after a long enough run.
 */
#include "circuits/Biquad.h"
#include "circuits/DcBlocker.h"
#include "circuits/OnePole.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

TEST (CircuitFilters, BiquadAsBuiltPassesTheSignalUnchanged)
{
    Biquad biquad;

    for (int n = 0; n < 100; ++n)
    {
        const double x = std::sin (0.3 * n) + 0.25;
        EXPECT_EQ (biquad.process (x), x);
    }
}

TEST (CircuitFilters, DcBlockerRemovesAnOffsetButPassesAudio)
{
    DcBlocker blocker;
    double y = 0.0;

    for (int n = 0; n < 4000; ++n)
        y = blocker.process (1.0);

    EXPECT_LT (std::abs (y), 1.0e-6);

    // The constant input left its history in the blocker. Resetting it keeps the sine measurement
    // independent of the offset run above.
    blocker.reset();
    double peak = 0.0;

    for (int n = 0; n < 4000; ++n)
    {
        y = blocker.process (std::sin (2.0 * 3.141592653589793 * 1000.0 * n / 44100.0));

        if (n > 2000)
            peak = std::max (peak, std::abs (y));
    }

    EXPECT_NEAR (peak, 1.0, 0.01);
}

// The coefficient puts the low-pass's time constant at 1 / (2 pi f); the high-pass
// is its complement.
TEST (CircuitFilters, OnePoleSettlesAsALowPassOrHighPass)
{
    const double rate = 44100.0;
    const double corner = 100.0;
    const int timeConstantSamples = (int) std::lround (rate / (2.0 * 3.141592653589793 * corner));

    for (const bool highPass : { false, true })
    {
        OnePole filter;
        filter.coefficient = OnePole::coefficientFor (corner, rate);
        filter.highPass = highPass;
        double y = 0.0;

        for (int n = 0; n < timeConstantSamples; ++n)
            y = filter.process (1.0);

        // After one time constant a step has covered 1 - 1/e, about 0.632, which leaves 0.368 for
        // the high-pass. The tolerance absorbs rounding 70.19 samples to 70.
        const double lowPassPart = 1.0 - std::exp (-1.0);
        EXPECT_NEAR (y, highPass ? 1.0 - lowPassPart : lowPassPart, 2.0e-3);
    }
}
