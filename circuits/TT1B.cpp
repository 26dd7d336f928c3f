/*
 * Compresses a stereo pair with one gain derived from the louder channel, or from an external key.
 * curve() turns the detected level into a target in dB, and two paths chase it: a primary cell
 * with set attack and release, and a faster averaging path. The time constant mode picks between
 * them, a low-frequency measurement modifies the result, and the gain then feeds a clipper at four
 * times the rate, output filters, a soft limit and the dry mix. computeBlockValues derives the
 * coefficients once per process call; all other detector state carries over from sample to sample
 * until reset.
 */
#include "TT1B.h"

#include "CircuitMaths.h"
#include "CircuitTable.h"
#include "SoftClipContinuation.h"

#include <algorithm>
#include <cmath>

namespace
{
    using circuitmaths::pi;
    using circuitmaths::twoPi;
    using circuitmaths::ln10;
    using circuitmaths::clampOrLow;
    using circuitmaths::smootherCoefficient;


    // Attack tables over the attack position.
    constexpr double attackBreaks[] = { 0, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0 };
    // Read logarithmically, so each entry must stay above 0.
    constexpr double attackScaleMs[] = { 1.2, 1.2, 4.2, 7.2, 12.2, 27.2, 47.2, 66.2, 83.8, 93.2 };
    // Read linearly, because the logarithm of the zeros would be minus infinity. Up to position
    // 0.2 the exponent is 0, which takes the target's size out of the attack time.
    constexpr double attackExponents[] = { 0, 0, 0.51, 0.68, 0.86, 1.1157, 1.1063, 1.0959, 1.0844, 1.072 };
    constexpr double attackFactors[] = { 0.3197, 0.5556, 0.6205, 0.5501, 0.5656, 0.5557, 0.6013, 0.6316, 0.7033, 0.7133 };

    // Release tables over the release position.
    constexpr double releaseScaleBreaks[] = { 0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0 };
    constexpr double releaseScaleMs[] = { 11.2, 11.2, 22.3, 46.7, 88.8, 150.7, 231.3, 399.2, 882.8, 2851.3, 4915.8 };
    constexpr double releaseBreaks[] = { 0, 0.15, 0.3, 0.5, 0.7, 0.8, 0.9, 1.0 };
    constexpr double releaseRates[] = { 5285.0, 1936.6, 208.8, 40.31, 15.07, 8.1, 2.48, 1.7 };
    // Rates and growths are read logarithmically and must be positive; the exponents below are
    // read linearly.
    constexpr double releaseGrowths[] = { 36.0, 0.14, 7.435, 6.45, 2.22, 0.45, 0.09, 0.02 };
    constexpr double releaseExponents[] = { 3.1, 3.1, 2.37, 2.16, 1.89, 1.47, 1.05, 1.05 };

    // A table read at a position: segment j is the first whose upper breakpoint is
    // not below the position (the last takes everything above); linear or logarithmic.
    template <size_t N>
    double lookUp (const double (&breaks)[N], const double (&values)[N], double position, bool logarithmic)
    {
        // The j + 2 < N test keeps breaks[j + 1] inside the table. Position 0.35 in attackBreaks
        // stops at j = 2 (0.3 to 0.4) with f = 0.5, so attackScaleMs gives sqrt (4.2 * 7.2) = 5.5
        // ms and attackExponents 0.595.
        size_t j = 0;
        while (j + 2 < N && breaks[j + 1] < position)
            ++j;

        // Clamped, so positions outside the table hold its end values instead of extrapolating.
        const double f = std::clamp ((position - breaks[j]) / (breaks[j + 1] - breaks[j]), 0.0, 1.0);

        if (logarithmic)
            return std::exp ((1.0 - f) * std::log (values[j]) + f * std::log (values[j + 1]));

        return (1.0 - f) * values[j] + f * values[j + 1];
    }

    // Clamp that maps NaN to the lower bound.


