/*
 * Exercises the level state machine, which turns one detector peak per sample into a cell gain,
 * and the distortion stage, which processes four samples per channel for each base-rate sample.
 * The machine is driven with silence, steps, slow rises and pulse trains, and its public state is
 * compared with values worked out by hand. The stage needs beginSample with the gain reduction,
 * level and tone before each group of four samples, and is checked for limits, exact silence and
 * equality of its single and paired forms. Guard tests at the end compare it with a second
 * implementation, and compare the machine with recorded gain reductions.
 */
#include "circuits/FetDistortionStage.h"
#include "circuits/FetLevelStateMachine.h"
#include "support/PinnedOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
    using bv3ntest::pi;

    // Normal mode at ratio 4 as StudioFET configures it (threshold -30 dB, release 350 ms).
    FetLevelStateMachine::Settings normalSettings (double fs)
    {
        FetLevelStateMachine::Settings s;
        s.thresholdDb = -30.0;
        s.ratio = 4.0;
        s.releaseMs = 350.0;
        s.stageAttackMs = 0.2;
        s.attackWeight = 0.0;
        s.stageWeight = 0.0;
        s.heldSmoothCoeff = 1.0;
        s.holdLength = (int) (0.03 * fs);
        // Applied once per sample, this loses 60 dB per second at every sample rate: fs
        // multiplications give 10^-3.
        s.peakDecay = std::pow (10.0, -3.0 / fs);
        // Halves the value every 50 ms, since 0.05 fs applications give exp(-ln 2).
        s.burstPeakDecay = std::exp (-std::log (2.0) / (0.05 * fs));
        s.curveSlope = 0.825;
        s.curveOffsetDb = 0.0;
        return s;
    }

    // All-buttons mode as StudioFET configures it (row 5), without the peak-hold detector.
    FetLevelStateMachine::Settings allButtonsSettings (double fs)
    {
        // Starts from the normal settings, so the -30 dB threshold and the 350 ms release carry
        // over. The hold test relies on both: its expected length uses 350 / 12 with the divisor
        // set here.
        auto s = normalSettings (fs);
        s.allButtons = true;
        s.specialMode = true;
        s.buttonRow = 5;
        s.curveSlope = 0.962;
        s.curveOffsetDb = 2.1;
        s.releaseDivisor = 12.0;
        s.minReleaseRate = 250.0;
        return s;
    }

    // Hands a test a machine that is ready to run: the sample rate is set before the settings, and
    // the reset comes last, so every test starts from the same state under its own settings.
    struct Machine
    {
        explicit Machine (double fs, const FetLevelStateMachine::Settings& s, FetVariant v = FetVariant::studio)
            : machine (v)
        {
            machine.prepare (fs);
            machine.configure (s);
            machine.reset();
        }

        FetLevelStateMachine machine;
    };

    double dbToLinear (double dB) { return std::pow (10.0, dB / 20.0); }

    // Gives the gain change in dB, never positive, for a level x dB above the threshold with slope
    // k. It is a smooth knee: at x = 0 and k = 0.825 it yields -0.825 * 1.5 * ln 2 = -0.86 dB,
    // while at x = 20 it is practically the straight line, -16.5 dB. The result stops at -60 dB,
    // so an infinite level still gives a finite reduction.
    double softCurve (double x, double k)
    {
        return x < -12.0 ? 0.0 : std::max (-60.0, std::min (0.0, -k * 1.5 * std::log (1.0 + std::exp (x / 1.5))));
    }

    // Feeds a peak 10 dB over the threshold that rises by 1e-7 dB every sample, so
    // that every sample is an attack sample (the level lags it by far less) while
    // the gain reduction settles; the tone indicator stays 0.
    void riseThenStop (FetLevelStateMachine& m, int samples)
    {
        // Over 19200 samples the rise adds up to only 0.002 dB, so the target of the gain
        // reduction hardly moves. The silence that follows is fed by the callers, not here.
        for (int i = 0; i < samples; ++i)
            m.process (0.1 * std::pow (10.0, 1.0e-7 * i / 20.0));
    }

    // Builds stage settings for three situations. Either button mode brings its own drive, lowpass
    // and curve, and allButtons wins if both flags are set; without them a ratio above 4 selects
    // another curve, and ratio 4 or less keeps the defaults of the Settings struct.
    FetDistortionStage::Settings stageSettingsFor (double ratio, bool allButtons, bool combination)
    {
        FetDistortionStage::Settings s;
        s.ratio = ratio;

        if (allButtons || combination)
        {
            s.allButtons = allButtons;
            s.combinationMode = combination;
            // The drives are given in dB and stored as factors: 23.8 dB becomes about 15.5 and
            // 17.3 dB about 7.33.
            s.modeDrive = dbToLinear (allButtons ? 23.8 : 3.0 + 14.3);
            s.stageLowpassHz = allButtons ? 820.0 : 54.0;
            s.stageCurveK = allButtons ? 0.0032508 : 0.0013992;
            s.stageCurveExponent = allButtons ? 0.222 : 0.208;
            s.attackShape = 0.7;
        }
        else if (ratio > 4.0)
        {
            s.stageCurveK = 8.0054e-5;
            s.stageCurveExponent = 0.987;
        }

        // Inverts the magnitude of a one-pole lowpass at 1 kHz, so that the filtered signal has
        // unit gain there. A cutoff of 820 Hz gives 1.577 and 54 Hz gives 18.55. Without a cutoff,
        // 90 Hz stands in and gives 11.156, close to the 11.16 with which ReferenceStage scales
        // its 90 Hz lowpass.
        const double f = s.stageLowpassHz > 0.0 ? s.stageLowpassHz : 90.0;
        s.stageLowpassNorm = std::sqrt ((1000.0 / f) * (1000.0 / f) + 1.0);
        return s;
    }

    // Runs a sine through a fresh stage, four 4x samples per base sample and channel.
    std::vector<double> runStage (const FetDistortionStage::Settings& s, double h, double level,
                                  double amplitude = 0.5, int samples = 2000)
    {
        // A new stage for every call keeps the runs independent, so two runs may be compared with
        // == and differ only through their arguments.
        FetDistortionStage stage (FetVariant::studio);
        stage.prepare (48000.0);
        stage.configure (s);
        stage.reset();

        std::vector<double> out;

        for (int i = 0; i < samples; ++i)
        {
            // The control values hold for the next four samples of both channels, so this must
            // come before them.
            stage.beginSample (h, level, 1.0);

            for (int k = 0; k < 4; ++k)
            {
                // The phase index counts 4x samples, at 192 kHz. Channel 0 gets x and channel 1
                // gets -x, so even entries of the result belong to channel 0 and odd ones to
                // channel 1; callers rebuild the input from entry n as sample n / 2.
                const double x = amplitude * std::sin (2.0 * pi * 300.0 * (4 * i + k) / 192000.0);
                out.push_back (stage.process (0, x));
                out.push_back (stage.process (1, -x));
            }
        }

        return out;
    }
}

