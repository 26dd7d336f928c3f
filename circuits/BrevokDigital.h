#pragma once

#include "CircuitSettings.h"
#include "NeedleBallistics.h"
#include "OnePole.h"

#include <atomic>
#include <vector>

// Circuit type 0, the clean digital compressor: feed-forward, stereo-linked
// peak detection in dB with a 1.5 ms look-ahead, a calibrated ratio and knee
// curve, program-dependent attack, a two-stage release and a smoothed gain path.
// Runs at the host rate; its output is the mix of the delayed input and the
// gain-reduced signal.
class BrevokDigital : public CircuitSettings
{
public:
    BrevokDigital();

    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    double process (float* left, float* right,
                    const float* keyLeft, const float* keyRight, int n) override;

    void setThresholdDb (double dB) override;
    void setRatio (double newRatio) override;
    void setKnee (double newKnee) override;
    void setAttackMs (double ms) override;
    void setReleaseMs (double ms) override;
    void setAutoRelease (bool on) override;

    double staticCurve (double inputDb) const override;

    double getMeterGr() const override;
    double getGainReductionDb() const override;
    CircuitCapabilities getCapabilities() const override;
    int getLatencySamples() const override;

    // Gain reduction in dB (0 or more) for a detector level this many dB over the threshold.
    double computeGainReduction (double over) const;

private:
    struct Curve
    {
        double slope;
        int kneeSegment;
        double kneeFraction;
    };

    static double gainReductionFor (double over, const Curve& curve);
    Curve loadCurve() const;
    void updateCoefficients();
    void updateSidechainFilters() override;
    void sizeBuffers();

    // Settings
    std::atomic<double> thresholdDb { -30.0 };
    double ratio = 4.0;
    double knee = 0.0;
    double attackSec = 0.01;
    double releaseSec = 0.15;
    bool autoReleaseEnabled = false;

    // Derived by updateCoefficients (lengths in samples). The curve values are
    // read by staticCurve from the message thread, hence atomic.
    double attackSamples = 1.0;
    double releaseSamples = 1.0;
    double releaseCoeff = 0.9;
    double releasePosition = 0.4;
    double autoReleaseSamples = 1.0;
    double overshootAmount = 0.0;
    std::atomic<double> slope { 0.75 };
    std::atomic<int> kneeSegment { 0 };
    std::atomic<double> kneeFraction { 0.0 };

    // Running state
    double gainReductionDb = 0.0;
    double sustainDb = 0.0;
    int lookaheadLength = 1;
    int smootherLength = 1;
    std::vector<double> grRing, delayLeft, delayRight;
    std::vector<double> averageRing1, averageRing2;
    int grIndex = 0;
    int delayIndex = 0;
    int averageIndex = 0;
    double averageSum1 = 0.0;
    double averageSum2 = 0.0;
    std::atomic<double> meterValue { 0.0 };
    OnePole highPassLeft, highPassRight, lowPassLeft, lowPassRight;
    NeedleBallistics needle;
};
