#pragma once

#include "CircuitSettings.h"
#include "DcBlocker.h"
#include "DryDelayLine.h"
#include "FetDistortionStage.h"
#include "FetLevelStateMachine.h"
#include "NeedleBallistics.h"
#include "Oversampler4x.h"
#include "RelaxedAtomic.h"

#include <vector>

// The tables that make one FET model what it is: its ratio-button rows, its
// normal-mode stage law and curve, its all-buttons curve and its sidechain voicing.
struct FetModelTable
{
    // One button row: codes 22, 25, 28, 31, 34, 37 (row 5 is also all-buttons).
    struct Row
    {
        double code;
        double outputGainDb;        // G
        double driveDb;             // D
        double smoothingMs;         // m
        double stageLowpassHz;
        double stageCurveK;
        double stageCurveExponent;
        double curveSlope;          // k
        double curveOffsetDb;       // o
        double releaseDivisor;
        double minReleaseRate;      // dB/s
    };

    // The normal-mode curve over one segment of the buttons: base + step t.
    struct CurveSegment
    {
        double slopeBase, slopeStep;
        double offsetBase, offsetStep;
    };

    FetVariant variant;
    int circuitType;
    Row rows[6];

    // Normal-mode stage law at the buttons 4, 8, 12, 20 (the first pair also below 4).
    double buttonK[4];
    double buttonE[4];

    // Normal-mode curve over 4..8, 8..12, 12..20; the first base also holds at 4 and
    // below, and the slope and offset above 20 hold beyond the last segment.
    CurveSegment curveSegments[3];
    double slopeAbove20, offsetAbove20;
    double allButtonsSlope, allButtonsOffsetDb;

    // Sidechain shelving chain: corners, lift per shelf and final gain at 2000 Hz.
    double shelfHz[5];
    double shelfDb;
    double shelfFinalDb;
};

// The body both FET models share: a stereo-linked FET peak compressor with the
// ratio buttons 4, 8, 12 and 20, their two- and three-button combinations and
// the all-buttons mode. Per sample it applies the gain of the previous sample to
// the input delayed by a 1 ms look-ahead line, runs that at 4x through the FET
// distortion stage, detects from the undelayed input or the key through its
// sidechain shelving chain, runs the level state machine and gain law and
// mixes with the delayed dry signal. The model's table and variant decide the
// rest; StudioFET and VintageFET only choose them.
class FetModel : public CircuitSettings
{
public:
    explicit FetModel (const FetModelTable& table);

    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    double process (float* left, float* right,
                    const float* keyLeft, const float* keyRight, int n) override;

    void setThresholdDb (double dB) override;
    void setRatio (double r) override;
    void setAttackMs (double ms) override;
    void setReleaseMs (double ms) override;
    void setCharacter (double v) override;
    void setSidechainHpfHz (double hz) override;
    void setSidechainLpfHz (double hz) override;
    void setAllButtons (bool on) override;
    void setInputDriveMode (bool on) override;

    double staticCurve (double inputDb) const override;

    double getMeterGr() const override;
    double getGainReductionDb() const override;
    CircuitCapabilities getCapabilities() const override;
    double getAuxMeter() const override;
    double getAuxMeter2() const override;
    int getLatencySamples() const override;

    //==============================================================================
    // The slope k and offset o of the static curve.
    struct Curve
    {
        double slope;
        double offsetDb;
    };

    static Curve curveOf (const FetModelTable& table, double ratio, bool allButtons);

    // The ratio configuration (read by tests and the bench).
    int getButtonRow() const { return buttonRow; }
    bool isCombinationMode() const { return combinationMode; }
    bool isSpecialMode() const { return specialMode; }
    double getModeOutputGain() const { return modeOutputGain; }
    double getModeDrive() const { return modeDrive; }
    double getComboSmoothCoeff() const { return comboSmoothCoeff; }
    int getComboLookahead() const { return comboLookahead; }
    double getStageCurveK() const { return stageCurveK; }
    double getStageCurveExponent() const { return stageCurveExponent; }
    double getStageLowpassHz() const { return stageLowpassHz; }
    double getStageLowpassNorm() const { return stageLowpassNorm; }
    bool isAllButtons() const { return allButtons; }
    bool isInputDriveMode() const { return inputDriveMode; }
    double getDriveCompensation() const { return driveCompensation; }
    int getDelayLength() const { return delayLength; }
    double getCellGain() const { return machine.cellGain; }

    // The shared FET machinery this model runs (read by tests).
    const FetLevelStateMachine& levelStateMachine() const { return machine; }
    const FetDistortionStage& distortionStage() const { return stage; }

private:
    void updateRatioMode();
    void updateAttackConstants (double a);
    void updateSidechainFilters() override;
    double gainForDb (double dB) const override;
    void updateRateCoefficients();
    void sizeRings();
    void pushSettingsIfChanged();

    template <FetVariant variant>
    void processSamples (float* left, float* right, const float* keyLeft, const float* keyRight, int n);

    // One 4x sample of each channel through the FET stage (the model's
    // processFetStage, left and right at once: they share no state); the stage has
    // been given h, the delayed detector level and tone of this base-rate sample.
    void processFetStage (double& left, double& right) { stage.processPair (left, right); }

    void updateRippleSettings();
    double releaseRipple (double g, float inLeft, float inRight);