//==============================================================================
TEST (FetLevelStateMachine, SilenceNeverAttacksAndKeepsTheCellGainAtOne)
{
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (fs);
        Machine m (fs, normalSettings (fs));
        auto& machine = m.machine;
        double previous = machine.levelDb;

        for (int i = 0; i < (int) fs; ++i)
        {
            // A peak that is not a number counts as -140 dB, like silence.
            const double p = i % 100 == 7 ? std::numeric_limits<double>::quiet_NaN() : 0.0;
            ASSERT_EQ (machine.process (p), 1.0) << i;
            // The level starts far below its resting value of -50 dB and has to climb towards it
            // without ever stepping back, even on the samples whose peak is NaN.
            ASSERT_GE (machine.levelDb, previous) << i;
            previous = machine.levelDb;
        }

        // With the untouched averages and indicators below, this shows that no sample of the whole
        // second was treated as an attack.
        EXPECT_FALSE (machine.lazyCoefficientsReady());
        EXPECT_EQ (machine.levelAverageDb, 0.0);
        EXPECT_EQ (machine.toneIndicator, 0.0);
        EXPECT_EQ (machine.transientDiffDb, 0.0);
        EXPECT_EQ (machine.gainReductionDb, 0.0);

        // The level approaches threshold - 20 dB with the release time (350 ms).
        const double expected = -50.0 + (-120.0 + 50.0) * std::exp (-1000.0 / 350.0);
        // After 1000 ms the factor is exp(-2.857) = 0.0574, so from a start of -120 dB the level
        // should stand near -54.0 dB.
        EXPECT_NEAR (machine.levelDb, expected, 0.01);

        // Twenty more seconds are about 57 release time constants, enough for the remaining 4 dB
        // to vanish below the tolerance.
        for (int i = 0; i < 20 * (int) fs; ++i)
            machine.process (0.0);

        EXPECT_NEAR (machine.levelDb, -50.0, 1.0e-6);
        EXPECT_EQ (machine.cellGain, 1.0);
    }
}

// Checks the attack in three phases: the first sample against a calculation by hand, the level
// after ten samples, and the shape of the gain reduction over the next 2000. The hand calculation
// depends on the level just before the step, so it is read before the first loud sample.
TEST (FetLevelStateMachine, StepAttackFollowsTheProgramDependentLaw)
{
    const double fs = 48000.0;
    const auto settings = normalSettings (fs);
    Machine m (fs, settings);
    auto& machine = m.machine;

    // Longer than 22 ms, so the first attack does not count as a burst.
    for (int i = 0; i < 4800; ++i)
        machine.process (0.0);

    // A step to 20 dB above the threshold.
    const double p = dbToLinear (-10.0);
    // The step lies 20 dB over the threshold, which with slope 0.825 means a final reduction of
    // 16.5 dB.
    const double target = -softCurve (-10.0 - settings.thresholdDb, settings.curveSlope);
    const double level0 = machine.levelDb;

    machine.process (p);

    // The first sample, worked out by hand: the level in the linear domain with
    // 0.04 ms, then the gain law with tau = a3 / (1 + d / a4) ms.
    const double W = 0.001 * fs;
    // W is the number of samples per millisecond, here 48, so a = exp(-1 / 1.92) = 0.594: a single
    // sample covers about 41 percent of the way in the linear domain.
    const double a = std::exp (-1.0 / (0.04 * W));
    // From a level near -103 dB the first sample arrives at about -17.8 dB. The peak takes the
    // detour through dB because the comparison below allows only a few units in the last place.
    const double L = 20.0 * std::log10 (a * dbToLinear (level0) + (1.0 - a) * dbToLinear (20.0 * std::log10 (p)));
    EXPECT_DOUBLE_EQ (machine.levelDb, L);

    // The factor comes to 0.237, which gives a4 = 3.53 dB and a3 = 5.73 ms.
    const double u = std::exp (-std::log (0.2 / 0.02) / 1.6);
    const double a4 = 2.0 + 2.0 * (1.0 - u);
    const double a3 = 7.4 * (1.0 - u) + 0.08;
    // The target follows the level already reached, not the input: about 12.2 dB over the
    // threshold gives T = 10.0 dB. The reduction is still 0, so T is also the distance d of the
    // law, and tau shrinks from 5.73 to about 1.49 ms. One sample of that moves the reduction by
    // roughly 0.14 dB.
    const double T = -softCurve (L - settings.thresholdDb, settings.curveSlope);
    const double tau = a3 / (1.0 + T / a4);
    EXPECT_NEAR (machine.gainReductionDb, T * (1.0 - std::exp (-1.0 / (tau * W))), 1.0e-12);
    EXPECT_NEAR (machine.cellGain, dbToLinear (-machine.gainReductionDb), 1.0e-12);

    // The level reaches the input level within a few samples.
    for (int i = 0; i < 9; ++i)
        machine.process (p);

    // Ten samples leave a^10 = 0.0055 of the step, an error of 0.048 dB. One sample fewer would
    // leave 0.08 dB and miss the tolerance.
    EXPECT_NEAR (machine.levelDb, -10.0, 0.05);

    // Then the gain reduction rises ever more slowly towards the target, without overshoot.
    double previous = machine.gainReductionDb;
    // Infinity lets the first step pass the comparison, as there is no earlier step to measure it
    // against.
    double previousStep = std::numeric_limits<double>::infinity();

    for (int i = 0; i < 2000; ++i)
    {
        machine.process (p);
        const double step = machine.gainReductionDb - previous;
        ASSERT_GE (step, 0.0) << i;
        ASSERT_LE (step, previousStep + 1.0e-12) << i;
        ASSERT_LE (machine.gainReductionDb, target + 1.0e-9) << i;
        previous = machine.gainReductionDb;
        previousStep = step;
    }

    // The 2000 samples last 41.7 ms, more than seven times the slowest time constant of 5.73 ms,
    // which tau approaches as the distance closes.
    EXPECT_NEAR (machine.gainReductionDb, target, 0.05);
    EXPECT_EQ (machine.toneIndicator, 0.0);
}

TEST (FetLevelStateMachine, GainReductionIsHeldForTheHoldTimeAfterTheSignalStops)
{
    // int(fs min(350 ms 1.5e-4, 0.001 (1 + 4 tone))) with the tone indicator at 0.
    struct Case { double fs; int hold; };

    // The release term, 350 * 1.5e-4 = 0.0525 s, is far above 1 ms, so the second term decides and
    // the cast drops the fraction: 44.1 samples become 44.
    for (const Case c : { Case { 44100.0, 44 }, Case { 48000.0, 48 }, Case { 96000.0, 96 } })
    {
        SCOPED_TRACE (c.fs);
        Machine m (c.fs, normalSettings (c.fs));
        auto& machine = m.machine;
        riseThenStop (machine, (int) (0.4 * c.fs));

        // The rise ended on an attack sample, so the countdown must still be full here; the loop
        // below uses up one count per silent sample.
        ASSERT_EQ (machine.holdCountdown, c.hold);
        ASSERT_EQ (machine.toneIndicator, 0.0);
        ASSERT_GT (machine.gainReductionDb, 3.0);

        const double heldLevel = machine.levelDb;
        double previous = machine.gainReductionDb;

        for (int i = 0; i < c.hold; ++i)
        {
            const double gain = machine.process (0.0);
            // The level must stay exactly frozen, while the reduction may go on settling towards
            // it. That is why the level is compared for equality and the reduction and gain only
            // in one direction.
            ASSERT_EQ (machine.levelDb, heldLevel) << i;
            ASSERT_GE (machine.gainReductionDb, previous) << i;
            ASSERT_LE (gain, dbToLinear (-previous)) << i;
            previous = machine.gainReductionDb;
        }

        EXPECT_EQ (machine.holdCountdown, 0);

        // The first release sample lowers the level and the gain reduction.
        const double gain = machine.process (0.0);
        EXPECT_LT (machine.levelDb, heldLevel);
        EXPECT_LT (machine.gainReductionDb, previous);
        EXPECT_GT (gain, dbToLinear (-previous));
    }
}

