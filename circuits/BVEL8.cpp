/*
 * Compresses a stereo block in place: a detector turns the sidechain into gain reduction through a
 * table of curves, the smoothed gain scales the audio, and a four times oversampled tube stage
 * adds distortion that depends on that reduction. The threshold, ratio, attack and release setters
 * end in updateTiming(), which derives the offsets and per-sample coefficients that runDetector()
 * and tubeStage() read. Those depend on the sample rate, so prepare() has to run whenever it
 * changes. Detector states, filters and gains carry over from block to block until reset().
 */
#include "BVEL8.h"

#include "CircuitMaths.h"
#include "CircuitTable.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
    using circuitmaths::twoPi;
    using circuitmaths::clampOrLow;
    using circuitmaths::clamp01;
    using circuitmaths::finiteOrZero;
    using circuitmaths::toOutputSample;
    using circuitmaths::smootherCoefficient;


    // Gain reduction in dB at the curve input a = -39.66 + 2 k dB, k = 0..23, per ratio step.
    constexpr double curveTable[BVEL8::numRatioSteps][BVEL8::curvePoints] =
    {
        { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
        { 0.015, 0.019, 0.022, 0.025, 0.028, 0.033, 0.04, 0.052, 0.072, 0.108, 0.18, 0.324,
          0.602, 1.083, 1.828, 2.84, 4.02, 5.278, 6.61, 8.02, 9.498, 11.03, 12.56, 14.133 },
        { 0.002, 0.002, 0.002, 0.002, 0.002, 0.002, 0.002, 0.003, 0.003, 0.005, 0.01, 0.028,
          0.115, 0.437, 1.163, 2.283, 3.658, 5.096, 6.599, 8.164, 9.774, 11.421, 13.061, 14.73 },
        { 0.002, 0.002, 0.002, 0.002, 0.002, 0.002, 0.002, 0.002, 0.002, 0.003, 0.005, 0.025,
          0.19, 0.813, 1.934, 3.367, 4.88, 6.452, 8.073, 9.732, 11.422, 13.114, 14.832, 16.567 },
        { 0.002, 0.002, 0.002, 0.002, 0.002, 0.002, 0.002, 0.002, 0.002, 0.002, 0.002, 0.003,
          0.004, 0.119, 1.008, 2.475, 4.136, 5.829, 7.556, 9.319, 11.103, 12.881, 14.679, 16.49 },
        { 0.002, 0.002, 0.002, 0.002, 0.002, 0.002, 0.002, 0.002, 0.002, 0.002, 0.002, 0.003,
          0.213, 1.656, 3.455, 5.291, 7.147, 9.023, 10.91, 12.795, 14.69, 16.59, 18.489, 20.373 },
        { 0.002, 0.002, 0.002, 0.002, 0.002, 0.002, 0.002, 0.002, 0.002, 0.002, 0.002, 0.003,
          0.003, 0.004, 0.005, 0.622, 2.466, 4.39, 6.316, 8.257, 10.211, 12.15, 14.087, 16.03 },
        { 0.002, 0.002, 0.002, 0.002, 0.002, 0.002, 0.002, 0.002, 0.002, 0.002, 0.002, 0.003,
          0.003, 0.315, 2.161, 4.104, 6.05, 8.005, 9.967, 11.927, 13.885, 15.846, 17.813, 19.776 },
    };

    // First point of the curve axis. With 24 points 2 dB apart the last one lies at -39.66 + 46 =
    // 6.34, so this, curveEnd and the table's width have to change together.
    constexpr double curveStart = -39.66;
    constexpr double curveEnd = 6.34;
    // Applied to the interpolated table value before any roll-back is taken off.
    constexpr double curveScale = 1.075;

    // Roll-back (start in dB of curve input, slope in dB per dB); a slope of 0 means none.
    constexpr double rollBackStart[BVEL8::numRatioSteps] = { 0, -13.6, 0, 0, -9.6, 0, -7.6, -10.6 };
    constexpr double rollBackSlope[BVEL8::numRatioSteps] = { 0, 0.056, 0, 0, 0.073, 0, 0.08, 0.07 };
    // Share of the peak follower's reduction that counts; only steps 6 and 7 use it.
    constexpr double peakShare[BVEL8::numRatioSteps] = { 0, 0, 0, 0, 0, 0, 0.25, 0.25 };
    // Read for steps 1 to 4 only, where it sets the largest onset softening.
    constexpr double onsetBase[BVEL8::numRatioSteps] = { 0, 3.4, 4.0, 5.0, 1.5, 0, 0, 0 };

    // Milliseconds; the first row serves steps 0 to 5, the second steps 6 and 7.
    constexpr double attackBreakpoints[2][5] = { { 0.03, 2.5, 4.0, 6.5, 28.0 },
                                                 { 0.03, 2.5, 6.5, 13.0, 28.0 } };
    constexpr double releaseBreakpoints[5] = { 40.0, 130.0, 380.0, 650.0, 850.0 };

    // Clamp that maps NaN to the lower bound.


    // Logarithmic interpolation over five breakpoints at position p in 0..4.
    double logInterpolate (const double* breakpoints, double p)
    {
        // Capped at 3 so that p = 4 reads the last pair with f = 1 instead of running past the
        // table. Halfway between two points gives their geometric mean: release position 1.5 is
        // about 222 ms.
        const int j = std::min ((int) std::floor (p), 3);
        const double f = p - (double) j;
        return std::exp ((1.0 - f) * std::log (breakpoints[j]) + f * std::log (breakpoints[j + 1]));
    }

    // One-pole factor for a time in seconds.

    // T(z) = z (z² + 27) / (9 z² + 27), -1 below -3 and 1 above 3.
    double saturate (double z)
    {
        // The formula reaches exactly 1 at z = 3 (3 * 36 / 108), so the switch to a constant makes
        // no step.
        if (z < -3.0)
            return -1.0;
        if (z > 3.0)
            return 1.0;

        const double z2 = z * z;
        return z * (z2 + 27.0) / (9.0 * z2 + 27.0);
    }

    // Anything that would not be a finite float is written as 0.


    constexpr double stageLimit = 1.0e5;

    // The output's soft limit: above 0.9 the magnitude bends towards 1.32.
    double softLimit (double y)
    {
        const double magnitude = std::abs (y);

        // The negated test lets a NaN through unchanged, to be dealt with at the output.
        if (! (magnitude > 0.9))
            return y;

        // The bend starts with slope 1, so the curve joins the straight part without a corner. An
        // input of 1.32 gives t = 1, a share of 0.794 and an output of about 1.233.
        const double t = (magnitude - 0.9) / 0.42;
        // t / cbrt (1 + t³), written so that a huge t gives 1 rather than inf / inf.
        const double share = t < 1.0 ? t / std::cbrt (1.0 + t * t * t) : 1.0 / std::cbrt (1.0 + 1.0 / (t * t * t));
        const double limited = 0.9 + 0.42 * share;
        return y < 0.0 ? -limited : limited;
    }

    // The asymmetric clipper of ratio step 0: v / (1 + (v / C)^16)^(1/16).
    double stepZeroClip (double v)
    {
        // Unequal ceilings for the two halves of the wave add even harmonics.
        const double ceiling = v >= 0.0 ? 1.56 : 1.404;
        const double r = std::abs (v) / ceiling;

        // The result has long reached the ceiling here. Going on with a huge r would overflow its
        // 16th power and turn the quotient into 0.
        if (r > 1.0e8)
            return v >= 0.0 ? ceiling : -ceiling;

        // Repeated squaring builds the 16th power. Well below the ceiling the signal is almost
        // untouched; exactly at it the factor is about 0.958.
        const double r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
        return v / circuitmaths::pow (1.0 + r8 * r8, 1.0 / 16.0);
    }
}


