/*
 * Runs a stereo FET-style compressor sample by sample, in two variants chosen by the table.
 * Setters and mode updates only store derived values and raise flags; process hands changed
 * settings to the level state machine and the distortion stage, then runs the sample loop for the
 * variant. In the loop the gain found from the previous sample is shaped by mode and written to
 * rings beside the driven input, and the delayed input meets a gain written slightly later than
 * itself. The result passes the oversampled stage and DC blockers, while the undelayed input or
 * key drives the detector for the next gain. Prepare comes before processing at a new rate.
 */
#include "FetModel.h"

#include "CircuitMaths.h"
#include "CircuitTable.h"
#include "OnePole.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{


    // 1 - 10^(-0.8/20): the linear depth of a 0.8 dB cut.
    constexpr double dipDepth = 0.08798916064409024;

    bool isCombinationRatio (double r)
    {
        // Both ends count as combinations. Ratios above 20 but below 20.5, and those above 38, are
        // ordinary ones and take the table's above-20 curve.
        return r >= 20.5 && r <= 38.0;
    }

    // The nearest code; a tie goes to the lower one.
    int nearestRow (const FetModelTable& table, double r)
    {
        int best = 0;

        // The strict comparison keeps the earlier row on a tie, and a ratio that is not a number
        // would leave row 0 chosen, since each comparison with it is false.
        for (int i = 1; i < 6; ++i)
            if (std::abs (r - table.rows[i].code) < std::abs (r - table.rows[best].code))
                best = i;

        return best;
    }

    // Clamp to -10..10 in which a NaN gives 0.
    double clampSample (double v)
    {
        // The test has to come first because std::clamp passes a NaN through: both of its
        // comparisons are false. Infinities need no test, as the clamp brings them to 10 or -10.
        if (std::isnan (v))
            return 0.0;

        return std::clamp (v, -10.0, 10.0);
    }

    // By pow, not exp: the FET models' recorded outputs depend on these bits.
    double powDbToGain (double dB)
    {
        return std::pow (10.0, dB / 20.0);
    }

    // A setting in dB that is not a number counts as the lowest value of its range.
    double orLowest (double v, double lowest)
    {
        return std::isnan (v) ? lowest : v;
    }
}

FetModel::FetModel (const FetModelTable& t)
    : table (t),
      studio (t.variant == FetVariant::studio),
      stageCurveK (t.buttonK[0]),
      stageCurveExponent (t.buttonE[0]),
      curveSlope (t.curveSegments[0].slopeBase),
      machine (t.variant),
      stage (t.variant)
{
    // Usable for 44100 Hz before the first prepare.
    oversamplerLeft.prepare (sampleRate);
    oversamplerRight.prepare (sampleRate);
    updateAttackConstants (0.2);
    updateRippleSettings();
    updateRateCoefficients();
    updateSidechainFilters();
    // The rings must have their size before reset, which fills them and sets the gain rings to 1.
    sizeRings();
    needle.sampleRate = sampleRate;
    reset();
}

//==============================================================================
void FetModel::prepare (double fs, int)
{
    // Zero, a negative rate and NaN all fail the comparison and fall back to 44100 Hz, so the
    // divisions by the rate below have a positive divisor.
    sampleRate = fs > 0.0 ? fs : 44100.0;

    machine.prepare (sampleRate);
    // Attack constants and release return to 0.2 ms and 350 ms here whatever was set before, so a
    // caller that wants other times sets them after prepare.
    updateAttackConstants (0.2);
    releaseMs = 350.0;

    oversamplerLeft.prepare (sampleRate);
    oversamplerRight.prepare (sampleRate);
    stage.prepare (sampleRate);
    updateSidechainFilters();
    updateRateCoefficients();
    sizeRings();

    needle.sampleRate = sampleRate;
    needle.onePoleTime = 0.12;
    needle.naturalFrequency = 12.458333333333336;
    needle.damping = 0.65;
    needle.lagWindow = 0.02;
    needle.riseFactor = 1.0;

    // Both flags go up because the machine and the stage were prepared for a new rate; the next
    // process call then configures them before its first sample.
    machineSettingsChanged = true;
    stageSettingsChanged = true;
    reset();
}

void FetModel::updateRateCoefficients()
{
    const double fs = sampleRate;

    dcBlockerLeft.pole = dcBlockerRight.pole = 1.0 - 31.4 / fs;
    msCoeff = OnePole::coefficientFor (100.0, fs);
    // The one-pole coefficient is the weight of the old state, as in c * state + (1 - c) * x. The
    // gain smoother moves by a fraction of the difference instead, so it needs one minus that
    // weight.
    coeff8k = 1.0 - OnePole::coefficientFor (8000.0, fs);
    smoothCorner700 = 1.0 - OnePole::coefficientFor (700.0, fs);
    grAverageCoeff = circuitmaths::smootherCoefficient (0.15, fs);
    grShortAverageCoeff = circuitmaths::smootherCoefficient (0.005, fs);
    allButtonsGainCoeff = circuitmaths::smootherCoefficient (20.0e-6, fs);
    rippleLowCoeff = OnePole::coefficientFor (180.0, fs);
    rippleMeanCoeff = circuitmaths::smootherCoefficient (0.05, fs);
    rippleDbCoeff = circuitmaths::smootherCoefficient (0.00015, fs);
    tilt120Coeff = OnePole::coefficientFor (120.0, fs);
    tilt450Coeff = OnePole::coefficientFor (450.0, fs);
    dip2500Coeff = OnePole::coefficientFor (2500.0, fs);
    dip300Coeff = OnePole::coefficientFor (300.0, fs);
}