TEST (FetLevelStateMachine, RepeatingReleaseRunsRaisePeriodicityAndShortenTheAllButtonsHold)
{
    const double fs = 48000.0;

    // One-sample pulses every 30 samples: release runs of 29 samples (0.3 to 1.5 ms)
    // that repeat exactly. The hold (48 samples) covers every run, so the attack
    // bookkeeping alone sees them and the tone indicator stays 0.
    for (const bool allButtons : { false, true })
    {
        SCOPED_TRACE (allButtons ? "all buttons" : "normal");
        Machine m (fs, allButtons ? allButtonsSettings (fs) : normalSettings (fs));
        auto& machine = m.machine;
        // Seven pulses pass before the repetition counts; from then on each pulse halves the
        // distance to 1, giving 0.5, 0.75 and 0.875.
        const double expected[] = { 0, 0, 0, 0, 0, 0, 0, 0.5, 0.75, 0.875 };
        // The divided release of 29.17 ms gives 0.004375 s, below the limit of 0.005 s, so the
        // hold starts at about 210 samples. The periodicity then scales it down: at 0.75 only a
        // quarter is left.
        const int A = (int) (fs * std::min (350.0 / 12.0 * 1.5e-4, 0.005));

        for (int pulse = 0; pulse < 10; ++pulse)
        {
            machine.process (0.3);
            EXPECT_EQ (machine.periodicity, expected[pulse]) << "pulse " << pulse;

            // Only the all-buttons hold depends on the periodicity; the normal one stays at 1 ms
            // although the periodicity rises in the same way.
            if (allButtons)
                EXPECT_EQ (machine.holdCountdown, (int) (A * (1.0 - expected[pulse]))) << "pulse " << pulse;
            else
                EXPECT_EQ (machine.holdCountdown, 48) << "pulse " << pulse;

            // One pulse and 29 silent samples make the period of 30. The run of 29 lasts 0.6 ms,
            // inside the range that counts as repeating.
            for (int i = 0; i < 29; ++i)
                machine.process (0.0);
        }

        EXPECT_EQ (machine.toneIndicator, 0.0);
    }
}

TEST (FetLevelStateMachine, BurstsEvery1p5To22MsRaiseTheToneIndicator)
{
    const double fs = 48000.0;

    // One-sample pulses: every 10 ms (100 Hz) counts as a fast burst, every 30 ms does not.
    for (const int period : { 480, 1440 })
    {
        SCOPED_TRACE (period);
        Machine m (fs, normalSettings (fs));
        auto& machine = m.machine;

        for (int pulse = 0; pulse < 100; ++pulse)
        {
            machine.process (0.3);

            for (int i = 1; i < period; ++i)
                machine.process (0.0);
        }

        // The interval counts the release samples between two attacks.
        EXPECT_LT (machine.burstInterval, period);

        // The limit is 1056 samples, so the period of 480 takes the first branch and 1440 the
        // second.
        if (period < (int) (0.022 * fs))
        {
            // The measured interval must itself lie inside the burst window, above 72 samples, or
            // the raised indicator would have another cause.
            EXPECT_GT (machine.burstInterval, (int) (0.0015 * fs));
            EXPECT_GT (machine.toneIndicator, 0.5);
        }
        else
        {
            EXPECT_EQ (machine.toneIndicator, 0.0);
        }
    }
}

TEST (FetLevelStateMachine, FastReleasePartOnlyBelow345Ms)
{
    const double fs = 48000.0;

    // The limit itself belongs to the side without a fast part, hence 345 next to a longer and a
    // shorter release.
    for (const double release : { 345.0, 600.0, 150.0 })
    {
        SCOPED_TRACE (release);
        auto s = normalSettings (fs);
        s.releaseMs = release;
        Machine m (fs, s);
        auto& machine = m.machine;
        riseThenStop (machine, 9600);

        double largestFastPart = 0.0;

        // Thirty seconds of silence are needed because the gain is compared with exactly 1.0 at
        // the end, so the release has to arrive and not merely come close.
        for (int i = 0; i < 30 * 48000; ++i)
        {
            machine.process (0.0);
            largestFastPart = std::max (largestFastPart, machine.fastPartDb);
        }

        if (release >= 345.0)
            EXPECT_EQ (largestFastPart, 0.0);
        else
            EXPECT_GT (largestFastPart, 0.1);

        // Every mode releases back to unity.
        EXPECT_EQ (machine.cellGain, 1.0);
    }
}

TEST (FetLevelStateMachine, InfinitePeakDrivesTheGainReductionTo60DbAndResetRecovers)
{
    for (const auto v : { FetVariant::studio, FetVariant::vintage })
    {
        const double fs = 48000.0;
        Machine m (fs, normalSettings (fs), v);
        auto& machine = m.machine;

        for (int i = 0; i < 4800; ++i)
            machine.process (std::numeric_limits<double>::infinity());

        // An infinite peak runs into the 60 dB limit of the curve, the same bound as in softCurve,
        // and 60 dB corresponds to a gain of 0.001.
        EXPECT_NEAR (machine.gainReductionDb, 60.0, 1.0e-6);
        EXPECT_NEAR (machine.cellGain, 0.001, 1.0e-9);

        // Infinity must not linger in the state as NaN: ordinary peaks right after it, still
        // without a reset, have to give finite gains.
        for (int i = 0; i < 4800; ++i)
            ASSERT_TRUE (std::isfinite (machine.process (0.5))) << i;

        machine.reset();

        for (int i = 0; i < 48000; ++i)
            machine.process (0.0);

        EXPECT_EQ (machine.cellGain, 1.0);
        EXPECT_TRUE (std::isfinite (machine.levelAverageDb) && std::isfinite (machine.transientDiffDb));

        // A peak 10 dB over the threshold aims at about 8.25 dB of reduction, so a result between
        // 3 and 30 dB shows that nothing of the 60 dB survived the reset.
        riseThenStop (machine, 480);
        EXPECT_GT (machine.gainReductionDb, 3.0);
        EXPECT_LT (machine.gainReductionDb, 30.0);
    }
}

TEST (FetLevelStateMachine, VintageAllButtonsCurveEngagesFrom81Percent)
{
    const double fs = 48000.0;
    auto s = allButtonsSettings (fs);
    s.curveSlope = 0.957;
    s.curveOffsetDb = 1.1;
    Machine m (fs, s, FetVariant::vintage);
    auto& machine = m.machine;

    // One sample is enough for a peak 10 dB over the threshold to engage the curve, and the scale
    // must then still be at its starting value of 0.81.
    machine.process (dbToLinear (-20.0));
    EXPECT_NEAR (machine.allButtonsScale, 0.81, 1.0e-12);

    // The slow wobble of 10 percent, one turn in about 131 ms, makes the level rise and fall for
    // two seconds while the scale grows towards 1.
    for (int i = 0; i < 2 * (int) fs; ++i)
        machine.process (dbToLinear (-20.0) * (1.0 + 0.1 * std::sin (0.001 * i)));

    EXPECT_GT (machine.allButtonsScale, 0.99);
}

