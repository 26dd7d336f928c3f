/*
 * Levels a stereo block in place, one sample at a time. Each sample enters look-ahead rings while
 * detectChannel measures it undelayed; gainCurve turns the louder channel into a wanted reduction,
 * and a chain of cell states and smoothers shapes that over time. The resulting gain meets the
 * delayed audio ahead of transformerStep, the output filters and outputLimiter. Detector, cell and
 * transformer state carries over from block to block. Coefficients and ring lengths depend on the
 * sample rate, so prepare stores the rate first, then designs the filters, sizes the rings and
 * clears the state.
 */
#include "TT2A.h"

#include "CircuitMaths.h"
#include "CircuitTable.h"
#include "SoftClipContinuation.h"

#include <algorithm>
#include <cmath>

namespace
{
    using circuitmaths::twoPi;
    using circuitmaths::clampOrLow;
    using circuitmaths::finiteOrZero;
    using circuitmaths::smootherCoefficient;

    constexpr double sqrtHalf = 0.70710678118654752440084436210485;

    // Dividing by a0 leaves a filter whose own a0 is an implied 1, so five stored coefficients are
    // enough.
    void setNormalised (Biquad& f, double b0, double b1, double b2, double a0, double a1, double a2)
    {
        f.b0 = b0 / a0;
        f.b1 = b1 / a0;
        f.b2 = b2 / a0;
        f.a1 = a1 / a0;
        f.a2 = a2 / a0;
    }

    // Peaking equaliser; alpha = sin(w0) / alphaDivisor.
    void designPeaking (Biquad& f, double hz, double fs, double alphaDivisor, double A)
    {
        const double w0 = twoPi * hz / fs;
        const double c = std::cos (w0);
        // The divisor is twice the Q. The gain at the centre is A squared, so A has to be 10^(dB /
        // 40), not 10^(dB / 20).
        const double alpha = std::sin (w0) / alphaDivisor;

        setNormalised (f, 1.0 + alpha * A, -2.0 * c, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * c, 1.0 - alpha / A);
    }

    // High shelf with Q = 1/sqrt(2).
    void designHighShelf (Biquad& f, double hz, double fs, double A)
    {
        const double w0 = twoPi * hz / fs;
        const double c = std::cos (w0);
        const double alpha = std::sin (w0) / (2.0 * sqrtHalf);
        const double k = 2.0 * std::sqrt (A) * alpha;

        // Gain is 1 at DC and A squared at the top of the band; an A of 0.9306 therefore means
        // about -1.25 dB.
        setNormalised (f,
                       A * ((A + 1.0) + (A - 1.0) * c + k),
                       -2.0 * A * ((A - 1.0) + (A + 1.0) * c),
                       A * ((A + 1.0) + (A - 1.0) * c - k),
                       (A + 1.0) - (A - 1.0) * c + k,
                       2.0 * ((A - 1.0) - (A + 1.0) * c),
                       (A + 1.0) - (A - 1.0) * c - k);
    }


    // Reduction in dB for a level this many dB over the threshold. Far over, the
    // curve flattens, and low thresholds bend it further.
    double gainCurve (double over, double threshold, bool limit)
    {
        // Negated so that a NaN also returns 0 instead of entering the power function.
        if (! (over > 0.0))
            return 0.0;

        // 10 dB over gives 0.32 * 17.8 = 5.7 dB, 20 dB over gives 13.5 dB: the slope keeps growing
        // with the level.
        double t = 0.32 * circuitmaths::pow (over, 1.25);

        if (limit)
            t *= 1.08;

        double l = std::min (60.0, t);
        const double m = threshold + 33.4;

        // Above 18 dB the excess counts only 80 % for thresholds of -33.4 dB and up, rising to the
        // full amount at -45 dB. With a threshold of -30 and 30 dB over, 22.5 becomes 18 + 4.5 *
        // 0.8 = 21.6 dB.
        if (l > 18.0)
            l = 18.0 + (l - 18.0) * (0.8 + 0.2 * std::clamp (m / -11.6, 0.0, 1.0));

        // Stays 1 down to a threshold of -33.4 dB, then shrinks to its floor of 0.72 near -47.7
        // dB.
        const double w = std::max (0.72, 1.0 - 0.0196 * std::max (0.0, -m));

        // Pulls the curve towards a pivot at 30 dB, faded in between 10 and 18 dB so there is no
        // step. At a threshold of -45 dB w is 0.773, so 20 dB becomes 22.3 and 50 dB becomes 45.5.
        if (w < 1.0 && l > 10.0)
            l = l + (l - 30.0) * (w - 1.0) * std::min (1.0, (l - 10.0) * 0.125);

        return l;
    }