void FetModel::sizeRings()
{
    // The line is 1 ms long, 44 entries at 44100 Hz, and has at least one entry so that indexing
    // works at very low rates. Each entry is written before the oldest is read, so the audio is
    // delayed by delayLength - 1 samples.
    const long n = std::lround (0.001 * sampleRate);
    delayLength = n >= 1 ? (int) n : 1;

    // StudioFET leads by 0.08 ms and takes its all-buttons look-ahead from the
    // transient flag; VintageFET leads by a fixed 0.06 ms, or 0.15 ms with all buttons.
    const auto lead = [this] (double seconds) { return std::min (delayLength - 1, (int) std::lround (seconds * sampleRate)); };
    // A lead counts entries from the oldest one, so the gain used was written that many samples
    // after the audio it meets. At 44100 Hz the 0.08 ms lead is 3.5 samples and rounds to 4, and
    // 0.06 ms rounds to 3. The cap at delayLength - 1 keeps the index inside the ring.
    normalLookahead = lead (studio ? 8.0e-5 : 6.0e-5);
    allButtonsLookahead = lead (1.5e-4);
    transientTap = lead (7.0e-4);

    for (auto* ring : { &ringInputLeft, &ringInputRight, &ringDryLeft, &ringDryRight, &ringGainBefore,
                        &ringGainAfter, &ringLevel, &ringTone, &listenLeft, &listenRight })
        ring->assign ((size_t) delayLength, 0.0);

    // The ring stays empty for VintageFET, whose sample loop neither writes nor reads it.
    ringTransient.assign (studio ? (size_t) delayLength : 0, 0.0);
}

void FetModel::reset()
{
    oversamplerLeft.reset();
    oversamplerRight.reset();
    dcBlockerLeft.reset();
    dcBlockerRight.reset();
    stage.reset();

    // The dry path needs the oversampler's own delay here; the look-ahead rings add the rest
    // equally to dry and wet.
    const int osLatency = oversamplerLeft.latencySamples();
    dryDelayLeft.reset();
    dryDelayRight.reset();
    dryDelayLeft.delay = dryDelayRight.delay = osLatency;

    for (auto* ring : { &ringInputLeft, &ringInputRight, &ringDryLeft, &ringDryRight,
                        &ringLevel, &ringTone, &ringTransient, &listenLeft, &listenRight })
        std::fill (ring->begin(), ring->end(), 0.0);

    // Gains start at 1, not 0: the first samples read entries that have not been written yet, and
    // a 0 there would mute the signal and tell the stage that the reduction is complete.
    std::fill (ringGainBefore.begin(), ringGainBefore.end(), 1.0);
    std::fill (ringGainAfter.begin(), ringGainAfter.end(), 1.0);
    ringIndex = 0;
    listenIndex = 0;

    needle.reset();

    for (auto& channel : shelfState)
        std::fill (std::begin (channel), std::end (channel), 0.0);

    for (int c = 0; c < 2; ++c)
        lowPassState[c] = tiltLow120[c] = tiltLow450[c] = dipLow2500[c] = dipLow300[c] = 0.0;

    machine.reset();
    // These two belong together: the loop recomputes grDb only when the cell gain differs from
    // lastCellGain, so the stored decibels must already match it, here 0 dB for a gain of 1.
    grDb = 0.0;
    lastCellGain = 1.0;
    msLevel = 0.0;
    allButtonsGain = 1.0;

    rippleEnvelope = 1.0e-4;
    rippleMean = 0.35;
    rippleLow1 = rippleLow2 = 0.0;
    rippleDb = 0.0;

    // Kept through reset, unless an earlier failure left them non-finite.
    for (double* kept : { &grAverageDb, &grShortAverageDb, &comboStage1Db, &comboStage2Db })
        if (! std::isfinite (*kept))
            *kept = 0.0;

    // The smoothed gain also survives a reset; only a non-finite value is replaced, because the
    // recursive smoother would never recover from it.
    if (! std::isfinite (smoothedGain))
        smoothedGain = 1.0;
}

//==============================================================================
void FetModel::updateAttackConstants (double a)
{
    a = std::max (a, 0.005);
    const double fs = sampleRate;

    stageAttackMs = a;
    // The weight is 0 up to 0.02 ms and nears 1 quickly: 0.04 ms gives 1 - exp(-1.25), about 0.71,
    // and 0.2 ms gives 0.99999. The stage weight stays 0 until this passes one half, so 0.04 ms
    // gives it about 0.43.
    attackWeight = 1.0 - std::exp (-std::max (0.0, a - 0.02) / 0.016);
    stageWeight = std::clamp (2.0 * attackWeight - 1.0, 0.0, 1.0);

    // T is in milliseconds. The two branches meet at 0.2 ms, where both give 0.8; at 0.8 ms the
    // power law gives about 1.39. Changing one branch alone would put a jump into the attack
    // control.
    const double T = a <= 0.2 ? 3.5 * a + 0.1 : 0.8 * std::pow (a / 0.2, 0.4);
    heldSmoothCoeff = 1.0 - std::exp (-1.0 / (T * fs * 0.001));
    // The hold length is 30 ms in samples, 1440 at 48 kHz.
    holdLength = (int) (0.03 * fs);
    // Multiplied in once per sample, the first factor falls by 60 dB in a second and the second
    // one halves every 50 ms, at any rate.
    peakDecay = std::pow (10.0, -3.0 / fs);
    burstPeakDecay = std::exp (-std::log (2.0) / (0.05 * fs));

    machineSettingsChanged = true;
}

