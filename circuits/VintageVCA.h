#pragma once

#include "CircuitSettings.h"
#include "NeedleBallistics.h"
#include "OnePole.h"
#include "RelaxedAtomic.h"

// Circuit type 2: a stereo-linked bus compressor with stepped controls (ratio
// 2, 4 or 10, six attack and four release steps) and an automatic release.
// Its detector keeps a level in dB that rises towards the input peak and is
// pulled down every sample in proportion to the gain reduction a stored curve
// gives for it; the gain comes from the same curve. Runs at the host rate with
// no look-ahead, so it has no latency.
class VintageVCA : public CircuitSettings
{
public:
    VintageVCA();

    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    double process (float* left, float* right,
                    const float* keyLeft, const float* keyRight, int n) override;

    void setThresholdDb (double dB) override;
    void setRatio (double newRatio) override;
    void setAttackMs (double ms) override;
    void setReleaseMs (double ms) override;
    void setAutoRelease (bool on) override;
    void setSidechainHpfHz (double hz) override;

    double staticCurve (double inputDb) const override;

    double getMeterGr() const override;
    double getGainReductionDb() const override;
    CircuitCapabilities getCapabilities() const override;

private:
    void updateCoefficients();
    void updateSidechainFilters() override;

    // Settings
    double thresholdDb = -30.0;
    double ratio = 4.0;
    int attackIndex = 2;
    int releaseIndex = 2;
    bool autoReleaseEnabled = false;

    // Derived by updateCoefficients; staticCurve reads the first two from the
    // message thread.
    RelaxedAtomic<double> thresholdOffsetDb { 0.0 };
    RelaxedAtomic<int> curveRow { 1 };
    double attackCoeff = 0.0;
    double attackBoost = 1.0;
    bool slowAttackEnabled = false;
    double slowAttackCoeff = 0.0;
    double peakAttackCoeff = 0.0;
    double peakReleaseCoeff = 0.0;
    double releaseCoeff = 0.0;
    double attackCorrection = 0.5;
    double minCorrection = 0.0;
    double autoFastCoeff = 0.0;
    double autoSlowCoeff = 0.0;
    double autoRiseCoeff = 0.0;
    double envelopeReleaseCoeff = 0.0;
    double gainSmoothCoeff = 0.0;

    // Running state
    double envelopeDb = -140.0;
    double peakFollower = 0.0;
    double slowAttackDb = 0.0;
    double autoReleaseState = 0.0;
    double gainSmooth = 1.0;
    double gainReductionDb = 0.0;
    RelaxedAtomic<double> meterValue { 0.0 };
    NeedleBallistics needle;
    OnePole highPassLeft1, highPassLeft2, highPassRight1, highPassRight2;
    OnePole lowPassLeft, lowPassRight;
};