    const FetModelTable& table;
    const bool studio;

    //==============================================================================
    // Settings
    RelaxedAtomic<double> thresholdDb { -30.0 };
    RelaxedAtomic<double> ratio { 4.0 };
    double attackRawMs = 0.03;              // StudioFET only: what setAllButtons recomputes from
    double attackMs = 0.03;
    double releaseMs = 350.0;
    double rippleReleaseMs = 345.0;
    double stageAmount = 1.0;
    RelaxedAtomic<bool> allButtons { false };
    bool inputDriveMode = false;
    double driveCompensation = 1.0;

    // Ratio configuration (as for a ratio of 4 until the first setRatio)
    int buttonRow = -1;
    bool combinationMode = false;
    bool specialMode = false;
    double modeOutputGain = 1.0;
    double modeDrive = 1.0;
    double comboSmoothCoeff = 1.0;
    int comboLookahead = 0;
    double stageCurveK;
    double stageCurveExponent;
    double stageLowpassHz = 0.0;
    double stageLowpassNorm = 11.15546702045434;
    double curveSlope;
    double curveOffsetDb = 0.0;
    double releaseDivisor = 1.0;
    double minReleaseRate = 0.0;

    // Attack constants
    double stageAttackMs = 0.2;
    double attackWeight = 0.0;
    double stageWeight = 0.0;
    double heldSmoothCoeff = 1.0;
    int holdLength = 1323;
    double peakDecay = 1.0;
    double burstPeakDecay = 1.0;
    double attackShape = 1.0;

    bool machineSettingsChanged = true;
    bool stageSettingsChanged = true;

    // Delay line and rings
    int delayLength = 44;                   // N
    int ringIndex = 0;
    std::vector<double> ringInputLeft, ringInputRight, ringDryLeft, ringDryRight;
    std::vector<double> ringGainBefore, ringGainAfter, ringLevel, ringTone;
    std::vector<double> ringTransient;      // StudioFET only
    int listenIndex = 0;
    std::vector<double> listenLeft, listenRight;
    int normalLookahead = 4;                // how far ahead of the audio the gain acts
    int allButtonsLookahead = 7;            // VintageFET's fixed all-buttons look-ahead
    int transientTap = 31;                  // StudioFET: min(N - 1, lround(7e-4 fs))

    // Shared components
    Oversampler4x oversamplerLeft, oversamplerRight;
    DcBlocker dcBlockerLeft, dcBlockerRight;
    DryDelayLine dryDelayLeft, dryDelayRight;
    NeedleBallistics needle;
    RelaxedAtomic<double> meterValue { 0.0 };

    FetLevelStateMachine machine;
    FetDistortionStage stage;

    // Gain and level state
    double grDb = 0.0;
    double lastCellGain = 1.0;              // the cell gain grDb was computed from
    double msLevel = 0.0;
    double smoothedGain = 1.0;              // gPrev
    double grAverageDb = 0.0;
    double grShortAverageDb = 0.0;          // VintageFET: 5 ms average for the all-buttons gain smoother
    double comboStage1Db = 0.0, comboStage2Db = 0.0;
    bool comboStagesPending = true;         // the stages start from pendingComboGain when the smoother next runs
    double pendingComboGain = 1.0;
    double allButtonsGain = 1.0;            // StudioFET: the 20 µs smoother after the look-ahead
    double lastSlowOffsetDb = 0.0, slowOffsetGain = 1.0;

    // Release ripple
    double rippleLow1 = 0.0, rippleLow2 = 0.0;
    double rippleEnvelope = 1.0e-4;
    double rippleMean = 0.35;
    double rippleDb = 0.0;
    double rippleDepth = 0.0;
    double rippleAttackFactor = 1.0;        // 1 - 0.4 a
    double lastRippleExponent = 0.0, rippleGain = 1.0;

    // Sidechain network: five shelves and a low-pass per channel, then (StudioFET) the tilt.
    bool shelvesOn = false;
    bool lowPassOn = false;
    double shelfGain = 0.0, shelfFinalGain = 1.0;
    double shelfCoeff[5] {};
    double lowPassCoeff = 0.0;
    double shelfState[2][5] {};
    double lowPassState[2] {};
    double tiltLow120[2] {}, tiltLow450[2] {};

    // VintageFET's all-buttons output dip: 300 Hz..2.5 kHz, deeper with the gain reduction.
    double dipLow2500[2] {}, dipLow300[2] {};

    // Rate-dependent coefficients
    double msCoeff = 0.0;                   // exp(-2 pi 100 / fs)
    double coeff8k = 1.0;                   // 1 - exp(-2 pi 8000 / fs)
    double smoothCorner700 = 1.0;           // 1 - exp(-2 pi 700 / fs)
    double grAverageCoeff = 0.0;            // 150 ms
    double grShortAverageCoeff = 0.0;       // 5 ms
    double allButtonsGainCoeff = 1.0;       // 20 µs
    double rippleLowCoeff = 0.0;            // 180 Hz one-pole
    double rippleMeanCoeff = 0.0;           // 50 ms
    double rippleDbCoeff = 0.0;             // 0.15 ms
    double tilt120Coeff = 0.0, tilt450Coeff = 0.0;
    double dip2500Coeff = 0.0, dip300Coeff = 0.0;
};