    // Asymmetric soft limit: positive peaks approach 2.035, negative ones -1.665.
    double outputLimiter (double w)
    {
        const double c = w > 0.0 ? 1.1 : 0.9;
        const double knee = 0.95 * c;
        const double a = std::abs (w);

        if (a <= knee)
            return w;

        // The curve leaves the knee with slope 1, so there is no corner, and its u term approaches
        // 1. For positive input the knee is 1.045 and the remaining range 0.99; an input of 2.035
        // gives u = 1 and comes out near 1.8.
        const double u = (a - knee) / (0.9 * c);
        return std::copysign (knee + 0.9 * c * u / circuitmaths::pow (1.0 + circuitmaths::pow (u, 2.5), 0.4), w);
    }



    // Non-finite becomes 0; the output never leaves -4..4.
    float clippedOutputSample (double v)
    {
        return std::isfinite (v) ? (float) std::clamp (v, -4.0, 4.0) : 0.0f;
    }
}

void TT2A::DetectorChannel::reset()
{
    for (auto* f : { &tilt, &highShelf, &presence })
        f->reset();

    for (auto* f : { &lowPass, &lowFrequency, &lowFrequencyLevel, &highPass, &squareLowPass })
        f->reset();

    listen = 0.0;
}

TT2A::TT2A()
{
    // Usable for 44100 Hz before the first prepare.
    computeCoefficients();
    sizeRings();
    reset();
}

void TT2A::prepare (double fs, int)
{
    // Has to come first: the coefficients and the ring lengths below are computed from this
    // member.
    sampleRate = fs;
    computeCoefficients();
    sizeRings();

    oversamplerLeft.prepare (fs);
    oversamplerRight.prepare (fs);
    // 31.4 is about 2 pi * 5, which puts the corner near 5 Hz at whatever rate is set.
    dcBlockerLeft.pole = dcBlockerRight.pole = 1.0 - 31.4 / fs;

    needle.sampleRate = fs;
    needle.onePoleTime = 0.0896;
    needle.naturalFrequency = 16.685267857142858;
    needle.damping = 1.664;
    needle.lagWindow = 0.02;
    needle.riseFactor = 1.0;

    reset();
}

void TT2A::computeCoefficients()
{
    const double fs = sampleRate;
    activityRise = smootherCoefficient (0.6, fs);
    activityFall = smootherCoefficient (1.2, fs);
    activityKick = smootherCoefficient (0.002, fs);
    averageCoeff = smootherCoefficient (0.005, fs);
    fastAttackCoeff = smootherCoefficient (0.00035, fs);
    memoryRise = smootherCoefficient (0.025, fs);
    memoryFall = smootherCoefficient (1.1, fs);
    blendCoeff = smootherCoefficient (0.002, fs);
    smoothCoeff = smootherCoefficient (0.0008, fs);

    // transformerStep runs on oversampled values, so its factors are derived from four times the
    // host rate.
    const double highRate = 4.0 * fs;
    transformerRise = smootherCoefficient (0.0015, highRate);
    transformerFall = smootherCoefficient (0.03, highRate);
    transformerLowCoeff = 1.0 - OnePole::coefficientFor (150.0, highRate);
    transformerAbsCoeff = 1.0 - OnePole::coefficientFor (80.0, highRate);

    // The tilt and low-pass designs depend on the sample rate as well as on the controls, so a new
    // rate has to redo them.
    updateSidechainFilters();

    for (auto* channel : { &detectorLeft, &detectorRight })
    {
        designHighShelf (channel->highShelf, 6000.0, fs, 0.930572040929699);
        channel->lowFrequency.setCorner (200.0, fs, false);
        channel->lowFrequencyLevel.setCorner (15.0, fs, false);
        designPeaking (channel->presence, 140.0, fs, 1.2, 1.0441190029805643);
        channel->highPass.setCorner (85.0, fs, true);
        channel->squareLowPass.setCorner (250.0, fs, false);
    }

    designHighShelf (outputShelfLeft, 9000.0, fs, 1.0556015032159294);
    designHighShelf (outputShelfRight, 9000.0, fs, 1.0556015032159294);
}

