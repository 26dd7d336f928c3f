#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>

// Delays a dry signal by 0..63 samples to keep it aligned with an oversampled path.
struct DryDelayLine
{
    static constexpr int length = 64;

    double process (double x)
    {
        ring[writeCount % length] = x;
        const double y = ring[(writeCount - (std::uint32_t) delay) % length];
        ++writeCount;
        return y;
    }

    void reset()
    {
        std::fill (std::begin (ring), std::end (ring), 0.0);
        writeCount = 0;
    }

    double ring[length] {};
    std::uint32_t writeCount = 0;   // wraps at 2^32, a multiple of the ring length
    int delay = 0;
};