//==============================================================================
TEST (FetDistortionStage, SoftClipIsThePiecewiseCurve)
{
    const auto piecewise = [] (double x)
    {
        // Both comparisons are strict, so exactly 3 goes through the fraction, where 3 * 36 / 108
        // = 1 joins the flat part without a step. NaN fails both comparisons and comes out as NaN.
        if (x < -3.0)
            return -1.0;
        if (x > 3.0)
            return 1.0;
        const double x2 = x * x;
        return x * (27.0 + x2) / (27.0 + 9.0 * x2);
    };

    // The comparison is exact, so a rearranged formula that merely rounds differently fails as
    // well.
    for (double x = -40.0; x <= 40.0; x += 0.0137)
        ASSERT_EQ (fet::softClip (x), piecewise (x)) << x;

    // Squaring 1e300 overflows, so the range has to be decided before the fraction can matter.
    for (const double x : { -3.0, 3.0, -0.0, 1.0e300, -1.0e300, std::numeric_limits<double>::infinity() })
        EXPECT_EQ (fet::softClip (x), piecewise (x)) << x;

    EXPECT_EQ (fet::softClip (3.0), 1.0);
    EXPECT_TRUE (std::isnan (fet::softClip (std::numeric_limits<double>::quiet_NaN())));
}

TEST (FetDistortionStage, SilentInputGivesExactlyZero)
{
    struct Case { double ratio; bool allButtons, combination; };

    for (const Case c : { Case { 4, false, false }, Case { 20, false, false }, Case { 28, false, true },
                          Case { 37, true, false } })
    {
        SCOPED_TRACE (c.ratio);
        FetDistortionStage stage (FetVariant::studio);
        stage.prepare (48000.0);
        stage.configure (stageSettingsFor (c.ratio, c.allButtons, c.combination));

        for (int i = 0; i < 4800; ++i)
        {
            // 20 dB of gain reduction, a loud detector and a steady tone.
            stage.beginSample (0.9, 0.5, 1.0);

            for (int k = 0; k < 4; ++k)
            {
                // Equality with 0.0 also accepts -0.0. Any offset from the even terms, which do
                // not cancel over a period, would show up here.
                ASSERT_EQ (stage.process (0, 0.0), 0.0);
                ASSERT_EQ (stage.process (1, 0.0), 0.0);
            }
        }
    }
}

TEST (FetDistortionStage, AmountBelowOneHundredthPassesAndAboveThreeActsAsThree)
{
    auto s = stageSettingsFor (8.0, false, false);

    // Just under the limit of 0.01 the stage must hand its input through bit for bit, whatever the
    // gain reduction and level are.
    s.stageAmount = 0.0099;
    const auto passed = runStage (s, 0.8, 0.5);

    for (size_t i = 0; i < passed.size(); i += 2)
    {
        const int n = (int) (i / 2);
        const double x = 0.5 * std::sin (2.0 * pi * 300.0 * n / 192000.0);
        ASSERT_EQ (passed[i], x) << i;
        ASSERT_EQ (passed[i + 1], -x) << i;
    }

    s.stageAmount = 0.01;
    const auto acting = runStage (s, 0.8, 0.5);
    EXPECT_NE (acting, passed);

    s.stageAmount = 3.0;
    const auto three = runStage (s, 0.8, 0.5);
    s.stageAmount = 7.5;
    EXPECT_EQ (runStage (s, 0.8, 0.5), three);
    // Infinity has to be limited to 3 before it is used, otherwise products and differences of it
    // would end as NaN.
    s.stageAmount = std::numeric_limits<double>::infinity();
    EXPECT_EQ (runStage (s, 0.8, 0.5), three);
}

TEST (FetDistortionStage, WithoutGainReductionTheLevelTermsAreZero)
{
    // With u = 0 only the fixed terms, the even term and the output saturation act;
    // none of them depends on the detector level when the even term is 0 too (an
    // exponent of 2, ratio 4 and below).
    const auto flat = stageSettingsFor (4.0, false, false);
    EXPECT_EQ (runStage (flat, 0.0, 0.001), runStage (flat, 0.0, 0.8));

    // An exponent other than 2 keeps an even term of K 0.01^E scaled by the level.
    const auto curved = stageSettingsFor (8.0, false, false);
    // At zero reduction the curve uses its floor of 0.01 dB: 8.0054e-5 * 0.01^0.987 is about
    // 8.5e-7. That is tiny but enough to make the outputs differ, while an exponent of 2 squares a
    // true zero.
    EXPECT_NE (runStage (curved, 0.0, 0.001), runStage (curved, 0.0, 0.8));

    // With gain reduction the level-dependent terms come in.
    EXPECT_NE (runStage (flat, 0.5, 0.001), runStage (flat, 0.5, 0.8));
}

// The pair form runs both channels in one vector with selections in place of
// branches; it must give the single-channel results bit for bit, also at the
// clamps, at signed zeros, tiny and huge samples and NaN.
TEST (FetDistortionStage, BothChannelsAtOnceGiveTheSingleChannelResults)
{
    // Plain equality would take 0.0 and -0.0 for the same and reject two NaNs, so the sign of
    // equal values is compared and NaN matches NaN.
    const auto same = [] (double a, double b) { return a == b ? std::signbit (a) == std::signbit (b) : (std::isnan (a) && std::isnan (b)); };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN has to stay last: once in the memory of a recursive filter it remains there, and every
    // later comparison would be NaN against NaN and prove nothing.
    const double odd[] = { -0.0, 0.0, 1.0e-310, -1.0e-310, 3.0, -3.0, 1.0e30, -1.0e30, 2.0e-4, nan };

    for (const auto variant : { FetVariant::studio, FetVariant::vintage })
    {
        for (const auto& settings : { stageSettingsFor (4.0, false, false), stageSettingsFor (20.0, false, false),
                                      stageSettingsFor (28.0, false, true), stageSettingsFor (37.0, true, false) })
        {
            FetDistortionStage single (variant), pair (variant);

            for (auto* s : { &single, &pair })
            {
                s->prepare (44100.0);
                s->configure (settings);
            }

            // The gain reduction sweeps through 0 to 30 dB; the last samples are the odd values.
            constexpr int plain = 4000;

            // The 10 must equal the number of entries in odd, which is indexed with i - plain.
            for (int i = 0; i < plain + 10; ++i)
            {
                // The reduction is 15 (1 - cos) dB, turned into h = 1 - gain; at 15 dB h is 0.82.
                // One sweep takes about 2094 samples, so the ordinary part covers nearly two.
                const double h = 1.0 - std::pow (10.0, -15.0 * (1.0 - std::cos (0.003 * i)) / 20.0);
                single.beginSample (h, 0.6, 0.8);
                pair.beginSample (h, 0.6, 0.8);

                for (int k = 0; k < 4; ++k)
                {
                    const double n = 4.0 * i + k;
                    double left = 0.7 * std::sin (0.02 * n), right = 0.4 * std::sin (0.005 * n + 1.0);

                    // The sign alternates inside each group of four, so every odd value is tried
                    // in both polarities and in both channels.
                    if (i >= plain)
                        left = right = odd[i - plain] * (k % 2 == 0 ? 1.0 : -1.0);

                    // The single-channel results must be taken first, because processPair
                    // overwrites left and right with its output.
                    const double expectedLeft = single.process (0, left);
                    const double expectedRight = single.process (1, right);
                    pair.processPair (left, right);
                    ASSERT_TRUE (same (left, expectedLeft)) << i << " " << left << " " << expectedLeft;
                    ASSERT_TRUE (same (right, expectedRight)) << i << " " << right << " " << expectedRight;
                }
            }
        }
    }
}