void TT2A::sizeRings()
{
    // At 44100 Hz this is 70.56, rounded to 71 slots and so 70 samples of delay. A length of 1
    // means no delay, because process writes a slot before it reads.
    const long g = std::lround (0.0016 * sampleRate);
    lookaheadLength = g < 2 ? 1 : (int) g;

    for (auto* ring : { &dryRingLeft, &dryRingRight, &wetRingLeft, &wetRingRight, &listenRingLeft, &listenRingRight })
        ring->assign ((size_t) lookaheadLength, 0.0);

    lookaheadIndex = 0;
    listenIndex = 0;
}

void TT2A::reset()
{
    dryDelayLeft.reset();
    dryDelayRight.reset();
    // The dry path has to wait as long as the oversampler does, or mixing it with the wet path
    // would comb-filter.
    dryDelayLeft.delay = dryDelayRight.delay = oversamplerLeft.latencySamples();

    cellActivity = fastCellDb = slowCellDb = attackHoldMs = targetAverageDb = 0.0;
    memoryDb = cellGrDb = smoothStage1Db = smoothStage2Db = gainChangeDb = 0.0;
    // The resting value of the blend in process, so a fresh start does not begin with a drift.
    blendWeight = 0.55;

    transformerLow = transformerLevel = transformerLowAbs = transformerAbs = 0.0;

    for (auto* ring : { &dryRingLeft, &dryRingRight, &wetRingLeft, &wetRingRight, &listenRingLeft, &listenRingRight })
        std::fill (ring->begin(), ring->end(), 0.0);

    lookaheadIndex = 0;
    listenIndex = 0;

    detectorLeft.reset();
    detectorRight.reset();
    outputShelfLeft.reset();
    outputShelfRight.reset();
    dcBlockerLeft.reset();
    dcBlockerRight.reset();
    oversamplerLeft.reset();
    oversamplerRight.reset();

    needle.reset();
    meterValue = 0.0;
}

void TT2A::updateSidechainFilters()
{
    lowPassBypassed = sidechainLpfHz >= 19000.0;
    tiltBypassed = sidechainHpfHz <= 25.0;

    // The high-pass control tilts the detector down around 165 Hz instead of cutting.
    const double tiltDb = tiltBypassed ? 0.0 : -12.15 * 0.5 * std::log10 (sidechainHpfHz / 20.0);
    // At 200 Hz the dip is -6.075 dB and A is 0.705. The divisor of 0.34 used below equals a Q of
    // 0.17, which makes the dip very broad.
    const double A = std::pow (10.0, tiltDb / 40.0);

    for (auto* channel : { &detectorLeft, &detectorRight })
    {
        designPeaking (channel->tilt, 165.0, sampleRate, 0.34, A);
        channel->lowPass.setCorner (sidechainLpfHz, sampleRate, false);
    }
}

double TT2A::detectChannel (DetectorChannel& channel, double v)
{
    if (! tiltBypassed)
        v = channel.tilt.process (v);

    if (! lowPassBypassed)
        v = channel.lowPass.process (v);

    v = channel.highShelf.process (v);
    // Tapped after the user's filters and the shelf but before the level-dependent bass reduction,
    // so listening does not include that reduction.
    channel.listen = v;

    // Loud low frequencies are held back before they reach the cell.
    const double e = channel.lowFrequency.process (v);
    const double m = 12.0 * channel.lowFrequencyLevel.process (std::abs (e));
    // Capping m at 4.5 limits the cut to about 4.4 dB. A smoothed bass magnitude of 0.1 gives m =
    // 1.2 and a cut of about 0.8 dB.
    const double f = circuitmaths::dbToGain (-0.62 * circuitmaths::pow (std::min (4.5, m), 1.3));
    // Subtracts part of the low band only, leaving the rest of the signal at its level.
    v = v - (1.0 - f) * e;

    const double u = channel.highPass.process (channel.presence.process (v));
    const double q = channel.squareLowPass.process (u * u);
    // Root of the smoothed square, scaled so that a steady sine of peak 1 reads about 1. The clamp
    // protects the root from a slightly negative filter output.
    return 1.414 * std::sqrt (std::max (0.0, q));
}