BVEL8::BVEL8()
{
    // Usable for 44100 Hz before the first prepare; the settings keep their as-built values.
    delayLeft.delay = delayRight.delay = oversamplerLeft.latencySamples();
    distortionCoeff = smootherCoefficient (0.015, sampleRate);
    updateSidechainFilters();
    // Passing false leaves the attack, release and softening values alone and computes only what
    // depends on the rate.
    updateTiming (false);
}

//==============================================================================
void BVEL8::prepare (double fs, int)
{
    // Stored first, because the filter and timing updates below read it.
    sampleRate = fs;

    for (auto* blocker : { &dcBlockerLeft, &dcBlockerRight })
    {
        blocker->pole = 1.0 - 31.4 / fs;
        blocker->reset();
    }

    // Prepared before reset(), which takes the dry delay from the oversampler's latency.
    oversamplerLeft.prepare (fs);
    oversamplerRight.prepare (fs);

    for (int ch = 0; ch < 2; ++ch)
    {
        scHighPass[ch].reset();
        scLowPass[ch].reset();
        presenceFilter[ch].reset();
    }

    updateSidechainFilters();

    // Equal ballistics for all three needles make the combined and the channel readings
    // comparable.
    for (auto* n : { &needle, &needleA, &needleB })
    {
        n->sampleRate = fs;
        n->onePoleTime = 0.065;
        n->naturalFrequency = 23.0;
        n->damping = 0.65;
        n->lagWindow = 0.02;
        n->riseFactor = 1.0;
    }

    distortionCoeff = smootherCoefficient (0.015, fs);
    updateTiming();
    reset();
}

