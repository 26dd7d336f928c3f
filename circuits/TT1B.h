#pragma once

#include "Biquad.h"
#include "CircuitSettings.h"
#include "DcBlocker.h"
#include "DryDelayLine.h"
#include "NeedleBallistics.h"
#include "OnePole.h"
#include "Oversampler4x.h"
#include "RelaxedAtomic.h"

// Circuit type 8, shown as VO-1D: an optical tube compressor. One detector, fed
// from the louder channel (or key channel), drives three gain-reduction paths: a
// primary cell with a level-dependent attack and an accelerating release, a
// lagged copy of it, and a slower path fed by an averaging detector. The
// attack/release selector (arSelect) picks the path, or the larger of two, with a
// 10 ms crossfade when it changes; a low-frequency measurement of the detector
// signal lets the gain reduction give way on bass-heavy material. The gain is
// applied at the host rate in front of a 4x oversampled soft clipper; the output
// passes an asymmetric soft limiter.
class TT1B : public CircuitSettings
{
public:
    TT1B();

    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    double process (float* left, float* right,
                    const float* keyLeft, const float* keyRight, int n) override;

    void setThresholdDb (double dB) override;
    void setRatio (double r) override;
    void setAttackMs (double ms) override;
    void setReleaseMs (double ms) override;
    void setTimeConstantMode (int mode) override;

    double staticCurve (double inputDb) const override;

    double getMeterGr() const override { return meterValue; }
    double getGainReductionDb() const override { return gainReductionDb; }
    CircuitCapabilities getCapabilities() const override;
    double getAuxMeter() const override { return primaryGrDb; }
    double getAuxMeter2() const override { return gainReductionDb; }
    int getLatencySamples() const override;

    // Gain reduction in dB of the static curve for a level in dB, with the current
    // threshold and ratio (may be slightly negative for thresholds near 0 dB).
    double curve (double levelDb) const;

    // Read-outs of the settings and the paths (for the editor's and the tests' use).
    double getThresholdDb() const { return thresholdDb; }
    double getRatio() const { return ratio; }
    double getAttackMs() const { return attackMs; }
    double getReleaseMs() const { return releaseMs; }
    double getSidechainHpfHz() const { return sidechainHpfHz; }
    double getSidechainLpfHz() const { return sidechainLpfHz; }
    bool isSidechainHighPassOff() const { return sidechainHighPassOff; }
    bool isSidechainLowPassOff() const { return sidechainLowPassOff; }
    int getTimeConstantMode() const { return timeConstantMode; }
    int getPreviousMode() const { return previousMode; }
    double getModeCrossfade() const { return modeCrossfade; }
    double getLaggedGrDb() const { return laggedGrDb; }
    double getAverageGrDb() const { return averageGrDb; }

    // The attack and release positions 0..1 of the block-start values.
    static double attackPosition (double attackMs);
    static double releasePosition (double releaseMs);

private:
    // Values computed at the start of every block from the current settings.
    struct BlockValues
    {
        double lfAmount = 0.0;
        double lfPeakDecay = 0.0, lfLowCoeff = 0.0, energyCoeff = 0.0, outputPole = 0.0, clipCoeff = 0.0;
        double averageRiseCoeff = 0.0, averageFallCoeff = 0.0;
        double attackExponent = 0.0, attackBase = 0.0;
        double grScale = 1.0, rate0 = 0.0, growth0 = 0.0, releaseExponent = 0.0;
        double silence = 0.0, peakHoldCoeff = 0.0;
    };

    BlockValues computeBlockValues();
    void updateSidechainFilters() override;
    // The fast form of 10^(dB / 20).
    double gainForDb (double dB) const override { return circuitmaths::dbToGain (dB); }
    double selectPath (int mode) const;

    // Settings
    RelaxedAtomic<double> thresholdDb { -30.0 };
    RelaxedAtomic<double> ratio { 4.0 };
    double attackMs = 10.0, releaseMs = 300.0;
    bool sidechainHighPassOff = true, sidechainLowPassOff = true;
    OnePole scHighPass, scLowPass, detectorHighPass;

    // Mode selection
    int timeConstantMode = 2;
    int previousMode = 2;
    double modeCrossfade = 1.0;

    // Primary cell and its lagged copy
    double primaryGrDb = 0.0;
    double primaryAttackTime = 0.01;
    bool primaryReleasing = false;
    double releaseTime = 0.0;
    double releaseRate = 0.0, releaseGrowth = 0.0;
    double peakHold = 0.0;
    double laggedGrDb = 0.0;

    // Averaging path
    double averageLevel = 0.0;
    double averageGrDb = 0.0;
    bool averageReleasing = false;
    double averageScale = 1.0, averageTime = 0.005, averagePower = 0.0;

    // Low-frequency measurement
    double lfPeak = 0.0, lfLow = 0.0, lfLower = 0.0, lfShare = 0.0;
    Biquad highPass540[2];
    double energyFull = 0.0, energyHigh = 0.0;

    // Output stages
    Oversampler4x oversamplerLeft, oversamplerRight;
    double clipLowPass[2] {};
    DcBlocker dcBlockerLeft, dcBlockerRight;
    double outputHighPassX1[2] {}, outputHighPassY1[2] {};

    RelaxedAtomic<double> gainReductionDb { 0.0 };
    RelaxedAtomic<double> meterValue { 0.0 };
    NeedleBallistics needle;
    DryDelayLine delayLeft, delayRight;
};