    // A level in dB, or -80 for 1e-7 or less.
    double levelDb (double linear)
    {
        // The floor keeps the logarithm away from 0. A NaN also fails the comparison and gives
        // -80.
        return linear > 1.0e-7 ? circuitmaths::gainToDb (linear) : -80.0;
    }


    // The output's asymmetric soft limit: positive peaks bend towards 2.035, negative towards 1.665.
    double asymmetricSoftLimit (double y)
    {
        // L sets both the knee and the ceiling: 1.045 and 2.035 for positive peaks, 0.855 and
        // 1.665 for negative ones.
        const double L = y > 0.0 ? 1.1 : 0.9;
        const double knee = 0.95 * L;
        const double magnitude = std::abs (y);

        // Written as a negation so that NaN takes this return too; the finite check at the end of
        // process then turns it into 0.
        if (! (magnitude > knee))
            return y;

        const double D = 1.85 * L - knee;
        const double u = (magnitude - knee) / D;
        // For small u the fraction is close to u, so the curve leaves the knee with slope 1; for
        // large u it nears 1, so the result nears knee + D. A positive y of 2.035 has u = 1 and
        // gives 1.045 + 0.99 * 0.758 = 1.795.
        const double limited = knee + D * u / circuitmaths::pow (1.0 + circuitmaths::pow (u, 2.5), 0.4);
        return y < 0.0 ? -limited : limited;
    }
}

TT1B::TT1B()
{
    // Usable for 44100 Hz before the first prepare.
    delayLeft.delay = delayRight.delay = oversamplerLeft.latencySamples();
    detectorHighPass.coefficient = OnePole::coefficientFor (5.0, sampleRate);
    detectorHighPass.highPass = true;
    updateSidechainFilters();
}

//==============================================================================
void TT1B::prepare (double fs, int)
{
    sampleRate = fs;
    oversamplerLeft.prepare (fs);
    oversamplerRight.prepare (fs);

    detectorHighPass.coefficient = OnePole::coefficientFor (5.0, fs);
    detectorHighPass.highPass = true;
    updateSidechainFilters();

    for (auto* blocker : { &dcBlockerLeft, &dcBlockerRight })
    {
        // The distance from 1 shrinks as the rate rises, which holds the corner at the same
        // frequency; at 48000 Hz the pole is 0.999346.
        blocker->pole = 1.0 - 31.4 / fs;
        blocker->reset();
    }

    needle.sampleRate = fs;
    needle.onePoleTime = 0.125;
    needle.naturalFrequency = 11.96;
    needle.damping = 0.8;
    needle.lagWindow = 0.045;
    needle.riseFactor = 1.0;

    // Comes last because reset takes the delay length from the oversampler, which has to be
    // prepared by then.
    reset();
}

void TT1B::reset()
{
    const int latency = oversamplerLeft.latencySamples();

    for (auto* line : { &delayLeft, &delayRight })
    {
        line->reset();
        line->delay = latency;
    }

    scHighPass.reset();
    scLowPass.reset();
    detectorHighPass.reset();

    primaryGrDb = 0.0;
    primaryAttackTime = 0.01;
    // With both releasing flags false, the next release computes its own starting values, so the
    // release numbers set here are not used before that.
    primaryReleasing = false;
    releaseTime = 0.0;
    releaseRate = 0.0;
    releaseGrowth = 0.0;
    peakHold = 0.0;
    laggedGrDb = 0.0;

    averageLevel = 0.0;
    averageGrDb = 0.0;
    averageReleasing = false;
    averageScale = 1.0;
    averageTime = 0.005;
    averagePower = 0.0;

    lfPeak = lfLow = lfLower = lfShare = 0.0;
    for (auto& section : highPass540)
        section.reset();
    energyFull = energyHigh = 0.0;

    oversamplerLeft.reset();
    oversamplerRight.reset();
    dcBlockerLeft.reset();
    dcBlockerRight.reset();

    for (int ch = 0; ch < 2; ++ch)
    {
        clipLowPass[ch] = 0.0;
        outputHighPassX1[ch] = 0.0;
        outputHighPassY1[ch] = 0.0;
    }

    // 1 means that no crossfade is running.
    modeCrossfade = 1.0;
    previousMode = timeConstantMode;

    gainReductionDb = 0.0;
    meterValue = 0.0;
    needle.reset();
}