// Keeps settings and coefficients and clears signal history and readings.
void BVEL8::reset()
{
    // Both channels use the left oversampler's latency for the dry delay, so dry and wet line up
    // in the mix.
    const int latency = oversamplerLeft.latencySamples();

    for (auto* line : { &delayLeft, &delayRight })
    {
        line->reset();
        line->delay = latency;
    }

    detectorA = Detector {};
    detectorB = Detector {};
    // Unity, so that the first samples fade into compression from an open gain.
    gainA = gainB = 1.0;

    oversamplerLeft.reset();
    oversamplerRight.reset();
    dcBlockerLeft.reset();
    dcBlockerRight.reset();

    for (int ch = 0; ch < 2; ++ch)
    {
        scHighPass[ch].reset();
        scLowPass[ch].reset();
        presenceFilter[ch].reset();
    }

    for (auto* n : { &needle, &needleA, &needleB })
        n->reset();

    meterValue = 0.0;
    meterValueA = 0.0;
    meterValueB = 0.0;
    gainReductionDb = 0.0;
    gainReductionADb = 0.0;
    gainReductionBDb = 0.0;
}

//==============================================================================
void BVEL8::setThresholdDb (double dB)
{
    thresholdDb = dB;
    updateTiming();
}

void BVEL8::setRatio (double r)
{
    // The nearest step on a logarithmic scale; on a tie the lower one.
    const double target = std::log (std::max (1.0, r));   // NaN gives 1
    // Step 0 is the starting candidate and counts as ratio 1, whose logarithm is 0. The strict
    // comparison in the loop lets a later step win only when it is closer.
    int best = 0;
    double bestDistance = std::abs (target);

    for (int step = 1; step < numRatioSteps; ++step)
    {
        // Distances are compared as logarithms, so the border between ratios of 2 and 8 would lie
        // at 4, not at 5.
        const double distance = std::abs (target - std::log (stepRatios[step]));
        if (distance < bestDistance)
        {
            best = step;
            bestDistance = distance;
        }
    }

    ratioStep = best;
    // The step selects the attack breakpoints, the softening and the release behaviour, so all
    // timing has to follow it.
    updateTiming();
}

void BVEL8::setAttackMs (double ms)
{
    // The raw setting is kept because the attack time in use depends on the ratio step too and is
    // derived again when that changes.
    attackSetting = ms;
    attackMs = clampOrLow (ms, 0.03, 28.0);
    updateTiming();
}

void BVEL8::setReleaseMs (double ms)
{
    releaseSetting = ms;
    releaseMs = clampOrLow (ms, 40.0, 1200.0);
    updateTiming();
}

void BVEL8::setCharacter (double mode)
{
    // Rounds to the nearest mode. Mode 0 adds no extra distortion, mode 1 adds a second-order
    // term, modes 2 and 3 a third-order one, and mode 2 also raises the cubic term of the whole
    // stage.
    audioMode = (int) std::lround (clampOrLow (mode, 0.0, 3.0));
}

// Modes other than 0 share one detector and one gain.
void BVEL8::setStereoMode (int mode) { dualDetectors = mode == 0; }

CircuitCapabilities BVEL8::getCapabilities() const { return circuitCapabilities (7); }

int BVEL8::getLatencySamples() const
{
    return oversamplerLeft.latencySamples();
}

//==============================================================================
double BVEL8::curveGainReduction (int step, double a)
{
    step = std::clamp (step, 0, numRatioSteps - 1);

    // Also catches NaN, which must not reach the integer conversion below.
    if (! (a > curveStart))
        return 0.0;

    const double* row = curveTable[step];
    // Position in table steps of 2 dB. For step 1 and a = -10.66 it is 14.5: halfway between 1.828
    // and 2.84 is 2.334, times 1.075 is 2.509, less a roll-back of 2.94 * 0.056 leaves about 2.34
    // dB.
    const double c = (a - curveStart) / 2.0;
    double g;

    if (c < (double) (curvePoints - 1))
    {
        const int i = (int) c;
        g = row[i] + (c - (double) i) * (row[i + 1] - row[i]);
    }
    else
    {
        // Past the table the last segment's slope continues, so louder input keeps getting more
        // reduction.
        g = row[curvePoints - 1] + (a - curveEnd) * (row[curvePoints - 1] - row[curvePoints - 2]) / 2.0;
    }

    g *= curveScale;

    // Takes reduction back above the start point; max() keeps it from turning into a boost.
    if (rollBackSlope[step] > 0.0 && a > rollBackStart[step])
        g = std::max (0.0, g - (a - rollBackStart[step]) * rollBackSlope[step]);

    return g;
}

double BVEL8::staticCurve (double inputDb) const
{
    // Leaves out onset softening, smoothing and makeup. At a threshold of -30 dB the offset is
    // 6.34, so an input of 0 dB lands on the table's last point.
    return inputDb - curveGainReduction (ratioStep, inputDb + levelOffsetDb);
}

