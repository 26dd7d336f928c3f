/*
 * Turns a detector signal, one sample at a time, into the gain of a FET compressor's cell. process
 * first refreshes the slow statistics from the level the previous sample left, then takes one of
 * three paths: attack when the input is above that level, otherwise hold while its countdown
 * lasts, otherwise release. The chosen path feeds the level, or the held peak, through the gain
 * law into gainReductionDb and assembles cellGain from it. Release measures gap lengths and the
 * reduction it gives back; the next attack reads these to set the hold and the release budget,
 * then clears them.
 */
#include "FetLevelStateMachine.h"

#include "CircuitMaths.h"
#include "OnePole.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr std::int64_t twoTo30 = std::int64_t (1) << 30;

    using circuitmaths::clamp01;
}

FetLevelStateMachine::FetLevelStateMachine (FetVariant v) : variant (v)
{
    // The setting constants use samplesPerMs and fs, so the rate constants come first.
    deriveRateConstants();
    deriveSettingConstants();
    reset();
}

void FetLevelStateMachine::prepare (double sampleRate)
{
    fs = sampleRate > 0.0 ? sampleRate : 44100.0;

    // The lazily computed coefficients are computed again for the new rate.
    lazyReady = false;
    // With zero coefficients, and a decay of 1, the smoothers in process stand still until the
    // first attack sample computes the real values.
    k8 = k12 = k025 = k015 = k500 = 0.0;
    k350 = 0.0;
    decay800 = 1.0;

    // The machine keeps grFallDb through reset, and its 500 Hz fall smoother is 0
    // until the first attack sample; a fall state left from before a prepare would
    // then hold the cell gain down through any quiet passage. It starts at rest.
    grFallDb = 0.0;

    deriveRateConstants();
    deriveSettingConstants();
}

void FetLevelStateMachine::configure (const Settings& newSettings)
{
    config = newSettings;
    // Only constants change here; the running level, counters and smoothers carry on, so settings
    // can change in mid-signal.
    deriveSettingConstants();
}

void FetLevelStateMachine::deriveRateConstants()
{
    samplesPerMs = 0.001 * fs;
    // The sample counts truncate: at 44100 Hz, 1 ms is 44.1 samples and becomes 44, and 0.3 ms
    // becomes 13.
    intW = (int) samplesPerMs;
    int00015 = (int) (0.0015 * fs);
    int0022 = (int) (0.022 * fs);
    int00006 = (int) (0.0006 * fs);
    int0012 = (int) (0.012 * fs);
    int00003 = (int) (0.0003 * fs);
    int0002 = (int) (0.002 * fs);
    int0003 = (int) (0.003 * fs);

    const double sustainTime = variant == FetVariant::studio ? 0.9 : 0.4;
    sustainRise = circuitmaths::smootherCoefficient (sustainTime, fs);
    sustainDecay = std::exp (-1.0 / (2.0 * fs));
    periodicityDecay = std::exp (-1.0 / (0.02 * fs));
    fastPartDecay = std::exp (-1.0 / (0.01 * fs));
    slowPartRise = circuitmaths::smootherCoefficient (0.02, fs);
    transientDecay = std::exp (-1.0 / (0.01 * fs));
    slowOffsetRise = circuitmaths::smootherCoefficient (1.3, fs);
    slowOffsetFall = circuitmaths::smootherCoefficient (2.4, fs);
}

void FetLevelStateMachine::computeLazyCoefficients()
{
    k8 = circuitmaths::smootherCoefficient (0.008, fs);
    k12 = circuitmaths::smootherCoefficient (0.012, fs);
    k025 = circuitmaths::smootherCoefficient (0.00025, fs);
    k015 = circuitmaths::smootherCoefficient (0.00015, fs);
    k500 = 1.0 - OnePole::coefficientFor (500.0, fs);

    if (variant == FetVariant::vintage)
    {
        k350 = circuitmaths::smootherCoefficient (0.35, fs);
        decay800 = std::exp (-1.0 / (0.8 * fs));
    }

    lazyReady = true;
}