FetModel::Curve FetModel::curveOf (const FetModelTable& table, double r, bool allButtonsOn)
{
    // The order of the tests matters: all buttons overrides the ratio, and the combination range
    // must be caught before the test for ratios above 20, which would take it too.
    if (allButtonsOn)
        return { table.allButtonsSlope, table.allButtonsOffsetDb };

    if (isCombinationRatio (r))
    {
        const auto& row = table.rows[nearestRow (table, r)];
        return { row.curveSlope, row.curveOffsetDb };
    }

    const auto& segments = table.curveSegments;

    // Ratios from 1 to 4 share the curve of 4.
    if (r <= 4.0)
        return { segments[0].slopeBase, segments[0].offsetBase };

    if (r > 20.0)
        return { table.slopeAbove20, table.offsetAbove20 };

    // The segments run 4 to 8, 8 to 12 and 12 to 20, so the last is twice as wide. A ratio of 16
    // lies in segment 2 with t = (16 - 12) / 8 = 0.5 and gets the base plus half the step.
    const int k = r <= 8.0 ? 0 : (r <= 12.0 ? 1 : 2);
    const double lo = k == 0 ? 4.0 : (k == 1 ? 8.0 : 12.0);
    const double width = k == 2 ? 8.0 : 4.0;
    const double t = (r - lo) / width;
    return { segments[k].slopeBase + segments[k].slopeStep * t, segments[k].offsetBase + segments[k].offsetStep * t };
}

// Derives everything that depends on the ratio or the all-buttons switch. Row 5 of the table
// serves all buttons, the nearest row serves a combination ratio, and -1 marks the normal mode,
// where curve and stage values are interpolated. Both branches must set the same fields, or a
// value from the former mode would remain.
void FetModel::updateRatioMode()
{
    const double r = ratio;
    const bool allOn = allButtons;
    int row = -1;
    double driveOffsetDb = 0.0;

    if (allOn)
    {
        row = 5;
        driveOffsetDb = 0.0;
    }
    else if (isCombinationRatio (r))
    {
        row = nearestRow (table, r);
        driveOffsetDb = 3.0;
    }

    buttonRow = row;

    if (row >= 0)
    {
        const auto& entry = table.rows[row];
        modeOutputGain = powDbToGain (entry.outputGainDb);
        modeDrive = powDbToGain (driveOffsetDb + entry.driveDb);
        // Special mode covers both row cases, while combination mode excludes all buttons; the
        // sample loop relies on the two modes not being on together.
        combinationMode = ! allOn;
        specialMode = true;
        stageLowpassHz = entry.stageLowpassHz;
        stageCurveK = entry.stageCurveK;
        stageCurveExponent = entry.stageCurveExponent;
        curveSlope = entry.curveSlope;
        curveOffsetDb = entry.curveOffsetDb;
        releaseDivisor = entry.releaseDivisor;
        minReleaseRate = entry.minReleaseRate;

        const double m = entry.smoothingMs;

        // The row's smoothing time is in milliseconds and the look-ahead is one and a half times
        // as long: 0.2 ms gives 0.3 ms, or 13 samples at 44100 Hz. Without a smoothing time the
        // coefficient is 1, which the sample loop takes as no smoothing.
        if (combinationMode && m != 0.0 && sampleRate > 0.0)
        {
            comboSmoothCoeff = circuitmaths::smootherCoefficient (m * 0.001, sampleRate);
            comboLookahead = (int) std::max (0L, std::lround (m / 0.2 * 0.3 * sampleRate * 0.001));
        }
        else
        {
            comboSmoothCoeff = 1.0;
            comboLookahead = 0;
        }
    }
    else
    {
        modeOutputGain = 1.0;
        modeDrive = 1.0;
        combinationMode = false;
        specialMode = false;
        comboSmoothCoeff = 1.0;
        comboLookahead = 0;
        stageLowpassHz = 0.0;
        releaseDivisor = 1.0;
        minReleaseRate = 0.0;

        constexpr double buttonRatios[4] = { 4.0, 8.0, 12.0, 20.0 };
        const double* K = table.buttonK;
        const double* E = table.buttonE;

        if (r <= 4.0)
        {
            stageCurveK = K[0];
            stageCurveExponent = E[0];
        }
        else
        {
            // The clamp makes ratios above 20 use the values for 20 and keeps lo + 1 within the
            // four entries.
            const double e = std::clamp (r, 4.0, 20.0);
            const int lo = e <= 8.0 ? 0 : (e <= 12.0 ? 1 : 2);
            const double t = (e - buttonRatios[lo]) / (buttonRatios[lo + 1] - buttonRatios[lo]);
            // The curve constant is interpolated by its logarithm, so halfway between two buttons
            // it is their geometric mean; this needs positive table values. The exponent is
            // interpolated linearly.
            stageCurveK = std::exp (std::log (K[lo]) + t * (std::log (K[lo + 1]) - std::log (K[lo])));
            stageCurveExponent = E[lo] + t * (E[lo + 1] - E[lo]);
        }

        const Curve curve = curveOf (table, r, false);
        curveSlope = curve.slope;
        curveOffsetDb = curve.offsetDb;
    }

    // The norm is the reciprocal of a first-order low-pass's magnitude at 1 kHz for corner f. With
    // no corner set, 90 Hz stands in, which avoids a division by zero and gives about 11.2.
    const double f = stageLowpassHz > 0.0 ? stageLowpassHz : 90.0;
    stageLowpassNorm = std::sqrt ((1000.0 / f) * (1000.0 / f) + 1.0);

    machineSettingsChanged = true;
    stageSettingsChanged = true;
}