//==============================================================================
void BVEL8::updateSidechainFilters()
{
    // Up to 95 Hz the setting is simply the high-pass corner. Above that it also brings in the
    // presence boost, while the corner takes a path of its own.
    const double h = sidechainHpfHz;
    double corner = h;
    presenceAmount = 0.0;

    if (h > 95.0)
    {
        // The divisor is ln (600 / 95), so the amount grows from 0 at 95 Hz to its full size at
        // 600 Hz.
        presenceAmount = std::min (1.0, std::log (h / 95.0) / 1.8430527636156055);

        // The pieces meet: the corner rests at 95 Hz up to a setting of 300, falls to about 25 Hz
        // at 600 and rises again, reaching about 312 Hz at 1200.
        if (h <= 300.0)
            corner = 95.0;
        else if (h <= 600.0)
            corner = 95.0 * std::pow (h / 300.0, -1.926);
        else
            corner = 25.0 * std::pow (h / 600.0, 3.64);
    }

    highPassCorner = corner;
    // At 25 Hz and below process() skips the high-pass.
    highPassActive = corner > 25.0;

    for (int ch = 0; ch < 2; ++ch)
    {
        // Only coefficients change, so the filters keep their memories when a setting moves.
        scHighPass[ch].coefficient = OnePole::coefficientFor (corner, sampleRate);
        scHighPass[ch].highPass = true;
        scLowPass[ch].coefficient = OnePole::coefficientFor (sidechainLpfHz, sampleRate);
        scLowPass[ch].highPass = false;
    }

    // Lowers the whole detector signal as the boost grows: at full amount the peak stands at 8.7 -
    // 3.22 = 5.48 dB and distant frequencies at -3.22 dB.
    presenceGain = circuitmaths::dbToGain (-3.22 * presenceAmount);

    // Peaking filter at 6565 Hz, Q 0.34; kept below Nyquist at very low sample rates.
    const double w = std::min (41249.11154163398 / sampleRate, 0.9 * 3.141592653589793);
    const double alpha = std::sin (w) / 0.68;
    // The square root of the peak's linear gain, as the numerator multiplies by it and the
    // denominator divides by it. With no presence it is 1 and the filter is flat.
    const double A = std::pow (10.0, 8.7 * presenceAmount / 40.0);
    const double a0 = 1.0 + alpha / A;

    // The coefficients are divided by a0 here, so the filter itself needs no division.
    for (auto& section : presenceFilter)
    {
        section.b0 = (1.0 + alpha * A) / a0;
        section.b1 = -2.0 * std::cos (w) / a0;
        section.b2 = (1.0 - alpha * A) / a0;
        section.a1 = -2.0 * std::cos (w) / a0;
        section.a2 = (1.0 - alpha / A) / a0;
    }
}

