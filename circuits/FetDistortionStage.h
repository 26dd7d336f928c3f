#pragma once

#include "ChannelLanes.h"
#include "FetShared.h"
#include "OnePole.h"

// The FET distortion stage both FET models run at four times the sample rate on
// their gain-applied signal: a small even-order term growing with the
// gain reduction, odd-order soft saturation, a level-dependent cubic term,
// low-frequency terms driven by the low-passed signal and a term driven by the
// rate of change of the low-frequency content, all scaled by the cell's output
// level, tilted by the signal's low-frequency share and saturated once more.
//
// The stage's processFetStage(channel, x, h, level) is split in two: beginSample
// takes h, level and the delayed tone indicator once per base-rate sample and
// derives what they alone decide (the gain reduction in dB, the amounts, the level
// powers) for all eight calls of that sample; process runs one 4x sample of one
// channel. The results are those of the per-call formulas.
class FetDistortionStage
{
public:
    // What the stage reads from its model.
    struct Settings
    {
        double stageAmount = 1.0;
        double modeDrive = 1.0;
        bool allButtons = false;
        bool combinationMode = false;
        double stageCurveK = 8.0e-6;
        double stageCurveExponent = 2.0;
        double stageLowpassHz = 0.0;        // 0 in normal mode: the stage low-pass runs at 90 Hz
        double stageLowpassNorm = 11.15546702045434;  // sqrt((1000/90)² + 1)
        double ratio = 4.0;
        double attackShape = 1.0;
    };

    explicit FetDistortionStage (FetVariant variant);

    // Coefficients for the rate 4 fs.
    void prepare (double baseSampleRate);
    void configure (const Settings& newSettings);
    void reset();

    // Once per base-rate sample, before the eight calls of process: h = 1 - (the cell
    // gain as the stage sees it), level = the model's delayed detectorLevel, tone =
    // the delayed toneIndicator.
    void beginSample (double h, double level, double tone);

    // One 4x sample of one channel (0 left, 1 right).
    double process (int channel, double x)
    {
        return bypassed ? x : run (channel, x);
    }

    // One 4x sample of both channels, in place, side by side in one vector. The
    // channels share no state: the result is that of process (0, left) and
    // process (1, right).
    void processPair (double& left, double& right)
    {
        if (bypassed)
            return;

        const lanes::ChannelPair y = run (0, lanes::ChannelPair { left, right });
        left = y[0];
        right = y[1];
    }

    // True while the stage amount is below 0.01: process returns its input.
    bool isBypassed() const { return bypassed; }

    const Settings& settings() const { return config; }

    // Filter, smoother and previous-value states, per channel (index 0 left, 1 right).
    struct State
    {
        double lp90[2] {}, lpStage[2] {}, lp150Scaled[2] {}, lp150[2] {};
        double lp1200[2] {};
        double lp750a[2] {}, lp750b[2] {}, lp750c[2] {};
        double lp1500[2] {}, hp220a[2] {}, hp220b[2] {};
        double lpRatio[2] {}, lp500[2] {};
        double lp150RatioA[2] {}, lp150RatioB[2] {};
        double hpRate[2] {}, lp900[2] {};
        double lp1100a[2] {}, lp1100b[2] {};
        double indicator[2] {};             // Eg
        double meanAbsInput[2] {}, meanAbsLow[2] {};
        double previousRatio[2] {}, previousY[2] {};
    };

    State state;

private:
    struct Pole
    {
        void set (double hz, double rate)
        {
            c = OnePole::coefficientFor (hz, rate);
            oneMinusC = 1.0 - c;
        }

        // s = c s + (1 - c) x on the channel state at s (one double, or the left and
        // right pair that starts there); the low-pass output.
        template <typename T>
        T lowPass (double* s, T x) const
        {
            const T v = c * lanes::load<T> (s) + oneMinusC * x;
            lanes::store (s, v);
            return v;
        }

        template <typename T>
        T highPass (double* s, T x) const { return x - lowPass (s, x); }

        double c = 0.0;
        double oneMinusC = 1.0;
    };

    void deriveSettings();

    // One 4x sample of channel c (T = double) or of both channels (T = ChannelPair, c = 0).
    template <typename T>
    T run (int c, T x);

    const FetVariant variant;
    Settings config;
    double baseRate = 44100.0;

    // Coefficients at 4 fs.
    Pole p90, pStage, p150, p1200, p750, p1500, p220, pRatio, p500, pRate, p900, p1100;
    double indicatorCoeff = 0.0;            // 3 ms
    double meanCoeff = 0.0;                 // 10 ms
    double derivativeScale = 0.0;           // 4 fs 2.5e-4

    // Derived from the settings.
    double amount = 1.0;                    // A
    bool bypassed = false;
    bool special = false;
    bool buttonRowLowpass = false;
    double normalRateT = 0.75;              // T of the normal-mode rate term
    double modeQ = 0.0;                     // Q in the special modes
    double kappaAmount = 0.0;               // κ A
    double cubicK1 = 0.0, cubicK2 = 0.0;    // 9.9e-4 A drive, c2 A drive
    double evenK = 0.0;                     // 0.004 A
    double oddK = 0.0;                      // 0.055 A²
    double oddDrive = 1.0;                  // 1 + 0.3 A
    double saturationDrive = 1.0;           // 1 + 0.25 A
    double negativeSaturationDrive = 0.93;  // (1 + 0.25 A) 0.93
    double inverseOddDrive = 1.0, inverseSaturationDrive = 1.0, inverseNegativeSaturationDrive = 1.0 / 0.93;
    double evenModeScale = 1.0;             // 0.4 in the special modes

    // Derived once per base-rate sample (beginSample).
    double lastGc = -1.0;
    double grDb = 0.0, u = 0.0, boost = 1.0, kt = 0.0;
    double ad = 0.0;
    double outputLevel = 1.0e-4;            // Al
    double outputLevel2 = 1.0e-8, outputLevel3 = 1.0e-12;
    double inverseOutputLevel = 1.0e4, inverseOutputLevel2 = 1.0e8, inverseOutputLevel3 = 1.0e12;
    double inverseDetectorFloor = 1.0e4;
    double detectorFloor = 1.0e-4;          // max(1e-4, level)
    double indicatorTarget = 0.0;
    bool active = false;                    // u > 0.05
    double P = 0.0, Q = 0.0;
    bool rateActive = false;
    double rateLimit = 1.0e-4;              // m
    double inverseRateLimit = 1.0e4;
};
