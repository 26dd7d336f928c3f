#pragma once

#include <cmath>

// One-pole low-pass, or its complement as a high-pass.
struct OnePole
{
    static double coefficientFor (double cornerHz, double sampleRate)
    {
        return std::exp (-6.283185307179586476925286766559 * cornerHz / sampleRate);
    }

    double process (double x)
    {
        state = coefficient * state + (1.0 - coefficient) * x;
        return highPass ? x - state : state;
    }

    void reset() { state = 0.0; }

    double coefficient = 0.0;
    double state = 0.0;
    bool highPass = false;
};
