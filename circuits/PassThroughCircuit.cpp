/*
 * Delays both channels by the circuit type's latency through two ring buffers that share one write
 * position, and replaces non-finite samples with 0. prepare fixes the delay before process runs;
 * at latency 0 the rings are bypassed.
 */
#include "PassThroughCircuit.h"

#include "CircuitTable.h"

#include <algorithm>
#include <cmath>
#include <iterator>

PassThroughCircuit::PassThroughCircuit (int type) : circuitType (type)
{
}

void PassThroughCircuit::prepare (double fs, int)
{
    sampleRate = fs;
    // At most ringLength - 1: a delay of ringLength would land on the slot just written and come
    // out undelayed.
    latency = std::clamp (circuitLatencySamples (circuitType, fs), 0, ringLength - 1);
    reset();
}

void PassThroughCircuit::reset()
{
    std::fill (std::begin (ringLeft), std::end (ringLeft), 0.0f);
    std::fill (std::begin (ringRight), std::end (ringRight), 0.0f);
    writeIndex = 0;
}

double PassThroughCircuit::process (float* left, float* right, const float*, const float*, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const float l = std::isfinite (left[i]) ? left[i] : 0.0f;
        const float r = std::isfinite (right[i]) ? right[i] : 0.0f;

        if (latency > 0)
        {
            ringLeft[writeIndex] = l;
            ringRight[writeIndex] = r;
            // ringLength is added first because % of a negative number is negative: position 3
            // with latency 10 reads slot 2041.
            const int readIndex = (writeIndex - latency + ringLength) % ringLength;
            left[i] = ringLeft[readIndex];
            right[i] = ringRight[readIndex];
            writeIndex = (writeIndex + 1) % ringLength;
        }
        else
        {
            left[i] = l;
            right[i] = r;
        }
    }

    return 0.0;
}

void PassThroughCircuit::copyStateFrom (const PassThroughCircuit& other)
{
    *this = other;
}

CircuitCapabilities PassThroughCircuit::getCapabilities() const
{
    return circuitCapabilities (circuitType);
}
