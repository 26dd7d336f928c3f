/*
 * Answers two questions about a circuit type without building a model: which controls it has, read
 * from a constant table, and how many samples it delays the signal at a given rate. Both lookups
 * take any integer; an unknown type gives an empty record or a latency of 0.
 */
#include "CircuitTable.h"

#include "Oversampler4x.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr bool Y = true;
    constexpr bool N = false;

    // Columns follow the field order of CircuitCapabilities:
    // ratio attack release knee autoRelease optoMode allButtons peakReduction
    // timeConstant stereoMode audioMode arSelect channelB input dcThreshold scLpf, max SC HPF
    constexpr CircuitCapabilities capabilityTable[numCircuitTypes] =
    {
        { Y, Y, Y, Y,  Y, N, N, N,  N, N, N, N,  N, N, N, Y,  2000.0 }, // BrevokDigital
        { Y, N, N, N,  N, N, N, N,  N, N, N, N,  N, N, N, N,  2000.0 }, // ClassicVCA
        { Y, Y, Y, N,  Y, N, N, N,  N, N, N, N,  N, N, N, N,   500.0 }, // VintageVCA
        { Y, Y, Y, N,  N, N, Y, N,  N, N, N, N,  N, Y, N, N,  2000.0 }, // StudioFET
        { Y, Y, Y, N,  N, N, Y, N,  N, N, N, N,  N, Y, N, N,  2000.0 }, // VintageFET
        { N, N, N, N,  N, Y, N, Y,  N, N, N, N,  N, N, N, N,  2000.0 }, // TT2A
        { N, N, N, N,  N, N, N, N,  Y, Y, N, N,  Y, N, Y, N,   500.0 }, // BV670
        { Y, Y, Y, N,  N, N, N, N,  N, Y, Y, N,  N, N, N, N,  2000.0 }, // BVEL8
        { Y, Y, Y, N,  N, N, N, N,  N, N, N, Y,  N, N, N, N,  2000.0 }, // TT1B
    };

    int atLeastOne (double x)
    {
        // Rounds to the nearest sample, but never below one, however low the rate is.
        return std::max (1, (int) std::lround (x));
    }
}

CircuitCapabilities circuitCapabilities (int circuitType)
{
    if (circuitType < 0 || circuitType >= numCircuitTypes)
        return {};

    return capabilityTable[circuitType];
}

int circuitLatencySamples (int circuitType, double sampleRate)
{
    const int oversampler = Oversampler4x::latencyForRate (sampleRate);
    // Below shortPathRate the FET and TT2A cases are 16 samples longer.
    const int longFilter = sampleRate < Oversampler4x::shortPathRate ? 1 : 0;

    switch (circuitType)
    {
        // At 44100 Hz, 0.0015 s is 66.15 samples, rounded to 66, so the result is 65. The floor of
        // one keeps it from going negative.
        case 0:  return atLeastOne (0.0015 * sampleRate) - 1;
        case 2:  return 0;
        case 3:
        case 4:  return atLeastOne (0.001 * sampleRate) + 16 * longFilter + 6;
        // At 44100 Hz this rounds 70.56 to 71 and adds 6, giving 77 before the filter term.
        case 5:  return atLeastOne (1.6 * sampleRate * 0.001) + 16 * longFilter + 6;
        case 1:
        case 6:
        case 7:
        case 8:  return oversampler;
        default: return 0;
    }
}