TEST (FetDistortionStage, NegativeHalfWavesMeetTheOutputSaturationAtPoint93OfItsDrive)
{
    // The first sample of a fresh stage without gain reduction, worked out by hand: only
    // the fixed terms act, the distortion passes two fresh LP 1100 Hz and the low share
    // weighs it with the fresh LP 150 Hz; the output saturation then runs with the drive
    // 1 + 0.25 A, times 0.93 on negative half-waves.
    const double rate = 4.0 * 48000.0;
    const auto clip = [] (double v) { return v < -3.0 ? -1.0 : (v > 3.0 ? 1.0 : v * (27.0 + v * v) / (27.0 + 9.0 * v * v)); };
    // The first output of a one-pole lowpass with empty memory is this share of its input.
    const auto pass = [rate] (double hz) { return 1.0 - std::exp (-2.0 * pi * hz / rate); };

    const auto expected = [&] (double x, double drive)
    {
        // The 1.3 is the odd term's drive 1 + 0.3 A with the default amount A = 1. Subtracting x
        // leaves only the curvature, so small samples get almost no distortion from it.
        const double d = 0.004 * x * x + 0.055 * (clip (1.3 * x) / 1.3 - x);
        const double low = pass (1100.0) * pass (1100.0) * d;
        // The weight compares the averaged low band with the averaged input. On the first sample
        // both averages carry the same smoothing factor, which cancels, leaving pass (150) =
        // 0.0049 and a weight of 0.9936.
        const double wgt = 1.0 - 1.3 * pass (150.0);
        const double y1 = x + low + wgt * (d - low);
        return y1 + 0.055 * (clip (drive * y1) / drive - y1);
    };

    for (const double x : { 0.3, 0.9, 2.0 })
    {
        FetDistortionStage up (FetVariant::studio), down (FetVariant::studio);
        for (auto* s : { &up, &down })
        {
            s->prepare (48000.0);
            s->beginSample (0.0, 0.5, 0.0);
        }

        EXPECT_NEAR (up.process (0, x), expected (x, 1.25), 1.0e-12) << x;
        const double negative = down.process (0, -x);
        EXPECT_NEAR (negative, expected (-x, 1.25 * 0.93), 1.0e-12) << x;
        // Guards the test itself: if the results with and without 0.93 nearly coincided, the
        // comparison above could not tell them apart.
        EXPECT_GT (std::abs (negative - expected (-x, 1.25)), 1.0e-5) << "the factor makes a difference at " << x;
    }
}

TEST (FetDistortionStage, InfiniteOrHugeLevelAndLoudInputStayFinite)
{
    for (const double level : { std::numeric_limits<double>::infinity(), 1.0e300, 0.0 })
        for (const double h : { 0.0, 0.5, 0.999 })
            for (const bool allButtons : { false, true })
            {
                // The formulas divide by the level and multiply by it again, so an infinite level
                // gives 0 times infinity, which is NaN, unless the stage limits it. A level of 0
                // and h = 0.999 try the opposite end, the smallest divisors.
                const auto out = runStage (stageSettingsFor (37.0, allButtons, false), h, level, 10.0, 300);
                for (const double y : out)
                    ASSERT_TRUE (std::isfinite (y)) << level << " " << h;
            }
}

//==============================================================================
// Guards against silent changes. The stage is compared, sample by sample, with its
// formulas written out again below. The state machine must reproduce gain reductions
// recorded once from this code (they pin what it computes; the tests above check its
// behaviour); a changed constant moves them far beyond the tolerance.
namespace
{
    // The base-rate peak envelope of the guard signal (5 ms decay) drives the stage's
    // cell gain, detector level and tone indicator: about 26 dB of reduction in the loud
    // part, and in the quiet one about 0.8 dB, where the level terms are fading in.
    struct StageDrive { double h, level, tone; };

    // Derives one set of control values per base sample from the left channel alone; both channels
    // of the stage share them, as beginSample takes no channel.
    std::vector<StageDrive> stageDrive (const bv3ntest::Stereo& base, double fs)
    {
        std::vector<StageDrive> drive;
        const double decay = std::exp (-1.0 / (0.005 * fs));
        double envelope = 0.0;

        for (float x : base.left)
        {
            envelope = std::max ((double) std::abs (x), envelope * decay);
            // Examples: an envelope of 0.5 reaches the cap of 0.95, which is 26 dB of reduction,
            // and 0.02 gives h = 0.088, about 0.8 dB. At or below 0.001 there is no reduction at
            // all, which lets the terms switch off and on again.
            const double h = envelope > 1.0e-3 ? std::min (0.95, 1.9 * envelope + 0.05) : 0.0;
            drive.push_back ({ h, envelope, envelope > 0.1 ? 1.0 : 0.0 });
        }

        return drive;
    }

    FetLevelStateMachine::Settings combinationSettings (double fs)
    {
        auto s = normalSettings (fs);
        s.combinationMode = true;
        s.specialMode = true;
        s.buttonRow = 1;
        s.curveSlope = 0.9;
        s.curveOffsetDb = 1.2;
        s.releaseDivisor = 4.0;
        s.minReleaseRate = 60.0;
        return s;
    }

    // The gain reduction in dB at the pinned moments and its 20 ms means, on the guard signal or on a louder
    // burst train, loud enough to spend more than the release budget of every mode.
    std::vector<double> machineGuardRun (FetVariant variant, const FetLevelStateMachine::Settings& s, double burstPeriodMs)
    {
        const double fs = 48000.0;
        const auto signal = bv3ntest::guardSignal (fs, burstPeriodMs > 0.0 ? 0.9 : 0.5, burstPeriodMs);
        Machine m (fs, s, variant);
        std::vector<double> reduction;

        for (float x : signal.left)
        {
            m.machine.process (std::abs (x));
            // Taken from the cell gain, the value process returns, so an error in the conversion
            // from dB to gain is caught too.
            reduction.push_back (-20.0 * std::log10 (m.machine.cellGain));
        }

        // The single moments come first and the means after them. The recorded rows rely on this
        // order.
        std::vector<double> pinned;
        for (size_t i : bv3ntest::pinnedIndices (fs))
            pinned.push_back (reduction[i]);

        // And the mean of each 20 ms, which no change between the moments escapes.
        const size_t segment = (size_t) (0.02 * fs);
        // At 48 kHz a segment has 960 samples; an incomplete one at the end is left out.
        for (size_t start = 0; start + segment <= reduction.size(); start += segment)
        {
            double sum = 0.0;
            for (size_t i = start; i < start + segment; ++i)
                sum += reduction[i];
            pinned.push_back (sum / (double) segment);
        }

        return pinned;
    }
}

namespace
{
    // The stage written out again, term by term, from its formulas, one channel at a time.
    class ReferenceStage
    {
    public:
        // The rate is four times fs because process runs once per 4x sample. One object holds the
        // memory of one channel, so the comparison needs two.
        ReferenceStage (FetVariant v, const FetDistortionStage::Settings& settings, double fs)
            : studio (v == FetVariant::studio), s (settings), rate (4.0 * fs)
        {
        }

