#pragma once

#include "support/ModelSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

// Guards a unit's output against silent changes: one fixed signal, the output read at fixed
// moments and compared with values recorded from a run that was checked by hand. Any
// changed constant or formula moves these values by far more than the tolerance.
namespace bv3ntest
{
// Moments (ms) of the guard signal where outputs are read: the attack, the hold, the
// release, the transient and the tail.
inline const std::vector<double>& pinnedMomentsMs()
{
    // Off the tones' common period, so that no moment falls on a shared zero crossing.
    static const std::vector<double> moments { 5.1, 6.03, 9.07, 20.11, 60.13, 149.17, 151.19, 160.23,
                                               200.29, 249.31, 250.0, 250.02, 252.37, 262.41, 300.43, 319.47 };
    return moments;
}

inline std::vector<size_t> pinnedIndices (double fs)
{
    std::vector<size_t> indices;
    for (double ms : pinnedMomentsMs())
        indices.push_back ((size_t) std::lround (ms * 0.001 * fs));
    return indices;
}

// The guard signal, 320 ms: silence, then at 5 ms a loud three-tone burst (110 Hz, 1 kHz,
// 5 kHz) held until 150 ms, then the same at -28 dB with a sharp click (one sample of
// 0.95 and one of -0.6) at 250 ms. The right channel is the left at 0.6. With a burst
// period the loud part is a train of bursts, on for the first half of each period.
inline Stereo guardSignal (double fs, double loud = 0.5, double burstPeriodMs = 0.0)
{
    const size_t n = (size_t) std::lround (0.32 * fs);
    Stereo s (n);

    for (size_t i = 0; i < n; ++i)
    {
        const double t = (double) i / fs;
        const double tone = 0.5 * std::sin (2.0 * pi * 110.0 * t) + 0.3 * std::sin (2.0 * pi * 1000.0 * t)
                            + 0.2 * std::sin (2.0 * pi * 5000.0 * t);
        double amplitude = t < 0.005 ? 0.0 : (t < 0.15 ? loud : loud * 0.04);

        if (burstPeriodMs > 0.0 && t >= 0.005 && t < 0.15 && std::fmod ((t - 0.005) * 1000.0, burstPeriodMs) >= 0.5 * burstPeriodMs)
            amplitude = 0.0;

        s.left[i] = (float) (amplitude * tone);
    }

    const size_t click = (size_t) std::lround (0.25 * fs);
    s.left[click] = 0.95f;
    s.left[click + 1] = -0.6f;

    for (size_t i = 0; i < n; ++i)
        s.right[i] = 0.6f * s.left[i];

    return s;
}

// Compares values read at the pinned moments with the recorded ones (relative tolerance,
// with a small absolute floor for values near a zero crossing). An empty or wrong row fails
// and prints what was found, ready to paste once the change has been checked.
inline void expectPinned (const std::string& label, const std::vector<double>& found,
                          const std::vector<double>& expected, double relative = 1.0e-5, double absolute = 1.0e-7)
{
    bool same = found.size() == expected.size();

    for (size_t i = 0; same && i < found.size(); ++i)
        same = std::isfinite (found[i]) && std::abs (found[i] - expected[i]) <= absolute + relative * std::abs (expected[i]);

    if (same)
        return;

    std::string row = "{ ";
    char number[40];

    for (size_t i = 0; i < found.size(); ++i)
    {
        std::snprintf (number, sizeof (number), "%.9g", found[i]);
        row += number;
        row += i + 1 < found.size() ? ", " : " }";
    }

    ADD_FAILURE() << label << " moved; found\n" << row;
}

// The left output at the pinned moments.
inline std::vector<double> atPinnedMoments (const std::vector<float>& out, double fs)
{
    std::vector<double> values;
    for (size_t i : pinnedIndices (fs))
        values.push_back (out[i]);
    return values;
}
} // namespace bv3ntest
