#pragma once

#include "FetShared.h"

#include <cstdint>

// The level state machine and gain law both FET models run once per base-rate
// sample: the detector level in dB follows the detector peak quickly
// upwards (attack state), is held for a short countdown (hold state) and brought
// down by a program-dependent release (release state); the gain law turns that
// level into gain reduction through the model's static curve and a
// program-dependent attack; the output assembly gives the cell gain.
//
// The model hands its settings over through configure (whenever one changes,
// at most once per sub-block); everything that depends only on them and the
// sample rate is derived there, so a sample pays only for what changes per sample.
class FetLevelStateMachine
{
public:
    // What the model supplies besides the detector peak.
    struct Settings
    {
        double thresholdDb = -30.0;
        double ratio = 4.0;
        double releaseMs = 350.0;

        // Attack constants (the models' updateAttackConstants).
        double stageAttackMs = 0.2;
        double attackWeight = 0.0;
        double stageWeight = 0.0;
        double heldSmoothCoeff = 1.0;
        int holdLength = 0;
        double peakDecay = 1.0;
        double burstPeakDecay = 1.0;

        // Mode (the models' updateRatioMode).
        bool allButtons = false;
        bool combinationMode = false;
        bool specialMode = false;
        int buttonRow = -1;

        // The static curve and the row's release constants.
        double curveSlope = 0.825;
        double curveOffsetDb = 0.0;
        double releaseDivisor = 1.0;
        double minReleaseRate = 0.0;    // dB/s at a release of 345 ms
    };

    explicit FetLevelStateMachine (FetVariant variant);

    // Stores the rate, clears the lazily computed coefficients and derives the
    // rate-dependent constants again. The owner resets afterwards.
    void prepare (double sampleRate);

    void configure (const Settings& newSettings);

    // Restores the reset values and keeps the kept ones.
    void reset();

    // One base-rate sample: the detector peak p (linear) in, the new cell gain out.
    double process (double peak);

    const Settings& settings() const { return config; }

    //==============================================================================
    // Results the model reads (at the next sample, or for its meters).
    double cellGain = 1.0;          // 0.001..1
    double levelDb = -120.0;        // S
    double detectorLevel = 0.0;     // 10^(S/20)
    double toneIndicator = 0.0;     // 0..1
    double transientFlag = 0.0;     // StudioFET only
    double slowOffsetDb = 0.0;      // StudioFET only
    double gainReductionDb = 0.0;   // 0 or more
    double grFallDb = 0.0;

    //==============================================================================
    // The rest of the state, public for tests; the names are the design's own.
    double levelAverageDb = 0.0;
    double transientDiffDb = 0.0;
    int eventCountdown = 0;
    bool eventArmed = true;
    int allButtonsEventCountdown = 0;
    std::int64_t samplesSinceAttack = 0;
    std::int64_t burstInterval = std::int64_t (1) << 30;
    double sustain = 0.0;
    double heldLevel = 0.0;
    int holdCount = 0;
    double heldLevelSmooth = 0.0;
    double peakHeldDb = -120.0;
    double burstPeakMs = 0.0;
    bool inAttack = false;
    std::int64_t attackRunLength = 0;
    std::int64_t releaseRunLength = 0;
    std::int64_t lastReleaseRun = std::int64_t (1) << 30;
    int periodicCount = 0;
    double periodicity = 0.0;
    std::int64_t activityRun = 0;
    double intervalVariation = 0.0;     // VintageFET only
    double releaseSpent = 0.0;
    double budgetScale = 1.0;
    int holdCountdown = 0;
    double slowPartDb = 0.0;
    double fastPartDb = 0.0;
    double allButtonsEngage = 0.0;      // VintageFET only
    double allButtonsScale = 1.0;       // VintageFET only

    bool lazyCoefficientsReady() const { return lazyReady; }

private:
    enum class Form { attack, hold };

    void computeLazyCoefficients();
    void deriveRateConstants();
    void deriveSettingConstants();

    void runAttack (double e, double heldLevelDb, bool useHeld);
    void runHold (double heldLevelDb, bool useHeld);
    void runRelease (double e, double heldLevelDb, bool useHeld);
    void releaseBookkeeping();
    double releaseStep (double c);

    // The curve at L: G(L - (threshold + offset); k) times the all-buttons factor.
    double curveAt (double level) { return curveMemo (level - curveOrigin, config.curveSlope) * curveFactor; }

    void gainLaw (double level, Form form);
    void assembleOutput (bool holdState);
    void setLevel (double s);

    const FetVariant variant;
    Settings config;
    double fs = 44100.0;

    // Rate-dependent integers and coefficients (prepare).
    double samplesPerMs = 44.1;         // W
    int intW = 44;
    int int00015 = 66, int0022 = 970, int00006 = 26, int0012 = 529, int00003 = 13, int0002 = 88, int0003 = 132;
    double sustainRise = 0.0, sustainDecay = 1.0;
    double periodicityDecay = 1.0;
    double fastPartDecay = 1.0;         // exp(-1/(0.01 fs))
    double slowPartRise = 0.0;          // 20 ms smoother
    double transientDecay = 1.0;        // exp(-1/(0.01 fs))
    double slowOffsetRise = 0.0, slowOffsetFall = 0.0;

    // Lazily computed at the first attack-state sample after prepare; 0 until then.
    bool lazyReady = false;
    double k8 = 0.0, k12 = 0.0, k025 = 0.0, k015 = 0.0, k500 = 0.0;
    double k350 = 0.0, decay800 = 1.0;  // VintageFET all-buttons engage

    // Derived from the settings (configure).
    double curveOrigin = -30.0;         // threshold + offset
    double curveFactor = 1.0;           // allButtonsScale in VintageFET all-buttons mode, else 1
    double levelAttackCoeff = 0.0;      // a of attack step 2
    double releaseQ = 1.0;              // q
    double floorCoeff = 0.0;            // 1 - exp(-1000 / ((R / q) fs))
    double releaseDh = 1.0, releaseDj = 1.0, releaseFLong = 1.0;
    double releaseGm = 0.0;
    double releaseAF = 0.0;             // aF
    double releaseAEFixed = 0.0;        // aE when the fast-release factor is 1
    bool releaseFactorVaries = false;   // normal mode with a release below 345 ms
    double d345 = 0.0, d170 = 0.0;
    double releaseMinStep = 0.0;        // v / fs, or 0 when v is not above 0
    double budgetBase = 8.0;            // B
    double gainLawA3 = 0.0, gainLawA4 = 2.0;
    double gainLawAQ = 0.0;
    double slowOffsetAmount = 0.0;
    double releaseRatioTargetFloor = -6.0;  // c is taken when S - threshold is above this
    double holdComboR = 0.0;            // R' of the combination mode hold
    int holdAllButtonsA = 0;            // A of the all-buttons hold

    fet::SoftCurveMemo curveMemo;
    double levelLinear = 1.0e-6;        // 10^(S/20), kept with S
    double lastGainExponent = 0.0;      // -(r + slowOffset) / 20 of the last cell gain
    double lastGainPower = 1.0;
};
