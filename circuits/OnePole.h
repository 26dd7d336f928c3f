/*
 * Smooths a signal sample by sample with an exponential decay, keeping its state across setCorner
 * calls until reset.
 */
#pragma once

#include "CircuitMaths.h"

#include <cmath>

// One-pole low-pass, or its complement as a high-pass.
struct OnePole
{
    static double coefficientFor (double cornerHz, double sampleRate)
    {
        // A corner of 0 Hz gives 1, which freezes the state; higher corners move it towards 0,
        // where state simply follows x.
        return std::exp (-circuitmaths::twoPi * cornerHz / sampleRate);
    }

    void setCorner (double cornerHz, double sampleRate, bool isHighPass)
    {
        coefficient = coefficientFor (cornerHz, sampleRate);
        highPass = isHighPass;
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