// Order matters: the attack and release times come first, because the coefficients further down
// are computed from them.
void BVEL8::updateTiming (bool replaceTimes)
{
    const int step = ratioStep;
    const bool peakSteps = step >= 6;

    if (replaceTimes)
    {
        // 1. Attack: the setting 0..200 ms read through a 0.3 power onto the breakpoints.
        const double p = clamp01 (std::pow (clampOrLow (attackSetting, 0.0, 200.0) / 200.0, 0.3)) * 4.0;
        // A setting of 20 ms gives 0.1 to the power 0.3, about 0.5, so p is near 2 and the attack
        // about 4 ms, or 6.5 ms for steps 6 and 7. The ends give 0.03 and 28 ms.
        attackMs = std::clamp (logInterpolate (attackBreakpoints[peakSteps ? 1 : 0], p), 0.03, 28.0);

        // 2. Release: the setting 5..5000 ms likewise.
        const double q = clamp01 (std::pow (clampOrLow (releaseSetting - 5.0, 0.0, 4995.0) / 4995.0, 0.3)) * 4.0;
        // A setting of 5 ms gives 40 ms and one of 5000 ms gives 850 ms.
        releaseMs = std::clamp (logInterpolate (releaseBreakpoints, q), 40.0, 1200.0);

        // 3. Onset softening of steps 1 to 4.
        if (step >= 1 && step <= 4)
        {
            const double u0 = std::max (0.0, (attackMs - 1.0) / 27.0);
            // The divisor is ln (1300 / 40), so this factor falls from 1 at a release of 40 ms
            // towards 0 at 1300 ms, while u0 rises from 0 at an attack of 1 ms to 1 at 28 ms.
            const double u1 = std::max (0.0, 1.0 - std::log (std::max (1.0, releaseMs) / 40.0) / 3.481240089335692);
            // Slow attack with fast release softens most: step 3 at 28 ms and 40 ms gets 1.25 * 5
            // = 6.25 dB.
            kneeSofteningDb = std::min (1.0, u1) * 1.25 * onsetBase[step] * std::min (1.0, u0);
        }
        else
        {
            kneeSofteningDb = 0.0;
        }
    }

    // 4. Nothing rate-dependent before the first prepare.
    const double fs = sampleRate;
    if (! (fs > 0.0))
        return;

    // 5. Threshold: an offset of the curve input and the tube stage's drive.
    const double t = clampOrLow (thresholdDb, -60.0, 0.0);
    // Distance of the threshold below -30 dB. At -40 dB it is 10, the offset 16.34 and the drive
    // 17.69 dB, so a lower threshold gives both more reduction and more distortion.
    const double u = -30.0 - t;
    levelOffsetDb = u + 6.34;
    // The lower bound keeps the drive at 1 or more, which matters because tubeStage() divides by
    // it.
    drive = circuitmaths::dbToGain (std::min (40.0, std::max (0.0, 1.135 * u + 6.34)));

    // 6. Attack coefficient; steps 6 and 7 attack up to three times faster.
    const double F = peakSteps ? 3.0 - 2.1 * std::clamp ((attackMs - 1.0) / 19.0, 0.0, 1.0) : 1.0;
    // For steps 6 and 7, F falls from 3 at 1 ms to 0.9 at 20 ms and beyond. With 1 ms, F = 3 and
    // 48 kHz the exponent is -1 / 7.2, so each sample covers about 13 % of the distance.
    attackCoeff = 1.0 - std::exp (-1.0 / (0.00045 * attackMs * fs / F));

    // 7. Release.
    double C = releaseMs;
    // Stretches short releases: 300 ms becomes 465 ms, and from 555 ms on nothing is added.
    if (step == 7)
        C = (1.55 - 0.55 * std::clamp ((releaseMs - 300.0) / 255.0, 0.0, 1.0)) * releaseMs;

    releaseSeconds = 0.00072 * C;
    // Share of the gain reduction that moves into the slow store; steps with 0 release in one
    // stage.
    twoStageAmount = step == 5 ? 0.5 : (step == 7 ? 0.45 : 0.0);

    // 8. The remaining factors.
    peakAttackCoeff = smootherCoefficient (0.0003, fs);
    // At least 30 ms, so the peak follower does not fall back between the crests of low notes.
    peakReleaseCoeff = smootherCoefficient (std::max (0.03, releaseSeconds), fs);
    releaseCoeff = smootherCoefficient (releaseSeconds, fs);
    holdFallCoeff = smootherCoefficient (0.34, fs);
    holdRiseCoeff = smootherCoefficient (0.06, fs);
    smoothCoeff = smootherCoefficient (0.65, fs);
    twoStageRiseCoeff = smootherCoefficient (0.8, fs);
    twoStageReleaseCoeff = smootherCoefficient (0.55 * releaseSeconds, fs);
    secondCoeff = smootherCoefficient (1.0, fs);
    // dB per sample: 5 dB in each effective release time, so a release of 500 ms gives 5 / 0.36,
    // about 13.9 dB per second. The two cases meet at 100 dB per second.
    releaseLimit = (0.00072 * releaseMs < 0.05 ? 100.0 : 5.0 / (0.00072 * releaseMs)) / fs;
    // A time constant of 30 microseconds, long enough to round off steps in the gain.
    gainSmoothing = std::exp (-1.0 / (0.00003 * fs));
}

//==============================================================================
double BVEL8::detectorGainReduction (const Detector& d, double a) const
{
    const int step = ratioStep;
    double g = curveGainReduction (step, a);

    if (step >= 6)
    {
        // The floor avoids the logarithm of 0 in silence.
        const double peakDb = d.peak > 1.0e-7 ? circuitmaths::gainToDb (d.peak) : -140.0;
        const double offset = levelOffsetDb;
        // The peak's contribution is capped, and the cap widens as the threshold falls: 2.4 dB at
        // -30 dB, 5.4 dB at -40 dB.
        const double gp = std::min (curveGainReduction (step, peakDb + offset) * peakShare[step],
                                    2.4 + 0.3 * std::max (0.0, offset - 6.34));
        // The larger value wins, so a sharp peak is caught before the slower level has followed.
        g = std::max (g, gp);
    }

    return g;
}