void FetLevelStateMachine::deriveSettingConstants()
{
    const bool studio = variant == FetVariant::studio;
    const bool allButtons = config.allButtons;
    const bool combination = config.combinationMode && ! allButtons;
    const bool normal = ! allButtons && ! combination;
    const double R = config.releaseMs;
    const double W = samplesPerMs;

    curveOrigin = config.thresholdDb + config.curveOffsetDb;
    curveFactor = (! studio && allButtons) ? allButtonsScale : 1.0;

    // Time constant in milliseconds, matching W in samples per millisecond. At 44100 Hz, 0.08 ms
    // is 3.53 samples, which gives a coefficient of about 0.753.
    const double tauA = studio ? (config.specialMode ? 0.05 : 0.04) : 0.08;
    levelAttackCoeff = std::exp (-1.0 / (tauA * W));

    // Release: q, the floor approach and the constants of the release step.
    releaseQ = allButtons ? 12.0 : (combination ? config.releaseDivisor : 1.0);
    floorCoeff = 1.0 - std::exp (-1000.0 / ((R / releaseQ) * fs));

    releaseDh = 345.0 / R;
    // Releases of 345 ms or longer leave the power at 1, so only shorter ones are quickened; 90 ms
    // gives 3.83^0.1, about 1.14, times releaseQ.
    double dj = std::pow (std::max (1.0, releaseDh), 0.1) * releaseQ;

    if ((allButtons || (combination && config.buttonRow == 5)) && R < 150.0)
    {
        const double x = allButtons ? (studio ? 0.9 : 0.5) : 2.2;
        dj *= std::pow (150.0 / R, x);
    }

    releaseFLong = 1.0;

    if (allButtons && R > 150.0)
    {
        // a fades the lengthening in between 150 and 300 ms, while b runs from 0 at 300 ms to 1 at
        // 1000 ms on a log scale. At 300 ms VintageFET has a = 1 and b = 0, so the factor is 1 -
        // 0.47 = 0.53.
        const double a = std::min (1.0, (R - 150.0) / 150.0);
        const double b = std::max (0.0, std::log (R / 300.0) / std::log (10.0 / 3.0));
        const double mm = studio ? (b < 1.0 ? 0.4 - 0.1 * b : 0.3)
                                 : (b < 1.0 ? 0.47 + 0.03 * b : 0.5);
        releaseFLong = 1.0 - mm * a;
        dj *= releaseFLong;
    }

    releaseDj = dj;

    // Weights for short releases: d345 goes from 0 at 345 ms to 1 at 90 ms, d170 from 0 at 170 ms
    // to 1 at 100 ms. releaseStep uses them to shorten the fast time.
    d345 = std::clamp ((345.0 - R) / 255.0, 0.0, 1.0);
    d170 = std::clamp ((170.0 - R) / 70.0, 0.0, 1.0);
    releaseFactorVaries = normal && R < 345.0;
    releaseAEFixed = std::exp (-1000.0 / ((1.0 * R / releaseDj) * fs));

    double Ts;

    if (normal && R < 345.0)
    {
        releaseGm = std::min (1.0, (345.0 - R) / 255.0);
        const double X = studio ? 1200.0 : 550.0;
        // Geometric interpolation of the slow time in milliseconds: near 345 ms it is about 700 /
        // releaseDj, and at 90 ms or less it is X itself.
        Ts = std::exp ((1.0 - releaseGm) * std::log (700.0 / releaseDj) + releaseGm * std::log (X));
    }
    else
    {
        releaseGm = 0.0;
        Ts = 700.0 / releaseDj;
    }

    releaseAF = std::exp (-1000.0 / (Ts * fs));

    const double rate = allButtons ? 250.0 : (combination ? config.minReleaseRate : 0.0);
    // A minimum release speed in dB per second. All-buttons mode at 150 ms gives 1 * 2.3 * 250 =
    // 575 dB/s, about 0.013 dB per sample at 44100 Hz; zero switches the minimum off.
    const double v = releaseFLong * releaseDh * rate;
    releaseMinStep = v > 0.0 ? v / fs : 0.0;

    budgetBase = allButtons ? (studio ? 12.0 - 7.0 * config.stageWeight : 6.0 - config.stageWeight)
                            : (studio ? 8.0 : 4.5);

    // Gain law.
    if (allButtons)
    {
        gainLawA4 = 3.0;
        gainLawA3 = 3.0 * config.stageAttackMs + 0.5;
    }
    else
    {
        // This equals (stageAttackMs / 0.02)^(-1/1.6). At 0.02 ms or less u is 1, which leaves the
        // smallest gainLawA4, 2 dB, and only the fixed 0.08 or 0.12 ms in gainLawA3; slower
        // attacks raise both.
        const double u = std::exp (-std::log (std::max (0.02, config.stageAttackMs) / 0.02) / 1.6);
        gainLawA4 = 2.0 + 2.0 * (1.0 - u);
        gainLawA3 = 7.4 * std::pow (4.0 / std::clamp (config.ratio, 4.0, 20.0), 0.63) * (1.0 - u)
                    + (studio ? 0.08 : 0.12);
    }

    gainLawAQ = std::exp (-1000.0 / (fs * (1.1 * config.stageAttackMs + 0.15)));

    slowOffsetAmount = studio ? (allButtons ? 2.7 : (combination ? 1.35 : 0.0)) : 0.0;
    releaseRatioTargetFloor = normal ? -6.0 : 0.0;

    holdComboR = R / config.releaseDivisor;
    holdAllButtonsA = (int) (fs * std::min (R / 12.0 * 1.5e-4, 0.005));
}