void FetModel::updateSidechainFilters()
{
    const double fs = sampleRate;
    const double h = sidechainHpfHz;

    shelvesOn = h > 25.0;

    if (shelvesOn)
    {
        // The scale is 0 at 20 Hz and grows by a half per decade, so 200 Hz gives half the table's
        // decibels. One is taken off the shelf gain because the filter adds the boosted part to
        // the signal itself.
        const double c = 0.5 * std::log10 (h / 20.0);
        shelfGain = std::pow (10.0, table.shelfDb * c / 20.0) - 1.0;
        shelfFinalGain = std::pow (10.0, table.shelfFinalDb * c / 20.0);
    }

    for (int k = 0; k < 5; ++k)
        shelfCoeff[k] = OnePole::coefficientFor (table.shelfHz[k], fs);

    // A corner of 19 kHz or more switches the low-pass off altogether.
    lowPassOn = sidechainLpfHz < 19000.0;
    lowPassCoeff = OnePole::coefficientFor (sidechainLpfHz, fs);
}

// Runs at the start of process, so several setter calls between two blocks cost one configure. A
// setter that changes a field copied here must raise the matching flag, or the machine or stage
// keeps working with the old value.
void FetModel::pushSettingsIfChanged()
{
    if (machineSettingsChanged)
    {
        FetLevelStateMachine::Settings s;
        s.thresholdDb = thresholdDb;
        s.ratio = ratio;
        s.releaseMs = releaseMs;
        s.stageAttackMs = stageAttackMs;
        s.attackWeight = attackWeight;
        s.stageWeight = stageWeight;
        s.heldSmoothCoeff = heldSmoothCoeff;
        s.holdLength = holdLength;
        s.peakDecay = peakDecay;
        s.burstPeakDecay = burstPeakDecay;
        s.allButtons = allButtons;
        s.combinationMode = combinationMode;
        s.specialMode = specialMode;
        s.buttonRow = buttonRow;
        s.curveSlope = curveSlope;
        s.curveOffsetDb = curveOffsetDb;
        s.releaseDivisor = releaseDivisor;
        s.minReleaseRate = minReleaseRate;
        machine.configure (s);
        machineSettingsChanged = false;
    }

    if (stageSettingsChanged)
    {
        FetDistortionStage::Settings s;
        s.stageAmount = stageAmount;
        s.modeDrive = modeDrive;
        s.allButtons = allButtons;
        s.combinationMode = combinationMode;
        s.stageCurveK = stageCurveK;
        s.stageCurveExponent = stageCurveExponent;
        s.stageLowpassHz = stageLowpassHz;
        s.stageLowpassNorm = stageLowpassNorm;
        s.ratio = ratio;
        s.attackShape = attackShape;
        stage.configure (s);
        stageSettingsChanged = false;
    }
}

// What the release ripple takes from the settings alone: its depth and 1 - 0.4 a.
void FetModel::updateRippleSettings()
{
    // A release of 345 ms or longer gives exactly 0, which turns the ripple off; 172.5 ms gives 1,
    // and anything up to 86.25 ms gives the maximum of 3.
    rippleDepth = std::clamp (345.0 / rippleReleaseMs, 1.0, 4.0) - 1.0;
    // On a logarithmic scale a runs from 0 at 0.03 ms to 1 at 0.8 ms, so the slowest attack leaves
    // 0.6 of the ripple.
    const double a = std::clamp (std::log (std::max (0.03, attackMs) / 0.03) / std::log (0.8 / 0.03), 0.0, 1.0);
    rippleAttackFactor = 1.0 - 0.4 * a;
}