double TT2A::transformerStep (double v, double lvl, double aS, double aG)
{
    const double K = std::clamp (v, -5.0, 5.0);

    transformerLevel += (lvl - transformerLevel) * (lvl > transformerLevel ? transformerRise : transformerFall);
    transformerLow += (K - transformerLow) * transformerLowCoeff;

    // The floor keeps the divisions by mx and mx2 finite during silence.
    const double mx = std::max (1.0e-4, transformerLevel);

    transformerLowAbs += (std::abs (transformerLow) - transformerLowAbs) * transformerAbsCoeff;
    transformerAbs += (std::abs (K) - transformerAbs) * transformerAbsCoeff;

    // o is the low-frequency share of the signal; the terms scale with the level.
    const double o = std::clamp (transformerLowAbs / std::max (1.0e-6, transformerAbs), 0.0, 1.0);
    // Limiting M to four times the tracked level bounds the square and cube terms when a peak
    // arrives before the level has caught up.
    const double M = std::clamp (K, -4.0 * mx, 4.0 * mx);
    const double M2 = M * M;
    const double M3 = M2 * M;
    const double mx2 = mx * mx;

    // Dividing by the level keeps the proportion of distortion the same at any loudness: at M = mx
    // the square term adds 0.27 % of mx, less with bass. Bass also strengthens the subtracted cube
    // term, through o cubed.
    const double y = K + 0.0027 * (1.0 - 0.52 * o) * M2 / mx + aS * M3 / mx2 - aG * (o * o * o) * M3 / mx2;
    // Past magnitude 2 the clipper bends smoothly instead of jumping down.
    return softclip::tubeClip (y);
}

double TT2A::staticCurve (double inputDb) const
{
    // Read once so both uses see the same value even if the control moves meanwhile. With a
    // threshold of -30, an input of -20 dB returns about -25.7; makeup gain is not included.
    const double threshold = thresholdDb;
    return inputDb - gainCurve (inputDb - threshold, threshold, limitMode);
}