void FetLevelStateMachine::reset()
{
    // Kept values that an infinite external key may have left non-finite start
    // again from rest; finite ones are kept.
    for (double* kept : { &levelAverageDb, &transientDiffDb, &transientFlag, &toneIndicator,
                          &intervalVariation, &releaseSpent, &grFallDb, &slowOffsetDb })
        if (! std::isfinite (*kept))
            *kept = 0.0;

    if (! std::isfinite (budgetScale))
        budgetScale = 1.0;

    setLevel (-120.0);
    detectorLevel = 0.0;
    sustain = 0.0;
    heldLevel = 0.0;
    holdCount = 0;
    heldLevelSmooth = 0.0;
    peakHeldDb = -120.0;
    burstPeakMs = 0.0;
    inAttack = false;
    attackRunLength = 0;
    releaseRunLength = 0;
    // A value far from real run lengths, so the first release run after a reset cannot count as a
    // repeat of an earlier one.
    lastReleaseRun = twoTo30;
    periodicCount = 0;
    periodicity = 0.0;
    activityRun = 0;
    slowPartDb = 0.0;
    fastPartDb = 0.0;
    gainReductionDb = 0.0;
    allButtonsEngage = 0.0;
    allButtonsScale = 1.0;
    curveFactor = 1.0;
    cellGain = 1.0;
    // The exponent and its power are a cached pair and must be reset together, since
    // assembleOutput recomputes the power only when the exponent changes.
    lastGainExponent = 0.0;
    lastGainPower = 1.0;
}

void FetLevelStateMachine::setLevel (double s)
{
    // The dB and linear levels describe the same state; changing the level only through here keeps
    // them in step.
    levelDb = s;
    levelLinear = circuitmaths::dbToGain (s);
}

