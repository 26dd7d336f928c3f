#pragma once

#include "CircuitSettings.h"
#include "DcBlocker.h"
#include "DryDelayLine.h"
#include "NeedleBallistics.h"
#include "OnePole.h"
#include "Oversampler4x.h"
#include "RelaxedAtomic.h"

// Circuit type 1: a feed-forward RMS compressor with a fixed 35 ms averaging
// time and a hard knee. Its timing is that of the detector; the ratio knob
// (1..40) runs through a curve onto ratios of 1..120. The sidechain high-pass
// control drives a tilt network in front of the detector. The gain-reduced
// signal goes up to 4x and straight back down, then through a DC blocker; the
// dry signal is delayed to match.
class ClassicVCA : public CircuitSettings
{
public:
    ClassicVCA();

    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    double process (float* left, float* right,
                    const float* keyLeft, const float* keyRight, int n) override;

    void setThresholdDb (double dB) override;
    void setRatio (double knob) override;

    double staticCurve (double inputDb) const override;

    double getMeterGr() const override;
    double getGainReductionDb() const override;
    CircuitCapabilities getCapabilities() const override;
    int getLatencySamples() const override;

private:
    // Five shelving stages that lift the top and an output gain that lowers
    // everything, so the detector leans towards high frequencies.
    struct TiltNetwork
    {
        static constexpr int stages = 5;

        double process (double y)
        {
            for (int k = 0; k < stages; ++k)
            {
                state[k] = coefficient[k] * state[k] + (1.0 - coefficient[k]) * y;
                y += gain[k] * (y - state[k]);
            }

            return y * outputGain;
        }

        void reset()
        {
            for (double& s : state)
                s = 0.0;
        }

        double coefficient[stages] {};
        double gain[stages] {};
        double outputGain = 1.0;
        double state[stages] {};
    };

    static double slopeFor (double ratio);
    void updateSidechainFilters() override;

    // Settings; staticCurve reads thresholdDb and ratio from the message thread.
    RelaxedAtomic<double> thresholdDb { -30.0 };
    RelaxedAtomic<double> ratio { 4.0 };

    // Detector
    double rmsTimeSec = 0.035;
    double rmsCoeff = 0.0;
    double grSmoothCoeff = 0.0;
    double meanSquare = 0.0;
    double gainReductionDb = 0.0;
    OnePole highPassLeft, highPassRight, lowPassLeft, lowPassRight;
    bool lowPassBypassed = true;
    TiltNetwork tiltLeft, tiltRight;
    double tiltAmount = 0.0;
    bool tiltActive = false;

    // Signal path
    Oversampler4x oversamplerLeft, oversamplerRight;
    DcBlocker dcBlockerLeft, dcBlockerRight;
    DryDelayLine dryDelayLeft, dryDelayRight;
    RelaxedAtomic<double> meterValue { 0.0 };
    NeedleBallistics needle;
};