double TT2A::process (float* left, float* right,
                      const float* keyLeft, const float* keyRight, int n)
{
    dryDelayLeft.delay = dryDelayRight.delay = oversamplerLeft.latencySamples();

    // Both key channels are required; with one missing the detector falls back to the input.
    const bool useKey = externalSidechain && keyLeft != nullptr && keyRight != nullptr;
    const double threshold = thresholdDb;
    const bool limit = limitMode;
    const double wetGain = makeupGain * outputGain;
    const double holdStepMs = 1000.0 / sampleRate;
    // A limit of 14000 dB per second, about 0.32 dB per sample at 44100 Hz.
    const double maxRiseDb = 14000.0 / sampleRate;
    const double fs = sampleRate;
    double upLeft[4], upRight[4];

    for (int i = 0; i < n; ++i)
    {
        // The processor hands finite audio; a stray NaN must not lodge in the filters.
        if (! std::isfinite (left[i]))
            left[i] = 0.0f;

        if (! std::isfinite (right[i]))
            right[i] = 0.0f;

        const double inLeft = left[i];
        const double inRight = right[i];

        // The slot after the one being written holds the oldest sample, so it is the one to read,
        // and it is the next to be overwritten.
        const int read = lookaheadIndex + 1 == lookaheadLength ? 0 : lookaheadIndex + 1;
        dryRingLeft[(size_t) lookaheadIndex] = inLeft;
        dryRingRight[(size_t) lookaheadIndex] = inRight;
        const double dryLeft = dryDelayLeft.process (dryRingLeft[(size_t) read]);
        const double dryRight = dryDelayRight.process (dryRingRight[(size_t) read]);

        const double xLeft = std::clamp (inputGain * inLeft, -10.0, 10.0);
        const double xRight = std::clamp (inputGain * inRight, -10.0, 10.0);
        const double detectLeft = useKey ? finiteOrZero (keyLeft[i]) : xLeft;
        const double detectRight = useKey ? finiteOrZero (keyRight[i]) : xRight;

        wetRingLeft[(size_t) lookaheadIndex] = xLeft;
        wetRingRight[(size_t) lookaheadIndex] = xRight;
        const double delayedLeft = wetRingLeft[(size_t) read];
        const double delayedRight = wetRingRight[(size_t) read];
        lookaheadIndex = read;

        // Taking the louder channel gives both sides one gain, which keeps the stereo image still.
        const double h = std::max (detectChannel (detectorLeft, detectLeft), detectChannel (detectorRight, detectRight));
        const double level = h > 1.0e-7 ? circuitmaths::gainToDb (h) : -140.0;
        const double l = gainCurve (level - threshold, threshold, limit);

        const int listenRead = listenIndex + 1 == lookaheadLength ? 0 : listenIndex + 1;
        listenRingLeft[(size_t) listenIndex] = detectorLeft.listen;
        listenRingRight[(size_t) listenIndex] = detectorRight.listen;
        const double listenLeft = listenRingLeft[(size_t) listenRead];
        const double listenRight = listenRingRight[(size_t) listenRead];
        listenIndex = listenRead;

        // The cell gets busier the longer it works, and a busy cell lets go slowly.
        const double active = l > 1.0 ? 1.0 : 0.0;
        cellActivity += (active - cellActivity) * (active > cellActivity ? activityRise : activityFall);

        // Pulls activity quickly to 0.6 once reduction passes 1 dB; beyond that only the slow rise
        // above applies.
        if (l > 1.0 && cellActivity < 0.6)
            cellActivity += (0.6 - cellActivity) * activityKick;

        // Scales the release times: 1 at 18 dB of blended reduction, 1.36 at 10 dB, 0.35 from
        // about 32 dB. Deeper reduction thus shortens the release. It has to be read before the
        // cells are updated below.
        const double q = std::clamp (1.0 - 0.045 * (0.55 * fastCellDb + 0.45 * slowCellDb - 18.0), 0.35, 1.6);
        const bool slowRising = l > slowCellDb;

        attackHoldMs = slowRising ? attackHoldMs + holdStepMs : 0.0;
        targetAverageDb += (l - targetAverageDb) * averageCoeff;
        // Right after a jump the average still lags, so the attack and blend choices below react
        // to sustained reduction, not to the first sample.
        const double lm = std::min (l, targetAverageDb);
        const double hold = std::min (attackHoldMs, 1.0);

        // The release runs from 14 ms when idle to 45 ms at full activity with q = 1.
        const double fastCoeff = l > fastCellDb ? fastAttackCoeff
                                                : smootherCoefficient (std::max (5.0, 14.0 + cellActivity * (45.0 * q - 14.0)) / 1000.0, fs);
        fastCellDb += (l - fastCellDb) * fastCoeff;

        double slowMs;

        if (slowRising)
        {
            // More reduction means a faster attack: 19 ms at 10 dB, about 6 ms at 20 dB, kept
            // within 3 to 80 ms. The first millisecond of a rise fades from 30 ms to this value.
            const double b = 19.0 * circuitmaths::pow (10.0 / std::max (0.5, lm), 1.6);
            slowMs = 30.0 + hold * (std::clamp (b, 3.0, 80.0) - 30.0);
        }
        else
        {
            // From 14 ms when idle to 380 ms at full activity with q = 1, so a short peak recovers
            // far sooner than a long passage.
            slowMs = 14.0 + cellActivity * (380.0 * q - 14.0);

            if (slowMs < 5.0)
                slowMs = 5.0;
        }

        slowCellDb += (l - slowCellDb) * smootherCoefficient (slowMs / 1000.0, fs);

        // Remembers 15 % of the reduction and lets go over about a second. It acts as a floor
        // under the target below, giving the release a long tail.
        const double memoryTarget = 0.15 * l;
        memoryDb += (memoryTarget - memoryDb) * (memoryTarget > memoryDb ? memoryRise : memoryFall);

        // The fast part's share goes from 0.55 to 0.85 as sustained reduction passes from 3.5 to
        // 9.5 dB, but only while the slow part is still rising.
        blendWeight += (0.55 + 0.3 * hold * std::clamp ((lm - 3.5) / 6.0, 0.0, 1.0) - blendWeight) * blendCoeff;

        const double target = std::max (memoryDb, blendWeight * fastCellDb + (1.0 - blendWeight) * slowCellDb);
        // Only increases are rate-limited; decreases follow the target at once.
        cellGrDb = target <= cellGrDb ? target : std::min (cellGrDb + maxRiseDb, target);

        // Two smoothers that speed up for large steps.
        const double d1 = cellGrDb - smoothStage1Db;
        // A 4.5 dB difference doubles the speed and 13.5 dB makes it ten times as fast. The cap of
        // 1 stops a step from overshooting its target.
        smoothStage1Db += std::min (1.0, smoothCoeff * (1.0 + (d1 / 4.5) * (d1 / 4.5))) * d1;
        const double d2 = smoothStage1Db - smoothStage2Db;
        smoothStage2Db += std::min (1.0, smoothCoeff * (1.0 + (d2 / 4.5) * (d2 / 4.5))) * d2;

        const double gr = smoothStage2Db;
        const double gain = circuitmaths::dbToGain (-gr);

        // Transformer colour at 4x; both channels share its state, sub-sample by sub-sample.
        const double lvl = std::max (1.0e-4, gain * std::max (1.0e-4, h));
        const double r = 1.0 - gain;
        const double aS = 0.0042 * (0.8 + 0.4 * r);
        const double aG = 0.017 * (0.5 + 0.5 * r);

        // This gain was computed from the newest sample but meets audio from the look-ahead ring,
        // so reduction starts ahead of the peak that causes it.
        oversamplerLeft.upsample (delayedLeft * gain, upLeft);
        oversamplerRight.upsample (delayedRight * gain, upRight);

        for (int j = 0; j < 4; ++j)
        {
            // Left and right alternate on one state, so it advances eight times per host sample;
            // separate loops per channel would change the result.
            upLeft[j] = transformerStep (upLeft[j], lvl, aS, aG);
            upRight[j] = transformerStep (upRight[j], lvl, aS, aG);
        }

        double wetLeft = std::clamp (oversamplerLeft.downsample (upLeft), -10.0, 10.0);
        double wetRight = std::clamp (oversamplerRight.downsample (upRight), -10.0, 10.0);
        // The square term in transformerStep creates an offset, which the DC blocker removes
        // before makeup gain can raise it.
        wetLeft = outputShelfLeft.process (dcBlockerLeft.process (wetLeft));
        wetRight = outputShelfRight.process (dcBlockerRight.process (wetRight));
        wetLeft = outputLimiter (std::clamp (wetGain * wetLeft, -10.0, 10.0));
        wetRight = outputLimiter (std::clamp (wetGain * wetRight, -10.0, 10.0));

        double outLeft = dryLeft + mix * (wetLeft - dryLeft);
        double outRight = dryRight + mix * (wetRight - dryRight);

        // Replaces only the output, so the whole gain chain keeps running and listening can end
        // without a restart.
        if (sidechainListen)
        {
            outLeft = listenLeft;
            outRight = listenRight;
        }

        left[i] = clippedOutputSample (outLeft);
        right[i] = clippedOutputSample (outRight);
        gainChangeDb = -gr;
    }

    // Moves the needle once per block, over n samples, towards the last sample's gain change,
    // which is zero or negative.
    const double value = needle.advance (n, gainChangeDb);
    meterValue = value;
    return value;
}

void TT2A::setThresholdDb (double dB)      { thresholdDb = clampOrLow (dB, -60.0, 0.0); }
void TT2A::setOptoLimit (bool on)          { limitMode = on; }

double TT2A::getMeterGr() const           { return meterValue; }
double TT2A::getGainReductionDb() const   { return gainChangeDb; }
CircuitCapabilities TT2A::getCapabilities() const { return circuitCapabilities (5); }
// A positive amount of reduction, whereas the second auxiliary meter reports a negative gain
// change.
double TT2A::getAuxMeter() const          { return slowCellDb; }
double TT2A::getAuxMeter2() const         { return gainChangeDb; }
// The rings delay by one less than their length, and the wet path adds the oversampler's own
// delay.
int TT2A::getLatencySamples() const       { return lookaheadLength - 1 + oversamplerLeft.latencySamples(); }