//==============================================================================
double FetLevelStateMachine::process (double p)
{
    const bool studio = variant == FetVariant::studio;
    const bool allButtons = config.allButtons;
    const double S = levelDb;

    // 1. to 4.
    burstPeakMs *= config.burstPeakDecay;

    // The average is frozen while an onset countdown runs, so the onset does not pull up the
    // reference it is measured against.
    if (! (eventCountdown > 0))
        levelAverageDb += k12 * (S - levelAverageDb);

    // Fast means that the last burst interval lay between 1.5 and 22 ms and that the latest attack
    // is less than 22 ms old, so the indicator fades once the bursts stop.
    const double fast = (int00015 < burstInterval && burstInterval < int0022 && samplesSinceAttack < int0022) ? 1.0 : 0.0;
    toneIndicator += k8 * (fast - toneIndicator);

    if (samplesSinceAttack < int0022 && gainReductionDb > (studio ? 1.0 : 4.0))
        sustain += (1.0 - sustain) * sustainRise;
    else
        sustain *= sustainDecay;

    // 5. VintageFET: how long the all-buttons curve has been engaged.
    if (! studio)
    {
        if (allButtons)
        {
            const double x = S - (config.thresholdDb + 1.1);

            if (x >= -12.0 && fet::softCurve (x, 0.957) < -1.0)
                allButtonsEngage += (1.0 - allButtonsEngage) * k350;
            else
                allButtonsEngage *= decay800;

            // The curve scale moves from 0.81 at rest to 1 after long engagement, and gainLaw and
            // releaseStep see it in this same sample.
            allButtonsScale = 0.81 + 0.19 * allButtonsEngage;
            curveFactor = allButtonsScale;
        }
        else
        {
            allButtonsScale = 1.0;
            curveFactor = 1.0;
        }
    }

    // 6. The all-buttons peak-hold detector.
    const bool useHeld = allButtons && config.attackWeight > 0.0;

    if (useHeld)
    {
        const double z = levelLinear;

        if (z >= heldLevel)
        {
            heldLevel = z;
            holdCount = config.holdLength;
        }
        else if (holdCount < 1)
        {
            heldLevel *= config.peakDecay;
        }
        else
        {
            holdCount -= 1;
        }

        heldLevelSmooth += (heldLevel - heldLevelSmooth) * config.heldSmoothCoeff;
        // attackWeight blends from the plain level (0) to the held one (1). The held value is
        // capped at the current level z, so it can delay a rise but not keep the detector above
        // the level; the 1e-9 floor keeps the logarithm finite.
        peakHeldDb = config.attackWeight * (circuitmaths::gainToDb (std::min (std::max (1.0e-9, heldLevelSmooth), z)) - S) + S;
    }
    else
    {
        // Tracking the level while the detector is unused lets the smoother start from the present
        // level when it is switched on.
        heldLevelSmooth = levelLinear;
        peakHeldDb = S;
    }

    // 7. Transient.
    const double diff = S - levelAverageDb;
    // The follower trails diff by a fraction of a millisecond, so diff minus the follower is large
    // only while the level rises quickly.
    transientDiffDb += k025 * (diff - transientDiffDb);

    if (studio)
        transientFlag = std::max (clamp01 ((diff - transientDiffDb - 5.0) / 4.0), transientFlag * transientDecay);

    // 8. Onset.
    if (eventCountdown == 0 && eventArmed && diff > 6.5 && diff - transientDiffDb > 4.2 && toneIndicator < 0.5)
    {
        eventCountdown = int00006;

        if (allButtons)
            allButtonsEventCountdown = int0012;

        eventArmed = false;
    }

    if (! eventArmed && diff < 4.0)
        eventArmed = true;

    if (eventCountdown >= 1)
        eventCountdown -= 1;

    // 9. and 10.
    const double e = p > 1.0e-7 ? circuitmaths::gainToDb (p) : -140.0;

    if (S < e)
        runAttack (e, peakHeldDb, useHeld);
    else if (holdCountdown > 0)
        runHold (peakHeldDb, useHeld);
    else
        runRelease (e, peakHeldDb, useHeld);

    return cellGain;
}