// Expects a rectified sample, returns the gain reduction in positive dB and hands back in c the
// linear level that the tube stage is scaled by. The numbered steps depend on each other, as most
// work on the level left by the one before.
double BVEL8::runDetector (Detector& d, double x, double& c)
{
    const int step = ratioStep;
    const double offset = levelOffsetDb;

    // 1. Fast peak follower.
    d.peak += (x - d.peak) * (x > d.peak ? peakAttackCoeff : peakReleaseCoeff);

    // 2. Attack in the linear domain.
    const double lin = circuitmaths::dbToGain (d.levelDb);
    const bool attacking = x > lin;

    if (attacking)
    {
        // Moves a fixed share of the linear distance, so large jumps climb quickly in dB.
        c = lin + (x - lin) * attackCoeff;
        d.levelDb = circuitmaths::levelToDb (c);
    }
    else
    {
        // The level before this sample's release, as the release happens further down.
        c = lin;
    }

    // 3. Gain reduction at the level.
    double a = d.levelDb + offset;
    // Once the reduction is practically 0 the release is skipped, so the level stays where the
    // reduction ran out.
    double g = detectorGainReduction (d, a);

    // 4. Release: the gain reduction falls by about r dB per sample.
    if (g > 1.0e-6)
    {
        // Release is planned in dB of reduction but stored as level. The curve's slope, measured
        // over 1 dB around the level, converts it: 0.01 dB of reduction at slope 0.8 lowers the
        // level by 0.0125 dB. The bound of 0.05 prevents a huge drop on flat parts.
        const double slope = std::max (0.05, curveGainReduction (step, a + 0.5) - curveGainReduction (step, a - 0.5));
        double r;

        if (twoStageAmount <= 0.0)
        {
            // Proportional to g, so the reduction dies away exponentially.
            r = releaseCoeff * g;
            // Long releases run 1.6 times slower and under a ceiling, so deep reduction recovers
            // at a nearly constant speed.
            if (releaseSeconds > 0.4)
                r = std::min (r / 1.6, (1.0 + 0.03 * g) * releaseLimit * 1.35);
        }
        else
        {
            // Splits the reduction: what exceeds the slow store leaves quickly, the rest with a
            // time of one second. With g = 10 and a store of 5, each part is 5 dB.
            double w = std::max (0.0, g - d.twoStage);
            double v = std::min (d.twoStage, g) * secondCoeff;

            if (step == 7 && releaseSeconds > 0.4)
            {
                w *= 0.25;
                v = std::min (v, releaseLimit);
            }

            r = w * twoStageReleaseCoeff + v;
        }

        // During an attack the release is cut to a quarter, or stopped for steps 6 and 7 with
        // attacks above 10 ms, so that it does not pull against the rising level.
        double factor = 1.0;
        if (attacking)
            factor = (step >= 6 && attackMs > 10.0) ? 0.0 : 0.25;

        d.levelDb -= r * factor / slope;
    }

    // 5. Floor.
    d.levelDb = std::max (-140.0, d.levelDb);

    // 6. The gain reduction at the new level.
    a = d.levelDb + offset;
    // Evaluated again because the release has moved the level since.
    g = detectorGainReduction (d, a);

    // 7. Onset softening.
    const double o = kneeSofteningDb;
    // Removes nearly all of a small reduction and at most o dB of a large one: g = 10 with o = 5
    // leaves about 5.7 dB.
    if (o > 0.01)
        g = std::max (0.0, g - (1.0 - std::exp (-g / std::max (0.5, o))) * o);

    // 8. Slow copy.
    d.smoothGr += (g - d.smoothGr) * smoothCoeff;

    // 9. Blend of the fast and the slow gain reduction.
    double t = std::clamp ((releaseMs - 40.0) / 80.0, 0.0, 1.0);
    // Steps 6 and 7 use less of the slow copy when the threshold is low or the attack long; at an
    // attack of 28 ms none is left.
    if (step >= 6)
        t = (1.0 - 0.7 * std::clamp ((offset - 6.34) / 9.69, 0.0, 1.0))
            * std::min (t, std::clamp ((28.0 - attackMs) / 4.0, 0.0, 1.0));

    // The slow copy never weighs more than 5 %: g = 10 and a copy of 6 give 9.8 dB.
    const double k = 1.0 - 0.05 * t;
    const double out = k * g + (1.0 - k) * d.smoothGr;

    // 10. Two-stage state.
    const double m = twoStageAmount;
    if (m > 0.0)
    {
        // The store fills slowly towards its share of g and empties only once g has fallen below
        // it. Between the two it stands still, which preserves the tail during the fast stage.
        if (g * m > d.twoStage)
            d.twoStage += (g * m - d.twoStage) * twoStageRiseCoeff;
        else if (g < d.twoStage)
            d.twoStage -= secondCoeff * d.twoStage;
    }
    else
    {
        d.twoStage = 0.0;
    }

    // 11. Extra hold of fast releases.
    if (m <= 0.0)
    {
        // Full strength at releases of 0.15 s and less, fading to nothing at 0.4 s.
        const double h = std::clamp ((0.4 - releaseSeconds) * 4.0, 0.0, 1.0) * 0.46;

        if (h > 0.0)
        {
            if (d.hold < g * h)
                d.hold += (g * h - d.hold) * holdRiseCoeff;
            else
                d.hold -= holdFallCoeff * d.hold;

            // After a loud passage the reduction falls quickly to the held value, at most 46 % of
            // g, and then follows the slower decay.
            return std::max (d.hold, out);
        }
    }

    // Cleared so that a later change of release does not bring back an old value.
    d.hold = 0.0;
    return out;
}

