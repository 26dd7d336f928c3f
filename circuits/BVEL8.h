#pragma once

#include "Biquad.h"
#include "CircuitSettings.h"
#include "DcBlocker.h"
#include "DryDelayLine.h"
#include "NeedleBallistics.h"
#include "OnePole.h"
#include "Oversampler4x.h"
#include "RelaxedAtomic.h"

// Circuit type 7, shown as VA-DOV: a tube compressor with eight fixed ratio
// steps read from a curve table, an attack and a program-dependent release
// worked in the dB domain, and a 4x oversampled tube stage whose colour follows
// the gain reduction; the audio mode (el8Audio, through setCharacter) turns the
// stage into a second- or third-order distortion whose amount is the slot's
// Character value, written by the slot engine into distortionTarget.
//
// The threshold control offsets the level fed into the fixed curve and sets the
// tube stage's drive. The detector is fed forward from the input (or the key)
// through a sidechain filter whose high-pass, above 95 Hz, becomes a presence boost.
class BVEL8 : public CircuitSettings
{
public:
    static constexpr int numRatioSteps = 8;
    static constexpr int curvePoints = 24;
    static constexpr double stepRatios[numRatioSteps] = { 1, 2, 3, 4, 6, 10, 20, 50 };

    BVEL8();

    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    double process (float* left, float* right,
                    const float* keyLeft, const float* keyRight, int n) override;

    void setThresholdDb (double dB) override;
    void setRatio (double r) override;
    void setAttackMs (double ms) override;
    void setReleaseMs (double ms) override;
    void setCharacter (double mode) override;
    void setStereoMode (int mode) override;

    double staticCurve (double inputDb) const override;

    double getMeterGr() const override { return meterValue; }
    double getMeterGrB() const override { return meterValueA; }
    double getMeterGrC() const override { return meterValueB; }
    double getGainReductionDb() const override { return -gainReductionDb; }
    double getGainReductionBDb() const override { return -gainReductionADb; }
    double getGainReductionCDb() const override { return -gainReductionBDb; }
    CircuitCapabilities getCapabilities() const override;
    int getLatencySamples() const override;

    // The curve of ratio step 'step' (0..7): gain reduction in dB (0 or more) at
    // the curve input a (dB), roll-back included.
    static double curveGainReduction (int step, double a);

    // The distortion amount 0..1 of audio modes 1 and 2. It has no setter: the
    // slot engine writes the slot's Character value here while this model runs
    // with an audio mode, and 0 otherwise (audio thread).
    double distortionTarget = 0.0;

    // Read-outs of the settings and derived values (for the editor's and the tests' use).
    int getRatioStep() const { return ratioStep; }
    int getAudioMode() const { return audioMode; }
    double getEffectiveAttackMs() const { return attackMs; }
    double getEffectiveReleaseMs() const { return releaseMs; }
    double getKneeSofteningDb() const { return kneeSofteningDb; }
    double getLevelOffsetDb() const { return levelOffsetDb; }
    double getDrive() const { return drive; }
    double getDistortion() const { return distortion; }
    double getPresenceAmount() const { return presenceAmount; }
    double getSidechainHighPassCorner() const { return highPassCorner; }
    bool isHighPassActive() const { return highPassActive; }
    bool hasDualDetectors() const { return dualDetectors; }

private:
    struct Detector
    {
        double levelDb = -140.0;    // detector level
        double peak = 0.0;          // fast linear peak follower
        double smoothGr = 0.0;      // gain reduction smoothed over 650 ms
        double twoStage = 0.0;      // slow part of the two-stage release
        double hold = 0.0;          // extra hold of fast releases
    };

    // Gain reduction in dB (0 or more) for input x (linear, 0 or more); c gets the linear level.
    double runDetector (Detector& d, double x, double& c);
    double detectorGainReduction (const Detector& d, double a) const;
    void updateTiming (bool replaceTimes = true);
    void updateSidechainFilters() override;
    // The fast form of 10^(dB / 20).
    double gainForDb (double dB) const override { return circuitmaths::dbToGain (dB); }
    double tubeStage (double x, double& toneState, double k2, double k3, double power, double cf, double kappa) const;

    // Settings
    double thresholdDb = -30.0;
    double drive = 2.07;
    RelaxedAtomic<int> ratioStep { 3 };
    double attackMs = 8.0, releaseMs = 200.0;
    double attackSetting = 8.0, releaseSetting = 200.0;
    double kneeSofteningDb = 0.0;
    int audioMode = 0;
    double distortion = 0.0;
    double distortionCoeff = 0.0;
    double toneStateLeft = 0.0, toneStateRight = 0.0;
    RelaxedAtomic<double> levelOffsetDb { 6.34 };

    // Timing coefficients (the timing update)
    double attackCoeff = 0.0, peakAttackCoeff = 0.0, peakReleaseCoeff = 0.0, releaseCoeff = 0.0;
    double releaseSeconds = 0.144, smoothCoeff = 0.0, twoStageAmount = 0.0, twoStageRiseCoeff = 0.0;
    double twoStageReleaseCoeff = 0.0, releaseLimit = 0.0, secondCoeff = 0.0;
    double holdRiseCoeff = 0.0, holdFallCoeff = 0.0, gainSmoothing = 0.0;

    // Running state
    Detector detectorA, detectorB;
    double gainA = 1.0, gainB = 1.0;
    bool dualDetectors = false;
    RelaxedAtomic<double> gainReductionDb { 0.0 }, gainReductionADb { 0.0 }, gainReductionBDb { 0.0 };
    RelaxedAtomic<double> meterValue { 0.0 }, meterValueA { 0.0 }, meterValueB { 0.0 };
    Oversampler4x oversamplerLeft, oversamplerRight;
    DcBlocker dcBlockerLeft, dcBlockerRight;
    OnePole scHighPass[2], scLowPass[2];
    Biquad presenceFilter[2];
    double presenceAmount = 0.0, presenceGain = 1.0, highPassCorner = 20.0;
    bool highPassActive = false;
    NeedleBallistics needle, needleA, needleB;
    DryDelayLine delayLeft, delayRight;
};