void FetLevelStateMachine::runAttack (double e, double heldLevelDb, bool useHeld)
{
    const bool studio = variant == FetVariant::studio;
    const bool allButtons = config.allButtons;
    const bool normal = ! allButtons && ! config.combinationMode;

    if (! lazyReady)
        computeLazyCoefficients();

    // 2. The level rises towards e in the linear domain.
    const double a = levelAttackCoeff;
    // Computed here but stored only near the end of the method, after the burst statistics and the
    // budget have been updated.
    const double newLevel = circuitmaths::levelToDb (a * levelLinear + (1.0 - a) * circuitmaths::dbToGain (e));

    // 3. A new burst.
    const double m = (double) samplesSinceAttack / samplesPerMs;

    // samplesSinceAttack grows only in runRelease, so the interval leaves out hold samples. Gaps
    // of up to 1 ms belong to the same burst and keep the old interval.
    if (samplesSinceAttack > intW)
    {
        if (! studio)
        {
            // Relative change between successive intervals: 441 samples after 400 gives 41 / 441,
            // about 0.09, and the variation moves a quarter of the way there.
            const double change = (double) std::llabs (samplesSinceAttack - burstInterval)
                                  / (double) std::max<std::int64_t> (1, samplesSinceAttack);
            intervalVariation += 0.25 * (std::min (0.5, change) - intervalVariation);
        }

        burstInterval = samplesSinceAttack;

        if (m < 22.0)
            burstPeakMs = std::max (m, burstPeakMs);
    }

    // 4. Runs.
    if (inAttack)
    {
        activityRun += 1;
        attackRunLength += 1;
    }
    else
    {
        const std::int64_t L = releaseRunLength;
        double b = 0.0;

        // A release run of 0.3 to 1.5 ms that matches the previous one within 8 percent, or 2
        // samples if that is more, counts as periodic. A run of 50 samples may differ by 4.
        // Periodicity starts to rise at the sixth match in a row.
        if (int00003 <= L && L < int00015
            && std::llabs (L - lastReleaseRun) <= std::max<std::int64_t> (2, (std::int64_t) (0.08 * (double) L)))
        {
            const int oldCount = periodicCount;
            periodicCount = std::min (1000, periodicCount + 1);
            b = oldCount >= 5 ? 1.0 : 0.0;
        }
        else
        {
            periodicCount = 0;
        }

        periodicity += 0.5 * (b - periodicity);
        lastReleaseRun = L;
        activityRun = L < intW ? activityRun + 1 : 1;
        attackRunLength = 1;
    }

    // 5.
    releaseRunLength = 0;
    inAttack = true;
    samplesSinceAttack = 0;

    // 6. Budget adaptation.
    if (releaseSpent > 0.5)
    {
        const bool skip = studio && allButtons && m < 0.6 * burstPeakMs;

        if (! skip)
        {
            const double I = studio ? 1.0 : std::clamp (1.0 - 0.35 * intervalVariation, 0.35, 1.0);
            const double f = normal ? 1.0 - 0.5 * toneIndicator * clamp01 ((gainReductionDb - 11.0) / 4.0) : 1.0;
            // Overspending shrinks the scale for the next gaps and underspending restores it, up
            // to 1. With a base of 4.5 dB, I = f = 1 and 9 dB spent, the factor is 0.5^0.7, about
            // 0.62.
            budgetScale = std::clamp (budgetScale * circuitmaths::pow (budgetBase * I * f / std::max (1.0, releaseSpent), 0.7),
                                      0.05, 1.0);
        }
    }

    releaseSpent = 0.0;

    // 7. Hold set-up.
    if (! allButtons)
    {
        const double rPrime = normal ? config.releaseMs : holdComboR;
        const double cap = normal ? 0.001 * (1.0 + 4.0 * toneIndicator) : 0.005;
        // Each attack sample reloads the hold. A normal release of 100 ms asks for 15 ms, so the
        // cap decides: 1 ms without tone, 5 ms at full tone.
        holdCountdown = (int) (fs * std::min (rPrime * 1.5e-4, cap));
    }
    else if (studio)
    {
        // Tone and periodicity each shorten the hold, and either one at 1 removes it, so release
        // can follow at once.
        holdCountdown = (int) ((int) (holdAllButtonsA * (1.0 - clamp01 (toneIndicator))) * (1.0 - clamp01 (periodicity)));
    }
    else
    {
        holdCountdown = (int) (holdAllButtonsA * (1.0 - clamp01 (periodicity)));
    }

    // 8.
    setLevel (newLevel);
    detectorLevel = levelLinear;
    gainLaw (useHeld ? heldLevelDb : levelDb, Form::attack);
    assembleOutput (false);
}

void FetLevelStateMachine::releaseBookkeeping()
{
    const std::int64_t L0 = releaseRunLength;
    releaseRunLength = L0 + 1;
    inAttack = false;

    if (L0 + 1 < intW)
        activityRun += 1;

    // Once a run passes 1.5 ms it is too long to be a periodic one, so the match count restarts
    // and the periodicity fades over about 20 ms.
    if (L0 >= int00015)
    {
        periodicity *= periodicityDecay;
        periodicCount = 0;
    }
}

