/*
 * Compresses a stereo pair with one shared gain, found by letting a level in dB and a stored
 * reduction curve act on each other. In process each sample passes the sidechain filters and lifts
 * the level towards the louder channel's peak, then the curve's answer pulls the level down again;
 * the reduction settles where rise and pull balance. Setters snap a value to a step and call
 * updateCoefficients, which turns steps and sample rate into the per-sample factors process reads.
 * Most of those factors are plain fields, so setters and process must not run at the same time.
 */
#include "VintageVCA.h"

#include "CircuitMaths.h"
#include "CircuitTable.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
    using circuitmaths::finiteOrZero;
    using circuitmaths::toOutputSample;
    using circuitmaths::smootherCoefficient;
    using circuitmaths::levelToDb;

    constexpr double ratioSteps[3] = { 2, 4, 10 };
    constexpr double attackSteps[6] = { 0.1, 0.3, 1, 3, 10, 30 };
    constexpr double releaseSteps[4] = { 100, 300, 600, 1200 };

    // What the steps really do: the times the detector runs with, in ms.
    constexpr double attackTimesMs[6] = { 0.12, 0.45, 0.85, 3.2, 14, 52 };
    // Indexed like releaseSteps: a setting of 500 ms lies between the midpoints 450 and 900, takes
    // index 2 and runs with 220 ms.
    constexpr double releaseTimesMs[4] = { 50, 116, 220, 400 };

    // Gain reduction in dB per ratio row for detector levels G = -46, -44, ..., +20 dB.
    constexpr int curvePoints = 34;
    constexpr double reductionCurves[3][curvePoints] =
    {
        { 0, 0, 0, 0.01, 0.11, 0.4, 0.89, 1.51, 2.23, 3.04, 3.93, 4.9, 5.93, 7.01, 8.12, 9.32, 10.55,
          11.72, 12.75, 13.63, 14.49, 15.38, 16.32, 17.29, 18.3, 19.37, 20.49, 21.65, 22.86, 24.09,
          25.37, 26.69, 28.04, 29.42 },
        { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.4, 1.51, 2.78, 4.12, 5.49, 6.88, 8.31, 9.78,
          11.26, 12.76, 14.26, 15.8, 17.36, 18.93, 20.51, 22.08, 23.69, 25.32, 26.95, 28.59, 30.22,
          31.88, 33.55, 35.23, 36.91 },
        { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.48, 2.2, 3.94, 5.68, 7.44, 9.21,
          10.98, 12.76, 14.51, 16.3, 18.09, 19.88, 21.67, 23.44, 25.24, 27.05, 28.85, 30.66, 32.44,
          34.26, 36.07, 37.89, 39.71 },
    };

    // Beyond +20 dB the curve goes on with the slope of its last segment.
    double curve (int row, double g)
    {
        // The negated comparison also catches NaN, which would otherwise reach the cast to int
        // below.
        if (! (g > -46.0))
            return 0.0;

        const double* e = reductionCurves[row];
        // Table points lie 2 dB apart, so u counts points: in row 0, G = -39 gives u = 3.5 and
        // 0.01 + 0.5 * (0.11 - 0.01) = 0.06 dB.
        const double u = (g + 46.0) / 2.0;

        // Keeps i + 1 at 33 or less, the last index of a row.
        if (u < 33.0)
        {
            const int i = (int) u;
            return e[i] + (u - i) * (e[i + 1] - e[i]);
        }

        // The factor 0.5 turns the rise per 2 dB point into a rise per dB: row 0 at G = 22 gives
        // 29.42 + 2 * 0.5 * 1.38 = 30.80 dB.
        return e[33] + (g - 20.0) * 0.5 * (e[33] - e[32]);
    }

    // The nearest step; a value halfway between two steps takes the lower one,
    // and NaN the first.
    template <int count>
    int nearestStep (double v, const double (&steps)[count])
    {
        if (std::isnan (v))
            return 0;

        int i = 0;

        // Climbs while v is past the midpoint to the next step, so a value outside the range ends
        // on the first or last step. A ratio of 7 gives 4, and 7.1 gives 10.
        while (i < count - 1 && v > 0.5 * (steps[i] + steps[i + 1]))
            ++i;

        return i;
    }

}