        // Returns one output sample. The terms are built in order: gain quantities, lowpasses,
        // even term, then the terms that need gain reduction, and finally the mix and the output
        // saturation. All coefficients are recomputed on every call, which is slow but keeps each
        // formula readable. Filter states advance inside lp and hp, so the order of calls and the
        // branches in which they stand are part of the result.
        double process (double x, double h, double level, double tone)
        {
            // The bypass returns before any state moves.
            const double A = std::clamp (s.stageAmount, 0.0, 3.0);
            if (A < 0.01)
                return x;

            const bool special = s.modeDrive > 1.0001;
            const double md = s.modeDrive;
            // The floor limits the reduction to 60 dB and keeps the logarithm finite. The curve
            // sees at most 24 dB, but o uses the full value: at 26 dB it gives 0.16 * 7 = 1.12 dB
            // of extra drive, a factor of 1.14.
            const double gc = std::max (0.001, 1.0 - h);
            const double grDb = 20.0 * std::log10 (gc);
            const double u = std::min (24.0, -grDb);
            const double o = special ? 1.0 : std::pow (10.0, 0.16 * std::clamp (-19.0 - grDb, 0.0, 16.0) / 20.0);
            const double kt = s.stageCurveExponent == 2.0 ? s.stageCurveK * u * u
                                                          : s.stageCurveK * std::pow (std::max (0.01, u), s.stageCurveExponent);
            const double ad = kt * A * (special ? 0.5 : 1.0);

            const double w = lp (lp90, 90.0, x);
            const double v = lp (lpStage, s.stageLowpassHz > 0.0 ? s.stageLowpassHz : 90.0, x);
            const double wS = 11.16 * w;
            const double C = lp (lp150, 150.0, x);
            // The detector level after gain reduction, the yardstick for nearly all level terms.
            // Its floor prevents division by zero in silence.
            const double Al = std::max (1.0e-4, gc * level);

            double e2;
            if (s.stageLowpassHz > 0.0)
                e2 = 2.0 * ad * v * s.stageLowpassNorm;
            else if (studio)
            {
                // Only this variant splits off the part below 150 Hz and caps its coefficient at
                // 0.001, so bass gets less even distortion once ad exceeds that value.
                const double low = lp (lp150Scaled, 150.0, wS);
                e2 = 2.0 * (ad * (wS - low) + std::min (0.001, ad) * low);
            }
            else
                e2 = 2.0 * ad * wS;

            // Dividing by Al before the clip and multiplying afterwards bounds the term to plus or
            // minus Al. It is not faded by Eg, which is why it remains without gain reduction.
            const double even = clip (e2 * x / (Al * Al)) * Al;
            // Fades the reduction-dependent terms in between 0.3 and 0.9 dB with a 3 ms smoother.
            // It stands outside the branch below, so it keeps falling while that branch is
            // skipped.
            Eg += smoother (0.003) * (std::clamp ((u - 0.3) / 0.6, 0.0, 1.0) - Eg);

            const double F = std::clamp (C / Al, -3.0, 3.0);
            double Kp = std::max (0.0, F);
            double cubic = 0.0, lf = 0.0;

            // Below 0.05 dB the filters in this branch are neither fed nor decayed. The tested
            // stage has to freeze the same states, or the two drift apart after a quiet passage.
            if (u > 0.05)
            {
                const double H = lp (lp1200, 1200.0, x);
                const double c2 = s.allButtons ? 0.0 : 4.6e-4;
                // Three factors of signal over Al cubed make the term depend on the signal
                // relative to the reduced level, not on its absolute size.
                const double I = 4.0 * (9.9e-4 * A * md * H * H * H + c2 * A * md * wS * C * C) / (Al * Al * Al);
                cubic = clip (I) * Al * Eg * o;

                // Each bracket is a clipped value minus the value itself, so small F gives
                // nothing. The second works on the positive half only: beyond Kp = 0.375 its clip
                // is full and it becomes 0.125 - Kp.
                double q = (0.024 * (clip (2.2 * F) / 2.2 - F) - 0.014 * (0.125 * clip (8.0 * Kp) - Kp)) * A * md * Al;
                for (auto& state : lp750)
                    q = lp (state, 750.0, q);
                lf = clip (q / Al) * Al * Eg * o;

                double P = 0.0, Q = 0.0;

                if (special)
                {
                    // The same as running these filters with zero input, since lp with x = 0 is
                    // just c * state.
                    lp1500 *= coefficient (1500.0);
                    hp220a *= coefficient (220.0);
                    hp220b *= coefficient (220.0);
                    Q = s.combinationMode ? -0.35 : (studio ? -0.5 : -0.8) * s.attackShape;
                }
                else
                {
                    const double d = std::max (1.0e-4, level);
                    // Responds only to the negative half of the low band, and only beyond a
                    // quarter of the detector level; the clamp limits the excess to 1.75. It uses
                    // the level before gain reduction, unlike the terms above.
                    double r = std::max (0.0, std::clamp (-C / d, -2.0, 2.0) - 0.25) * (studio ? 0.3 : 0.075) * d * A;
                    r = lp (lp1500, 1500.0, r);
                    r = hp (hp220a, 220.0, r);
                    r = hp (hp220b, 220.0, r);
                    lf += r * Eg * o;
                    // Grows from 0 at 12 dB to full at 20 dB of reduction. At ratio 4 with full
                    // tone the maximum is 0.75. P stays 0 in the special modes and Q stays 0 in
                    // normal mode, so only one of the two rate terms below has an input.
                    P = std::clamp ((u - 12.0) / 8.0, 0.0, 1.0) * buttonT (s.ratio) * tone;
                }

                const double rateHp = studio ? 350.0 : 150.0;

                if (std::abs (Q) > 1.0e-5 || P > 1.0e-5)
                {
                    // Turns a difference between neighbouring samples into a change per quarter
                    // millisecond, 48 samples at 192 kHz, so the result does not depend on the
                    // rate.
                    const double perQuarterMs = rate * 2.5e-4;
                    // The filter runs in every mode that gets here, but its output replaces Kp
                    // only with all buttons.
                    const double Kf = lp (lpRatio, studio ? 2200.0 : 1600.0, Kp);
                    if (s.allButtons)
                        Kp = Kf;
                    double dK = (Kp - previousK) * perQuarterMs;
                    previousK = Kp;
                    if (studio || s.combinationMode)
                    {
                        const double smoothed = lp (lp500, 500.0, dK);
                        if (s.combinationMode)
                            dK = smoothed;
                    }

                    const double Y = std::max (0.0, lp (lpF2, 150.0, lp (lpF1, 150.0, F)));
                    const double dY = (Y - previousY) * perQuarterMs;
                    previousY = Y;

                    const double Vd = special ? dK : dY;
                    // Lies between -1 and 1 and follows the sign of x; it reaches one half where
                    // |x| is 0.3 Al.
                    const double aH = x / (0.3 * Al + std::abs (x));
                    const double rateTerm = hp (hpRate, rateHp, Al * Vd * Q * A);
                    const double normalTerm = studio ? P * A * dY * (1.0 + 0.5 * aH) : 0.35 * P * A * dY * aH;
                    const double slow = lp (lp900, 900.0, Al * normalTerm);
                    // Bounds the rate terms to Al, or to 0.15 Al in normal mode. Unlike the terms
                    // before, they are not scaled by o.
                    const double m = special ? Al : 0.15 * Al;
                    lf += m * clip ((rateTerm + slow) / m) * Eg;
                }
                else
                {
                    // Lets the highpass memory fade while no rate term is active; the other states
                    // of that branch stay as they are.
                    hpRate *= coefficient (rateHp);
                }
            }

            const double e0 = 0.004 * A * x * x * (special ? 0.4 : 1.0);
            const double odd = 0.055 * A * A * (clip ((1.0 + 0.3 * A) * x) / (1.0 + 0.3 * A) - x);
            const double d = e0 + odd + even + cubic + lf;
            const double D = lp (lp1100b, 1100.0, lp (lp1100a, 1100.0, d));

            meanInput += smoother (0.01) * (std::abs (x) - meanInput);
            meanLow += smoother (0.01) * (std::abs (C) - meanLow);
            // For a purely low signal 1 - 1.3 is negative and clamps to 0, so only the filtered
            // distortion is added; without low content the weight is 1 and the distortion passes
            // whole. The floor avoids 0 / 0 in silence.
            const double wgt = std::clamp (1.0 - 1.3 * meanLow / std::max (1.0e-7, meanInput), 0.0, 1.0);
            const double y1 = x + D + wgt * (d - D);

            const double O = (1.0 + 0.25 * A) * (y1 <= 0.0 ? 0.93 : 1.0);
            return y1 + 0.055 * A * A * (clip (O * y1) / O - y1);
        }