void FetLevelStateMachine::runHold (double heldLevelDb, bool useHeld)
{
    releaseBookkeeping();
    holdCountdown -= 1;
    detectorLevel = levelLinear;
    // The level stays put during hold, but the gain law still runs, so an unfinished rise in gain
    // reduction continues.
    gainLaw (useHeld ? heldLevelDb : levelDb, Form::hold);
    assembleOutput (true);
}

void FetLevelStateMachine::runRelease (double e, double heldLevelDb, bool useHeld)
{
    releaseBookkeeping();
    samplesSinceAttack += 1;

    double S = levelDb;
    // c is the reduction in dB that the curve asks for at this level. Normal mode looks from 6 dB
    // below the threshold, the other modes only above it.
    const double c = S - config.thresholdDb > releaseRatioTargetFloor ? -curveAt (S) : 0.0;

    if (allButtonsEventCountdown > 0)
        allButtonsEventCountdown -= 1;

    if (c > 0.01)
        S = S - releaseStep (c);
    else
        S += (std::max (config.thresholdDb - 20.0, e) - S) * floorCoeff;

    // The level may not fall below the input, and setLevel comes after releaseStep because that
    // method reads the old levelDb.
    setLevel (std::max (e, S));
    detectorLevel = levelLinear;
    gainLaw (useHeld ? heldLevelDb : levelDb, Form::attack);
    assembleOutput (false);
}

// The release step, returned as the fall of the level (step / s).
double FetLevelStateMachine::releaseStep (double c)
{
    const bool studio = variant == FetVariant::studio;
    const bool allButtons = config.allButtons;
    const bool combination = config.combinationMode && ! allButtons;
    const bool normal = ! allButtons && ! combination;
    const double R = config.releaseMs;
    const double S = levelDb;

    // 4. Fast time.
    double aE = releaseAEFixed;

    if (releaseFactorVaries)
    {
        const double factor = studio ? 1.0 - 0.4 * d345 * (1.0 - sustain)
                                     : std::max (0.2, 1.0 - (0.3 * d345 + 0.23 * d170) * (1.0 - sustain));
        aE = std::exp (-1000.0 / ((factor * R / releaseDj) * fs));
    }

    // 6. Slow part.
    const double gm = releaseGm;
    // The slow part's target share of c: 35 percent for releases of 345 ms or more and outside
    // normal mode, moving to 40 percent of sustain at 90 ms or less.
    const double t = ((1.0 - gm) * 0.35 + 0.4 * gm * sustain) * c;

    if (slowPartDb < t)
        slowPartDb += (t - slowPartDb) * slowPartRise;
    else
        slowPartDb *= releaseAF;

    // 7. Ramp.
    const double dl = activityRun < int0003 ? 12.0 : 2.0;
    // The ramp stays at 0 for dl ms and reaches 1 at 1.5 dl: 18 ms after brief activity, 3 ms
    // after longer activity. Tone lifts it towards 1.
    double r = clamp01 (((double) releaseRunLength / samplesPerMs - dl) / std::max (dl / 2.0, 0.1));
    r = 1.0 - (1.0 - toneIndicator) * (1.0 - r);

    // 8. Fast part.
    const double g2 = studio ? gm * (0.35 - 0.25 * (1.0 - (1.0 - sustain) * gm))
                             : 0.1 * gm * (1.0 - (1.0 - sustain) * gm);
    double fastOut = 0.0;

    if (g2 > 0.0)
    {
        // The fast part is loaded during the first 2 ms after an attack, then keeps its value
        // until the ramp opens and lets it decay.
        if (fastPartDb < c * g2 && samplesSinceAttack < int0002)
            fastPartDb = c * g2;
        else if (r > 0.0)
            fastPartDb *= fastPartDecay;
    }
    else
    {
        fastPartDb = 0.0;
    }

    const double h = fastPartDb * r;

    if (g2 > 0.0)
        fastOut = (1.0 - fastPartDecay) * h;

    // 9. and 10.
    double step = (1.0 - releaseAF) * slowPartDb + (1.0 - aE) * std::max (0.0, c - slowPartDb - h) + fastOut;

    if (releaseMinStep > 0.0)
        step = std::max (step, std::min (releaseMinStep, c));

    // 11. Budget of dense bursts.
    if (burstInterval < int0022 && samplesSinceAttack < int0022)
    {
        double du = budgetScale;

        if (normal)
            du *= 1.0 - 0.7 * toneIndicator * clamp01 ((gainReductionDb - 11.0) / 4.0);

        // The release slows to a stop as the budget runs out: with a base of 4.5 dB, y is 1 up to
        // 4.25 dB spent and 0 from 6.75 dB. The amount is booked before the reductions of the step
        // below.
        const double y = clamp01 (std::max (0.0, 1.5 * budgetBase - releaseSpent) / 2.5);
        step = step * du * y;
        releaseSpent += step;
    }

    // 12.
    if (combination)
        step *= 0.5;

    if (allButtonsEventCountdown >= 1)
        step *= 0.4;

    // 13. and 14. The target c is minus the curve at S.
    const double Ga = -c;
    const double Gb = curveAt (S - 0.5);
    // Slope of the curve in dB of gain per dB of level, taken over half a dB. A difference of
    // 0.375 dB gives 0.75, so a 0.03 dB step lowers the level by 0.04 dB. The floor of 0.08 stops
    // a nearly flat curve from causing huge falls.
    const double s = std::max (0.08, 2.0 * (Gb - Ga));

    return step / s;
}

