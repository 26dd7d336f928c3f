#pragma once

#include "CircuitCapabilities.h"

// The nine circuit models by circuit type (the value of circuitType):
// 0 BrevokDigital, 1 ClassicVCA, 2 VintageVCA, 3 StudioFET, 4 VintageFET,
// 5 TT2A, 6 BV670, 7 BVEL8, 8 TT1B.
constexpr int numCircuitTypes = 9;

// The two FET models, StudioFET and VintageFET, whose threshold control is an input drive.
constexpr bool isFetType (int circuitType)
{
    return circuitType == 3 || circuitType == 4;
}

// The capability record of a circuit type; an unknown type has no controls.
CircuitCapabilities circuitCapabilities (int circuitType);

// A model's latency in samples at a sample rate. It depends only on the rate,
// which lets a slot fix its latency when it is prepared.
int circuitLatencySamples (int circuitType, double sampleRate);