//==============================================================================
void TT1B::setThresholdDb (double dB) { thresholdDb = clampOrLow (dB, -60.0, 0.0); }
// These limits are the ones curve() maps onto b = 0 and b = 1.
void TT1B::setRatio (double r) { ratio = clampOrLow (r, 1.5, 10.0); }
void TT1B::setAttackMs (double ms) { attackMs = clampOrLow (ms, 0.5, 300.0); }
void TT1B::setReleaseMs (double ms) { releaseMs = clampOrLow (ms, 50.0, 10000.0); }

void TT1B::updateSidechainFilters()
{
    // Near the ends of the range a filter is bypassed altogether; its coefficient is set
    // regardless. The coefficients depend on the sample rate, so prepare calls this again.
    sidechainHighPassOff = ! (sidechainHpfHz > 25.0);
    sidechainLowPassOff = sidechainLpfHz >= 19000.0;
    scHighPass.coefficient = OnePole::coefficientFor (sidechainHpfHz, sampleRate);
    scHighPass.highPass = true;
    scLowPass.coefficient = OnePole::coefficientFor (sidechainLpfHz, sampleRate);
    scLowPass.highPass = false;
}

void TT1B::setTimeConstantMode (int mode)
{
    mode = std::clamp (mode, 0, 2);

    if (mode != timeConstantMode)
    {
        // The outgoing mode has to be saved before it is overwritten: process fades from its path
        // to the new one, starting at 0.
        previousMode = timeConstantMode;
        timeConstantMode = mode;
        modeCrossfade = 0.0;
    }
}

CircuitCapabilities TT1B::getCapabilities() const { return circuitCapabilities (8); }

int TT1B::getLatencySamples() const
{
    return oversamplerLeft.latencySamples();
}

//==============================================================================
double TT1B::curve (double x) const
{
    // a runs against the threshold: -1.873 at 0 dB, 0 at -20.81 dB and 3.528 at -60 dB. b runs
    // from 0 to 1 with the ratio.
    const double a = (thresholdDb + 20.81) / -11.109;
    const double b = std::clamp ((ratio - 1.5) / 8.5, 0.0, 1.0);

    // The level's distance in dB from the middle of the bend. Lowering the threshold raises a, and
    // with it `over` for the same input.
    const double over = x + 10.27736 * a + 21.21525;
    const double width = std::max (1.0, 1.41006 * a + 23.41212);
    // The gain reduction added per dB above the bend. At a = 0 it is 0.576 for ratio 1.5 and 0.809
    // for ratio 10.
    const double slope = -0.00763 * a * a + (0.03755 * b + 0.03071) * a + (-0.15568 * b * b + 0.38916 * b + 0.57593);

    double k = 0.0;
    // Zero below the bend, a parabola inside it, a straight line above. The pieces join without a
    // step or kink: at over = width / 2 the parabola gives slope * width / 2, the line's own
    // value, with the same steepness.
    if (over <= -width / 2.0)
        k = 0.0;
    else if (over < width / 2.0)
        k = slope * (over + width / 2.0) * (over + width / 2.0) / (2.0 * width);
    else
        k = slope * over;

    // The offset applies even below the bend: at a = 0 and ratio 10 it is 1.046 dB. It can also be
    // negative, -0.294 dB at threshold 0 and ratio 1.5, so process later holds the gain reduction
    // at 0 or more.
    return 0.2047 * a + 0.95664 * b + 0.08966 + std::min (60.0, std::max (0.0, k));
}