void FetLevelStateMachine::gainLaw (double level, Form form)
{
    const double T = -curveAt (level);
    const double t = gainReductionDb;

    // A falling target is taken over at once, since the release timing is already in the level;
    // only rises are smoothed below.
    if (T <= t)
    {
        gainReductionDb = T;
        return;
    }

    const double d = T - t;
    // Bigger jumps are faster: a gap of gainLawA4 dB halves the time constant, which is in
    // milliseconds.
    const double tau = gainLawA3 / (1.0 + d / gainLawA4);
    const double ah = std::exp (-1.0 / (tau * samplesPerMs));
    const double aQ = gainLawAQ;
    const double tone = toneIndicator;

    // Extra push for the part of a jump beyond 2.8 dB. In hold, an attackWeight of 1 gives the
    // same small amount as the attack form, while 0 adds the whole excess at once.
    const double over = form == Form::attack
                            ? (1.0 - 0.6 * tone) * std::max (0.0, d - 2.8) * k015
                            : std::max (0.0, d - 2.8) * (1.0 - (1.0 - (1.0 - 0.6 * tone) * k015) * config.attackWeight);

    // Crossfade by tone: at 0 the gap closes with the jump-dependent ah alone, at 1 with the fixed
    // aQ starting from t + over, so the push counts only in proportion to tone.
    gainReductionDb = t + tone * ((t + over) * aQ + (1.0 - aQ) * T - t) + (1.0 - tone) * d * (1.0 - ah);
}

void FetLevelStateMachine::assembleOutput (bool holdState)
{
    double r;

    if (holdState)
    {
        // Hold bypasses the fall smoother, which keeps the value it had before the hold.
        r = gainReductionDb;
    }
    else
    {
        // Increases in reduction pass straight through; decreases go through a 500 Hz one-pole,
        // which takes the steps out of the recovering gain.
        if (gainReductionDb >= grFallDb)
            grFallDb = gainReductionDb;
        else
            grFallDb += (gainReductionDb - grFallDb) * k500;

        r = grFallDb;
    }

    if (variant == FetVariant::studio)
    {
        const double A = slowOffsetAmount;

        if (A > 0.0)
        {
            // The offset target reaches its full amount once the reduction is 1 dB, and it builds
            // up and fades over seconds.
            const double t = clamp01 (gainReductionDb) * A;
            slowOffsetDb += (t - slowOffsetDb) * (t > slowOffsetDb ? slowOffsetRise : slowOffsetFall);
        }
        else
        {
            slowOffsetDb = 0.0;
        }
    }

    const double exponent = -(r + slowOffsetDb) / 20.0;

    // A steady reduction reuses the last power and saves the exponential.
    if (exponent != lastGainExponent)
    {
        lastGainExponent = exponent;
        lastGainPower = std::exp (exponent * circuitmaths::ln10);
    }

    // The cell gain stays between 0.001, which is -60 dB, and unity.
    cellGain = circuitmaths::clampOrLow (lastGainPower, 0.001, 1.0);
}