VintageVCA::VintageVCA()
{
    // Usable for 44100 Hz before the first prepare.
    updateSidechainFilters();
    updateCoefficients();
    reset();
}

void VintageVCA::prepare (double fs, int)
{
    sampleRate = fs;
    updateSidechainFilters();

    needle.sampleRate = fs;
    needle.onePoleTime = 0.065;
    needle.naturalFrequency = 23.0;
    needle.damping = 0.65;
    needle.lagWindow = 0.02;
    needle.riseFactor = 1.0;

    updateCoefficients();
    reset();
}

void VintageVCA::reset()
{
    envelopeDb = -140.0;
    peakFollower = 0.0;
    autoReleaseState = 0.0;
    gainSmooth = 1.0;
    gainReductionDb = 0.0;
    meterValue = 0.0;

    for (auto* f : { &highPassLeft1, &highPassLeft2, &highPassRight1, &highPassRight2, &lowPassLeft, &lowPassRight })
        f->reset();

    needle.reset();
}

// Sets coefficients and modes but keeps the filters' memory, so a new cutoff takes over without
// restarting them from zero.
void VintageVCA::updateSidechainFilters()
{
    const double a = OnePole::coefficientFor (sidechainHpfHz, sampleRate);
    const double b = OnePole::coefficientFor (sidechainLpfHz, sampleRate);

    for (auto* f : { &highPassLeft1, &highPassLeft2, &highPassRight1, &highPassRight2 })
    {
        f->coefficient = a;
        f->highPass = true;
    }

    for (auto* f : { &lowPassLeft, &lowPassRight })
    {
        f->coefficient = b;
        f->highPass = false;
    }
}

void VintageVCA::updateCoefficients()
{
    // Without a positive rate the earlier coefficients stay, as the divisions by fs below would
    // have no usable result.
    if (sampleRate <= 0.0)
        return;

    const double fs = sampleRate;

    curveRow = ratio <= 3.0 ? 0 : (ratio <= 7.0 ? 1 : 2);
    // The curves are stored for a threshold of -30 dB; other thresholds shift the level read from
    // them. A threshold of -20 gives an offset of 10, and anything below -50 gives -20.
    thresholdOffsetDb = std::clamp (thresholdDb, -50.0, -10.0) + 30.0;

    const double ta = attackTimesMs[attackIndex];
    attackCoeff = smootherCoefficient (ta / 1000.0, fs);
    attackBoost = 1.0 + 0.0095 * ta;
    slowAttackEnabled = attackIndex == 4 || attackIndex == 5;
    slowAttackCoeff = smootherCoefficient (std::max (0.05, 0.15 * ta) / 1000.0, fs);
    peakAttackCoeff = smootherCoefficient (0.15 / 1000.0, fs);
    peakReleaseCoeff = releaseIndex == 0 ? smootherCoefficient (0.035, fs) : smootherCoefficient (0.05, fs);

    releaseCoeff = smootherCoefficient (releaseTimesMs[releaseIndex] / 1000.0, fs);
    attackCorrection = releaseIndex == 0 ? 0.26 : 0.5;
    // A pull of 70 dB per second, expressed per sample.
    minCorrection = 70.0 / fs;

    autoFastCoeff = smootherCoefficient (0.04, fs);
    autoSlowCoeff = smootherCoefficient (4.35, fs);
    autoRiseCoeff = smootherCoefficient (0.56, fs);
    envelopeReleaseCoeff = smootherCoefficient (0.05, fs);
    // Unlike the other factors this is the share of the old value kept per sample, about 0.77 at
    // 48 kHz, so process weights the new gain with one minus it.
    gainSmoothCoeff = std::exp (-1.0 / (8.0e-5 * fs));
}

double VintageVCA::staticCurve (double inputDb) const
{
    // Must place the level as levelFor does in process, or the drawn curve and the sound part
    // ways. At ratio 4 and threshold -20, an input of -20 dB reads G = -29.65 and loses 0.07 dB.
    return inputDb - curve (curveRow, inputDb + 0.35 - thresholdOffsetDb);
}