    private:
        // The soft clip is repeated here and not taken from fet, so a change to fet::softClip
        // cannot alter both sides of the comparison.
        static double clip (double v) { return v < -3.0 ? -1.0 : (v > 3.0 ? 1.0 : v * (27.0 + v * v) / (27.0 + 9.0 * v * v)); }
        double coefficient (double hz) const { return std::exp (-2.0 * pi * hz / rate); }
        double smoother (double seconds) const { return 1.0 - std::exp (-1.0 / (seconds * rate)); }
        // Updates the given state and returns it, so each state must be used for one filter and
        // once per sample.
        double lp (double& state, double hz, double x) const
        {
            const double c = coefficient (hz);
            state = c * state + (1.0 - c) * x;
            return state;
        }
        double hp (double& state, double hz, double x) const { return x - lp (state, hz, x); }

        // Interpolates linearly in the logarithm of the ratio between 4, 8, 12 and 20; ratios
        // outside are clamped, so 25 counts as 20. Halfway between 4 and 8 in this sense is 5.66,
        // which gives 1.09.
        static double buttonT (double ratio)
        {
            const double r = std::clamp (ratio, 4.0, 20.0);
            const double lo = r < 8.0 ? 4.0 : (r < 12.0 ? 8.0 : 12.0);
            const double hi = r < 8.0 ? 8.0 : (r < 12.0 ? 12.0 : 20.0);
            const double tLo = r < 8.0 ? 0.75 : (r < 12.0 ? 1.43 : 1.95);
            const double tHi = r < 8.0 ? 1.43 : (r < 12.0 ? 1.95 : 2.93);
            return tLo + (tHi - tLo) * (std::log (r) - std::log (lo)) / (std::log (hi) - std::log (lo));
        }

        const bool studio;
        const FetDistortionStage::Settings s;
        const double rate;
        // All states start at zero, matching a stage that has just been reset.
        double lp90 = 0, lpStage = 0, lp150 = 0, lp150Scaled = 0, lp1200 = 0, lp750[3] {}, lp1500 = 0, hp220a = 0, hp220b = 0;
        double lpRatio = 0, lp500 = 0, lpF1 = 0, lpF2 = 0, hpRate = 0, lp900 = 0, lp1100a = 0, lp1100b = 0;
        double Eg = 0, meanInput = 0, meanLow = 0, previousK = 0, previousY = 0;
    };

    struct StageCase { const char* name; FetVariant variant; FetDistortionStage::Settings settings; };

    // In the special cases the ratio has no influence on the reference, since buttonT is only used
    // in normal mode. Ratios 8, 12 and 20 share one curve and differ through buttonT alone.
    std::vector<StageCase> guardedStageCases()
    {
        const auto studio = FetVariant::studio, vintage = FetVariant::vintage;
        return {
            { "stage studio ratio 4", studio, stageSettingsFor (4.0, false, false) },
            { "stage studio ratio 20", studio, stageSettingsFor (20.0, false, false) },
            { "stage studio ratio 8", studio, stageSettingsFor (8.0, false, false) },
            { "stage studio all buttons", studio, stageSettingsFor (4.0, true, false) },
            { "stage studio combination", studio, stageSettingsFor (25.0, false, true) },
            { "stage vintage ratio 4", vintage, stageSettingsFor (4.0, false, false) },
            { "stage vintage ratio 12", vintage, stageSettingsFor (12.0, false, false) },
            { "stage vintage all buttons", vintage, stageSettingsFor (4.0, true, false) },
            { "stage vintage combination", vintage, stageSettingsFor (25.0, false, true) },
        };
    }
}

TEST (FetDistortionStage, GuardSignalMatchesTheFormulasWrittenOutAgain)
{
    const double fs = 48000.0;
    const auto base = bv3ntest::guardSignal (fs);
    // The signal is generated directly at the 4x rate, not upsampled, so four high samples belong
    // to each base sample of the drive.
    const auto high = bv3ntest::guardSignal (4.0 * fs);
    const auto drive = stageDrive (base, fs);

    for (const auto& c : guardedStageCases())
    {
        SCOPED_TRACE (c.name);
        FetDistortionStage stage (c.variant);
        stage.prepare (fs);
        stage.configure (c.settings);
        stage.reset();
        ReferenceStage left (c.variant, c.settings, fs), right (c.variant, c.settings, fs);
        // Only the largest deviation is kept, so a failure reports one number and its position
        // instead of thousands of lines.
        double worst = 0.0;
        size_t worstAt = 0;

        for (size_t i = 0; i < drive.size(); ++i)
        {
            stage.beginSample (drive[i].h, drive[i].level, drive[i].tone);

            // The second condition guards the end in case the 4x signal is shorter than four times
            // the base signal.
            for (size_t k = 4 * i; k < 4 * i + 4 && k < high.left.size(); ++k)
            {
                const double yl = stage.process (0, high.left[k]);
                const double yr = stage.process (1, high.right[k]);
                const double el = left.process (high.left[k], drive[i].h, drive[i].level, drive[i].tone);
                const double er = right.process (high.right[k], drive[i].h, drive[i].level, drive[i].tone);
                for (const double e : { std::abs (yl - el), std::abs (yr - er) })
                    if (e > worst)
                    {
                        worst = e;
                        worstAt = k;
                    }
            }
        }

        // The tolerance leaves room for rounding, as the stage may group its operations
        // differently from the reference.
        EXPECT_LT (worst, 1.0e-9) << "at 4x sample " << worstAt;
    }
}