//==============================================================================
// The release ripple (normal mode): the gain is modulated by the low-frequency
// waveform of the input. grDb is 20 log10(max(g, 0.001)) of this very g.
double FetModel::releaseRipple (double g, float inLeft, float inRight)
{
    double m = 0.5 * ((double) inLeft + (double) inRight) * inputGain;

    // A non-finite input must not reach the low-passes below, whose states would keep it until the
    // next reset.
    if (! std::isfinite (m))
        m = 0.0;

    // The two low-passes run before the depth test so that the waveform is current when a shorter
    // release turns the ripple on.
    rippleLow1 = rippleLowCoeff * rippleLow1 + (1.0 - rippleLowCoeff) * m;
    rippleLow2 = rippleLowCoeff * rippleLow2 + (1.0 - rippleLowCoeff) * rippleLow1;
    const double M = rippleLow2;

    const double depth = rippleDepth;

    if (depth == 0.0)
    {
        rippleDb = 0.0;
        return g;
    }

    const double am = std::abs (m);
    const double P = rippleEnvelope;

    // The envelope follows the level at three speeds: fast above twice its value, slower above it,
    // and very slow downwards. At an envelope of 0.1, a level of 0.3 adds 0.05 * 0.2 = 0.01.
    if (am > 2.0 * P)
        rippleEnvelope += 0.05 * (am - P);
    else if (am > P)
        rippleEnvelope += 0.002 * (am - P);
    else
        rippleEnvelope += 0.0001 * (am - P);

    // Only the positive half of the waveform counts, relative to the envelope; the floor avoids a
    // division by zero. Subtracting the running mean in the next steps lets the ripple move the
    // gain both ways instead of lowering it steadily.
    const double O = std::clamp (std::max (0.0, M) / std::max (1.0e-6, rippleEnvelope), 0.0, 1.5);
    rippleMean += rippleMeanCoeff * (O - rippleMean);

    const double grDb0 = grDb;
    // The ripple grows with the reduction, up to 15 dB. With 0.4 above the mean, a depth of 1, 10
    // dB of reduction and a factor of 1, the target is 0.2 dB of extra reduction.
    const double target = (O - rippleMean) * depth * 0.5 * std::min (-grDb0 / 10.0, 1.5) * rippleAttackFactor;
    rippleDb += rippleDbCoeff * (target - rippleDb);

    const double exponent = (grDb0 - rippleDb) / 20.0;

    // The exponential is computed only when its exponent changes, so the stored exponent and gain
    // must be updated together.
    if (exponent != lastRippleExponent)
    {
        lastRippleExponent = exponent;
        rippleGain = std::exp (exponent * circuitmaths::ln10);
    }

    return rippleGain;
}

// Settings are pushed and the needle advances even for an empty block. The variant is chosen once
// per block, so the sample loop carries no run-time test for it.
double FetModel::process (float* left, float* right, const float* keyLeft, const float* keyRight, int n)
{
    pushSettingsIfChanged();

    if (n >= 1)
    {
        if (studio)
            processSamples<FetVariant::studio> (left, right, keyLeft, keyRight, n);
        else
            processSamples<FetVariant::vintage> (left, right, keyLeft, keyRight, n);
    }

    // The needle moves over the whole block towards the reduction of the last sample, not an
    // average.
    const double value = needle.advance (std::max (n, 0), grDb);
    meterValue = value;
    return value;
}