double VintageVCA::process (float* left, float* right,
                            const float* keyLeft, const float* keyRight, int n)
{
    const bool useKey = externalSidechain && keyLeft != nullptr && keyRight != nullptr;
    const bool highPassOn = sidechainHpfHz > 25.0;
    const bool lowPassOn = sidechainLpfHz < 19000.0;
    const int row = curveRow;
    const double offset = thresholdOffsetDb;
    const double peakBlend = ratio > 6.0 ? 0.4 : 0.04;
    // Exact comparison works because ratio holds a value copied from ratioSteps or its default of
    // 4.
    const bool ratioTwo = ratio == 2.0;
    const bool ratioTen = ratio == 10.0;
    const double wetGain = makeupGain * outputGain;

    // The detector level in dB, placed against the curve.
    const auto levelFor = [this, peakBlend, offset] (double c)
    {
        // Adds part of the peak follower's excess over the level: with c = 0.1 and the follower at
        // 0.2, ratio 10 gives 0.14 and the lower ratios 0.104.
        const double level = c + peakBlend * std::max (0.0, peakFollower - c);
        return levelToDb (level) + 0.35 - offset;
    };

    for (int i = 0; i < n; ++i)
    {
        // Cleared before use because a NaN would stay in the recursive detector state and spoil
        // all later samples.
        if (! std::isfinite (left[i]))
            left[i] = 0.0f;

        if (! std::isfinite (right[i]))
            right[i] = 0.0f;

        const double inLeft = left[i];
        const double inRight = right[i];
        const double xLeft = inputGain * inLeft;
        const double xRight = inputGain * inRight;

        double detectLeft = useKey ? finiteOrZero (keyLeft[i]) : xLeft;
        double detectRight = useKey ? finiteOrZero (keyRight[i]) : xRight;

        if (highPassOn)
        {
            detectLeft = highPassLeft2.process (highPassLeft1.process (detectLeft));
            detectRight = highPassRight2.process (highPassRight1.process (detectRight));
        }

        if (lowPassOn)
        {
            detectLeft = lowPassLeft.process (detectLeft);
            detectRight = lowPassRight.process (detectRight);
        }

        // The louder channel alone drives the detector, so both sides get the same gain and the
        // stereo image holds still.
        const double peak = std::max (std::abs (detectLeft), std::abs (detectRight));

        const double d = circuitmaths::dbToGain (envelopeDb);
        const bool rising = peak > d;
        double c = d;

        if (rising)
        {
            // The rise is computed on the linear level and stored in dB, because the pull below
            // works in dB.
            envelopeDb = levelToDb (d + (peak - d) * attackCoeff);
            c = circuitmaths::dbToGain (envelopeDb);
        }

        peakFollower += (peak - peakFollower) * (peak > peakFollower ? peakAttackCoeff : peakReleaseCoeff);

        double g = levelFor (c);
        const double o = curve (row, g);

        // The level is pulled down in proportion to the reduction the curve asks for,
        // divided by the local slope so the pull is the same in dB of reduction.
        if (o > 1.0e-6)
        {
            double e = 1.0;

            // The pull is weakened while the level rises, so it holds the attack back less. At
            // ratio 2 it grows with the reduction: o = 10 dB with the 3.2 ms attack and a
            // correction of 0.5 gives 0.5 * 4.22 = 2.11.
            if (rising)
                e = attackCorrection * (ratioTwo ? std::max (1.0, 0.41 * o * attackBoost) : 1.0);

            // The curve's slope over 1 dB around g; the floor keeps the division below bounded
            // where the curve is nearly flat.
            const double sd = std::max (0.05, curve (row, g + 0.5) - curve (row, g - 0.5));
            double amount;

            if (autoReleaseEnabled)
            {
                // Reduction above the remembered amount recovers with the 40 ms factor and the
                // rest with the 4.35 s one: o = 10 and a memory of 8.4 split into 1.6 fast and 8.4
                // slow.
                amount = autoFastCoeff * std::max (0.0, o - autoReleaseState)
                         + autoSlowCoeff * std::min (autoReleaseState, o);
            }
            else
            {
                amount = releaseCoeff * o;

                // The division by sd below cancels this one, so the level falls by at least
                // minCorrection dB per sample even when little reduction is left.
                if (! rising && releaseIndex == 0 && ratioTen)
                    amount = std::max (amount, minCorrection * sd);
            }

            envelopeDb -= e * amount / sd;
            g = levelFor (circuitmaths::dbToGain (envelopeDb));
        }
        else if (! rising)
        {
            // With no reduction there is nothing to pull the level down, so it drops towards the
            // peak by itself. The gain sees the new level from the next sample on.
            envelopeDb += (levelToDb (peak) - envelopeDb) * envelopeReleaseCoeff;
        }

        envelopeDb = std::max (envelopeDb, -140.0);

        double h = curve (row, g);

        if (ratioTen && slowAttackEnabled)
        {
            // A growing reduction passes only 5 percent of its lead over the slow value: a slow
            // value of 2 dB and a curve value of 10 dB give 2.4 dB. A shrinking one is taken over
            // at once.
            if (h > slowAttackDb)
            {
                slowAttackDb += (h - slowAttackDb) * slowAttackCoeff;
                h = slowAttackDb + 0.05 * (h - slowAttackDb);
            }
            else
            {
                slowAttackDb = h;
            }
        }

        // The automatic release remembers how hard it has been working.
        if (! autoReleaseEnabled)
            autoReleaseState = 0.0;
        else if (0.84 * h > autoReleaseState)
            autoReleaseState += (0.84 * h - autoReleaseState) * autoRiseCoeff;
        else if (autoReleaseState > h)
            autoReleaseState -= autoSlowCoeff * autoReleaseState;
        else
            autoReleaseState -= 0.25 * autoSlowCoeff * autoReleaseState;

        const double gain = h > 0.0 ? circuitmaths::dbToGain (-h) : 1.0;
        // Smooths the gain over 80 µs, so sudden steps in the reduction don't reach the audio
        // directly.
        gainSmooth = gainSmoothCoeff * gainSmooth + (1.0 - gainSmoothCoeff) * gain;

        // The dry part is the input before inputGain, and makeup and output gain act on the wet
        // part only, so a mix of 0 gives back the input level.
        double outLeft = inLeft + mix * (wetGain * gainSmooth * xLeft - inLeft);
        double outRight = inRight + mix * (wetGain * gainSmooth * xRight - inRight);

        if (sidechainListen)
        {
            outLeft = detectLeft;
            outRight = detectRight;
        }

        left[i] = toOutputSample (outLeft);
        right[i] = toOutputSample (outRight);
        gainReductionDb = h;
    }

    // The needle gets the reduction of the block's last sample, negated; a block of zero samples
    // repeats the previous one.
    const double value = needle.advance (n, -gainReductionDb);
    meterValue = value;
    return value;
}


void VintageVCA::setThresholdDb (double dB)
{
    thresholdDb = dB;
    updateCoefficients();
}

void VintageVCA::setRatio (double newRatio)
{
    ratio = ratioSteps[nearestStep (newRatio, ratioSteps)];
    updateCoefficients();
}

void VintageVCA::setAttackMs (double ms)
{
    attackIndex = nearestStep (ms, attackSteps);
    updateCoefficients();
}

void VintageVCA::setReleaseMs (double ms)
{
    releaseIndex = nearestStep (ms, releaseSteps);
    updateCoefficients();
}

void VintageVCA::setAutoRelease (bool on)
{
    autoReleaseEnabled = on;
    updateCoefficients();
}

// Its detector's high-pass reaches 500 Hz at most.
void VintageVCA::setSidechainHpfHz (double hz)
{
    CircuitSettings::setSidechainHpfHz (std::min (hz, 500.0));
}

double VintageVCA::getMeterGr() const           { return meterValue; }
// The raw value of the last sample, zero or negative, without the needle's movement.
double VintageVCA::getGainReductionDb() const   { return -gainReductionDb; }
CircuitCapabilities VintageVCA::getCapabilities() const { return circuitCapabilities (2); }