//==============================================================================
double BVEL8::tubeStage (double x, double& toneState, double k2, double k3, double power, double cf, double kappa) const
{
    // Slows the signal that feeds the third-order term only; the direct signal x stays unfiltered.
    toneState += (x - toneState) * cf;
    // Dividing by the level makes the distortion depend on the waveform rather than on loudness.
    const double u = std::clamp (toneState / power, -4.0, 4.0);
    const double t = saturate (2.3 * u);

    // The bracket is the saturation curve minus its own straight line, so it vanishes for small u
    // and adds only distortion; at u = 1 it is about -0.57.
    double y = x + k2 * x * x + k3 * power * (t / 2.3 - u);

    const double driven = y * drive;
    // Dividing the cube by the drive brings it back to the scale of y, so the amount grows with
    // the square of the drive.
    y += kappa * driven * driven * driven / drive;

    // Step 0 has no compression curve and clips instead. Clipping at the driven level and dividing
    // back puts the positive ceiling at 1.56 / drive.
    if (ratioStep == 0)
        y = stepZeroClip (y * drive) / drive;

    // Guard: 100 dB above full scale, where the output limit has long reached 1.32 at any makeup,
    // so an absurd input level cannot charge the DC blocker for minutes.
    return std::clamp (y, -stageLimit, stageLimit);
}