TEST (FetLevelStateMachine, GuardSignalGivesTheRecordedGainReduction)
{
    const double fs = 48000.0;
    // A release of 100 ms lies below 345 ms, so this row also covers the fast release part, which
    // the 350 ms rows never reach.
    auto fastRelease = normalSettings (fs);
    fastRelease.releaseMs = 100.0;

    struct Row { const char* name; FetVariant variant; FetLevelStateMachine::Settings settings; double burstPeriodMs; std::vector<double> expected; };
    const auto studio = FetVariant::studio, vintage = FetVariant::vintage;
    // The vintage rows use the same settings as the studio rows, so they differ only through the
    // variant. The 8 ms bursts fall inside the 1.5 to 22 ms window that raises the tone indicator.
    // After an intended change of the machine the values have to be recorded anew, in the order
    // machineGuardRun returns them.
    const std::vector<Row> rows = {
        { "machine studio normal", studio, normalSettings (fs), 0.0,
            { 0.0961935314, 13.9780638, 18.9875258, 19.5788653, 19.5818862, 19.5848333, 19.5848418, 19.4747635, 18.1351944, 16.1686441, 16.1693223, 16.2085734, 18.6937225, 20.2279023, 18.5340998, 17.7247589, 13.5231856, 19.606632, 19.560213, 19.6456974, 19.7424684, 19.7608457, 19.6983855, 19.5803579, 19.3141729, 18.5826998, 17.7282121, 16.9163682, 17.7858401, 19.9003786, 18.9970479, 18.1250014 } },
        { "machine studio fast release", studio, fastRelease, 0.0,
            { 0.0961944568, 13.9780638, 18.9424606, 19.3425713, 19.5876977, 19.4903505, 19.4937713, 18.0866632, 10.6307991, 5.22944079, 5.39428731, 5.65594922, 15.6247444, 16.5841088, 8.5092715, 6.48897025, 13.3873953, 19.2657074, 19.5351428, 19.6480311, 19.7426864, 19.6010912, 19.6129389, 19.1605096, 16.7039312, 12.6081181, 9.21114455, 6.8717276, 10.8108784, 14.3710952, 10.0398565, 7.44150916 } },
        { "machine studio all buttons", studio, allButtonsSettings (fs), 0.0,
            { 0.13093878, 16.1764311, 20.3050425, 19.5982136, 19.575254, 20.3650618, 19.7074112, 16.9227902, 8.89038091, 1.4473273, 3.35140424, 5.3654957, 20.0239051, 19.2069981, 10.6166868, 7.71391028, 14.2941527, 19.8601798, 19.8411934, 19.8944906, 19.9515581, 19.880389, 19.9633022, 19.2742377, 14.4746863, 10.5083407, 7.44144198, 4.43914886, 10.8188864, 17.437725, 12.616228, 9.13975845 } },
        { "machine studio combination", studio, combinationSettings (fs), 0.0,
            { 0.0398971767, 14.1989212, 19.5331091, 20.27155, 20.3254366, 20.3408403, 20.3448046, 19.6676966, 16.2681837, 12.9933559, 13.0092006, 13.0978562, 17.798302, 19.994693, 16.7441467, 15.3457969, 13.9401682, 20.3870089, 20.2266377, 20.4037958, 20.5318336, 20.4932386, 20.4692956, 20.20061, 18.7590978, 17.0675345, 15.5639187, 14.198881, 15.9202379, 19.2844479, 17.573917, 16.0326653 } },
        { "machine vintage normal", vintage, normalSettings (fs), 0.0,
            { 0.0194701785, 12.7310648, 18.5285198, 19.2956289, 19.5512565, 19.5653373, 19.5359739, 19.4066981, 17.8023707, 15.8726288, 15.8569338, 15.8829584, 17.6614042, 18.8952723, 17.304294, 16.5493027, 13.2185561, 19.4256548, 19.4927044, 19.6057471, 19.7036095, 19.7539651, 19.7032543, 19.5494528, 19.1033869, 18.2413989, 17.4030108, 16.6063648, 17.0731671, 18.5802105, 17.7361375, 16.9226695 } },
        { "machine vintage all buttons", vintage, allButtonsSettings (fs), 0.0,
            { 0.0248887005, 12.0150642, 16.1588699, 16.8467791, 17.3753797, 18.1464589, 18.1618033, 16.0891862, 8.86010172, 2.56295538, 3.46487432, 4.65034204, 15.7912544, 15.3421646, 9.09076479, 6.65572529, 11.5964255, 17.0444453, 17.2704622, 17.4768747, 17.7138017, 17.9240246, 18.0704151, 17.7844856, 13.8680476, 10.3083765, 7.6287537, 5.07248925, 9.2709862, 14.1047932, 10.6057252, 7.86972623 } },
        { "machine studio normal bursts", studio, normalSettings (fs), 8.0,
            { 0.466968302, 18.0401071, 23.1978954, 23.6444089, 23.7043094, 23.754627, 23.720464, 23.5683617, 21.7970491, 19.4417684, 19.4129193, 19.4278736, 20.5333912, 21.2815991, 19.4630816, 18.6162266, 16.4686991, 23.7165575, 23.7407314, 23.7542844, 23.841059, 23.8786847, 23.8223498, 23.7108358, 23.3109345, 22.3326616, 21.3096738, 20.3373804, 20.2402252, 20.9044015, 19.9474313, 19.0350291 } },
        { "machine studio all buttons bursts", studio, allButtonsSettings (fs), 8.0,
            { 1.09582912, 21.07878, 25.2166724, 23.8678035, 23.6529557, 23.2859201, 22.7901713, 19.5674463, 10.3037666, 2.92861843, 4.57171076, 6.35473354, 20.1324613, 19.3161928, 10.6977048, 7.78860414, 17.5856939, 24.0449327, 23.8016882, 24.1393853, 24.3104688, 23.8086577, 23.9599993, 22.6489879, 16.7320527, 12.1390943, 8.84532624, 5.85303859, 11.6085376, 17.5466737, 12.7092392, 9.21556979 } },
        { "machine studio combination bursts", studio, combinationSettings (fs), 8.0,
            { 0.322992166, 18.6232287, 24.1277216, 24.5968527, 24.5362807, 24.7477408, 24.522709, 23.5050798, 19.5221036, 15.5759245, 15.5515359, 15.6044668, 18.774852, 20.4680857, 17.1567107, 15.7229481, 17.1027065, 24.5783361, 24.5920532, 24.6250953, 24.7724874, 24.6952361, 24.5089104, 24.3794935, 22.4717482, 20.4824874, 18.6735856, 17.028772, 17.6669674, 19.752449, 18.0069322, 16.4272135 } },
        { "machine vintage normal bursts", vintage, normalSettings (fs), 8.0,
            { 0.177421738, 16.7197697, 22.7401205, 23.367686, 23.6347873, 23.6731518, 23.6402901, 23.4881427, 21.7571275, 19.4045811, 19.3741691, 19.3764211, 20.0115546, 20.3741059, 18.6363264, 17.8270958, 16.1260353, 23.5524463, 23.6424527, 23.6621621, 23.7196256, 23.7563165, 23.7045583, 23.6194884, 23.2491724, 22.2921385, 21.2703074, 20.2991374, 19.9014791, 20.016229, 19.0991298, 18.227296 } },
        { "machine vintage all buttons bursts", vintage, allButtonsSettings (fs), 8.0,
            { 0.345394011, 15.9788094, 20.1470333, 20.5013243, 20.6676618, 21.6986115, 21.0608036, 18.4595085, 10.4908765, 4.16267465, 4.8759894, 5.86627579, 15.9842778, 15.5364272, 9.24364522, 6.80656366, 14.2752534, 20.6573141, 20.6044801, 20.7704819, 21.2768547, 21.2449013, 21.4893252, 20.7708228, 16.1045989, 12.1427911, 9.19866738, 6.64330301, 10.1737202, 14.2997776, 10.7775653, 8.02032678 } },
    };

    for (const auto& row : rows)
        bv3ntest::expectPinned (row.name, machineGuardRun (row.variant, row.settings, row.burstPeriodMs), row.expected);
}