double TT1B::staticCurve (double inputDb) const
{
    return inputDb - curve (inputDb);
}

double TT1B::attackPosition (double attackMs)
{
    // Two logarithmic pieces that meet at 50 ms, where both give about 0.55. The position is 0 up
    // to 1.5 ms and 1 from 200 ms on, so attack times beyond those share the end entries of the
    // tables.
    const double A = std::max (0.5, attackMs);
    const double F = A <= 50.0 ? std::log (A / 1.5) / 6.37
                               : 0.5504 + 0.4496 * std::log (A / 50.0) / std::log (4.0);
    return std::clamp (F, 0.0, 1.0);
}

double TT1B::releasePosition (double releaseMs)
{
    // The same scheme for the release: 0 at 50 ms, about 0.696 where the pieces meet at 2000 ms,
    // and 1 from 5000 ms on.
    const double R = std::max (50.0, releaseMs);
    const double G = R <= 2000.0 ? std::log (R / 50.0) / std::log (200.0)
                                 : 0.6962 + 0.3038 * std::log (R / 2000.0) / std::log (2.5);
    return std::clamp (G, 0.0, 1.0);
}

TT1B::BlockValues TT1B::computeBlockValues()
{
    const double fs = sampleRate;
    BlockValues v;

    const double F = attackPosition (attackMs);
    const double G = releasePosition (releaseMs);

    // Low-frequency amount.
    double m1;
    // The segments of m1 and m2 meet at their borders, so moving the attack or release does not
    // make the amount jump: m1 is 1 at 0.5 from either side.
    if (F <= 0.3)
        m1 = 1.1913;
    else if (F <= 0.5)
        m1 = 1.1913 - 0.1913 * (F - 0.3) / 0.2;
    else if (F >= 0.8)
        m1 = 0.1766;
    else
        m1 = 1.0 - 0.8234 * (F - 0.5) / 0.3;

    double m2;
    if (G <= 0.2)
        m2 = 0.6764 + 0.3236 * G / 0.2;
    else if (G <= 0.5)
        m2 = 1.0;
    else if (G >= 0.8)
        m2 = 0.2083;
    else
        m2 = 1.0 - 0.7917 * (G - 0.5) / 0.3;

    // Ranges from about 0.5 with slow settings to 16.06 at most. Mode 0 uses a fixed amount
    // instead.
    v.lfAmount = 13.48 * m1 * m2;

    // Coefficients.
    v.lfPeakDecay = std::exp (-1.0 / (0.05 * fs));
    v.lfLowCoeff = 1.0 - OnePole::coefficientFor (5.0, fs);
    v.energyCoeff = smootherCoefficient (0.02, fs);
    v.outputPole = OnePole::coefficientFor (7.2, fs);
    // Computed for 4 * fs because this low-pass runs inside the oversampled loop.
    v.clipCoeff = 1.0 - OnePole::coefficientFor (35400.0, 4.0 * fs);
    v.averageRiseCoeff = smootherCoefficient (0.0002, fs);
    v.averageFallCoeff = smootherCoefficient (0.002, fs);

    // The limit keeps the corner below half the sample rate; it takes effect only under 1200 Hz.
    const double w = twoPi * std::min (0.45 * fs, 540.0) / fs;
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / 1.4142;
    const double a0 = 1.0 + alpha;

    // Both sections get the same coefficients and run in series, which doubles the steepness of
    // the cut below the corner.
    for (auto& section : highPass540)
    {
        section.b0 = (1.0 + cw) / 2.0 / a0;
        section.b1 = -(1.0 + cw) / a0;
        section.b2 = section.b0;
        section.a1 = -2.0 * cw / a0;
        section.a2 = (1.0 - alpha) / a0;
    }

    // Attack.
    const double attackScale = lookUp (attackBreaks, attackScaleMs, F, true);
    v.attackExponent = std::min (2.5, 1.7 * lookUp (attackBreaks, attackExponents, F, false));
    // The division cancels the power that process applies at a target of 17 dB, so there the
    // attack time is exactly scale times factor: at position 0.5, 12.2 * 0.5656 = 6.9 ms.
    v.attackBase = attackScale * lookUp (attackBreaks, attackFactors, F, false) * 0.001
                   / std::pow (17.0 / 19.0, v.attackExponent);

    // Release.
    const double releaseScale = lookUp (releaseScaleBreaks, releaseScaleMs, G, true);
    // Shrinks the primary path's targets when the attack is long against the release: 0.257 at
    // attack position 1 with release position 0, but 0.998 with both at 0.5. The averaging path is
    // not scaled.
    v.grScale = 1.0 / (0.113 * std::pow (attackScale / releaseScale, 1.53) + 1.0);
    if (1.0 - v.grScale < 0.001)
        v.grScale = 1.0;

    v.rate0 = lookUp (releaseBreaks, releaseRates, G, true);
    v.growth0 = lookUp (releaseBreaks, releaseGrowths, G, true);
    v.releaseExponent = lookUp (releaseBreaks, releaseExponents, G, false);

    // At -90 dB the bend has not begun for any threshold the setter allows, so this is the curve's
    // constant offset, the level the averaging path falls back towards.
    v.silence = curve (-90.0);

    if (G >= 0.362)
    {
        v.peakHoldCoeff = smootherCoefficient (0.025, fs);
    }
    else
    {
        // Shortens the hold from 25 ms at position 0.362 to 8.04 ms at about 0.09 and below.
        const double K = std::clamp ((0.362 - G) / (0.362 * 0.75), 0.0, 1.0);
        v.peakHoldCoeff = smootherCoefficient ((25.0 - 16.96 * K) * 0.001, fs);
    }

    return v;
}