// Works in place, the keys may be null, and channel B's meter value is returned.
double BVEL8::process (float* left, float* right, const float* keyLeft, const float* keyRight, int n)
{
    const int latency = oversamplerLeft.latencySamples();
    delayLeft.delay = latency;
    delayRight.delay = latency;

    // Both key channels are needed; with one missing the detector listens to the input.
    const bool useKey = externalSidechain && keyLeft != nullptr && keyRight != nullptr;
    const bool lowPassOn = sidechainLpfHz < 19000.0;
    const bool presenceOn = presenceAmount > 1.0e-4;
    const double fs = sampleRate;
    const double wet = mix;
    const double outGain = makeupGain * outputGain;
    const int mode = audioMode;
    // Starting from the published readings lets a block without samples keep them.
    double lastGr = gainReductionDb, lastGrA = gainReductionADb, lastGrB = gainReductionBDb;

    for (int i = 0; i < n; ++i)
    {
        // 1. Non-finite input becomes 0, in the caller's buffer too.
        if (! std::isfinite (left[i]))
            left[i] = 0.0f;
        if (! std::isfinite (right[i]))
            right[i] = 0.0f;

        // 2. Dry path.
        const double dryL = delayLeft.process (left[i]);
        // The dry path is tapped before the input gain.
        const double dryR = delayRight.process (right[i]);

        // 3. Input gain.
        const double a = left[i] * inputGain;
        const double b = right[i] * inputGain;

        // 4. Sidechain.
        double d[2] = { a, b };
        // The key replaces the input entirely and is not subject to the input gain.
        if (useKey)
        {
            d[0] = finiteOrZero (keyLeft[i]);
            d[1] = finiteOrZero (keyRight[i]);
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            if (highPassActive)
                d[ch] = scHighPass[ch].process (d[ch]);
            if (lowPassOn)
                d[ch] = scLowPass[ch].process (d[ch]);
            if (presenceOn)
                d[ch] = presenceFilter[ch].process (d[ch]) * presenceGain;
        }

        // 5. Detection.
        double grL, grR, cL, cR;
        if (dualDetectors)
        {
            grL = runDetector (detectorA, std::abs (d[0]), cL);
            grR = runDetector (detectorB, std::abs (d[1]), cR);
        }
        else
        {
            // The channels are averaged before rectifying: 0.5 and 0.3 give 0.4.
            grL = runDetector (detectorA, std::abs ((d[0] + d[1]) / 2.0), cL);
            grR = grL;
            cR = cL;
        }

        if (! std::isfinite (grL) || ! std::isfinite (grR))
        {
            // Cannot happen with finite input; keeps a fault from ringing on.
            detectorA = Detector {};
            detectorB = Detector {};
            grL = grR = 0.0;
            cL = cR = 0.0;
        }

        // 6. Gains.
        gainA = gainSmoothing * gainA + (1.0 - gainSmoothing) * circuitmaths::dbToGain (-grL);
        // With a shared detector the right channel takes the identical gain, so the stereo image
        // does not shift.
        gainB = dualDetectors ? gainSmoothing * gainB + (1.0 - gainSmoothing) * circuitmaths::dbToGain (-grR) : gainA;

        // 7. Up to four times the rate.
        double upL[4], upR[4];
        // The gain acts before the tube stage, so the stage distorts the signal already
        // compressed.
        oversamplerLeft.upsample (a * gainA, upL);
        oversamplerRight.upsample (b * gainB, upR);

        // 8. Distortion amount.
        if (mode > 0)
            distortion += (distortionTarget - distortion) * distortionCoeff;

        // 9. Tube-stage terms.
        const double dd = distortion > 1.0e-4 ? circuitmaths::dbToGain (26.0 * circuitmaths::pow (distortion, 0.75)) : 1.0;
        // In mode 2 both cases give 0.048 where they meet, as dd is 1 there.
        const double kappa = mode == 2 ? (distortion <= 1.0e-4 ? 0.048 : 0.003 + 0.045 * dd) : 0.003;

        // Worked out once per sample at the base rate and used for all four oversampled ones,
        // which saves the costly functions.
        struct Terms { double k2, k3, power, cf; };
        const auto termsFor = [&] (double gr, double g, double c)
        {
            // Level after the gain; the floor keeps the divisions by it finite in silence.
            const double power = std::max (1.0e-5, c * g);
            // Grows from 0.5 dB of reduction to its full size at 7 dB and fades again above 18 dB.
            const double e2 = mode == 1 ? 0.005 * dd * std::min (1.0, std::max (0.0, (gr - 0.5) / 6.5))
                                              * circuitmaths::dbToGain (-std::min (12.0, std::max (0.0, gr - 18.0)))
                                        : 0.0;
            // Full at 8 dB of reduction; above 12 dB it drops by 3 dB for each further dB, by 18
            // dB at most.
            const double e3 = mode >= 2 ? 0.05 * dd * std::clamp (gr / 8.0, 0.0, 1.0)
                                              * circuitmaths::dbToGain (-std::min (18.0, 3.0 * std::max (0.0, gr - 12.0)))
                                        : 0.0;
            // Present in all modes and raised by the drive and by the modes above 0.
            double l2 = 0.00172 * drive / std::max (1.0e-4, g) * circuitmaths::dbToGain (-std::min (14.0, 2.0 * std::max (0.0, gr - 20.0)));
            if (mode > 0)
                l2 *= 1.0 + dd * (mode == 1 ? 1.0 : 2.2);
            const double l3 = 0.009 * std::clamp ((gr - 0.5) / 3.5, 0.0, 1.0)
                              * circuitmaths::dbToGain (-std::min (12.0, 2.5 * std::max (0.0, gr - 11.0)));

            // Between 12 and 14 dB of reduction the corner glides on a logarithmic scale from 20
            // kHz to 600 Hz; at 13 dB it is about 3.5 kHz.
            const double q = std::clamp ((gr - 12.0) / 2.0, 0.0, 1.0);
            const double corner = std::exp ((1.0 - q) * std::log (20000.0) + q * std::log (600.0));

            // The rate is 4 fs because the filter runs once per oversampled sample. The cap of 1
            // stops it from overshooting its input at low rates.
            return Terms { e2 / power + l2, e3 + l3, power, std::min (1.0, twoPi * corner / (4.0 * fs)) };
        };

        const Terms termsL = termsFor (grL, gainA, cL);
        const Terms termsR = dualDetectors ? termsFor (grR, gainB, cR) : termsL;

        // 10. The tube stage at the high rate.
        for (int k = 0; k < 4; ++k)
        {
            upL[k] = tubeStage (upL[k], toneStateLeft, termsL.k2, termsL.k3, termsL.power, termsL.cf, kappa);
            upR[k] = tubeStage (upR[k], toneStateRight, termsR.k2, termsR.k3, termsR.power, termsR.cf, kappa);
        }

        // 11. Back to the base rate, without DC.
        double yL = dcBlockerLeft.process (oversamplerLeft.downsample (upL));
        double yR = dcBlockerRight.process (oversamplerRight.downsample (upR));

        // An overflow inside the stage (only from absurd input levels) must not stay in its memories.
        if (! std::isfinite (yL))
        {
            oversamplerLeft.reset();
            dcBlockerLeft.reset();
            toneStateLeft = 0.0;
            yL = 0.0;
        }
        if (! std::isfinite (yR))
        {
            oversamplerRight.reset();
            dcBlockerRight.reset();
            toneStateRight = 0.0;
            yR = 0.0;
        }

        // 12. Gain and soft limit.
        yL = softLimit (yL * outGain);
        yR = softLimit (yR * outGain);

        // 13. Mix, or the listen signals.
        double outL = dryL + wet * (yL - dryL);
        // Only the wet signal has passed the soft limit.
        double outR = dryR + wet * (yR - dryR);
        if (sidechainListen)
        {
            // The sidechain after its filters, without compression, makeup or mix.
            outL = d[0];
            outR = d[1];
        }

        left[i] = toOutputSample (outL);
        right[i] = toOutputSample (outR);

        // 14. Gain reduction.
        lastGr = std::max (grL, grR);
        // The channel readings show which side is working; the combined one takes the larger.
        lastGrA = grL;
        lastGrB = grR;
    }

    gainReductionDb = lastGr;
    gainReductionADb = lastGrA;
    gainReductionBDb = lastGrB;

    const int samples = std::max (0, n);
    // Reduction is kept as positive dB in this class, while the needles are fed negative values.
    meterValue = needle.advance (samples, -lastGr);
    meterValueA = needleA.advance (samples, -lastGrA);
    meterValueB = needleB.advance (samples, -lastGrB);
    return meterValueB;
}