template <FetVariant variant>
void FetModel::processSamples (float* left, float* right, const float* keyLeft, const float* keyRight, int n)
{
    constexpr bool isStudio = variant == FetVariant::studio;

    // Read again for each block, so that a changed oversampler latency also moves the dry path.
    const int osLatency = oversamplerLeft.latencySamples();
    dryDelayLeft.delay = dryDelayRight.delay = osLatency;

    const int N = delayLength;
    const bool allOn = allButtons;
    const bool combination = combinationMode;
    const bool comboSmoothing = combination && comboSmoothCoeff < 1.0;
    // The cap is needed because the ring lookup wraps around only once and so accepts offsets up
    // to N - 1.
    const int comboTap = std::min (comboLookahead, N - 1);
    // The key is used only when both channels are present; otherwise the detector hears the driven
    // input.
    const bool useKey = externalSidechain && keyLeft != nullptr && keyRight != nullptr;
    const double fs = sampleRate;

    for (int i = 0; i < n; ++i)
    {
        const float inLeft = left[i];
        const float inRight = right[i];

        // 1. Dry path, aligned with the oversampler.
        const double dryInLeft = dryDelayLeft.process ((double) inLeft);
        const double dryInRight = dryDelayRight.process ((double) inRight);

        // 2. Drive.
        const double xL = clampSample ((double) inLeft * inputGain);
        const double xR = clampSample ((double) inRight * inputGain);

        // 3. Gain shaping by mode. grDb is 20 log10(max(g, 0.001)) of this cell gain.
        double g = machine.cellGain;
        // The cell gain read above dates from the previous sample, since the machine runs only at
        // step 12. One of these two goes to each gain ring; they differ only in combination mode
        // with smoothing.
        double gBefore, gAfter;

        if (allOn)
        {
            // The smoother fades in with the 150 ms average of the reduction: none up to 13 dB,
            // full from 17 dB. At 15 dB u is 0.5, and a corner coefficient of 0.2 makes the step 1
            // - 0.5 * 0.8 = 0.6 of the difference.
            grAverageDb += grAverageCoeff * (-grDb - grAverageDb);
            const double u = std::clamp ((grAverageDb - 13.0) / 4.0, 0.0, 1.0);
            double corner = coeff8k;

            // VintageFET lowers the smoother's corner towards 700 Hz under heavy reduction.
            if constexpr (! isStudio)
            {
                // Up to 26 dB of short-term reduction the 8 kHz coefficient applies, from 34 dB
                // the 700 Hz one, with a linear blend of the two between them.
                grShortAverageDb += grShortAverageCoeff * (-grDb - grShortAverageDb);
                const double t = 1.0 - std::clamp ((grShortAverageDb - 26.0) / 8.0, 0.0, 1.0);
                corner = t * coeff8k + (1.0 - t) * smoothCorner700;
            }

            g = smoothedGain + (g - smoothedGain) * (1.0 - u * (1.0 - corner));
            smoothedGain = gBefore = gAfter = g;
        }
        else if (combination)
        {
            // The smoothed gain follows along in this mode so that switching to all buttons starts
            // from the present gain without a jump.
            smoothedGain = gBefore = g;

            if (comboSmoothing)
            {
                // On the first smoothed sample both stages start from the last gain used without
                // smoothing, so entering the mode does not make the gain jump.
                if (comboStagesPending)
                {
                    comboStage1Db = comboStage2Db = -circuitmaths::gainToDb (std::max (pendingComboGain, 0.001));
                    comboStagesPending = false;
                }

                const double c = comboSmoothCoeff;
                // The stages work on the reduction as positive decibels. The step grows with the
                // square of the error: 3 dB doubles the coefficient and 6 dB makes it five times
                // as large. The cap at 1 stops a stage from overshooting its target.
                const double T = -grDb;
                const double e1 = T - comboStage1Db;
                comboStage1Db += std::min (1.0, (1.0 + (e1 / 3.0) * (e1 / 3.0)) * c) * e1;
                const double e2 = comboStage1Db - comboStage2Db;
                comboStage2Db += std::min (1.0, (1.0 + (e2 / 3.0) * (e2 / 3.0)) * c) * e2;
                gAfter = circuitmaths::dbToGain (-comboStage2Db);
            }
            else
            {
                gAfter = g;
            }
        }
        else
        {
            smoothedGain = g;
            g = releaseRipple (g, inLeft, inRight);
            gBefore = gAfter = g;
        }

        if (! comboSmoothing)
        {
            comboStagesPending = true;
            pendingComboGain = gAfter;
        }

        // 4. Look-ahead line.
        const int w = ringIndex;
        ringInputLeft[(size_t) w] = xL;
        ringInputRight[(size_t) w] = xR;
        ringDryLeft[(size_t) w] = dryInLeft;
        ringDryRight[(size_t) w] = dryInRight;
        ringGainBefore[(size_t) w] = gBefore;
        ringGainAfter[(size_t) w] = gAfter;
        // Level and tone travel through the line with the audio, so the stage gets the values that
        // belong to the delayed sample.
        ringLevel[(size_t) w] = machine.detectorLevel;
        ringTone[(size_t) w] = machine.toneIndicator;

        if constexpr (isStudio)
            ringTransient[(size_t) w] = machine.transientFlag;

        // The next slot holds the oldest entry. Offset 0 is that entry and N - 1 the one just
        // written; with a single entry both are the same and there is no delay.
        const int oldest = w + 1 == N ? 0 : w + 1;
        const auto at = [oldest, N] (int j) { const int k = oldest + j; return (size_t) (k >= N ? k - N : k); };

        const double delayedLeft = ringInputLeft[(size_t) oldest];
        const double delayedRight = ringInputRight[(size_t) oldest];
        const double dryLeft = ringDryLeft[(size_t) oldest];
        const double dryRight = ringDryRight[(size_t) oldest];
        const double delayedLevel = ringLevel[(size_t) oldest];
        const double delayedTone = ringTone[(size_t) oldest];

        if (comboSmoothing)
        {
            g = ringGainAfter[at (comboTap)];
        }
        else if (allOn)
        {
            if constexpr (isStudio)
            {
                // The transient flag is read 0.7 ms ahead of the audio, the longest look-ahead it
                // can ask for. A flag of 0 gives 0.1 ms, or 4 samples at 44100 Hz, and a flag of 1
                // gives 0.7 ms, or 31 samples.
                const double T = ringTransient[at (transientTap)];
                const int j = std::min (N - 1, (int) std::lround (fs * ((0.1 + 0.6 * T) * 0.001)));
                g = ringGainBefore[at (j)];
            }
            else
            {
                g = ringGainBefore[at (allButtonsLookahead)];
            }
        }
        else
        {
            g = ringGainBefore[at (normalLookahead)];
        }

        ringIndex = oldest;

        // 5. StudioFET's all-buttons 20 µs smoother; it follows the gain in the other modes.
        if constexpr (isStudio)
        {
            if (allOn)
            {
                allButtonsGain += allButtonsGainCoeff * (g - allButtonsGain);
                g = allButtonsGain;
            }
            else
            {
                allButtonsGain = g;
            }
        }

        // 6. FET stage at 4x.
        double h;

        if constexpr (isStudio)
        {
            // The conversion from decibels runs only when the offset changes.
            if (machine.slowOffsetDb != lastSlowOffsetDb)
            {
                lastSlowOffsetDb = machine.slowOffsetDb;
                slowOffsetGain = circuitmaths::dbToGain (lastSlowOffsetDb);
            }

            h = 1.0 - std::min (slowOffsetGain * g, 1.0);
        }
        else
        {
            h = 1.0 - std::min (g, 1.0);
        }

        // The stage gets the depth of reduction, 0 for none, once per base-rate sample before the
        // four oversampled steps that use it.
        stage.beginSample (h, delayedLevel, delayedTone);

        double highLeft[4], highRight[4];
        oversamplerLeft.upsample (delayedLeft * g, highLeft);
        oversamplerRight.upsample (delayedRight * g, highRight);

        // Only the stage itself is skipped on bypass; the signal still goes up and down through
        // the oversampler, so the latency stays the same.
        if (! stage.isBypassed())
            for (int k = 0; k < 4; ++k)
                processFetStage (highLeft[k], highRight[k]);

        double wetLeft = oversamplerLeft.downsample (highLeft);
        double wetRight = oversamplerRight.downsample (highRight);

        // VintageFET's all-buttons dip of 300 Hz..2.5 kHz, up to 0.8 dB once the
        // gain is 0.7 or less; its low-passes follow the wet signal in every mode.
        if constexpr (! isStudio)
        {
            double* wet[2] = { &wetLeft, &wetRight };
            // The depth rises as the gain falls from 1 to 0.7: at 0.85 it is half the full dip.
            // The difference of the two low-passes below is the band that is taken out.
            const double b = allOn ? dipDepth * std::clamp ((1.0 - g) / 0.3, 0.0, 1.0) : 0.0;

            for (int c = 0; c < 2; ++c)
            {
                const double y = *wet[c];
                dipLow2500[c] = dip2500Coeff * dipLow2500[c] + (1.0 - dip2500Coeff) * y;
                dipLow300[c] = dip300Coeff * dipLow300[c] + (1.0 - dip300Coeff) * y;

                if (allOn)
                    *wet[c] = y - b * (dipLow2500[c] - dipLow300[c]);
            }
        }

        // 7. DC blocking.
        const double yL = dcBlockerLeft.process (clampSample (wetLeft));
        // The clamp comes before the filter on both channels, because a NaN or infinity would stay
        // in its recursive state.
        const double yR = dcBlockerRight.process (clampSample (wetRight));

        // 8. and 9. Detector input through the sidechain network.
        double s[2] = { xL, xR };

        // The key replaces the driven input without the input gain, and only NaN is caught here.
        if (useKey)
        {
            s[0] = std::isnan (keyLeft[i]) ? 0.0 : (double) keyLeft[i];
            s[1] = std::isnan (keyRight[i]) ? 0.0 : (double) keyRight[i];
        }

        for (int c = 0; c < 2; ++c)
        {
            double x = s[c];

            if (shelvesOn)
            {
                double* st = shelfState[c];
                const double f = shelfGain;

                // Each shelf adds f times what its low-pass leaves out. A steady signal passes
                // unchanged, while one far above the corner is multiplied by 1 + f; the fifth
                // shelf below works alike and also applies the final gain.
                for (int k = 0; k < 4; ++k)
                {
                    st[k] = shelfCoeff[k] * st[k] + (1.0 - shelfCoeff[k]) * x;
                    x = x + f * (x - st[k]);
                }

                st[4] = shelfCoeff[4] * st[4] + (1.0 - shelfCoeff[4]) * x;
                x = shelfFinalGain * (x + f * (x - st[4]));
            }

            if (lowPassOn)
            {
                lowPassState[c] = lowPassCoeff * lowPassState[c] + (1.0 - lowPassCoeff) * x;
                x = lowPassState[c];
            }

            // 10. StudioFET's all-buttons tilt; the two low-passes follow in every mode.
            if constexpr (isStudio)
            {
                tiltLow120[c] = tilt120Coeff * tiltLow120[c] + (1.0 - tilt120Coeff) * x;
                tiltLow450[c] = tilt450Coeff * tiltLow450[c] + (1.0 - tilt450Coeff) * x;

                // The tilt gives about 1.17 at the lowest frequencies and about 0.88 at the
                // highest.
                if (allOn)
                    x = x + 0.17 * tiltLow120[c] - 0.12 * (x - tiltLow450[c]);
            }

            s[c] = x;
        }

        // 11. Detector.
        double p = std::max (std::abs (s[0]), std::abs (s[1]));
        msLevel = msCoeff * msLevel + (1.0 - msCoeff) * p * p;

        // With all buttons the peak is held to twice the RMS level: a mean square of 0.01 caps it
        // at 0.2. The mean is updated in all modes, so the cap is right as soon as the mode is
        // switched on.
        if (allOn)
            p = std::min (p, 2.0 * std::sqrt (std::max (0.0, msLevel)));

        // 12. Level state machine and gain law.
        const double cellGain = machine.process (p);

        // 13. Output.
        listenLeft[(size_t) listenIndex] = s[0];
        listenRight[(size_t) listenIndex] = s[1];
        // After this step the index points at the oldest entry, so the listen signal is N - 1
        // samples late, like the look-ahead line.
        listenIndex = listenIndex + 1 == N ? 0 : listenIndex + 1;

        double outLeft, outRight;

        if (sidechainListen)
        {
            outLeft = listenLeft[(size_t) listenIndex];
            outRight = listenRight[(size_t) listenIndex];
        }
        else
        {
            // Mix blends from the aligned dry signal to the wet one: a mix of 0.25 with wet 0.4
            // and dry 0.8 gives 0.7. The wet signal is clamped before the drive compensation, and
            // the sum is clamped again below.
            outLeft = mix * (driveCompensation * std::clamp (yL * makeupGain * outputGain * modeOutputGain, -10.0, 10.0) - dryLeft) + dryLeft;
            outRight = mix * (driveCompensation * std::clamp (yR * makeupGain * outputGain * modeOutputGain, -10.0, 10.0) - dryRight) + dryRight;
        }

        // 14.
        left[i] = (float) (std::isfinite (outLeft) ? std::clamp (outLeft, -10.0, 10.0) : 0.0);
        right[i] = (float) (std::isfinite (outRight) ? std::clamp (outRight, -10.0, 10.0) : 0.0);

        // 15.
        if (cellGain != lastCellGain)
        {
            // The logarithm is taken only when the gain moves. The floor of 0.001 limits grDb to
            // -60 dB and keeps a zero gain from giving minus infinity; the next sample then finds
            // decibels that match its cell gain.
            lastCellGain = cellGain;
            grDb = circuitmaths::gainToDb (std::max (cellGain, 0.001));
        }
    }
}