double TT1B::selectPath (int mode) const
{
    // Mode 1 takes whichever path reduces more; mode 2 uses the lagged primary path alone.
    if (mode == 0)
        return averageGrDb;
    if (mode == 1)
        return std::max (laggedGrDb, averageGrDb);
    return laggedGrDb;
}

//==============================================================================
double TT1B::process (float* left, float* right, const float* keyLeft, const float* keyRight, int n)
{
    const int latency = oversamplerLeft.latencySamples();
    // The dry signal waits as long as the oversampled one, so the two line up in the mix;
    // otherwise they would partly cancel.
    delayLeft.delay = latency;
    delayRight.delay = latency;

    const BlockValues v = computeBlockValues();
    const double fs = sampleRate;
    // One missing key channel is enough to fall back to the input.
    const bool useKey = externalSidechain && keyLeft != nullptr && keyRight != nullptr;
    const double scaleOf = v.grScale;   // applied only below 1; 1 is exactly 1
    // A mode change fades over 10 ms, 480 samples at 48000 Hz.
    const double crossfadeStep = 1.0 / (0.01 * fs);
    const double lfLowerBase = twoPi / fs;
    const double outGain = makeupGain * outputGain;
    double g = -gainReductionDb;

    for (int i = 0; i < n; ++i)
    {
        // Non-finite input counts as 0 (the caller's buffer too), so it cannot stay in the detector.
        if (! std::isfinite (left[i]))
            left[i] = 0.0f;
        if (! std::isfinite (right[i]))
            right[i] = 0.0f;

        // 1. Dry path and input gain.
        const double dryL = delayLeft.process (left[i]);
        const double dryR = delayRight.process (right[i]);
        const double aL = std::clamp (left[i] * inputGain, -10.0, 10.0);
        const double aR = std::clamp (right[i] * inputGain, -10.0, 10.0);

        // 2. The louder channel, with its sign; equal magnitudes take the left.
        //    The key is clamped like the input (a non-finite key sample counts as 0), so an
        //    absurd key level cannot leave the detector filters charged for seconds.
        double kL = aL, kR = aR;
        if (useKey)
        {
            kL = std::isfinite (keyLeft[i]) ? std::clamp ((double) keyLeft[i], -10.0, 10.0) : 0.0;
            kR = std::isfinite (keyRight[i]) ? std::clamp ((double) keyRight[i], -10.0, 10.0) : 0.0;
        }

        double o = std::abs (kR) <= std::abs (kL) ? kL : kR;

        // 3. Sidechain filters; o is the listen signal.
        if (! sidechainHighPassOff)
            o = scHighPass.process (o);
        if (! sidechainLowPassOff)
            o = scLowPass.process (o);
        o = detectorHighPass.process (o);

        // 4. Levels.
        const double r = 1.0477 * (o > 0.0 ? o : -0.92 * o);
        // Both rectifiers weigh negative halves less: o = -1 gives r = 0.964 for the primary cell
        // and q = 1.041 for the averaging path, against 1.0477 for o = 1.
        const double q = 1.0477 * (o > 0.0 ? o : -0.994 * o);
        averageLevel += (q - averageLevel) * (q > averageLevel ? v.averageRiseCoeff : v.averageFallCoeff);

        // 5. Targets.
        const double target = scaleOf * curve (levelDb (r));
        const double averageTarget = curve (levelDb (0.7762471166286917 * averageLevel));

        // 6. Primary cell.
        if (primaryGrDb < target)
        {
            // Where the exponent is positive, a larger target lengthens the attack. The clamp
            // stops this below 7.6 dB and above 47.5 dB.
            const double tau = std::max (5.0e-5, circuitmaths::pow (std::clamp (target / 19.0, 0.4, 2.5), v.attackExponent) * v.attackBase);
            primaryGrDb += (target - primaryGrDb) * smootherCoefficient (tau, fs);
            primaryAttackTime = tau;
            primaryReleasing = false;
        }
        else
        {
            // The release speed is fixed once, from the depth at which the release begins. At 17.1
            // dB c is 1 and the table values apply unchanged; at 30 dB c is 0.57 and the release
            // is slower, at 10 dB 1.71 and faster.
            if (! primaryReleasing)
            {
                primaryReleasing = true;
                releaseTime = 0.0;
                const double c = 17.1 / std::clamp (primaryGrDb, 10.0, 30.0);
                releaseRate = std::pow (c, v.releaseExponent) * v.rate0;
                releaseGrowth = std::pow (c, 0.55) * v.growth0;
            }

            // Jumps up to a louder r at once and sinks slowly. The floor drawn from it keeps the
            // release from running down between the peaks of a wave.
            peakHold = std::max (r, peakHold + (r - peakHold) * v.peakHoldCoeff);
            const double floor = std::max (scaleOf * curve (levelDb (peakHold)), target);
            const double Y = std::clamp ((primaryGrDb - floor) / 4.4, 0.0, 1.0);
            // The speed in dB per second grows exponentially with the time since the release
            // began, up to 4000. The second factor eases it in from 0 over a few milliseconds, and
            // Y slows it to 0.477 in the last 4.4 dB above the floor. Dividing by fs gives the
            // step for one sample.
            const double fall = std::min (4000.0, releaseRate * std::exp (releaseGrowth * releaseTime))
                                * (1.0 - std::exp (-releaseTime / 0.0015)) * (0.477 + 0.523 * Y) / fs;

            // The release stops at the floor; it never raises the gain reduction.
            primaryGrDb -= std::min (fall, std::max (0.0, primaryGrDb - floor));
            releaseTime += 1.0 / fs;
        }

        // 7. Lagged copy.
        if (primaryGrDb > laggedGrDb)
        {
            // Rises follow with about half the attack time, and faster once the gap is under 2 dB:
            // a gap of 1 dB halves the time again. Falls are copied at once.
            const double w = 0.5351 * primaryAttackTime * std::min (1.0, (primaryGrDb - laggedGrDb) / 2.0);
            laggedGrDb += smootherCoefficient (std::max (1.0e-5, w), fs) * (primaryGrDb - laggedGrDb);
        }
        else
        {
            laggedGrDb = primaryGrDb;
        }

        // 8. Low-frequency measurement.
        lfPeak = std::max (std::abs (o), lfPeak * v.lfPeakDecay);
        lfLow += (o - lfLow) * v.lfLowCoeff;
        // The second low-pass opens from about 74 Hz to 87 Hz as the primary gain reduction goes
        // from 0 to 10 dB; 0.5 limits its step at low sample rates.
        const double lowerCoeff = std::min (0.5, (74.3393 + 12.694600000000008 * std::clamp (std::max (0.0, primaryGrDb) / 10.0, 0.0, 1.0))
                                                     * lfLowerBase);
        lfLower += (lfLow - lfLower) * lowerCoeff;
        // The low part relative to the recent peak, so it does not depend on loudness. It keeps
        // the waveform's sign, and the lower limit avoids dividing by 0 in silence.
        lfShare = lfLower / std::max (1.0e-5, lfPeak);
        const double h = highPass540[1].process (highPass540[0].process (o));
        energyFull += (o * o - energyFull) * v.energyCoeff;
        energyHigh += (h * h - energyHigh) * v.energyCoeff;

        // 9. Averaging path.
        if (averageTarget > averageGrDb)
        {
            // Here a larger target is reached faster: about 2.04 ms at 2 dB, 0.71 ms at 10 dB and
            // 0.33 ms from 32 dB on.
            const double T = circuitmaths::pow (std::clamp (averageTarget, 2.0, 32.0), -0.655) * 3.2133 * 0.001;
            averageGrDb += (averageTarget - averageGrDb) * smootherCoefficient (T, fs);
            averageReleasing = false;
        }
        else
        {
            const double diff = averageGrDb - v.silence;

            if (! averageReleasing)
            {
                averageReleasing = true;
                // Fixed at the start of the release, like the primary cell's values; the lower
                // limit keeps the division below valid.
                averageScale = std::max (0.25, diff);
                averageTime = std::max (0.3, 0.16656 * averageScale + 0.67918) * 0.001;
                averagePower = 0.00024 * averageScale + 1.24334;
            }

            // The fall slows as the path nears the silent offset. A release starting 10 dB above
            // it has a time of 2.34 ms: it begins at about 4265 dB per second and is down to about
            // 900 at 5 dB.
            const double fall = std::max (0.0, circuitmaths::pow (std::clamp (diff / averageScale, 1.0e-4, 1.0), averagePower)
                                                   * diff / averageTime) / fs;
            averageGrDb = std::max (averageTarget, averageGrDb - fall);
        }

        // 10. Mode selection.
        const int mode = timeConstantMode;
        // Both paths are updated in every mode, so the chosen one is current even right after a
        // switch.
        g = selectPath (mode);

        // 11. Low-frequency give-way.
        {
            const double b = std::max (0.0, g);
            const double b3 = b * b * b;
            // The first factor brings the effect in with the gain reduction: 0 at b = 0 and one
            // half near 1.14 dB. The exponential then takes it back by 0.65 b + 0.0038 b² dB,
            // which is 6.88 dB at b = 10, and faster above 26 dB. Mode 0 has a fixed amount
            // because its path uses neither attack nor release.
            double V = b3 / (b3 + 1.477648619)
                       * std::exp (-0.1151292546 * (0.65 * b + 0.0038 * b * b) + (b > 26.0 ? (b - 26.0) / -12.0 : 0.0))
                       * (mode == 0 ? 18.6024 : v.lfAmount) * lfShare;

            if (b > 10.2)
            {
                // The amplitude ratio of the content above 540 Hz to the rest. The difference of
                // two smoothed energies can reach 0 or less, hence the lower limit. Yh is 0 up to
                // a ratio of 0.1 and 1 from 0.25 on.
                const double ratioHigh = std::sqrt (std::max (0.0, energyHigh) / std::max (1.0e-12, energyFull - energyHigh));
                const double Yh = std::clamp ((ratioHigh - 0.1) / 0.15, 0.0, 1.0);
                V *= std::exp (-0.10937279186999999 * (b - 10.2) * Yh);
            }

            // Held at 0 or more, so this stage cannot turn the reduction into a boost.
            g = std::max (0.0, g - V);
        }

        // 12. Crossfade after a mode change.
        if (modeCrossfade < 1.0)
        {
            // Blends the two values in dB. The first sample after a switch has weight 0 and equals
            // the old path, so the gain starts without a jump.
            const double gp = selectPath (previousMode);
            g = gp + (g - gp) * modeCrossfade;
            modeCrossfade = std::min (1.0, modeCrossfade + crossfadeStep);
        }

        // 13. Gain at the base rate, then four times the rate.
        const double gain = circuitmaths::dbToGain (-g);
        double upL[4], upR[4];
        // Both channels get the same gain, which keeps the stereo balance.
        oversamplerLeft.upsample (aL * gain, upL);
        oversamplerRight.upsample (aR * gain, upR);

        // 14. Soft clipper (identity up to ±2, mended continuation above) and the 35.4 kHz low-pass.
        for (int k = 0; k < 4; ++k)
        {
            // The clipper and filter run between upsampling and downsampling, so the harmonics
            // made here are filtered before the rate drops. Each channel's filter state continues
            // into the next sample.
            clipLowPass[0] += (softclip::tubeClip (upL[k]) - clipLowPass[0]) * v.clipCoeff;
            upL[k] = clipLowPass[0];
            clipLowPass[1] += (softclip::tubeClip (upR[k]) - clipLowPass[1]) * v.clipCoeff;
            upR[k] = clipLowPass[1];
        }

        // 15. Back to the base rate; DC blocker and the 7.2 Hz high-pass.
        double y[2] = { std::clamp (oversamplerLeft.downsample (upL), -10.0, 10.0),
                        std::clamp (oversamplerRight.downsample (upR), -10.0, 10.0) };
        y[0] = dcBlockerLeft.process (y[0]);
        y[1] = dcBlockerRight.process (y[1]);

        for (int ch = 0; ch < 2; ++ch)
        {
            const double x = y[ch];
            // A first-order high-pass: a steady x cancels against the previous one, and what is
            // left decays by outputPole per sample.
            const double out = v.outputPole * outputHighPassY1[ch] + (x - outputHighPassX1[ch]);
            outputHighPassX1[ch] = x;
            outputHighPassY1[ch] = out;

            // 16. Output gain and the asymmetric soft limit.
            y[ch] = asymmetricSoftLimit (std::clamp (out * outGain, -10.0, 10.0));
        }

        // 17. Mix, or the listen signal.
        double outL = dryL + mix * (y[0] - dryL);
        double outR = dryR + mix * (y[1] - dryR);
        // Listening replaces the mix in both channels with the filtered detector signal, without
        // the dry path's delay.
        if (sidechainListen)
            outL = outR = o;

        // The last guard before the caller's buffer: NaN or infinity becomes 0, anything else
        // stays within ±4.
        outL = std::isfinite (outL) ? std::clamp (outL, -4.0, 4.0) : 0.0;
        outR = std::isfinite (outR) ? std::clamp (outR, -4.0, 4.0) : 0.0;
        left[i] = (float) outL;
        right[i] = (float) outR;
    }

    // 18. The applied gain reduction, reported as 0 or less.
    if (n > 0)
        gainReductionDb = std::min (0.0, -g);

    // The needle moves once per block, by n samples of time, towards the last sample's gain
    // reduction. An empty block keeps the earlier value.
    meterValue = needle.advance (std::max (0, n), gainReductionDb);
    return meterValue;
}
