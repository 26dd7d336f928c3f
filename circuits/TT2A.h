#pragma once

#include "Biquad.h"
#include "CircuitSettings.h"
#include "DcBlocker.h"
#include "DryDelayLine.h"
#include "NeedleBallistics.h"
#include "OnePole.h"
#include "Oversampler4x.h"
#include "RelaxedAtomic.h"

#include <vector>

// Circuit type 5: an optical leveller. The threshold control sets the peak
// reduction, the makeup control the gain, and the comp/limit switch steepens the
// curve. A stereo-linked detector chain feeds a power-law curve; the reduction
// then passes a model of the optical cell (fast and slow parts whose times
// depend on the recent history, an activity and a long memory, a limited rise
// rate) and two smoothing stages. The signal runs 1.6 ms behind the detector and
// is coloured by a transformer stage at 4x, a DC blocker, a high shelf and an
// asymmetric soft limiter.
class TT2A : public CircuitSettings
{
public:
    TT2A();

    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    double process (float* left, float* right,
                    const float* keyLeft, const float* keyRight, int n) override;

    void setThresholdDb (double dB) override;

    double staticCurve (double inputDb) const override;

    void setOptoLimit (bool on) override;

    double getMeterGr() const override;
    double getGainReductionDb() const override;
    CircuitCapabilities getCapabilities() const override;
    double getAuxMeter() const override;
    double getAuxMeter2() const override;
    int getLatencySamples() const override;

private:
    // One channel of the detector chain.
    struct DetectorChannel
    {
        Biquad tilt;
        OnePole lowPass;
        Biquad highShelf;
        OnePole lowFrequency;           // 200 Hz: the part the level-dependent reduction removes
        OnePole lowFrequencyLevel;      // 15 Hz smoothing of its magnitude
        Biquad presence;                // 140 Hz peaking
        OnePole highPass;               // 85 Hz
        OnePole squareLowPass;          // 250 Hz
        double listen = 0.0;

        void reset();
    };

    double detectChannel (DetectorChannel& channel, double v);
    double transformerStep (double v, double lvl, double aS, double aG);
    void computeCoefficients();
    void updateSidechainFilters() override;
    void sizeRings();

    // Settings; staticCurve reads thresholdDb and limitMode from the message thread.
    RelaxedAtomic<double> thresholdDb { -30.0 };
    RelaxedAtomic<bool> limitMode { false };
    bool tiltBypassed = true;
    bool lowPassBypassed = true;

    // Look-ahead: each ring gives back the sample written lookaheadLength - 1 samples earlier.
    int lookaheadLength = 1;
    std::vector<double> dryRingLeft, dryRingRight, wetRingLeft, wetRingRight, listenRingLeft, listenRingRight;
    int lookaheadIndex = 0;
    int listenIndex = 0;
    DryDelayLine dryDelayLeft, dryDelayRight;

    DetectorChannel detectorLeft, detectorRight;

    // Gain state, dB unless said otherwise.
    double cellActivity = 0.0;          // 0..1
    double fastCellDb = 0.0;
    double slowCellDb = 0.0;
    double attackHoldMs = 0.0;
    double targetAverageDb = 0.0;
    double blendWeight = 0.55;
    double memoryDb = 0.0;
    double cellGrDb = 0.0;
    double smoothStage1Db = 0.0;
    double smoothStage2Db = 0.0;
    double gainChangeDb = 0.0;

    // One-pole factors of the gain state, set by prepare.
    double activityRise = 0.0, activityFall = 0.0, activityKick = 0.0;
    double averageCoeff = 0.0, fastAttackCoeff = 0.0;
    double memoryRise = 0.0, memoryFall = 0.0, blendCoeff = 0.0, smoothCoeff = 0.0;

    // Output stage; the transformer state is shared by both channels.
    Oversampler4x oversamplerLeft, oversamplerRight;
    double transformerLow = 0.0;
    double transformerLevel = 0.0;
    double transformerLowAbs = 0.0;
    double transformerAbs = 0.0;
    double transformerRise = 0.0, transformerFall = 0.0, transformerLowCoeff = 0.0, transformerAbsCoeff = 0.0;
    DcBlocker dcBlockerLeft, dcBlockerRight;
    Biquad outputShelfLeft, outputShelfRight;
    RelaxedAtomic<double> meterValue { 0.0 };
    NeedleBallistics needle;
};
