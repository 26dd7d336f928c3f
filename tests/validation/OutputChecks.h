#pragma once

#include <cmath>
#include <random>
#include <vector>

namespace bv3ntest
{
// A sample a host can use as it is: finite, and zero or a normal number.
inline bool isCleanSample (float x)
{
    const int kind = std::fpclassify (x);
    return kind == FP_ZERO || kind == FP_NORMAL;
}

// Quieter than this is silence: it rounds to zero in 24-bit audio.
constexpr float silentLevel = 1.0f / (1 << 24);

// Broadband programme material: a sine sweep under noise, peaking near the amplitude.
inline std::vector<float> programme (int length, double sampleRate, float amplitude, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> out ((size_t) length);
    double phase = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const double frequency = 40.0 * std::pow (400.0, (double) i / length);
        phase += 2.0 * 3.141592653589793 * frequency / sampleRate;
        out[(size_t) i] = amplitude * (0.7f * (float) std::sin (phase) + 0.3f * noise (rng));
    }

    return out;
}
} // namespace bv3ntest