//==============================================================================
// A gain that is not a number counts as -20 dB.
double FetModel::gainForDb (double dB) const { return powDbToGain (orLowest (dB, -20.0)); }

void FetModel::setThresholdDb (double dB)
{
    thresholdDb = orLowest (dB, -60.0);
    // In input-drive mode the compensation is neutral at a threshold of -30 dB; at -40 dB it
    // raises the wet signal by 10 dB, about 3.16 times.
    driveCompensation = inputDriveMode ? powDbToGain (-(thresholdDb + 30.0)) : 1.0;
    machineSettingsChanged = true;
}

void FetModel::setInputDriveMode (bool on)
{
    // No flag is raised because the sample loop reads the compensation directly.
    inputDriveMode = on;
    driveCompensation = on ? powDbToGain (-(thresholdDb + 30.0)) : 1.0;
}

void FetModel::setRatio (double r)
{
    // A ratio below 1 or NaN becomes 1; the mode update then raises both settings flags.
    ratio = std::isnan (r) ? 1.0 : std::max (r, 1.0);
    updateRatioMode();
}

void FetModel::setAllButtons (bool on)
{
    allButtons = on;
    updateRatioMode();

    // StudioFET takes its attack constants from the attack as last set again
    // (prepare leaves them at 0.2 ms); VintageFET keeps the ones it has.
    if (studio)
        updateAttackConstants (circuitmaths::clampOrLow (attackRawMs, 0.02, 0.8));
}

void FetModel::setAttackMs (double ms)
{
    // The value is kept unclamped for setAllButtons, which clamps it again itself.
    attackRawMs = ms;
    const double a = circuitmaths::clampOrLow (ms, 0.02, 0.8);
    updateAttackConstants (a);
    attackMs = a;
    // The shape needs the stage weight just derived, so it must follow updateAttackConstants. It
    // is 1 for the fastest attacks and falls to 0.4 as the weight reaches 1.
    attackShape = 1.0 - 0.6 * stageWeight;
    updateRippleSettings();
    stageSettingsChanged = true;
}

void FetModel::setReleaseMs (double ms)
{
    // The machine and the ripple take different ranges. A release of 50 ms counts as 90 ms for the
    // machine but stays 50 ms for the ripple.
    releaseMs = circuitmaths::clampOrLow (ms, 90.0, 1100.0);
    rippleReleaseMs = circuitmaths::clampOrLow (ms, 40.0, 5000.0);
    updateRippleSettings();
    machineSettingsChanged = true;
}

void FetModel::setCharacter (double v)
{
    stageAmount = v;
    stageSettingsChanged = true;
}

void FetModel::setSidechainHpfHz (double hz)
{
    // NaN becomes 20 Hz, below the 25 Hz above which the shelves run, so they stay off.
    CircuitSettings::setSidechainHpfHz (orLowest (hz, 20.0));
}

void FetModel::setSidechainLpfHz (double hz)
{
    // NaN becomes 20 kHz, at which the low-pass is off.
    CircuitSettings::setSidechainLpfHz (std::isnan (hz) ? 20000.0 : hz);
}

//==============================================================================
// The curve without VintageFET's all-buttons engage factor, which only the
// level state machine applies.
double FetModel::staticCurve (double x) const
{
    // The curve comes from the same function as the one the mode update gives the machine, so the
    // two agree. The result is the output level in dB for an input of x dB.
    const Curve curve = curveOf (table, ratio, allButtons);
    return x + fet::softCurve (x - (thresholdDb + curve.offsetDb), curve.slope);
}

double FetModel::getMeterGr() const           { return meterValue; }
// This is the reduction after the last sample, 0 or negative, while the meter reading above it has
// gone through the needle.
double FetModel::getGainReductionDb() const   { return grDb; }
double FetModel::getAuxMeter() const          { return machine.detectorLevel; }
double FetModel::getAuxMeter2() const         { return grDb; }
CircuitCapabilities FetModel::getCapabilities() const { return circuitCapabilities (table.circuitType); }

int FetModel::getLatencySamples() const
{
    // At 44100 Hz this is 44 + 6 = 50 samples, or 66 with the long filter. It depends on the rate
    // through delayLength, so it must be asked for again after prepare.
    return std::max (delayLength, 1) + 16 * (oversamplerLeft.longFilter ? 1 : 0) + 6;
}
