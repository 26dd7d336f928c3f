/*
 * Compresses a stereo block in place with one gain for both channels, taken from the louder side
 * of the input or an external key. The setters turn ratio, knee and times into coefficients, and
 * process reads these sample by sample: level over threshold, curve, sustain envelope, attack or
 * release, then peak hold and two moving averages while the audio waits in a delay line. The
 * reduction is kept as a positive number of dB inside and turned negative only for the meter and
 * the getter. Buffer lengths follow the sample rate, so prepare must size the rings before reset
 * fills them and sets the running sums to match.
 */
#include "BrevokDigital.h"

#include "CircuitMaths.h"
#include "CircuitTable.h"
#include "RelaxedAtomic.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
    using circuitmaths::ln10;
    using circuitmaths::clampOrLow;
    using circuitmaths::finiteOrZero;
    using circuitmaths::toOutputSample;

    using memoryorder::relaxed;

    // Ratio-to-slope table: the share of the curve that becomes gain reduction.
    constexpr int ratioPoints = 16;
    // Ascending, and its ends equal the 1..40 clamp in updateCoefficients, so the segment search
    // needs no further bounds. The slope 0 at ratio 1 gives no reduction at any level.
    constexpr double tableRatios[ratioPoints] = { 1, 1.3, 1.6, 2, 2.5, 3, 4, 5, 6, 8, 10, 13, 16, 20, 28, 40 };
    constexpr double tableSlopes[ratioPoints] = { 0, 0.274, 0.384, 0.5045, 0.6013, 0.6698, 0.7661, 0.8082,
                                                  0.8426, 0.8705, 0.8883, 0.9312, 0.9368, 0.9411, 0.9477, 0.9546 };

    // Knee shapes for the knee widths 0, 9, 18 and 36 dB: the curve at -14..20 dB over.
    constexpr int kneeShapes = 4;
    // One point per dB: index i stands for i - 14 dB over the threshold, so 0 dB over is index 14
    // and 20 dB over is index 34.
    constexpr int shapePoints = 35;
    constexpr double kneeWidths[kneeShapes] = { 0, 9, 18, 36 };
    constexpr double kneeShape[kneeShapes][shapePoints] =
    {
        { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
          0.0047, 0.4249, 1.1212, 1.9299, 2.7976, 3.7033, 4.6324, 5.5798, 6.5402, 7.5091, 8.487,
          9.4697, 10.4588, 11.4515, 12.4456, 13.4445, 14.446, 15.4482, 16.4516, 17.4573, 18.464 },
        { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0074, 0.0483, 0.1593, 0.3571,
          0.6534, 1.0557, 1.5696, 2.1974, 2.9389, 3.7901, 4.7, 5.6388, 6.5974, 7.5736, 8.5619,
          9.5593, 10.5658, 11.5769, 12.5905, 13.6079, 14.6333, 15.6646, 16.7019, 17.745, 18.7937 },
        { 0, 0, 0, 0, 0, 0, 0.0086, 0.0402, 0.1176, 0.2473, 0.4322, 0.6752, 0.9762, 1.3354,
          1.7525, 2.2258, 2.7556, 3.3394, 3.9759, 4.6648, 5.4036, 6.1908, 7.0261, 7.908, 8.8284,
          9.7736, 10.739, 11.7224, 12.7232, 13.7395, 14.769, 15.8108, 16.8635, 17.9258, 18.9962 },
        { 0.0317, 0.0505, 0.0748, 0.105, 0.1508, 0.2345, 0.3613, 0.5325, 0.7483, 1.0089, 1.3137,
          1.661, 2.0509, 2.4811, 2.9507, 3.4593, 4.0048, 4.586, 5.2022, 5.8528, 6.5358, 7.2503,
          7.9955, 8.7699, 9.5735, 10.4054, 11.2637, 12.1481, 13.0572, 13.9906, 14.9476, 15.9266,
          16.9275, 17.9471, 18.9808 },
    };

    // Extra growth per dB beyond 26 dB over, per knee shape.
    constexpr double steepening[kneeShapes] = { 0, 0, 0.063, 0.104 };

    // Ascending segment bounds for placing the release time on a 0..1 scale. The first and last
    // entries equal the clamp limits used in updateCoefficients, which keeps that position in
    // range.
    constexpr double releaseBoundsMs[6] = { 27, 58, 143, 294, 581, 1490 };

    // One-pole coefficient that covers 90 % of a step in t samples.
    double stepCoefficient (double t)
    {
        // After t samples the remaining distance is exp(-ln10) = 0.1 of the step. A length near
        // zero, or NaN, gives 1, an immediate jump.
        return t > 1.0e-6 ? 1.0 - std::exp (-ln10 / t) : 1.0;
    }

    // The largest of 0 and the values (NaNs are passed over), taken in eight
    // independent running maxima so they fill vector lanes; a maximum does not
    // depend on the order it is taken in.
    double largestOf (const std::vector<double>& values)
    {
        const size_t n = values.size();
        double largest[8] {};
        size_t i = 0;

        // The running maximum has to stay the first argument of std::max: a comparison with NaN is
        // false, and the first argument is then returned. With 66 values, 64 go through the lanes
        // and 2 through the loop below.
        for (; i + 8 <= n; i += 8)
            for (size_t r = 0; r < 8; ++r)
                largest[r] = std::max (largest[r], values[i + r]);

        for (; i < n; ++i)
            largest[0] = std::max (largest[0], values[i]);

        for (size_t r = 1; r < 8; ++r)
            largest[0] = std::max (largest[0], largest[r]);

        return largest[0];
    }

    // Clamp that maps NaN to the lower bound.


    // Anything that would not be a finite float is written as 0.

    double shapeValue (int shape, double over, int i, double t)
    {
        const double* y = kneeShape[shape];

        // Past the table the curve goes on at 1 dB per dB, plus the steepening. Shape 2 at 30 dB
        // over gives 18.9962 + 10 + 0.063 * 4 = 29.2482.
        if (i >= shapePoints - 1)
            return y[shapePoints - 1] + (over - 20.0) + steepening[shape] * std::max (0.0, over - 26.0);

        // Catmull-Rom interpolation needs a neighbour on each side. Below the first point 0 is
        // used, and above the last one the final segment is extended in a straight line, so no
        // index leaves the table.
        const double p0 = i == 0 ? 0.0 : y[i - 1];
        const double p1 = y[i];
        const double p2 = y[i + 1];
        const double p3 = i == shapePoints - 2 ? 2.0 * p2 - p1 : y[i + 2];

        return p1 + 0.5 * t * ((p2 - p0)
                               + t * ((2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3)
                                      + t * (3.0 * (p1 - p2) + p3 - p0)));
    }
}

BrevokDigital::BrevokDigital()
{
    // Usable for 44100 Hz before the first prepare.
    sizeBuffers();
    updateSidechainFilters();
    reset();
}

void BrevokDigital::prepare (double fs, int)
{
    sampleRate = fs;
    updateSidechainFilters();

    needle.sampleRate = fs;
    needle.onePoleTime = 0.12;
    needle.naturalFrequency = 12.458333333333336;
    needle.damping = 0.65;
    needle.lagWindow = 0.02;
    needle.riseFactor = 1.0;

    sizeBuffers();
    updateCoefficients();
    reset();
}

void BrevokDigital::sizeBuffers()
{
    // At 44100 Hz the look-ahead ring holds 66 samples and each averaging ring 28 + 2 = 30. Two
    // averages in a row settle after 59 equal inputs, which fits within the 66-sample hold, so the
    // gain can reach the held value before the delayed audio arrives.
    const long d = std::lround (0.0015 * sampleRate);
    lookaheadLength = d >= 2 ? (int) d : 1;

    const long m = std::lround (0.000625 * sampleRate);
    smootherLength = m < 0 ? 1 : (int) m + 2;

    grRing.assign ((size_t) lookaheadLength, 0.0);
    delayLeft.assign ((size_t) lookaheadLength, 0.0);
    delayRight.assign ((size_t) lookaheadLength, 0.0);
    averageRing1.assign ((size_t) smootherLength, 1.0);
    averageRing2.assign ((size_t) smootherLength, 1.0);
}

void BrevokDigital::reset()
{
    gainReductionDb = 0.0;
    sustainDb = 0.0;
    grIndex = delayIndex = averageIndex = 0;

    std::fill (grRing.begin(), grRing.end(), 0.0);
    std::fill (delayLeft.begin(), delayLeft.end(), 0.0);
    std::fill (delayRight.begin(), delayRight.end(), 0.0);
    std::fill (averageRing1.begin(), averageRing1.end(), 1.0);
    std::fill (averageRing2.begin(), averageRing2.end(), 1.0);
    // process only adds the difference between the new and the replaced entry, so each sum must
    // start as the exact total of its ring. Rings full of 1 mean unity gain at the start.
    averageSum1 = (double) smootherLength;
    averageSum2 = (double) smootherLength;

    highPassLeft.reset();
    highPassRight.reset();
    lowPassLeft.reset();
    lowPassRight.reset();
    needle.reset();
}

void BrevokDigital::updateSidechainFilters()
{
    const double a = OnePole::coefficientFor (sidechainHpfHz, sampleRate);
    const double b = OnePole::coefficientFor (sidechainLpfHz, sampleRate);

    for (auto* f : { &highPassLeft, &highPassRight })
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

void BrevokDigital::updateCoefficients()
{
    if (sampleRate <= 0.0)
        return;

    const double fs = sampleRate;
    const double ta = attackSec;
    const double tr = releaseSec;

    // Runs from 0 at an attack of 0.05 ms to 1 near 108.6 ms. It shortens long attacks by up to 22
    // % and also feeds the release below, so a change of attack alters the release too.
    const double c = std::sqrt (std::clamp ((ta - 5.0e-5) / 0.10855, 0.0, 1.0));
    attackSamples = (1.0 - 0.22 * c) * std::max (ta, 1.0e-5) * ln10 * fs;

    const double q = std::max (tr, 1.0e-4) * ln10 * 0.55;
    // Slow attacks shorten the release by up to 81 ms, but never below a tenth of q. With tr = 0.1
    // s and c = 1, q is about 0.127 s and the result 0.046 s; with tr = 0.05 s the difference is
    // negative and the floor of 0.0063 s applies.
    releaseSamples = fs * std::max (0.1 * q, q - 0.081 * c);
    releaseCoeff = stepCoefficient (releaseSamples);

    const double f = std::clamp (1000.0 * tr, 27.0, 1490.0);
    int g = 0;

    while (g < 4 && f > releaseBoundsMs[g + 1])
        ++g;

    const double low = releaseBoundsMs[g];
    const double high = releaseBoundsMs[g + 1];
    // Logarithmic position within one of five equal segments. 200 ms lies between 143 and 294, so
    // g = 2 and the result is 0.2 * (2 + 0.465), about 0.493. Only the automatic release uses it.
    releasePosition = 0.2 * (g + std::log (f / low) / std::log (high / low));

    const double r = std::clamp (ratio, 1.0, 40.0);
    int u = 0;

    while (u < ratioPoints - 2 && r > tableRatios[u + 1])
        ++u;

    // The slope is interpolated over the logarithm of the ratio: 3.5 lies about 0.536 of the way
    // from 3 to 4, which gives a slope near 0.721.
    const double w = std::clamp ((std::log (r) - std::log (tableRatios[u]))
                                     / (std::log (tableRatios[u + 1]) - std::log (tableRatios[u]) + 1.0e-12),
                                 0.0, 1.0);
    const double newSlope = tableSlopes[u] + w * (tableSlopes[u + 1] - tableSlopes[u]);

    const double kneeDb = 36.0 * knee;
    // The segment stops at 2 because gainReductionFor also reads shape segment + 1. A knee of 0.6
    // is 21.6 dB: segment 2, fraction 3.6 / 18 = 0.2.
    const int segment = kneeDb <= 9.0 ? 0 : (kneeDb <= 18.0 ? 1 : 2);
    const double fraction = std::clamp ((kneeDb - kneeWidths[segment])
                                            / (kneeWidths[segment + 1] - kneeWidths[segment]),
                                        0.0, 1.0);

    slope.store (newSlope, relaxed);
    kneeSegment.store (segment, relaxed);
    kneeFraction.store (fraction, relaxed);

    const double attackMs = 1000.0 * ta;
    // The overshoot is full up to a 10 ms attack and then fades, to about 0.37 at 70 ms. At ratio
    // 4 the slope factor is close to 1, so the overshoot is then about 1 dB.
    const double v = attackMs <= 10.0 ? 1.0 : std::exp (-std::pow ((attackMs - 10.0) / 60.0, 1.4));
    overshootAmount = std::pow (std::max (0.05, newSlope) / 0.766, 0.65) * v;
}

BrevokDigital::Curve BrevokDigital::loadCurve() const
{
    return { slope.load (relaxed), kneeSegment.load (relaxed), kneeFraction.load (relaxed) };
}

double BrevokDigital::gainReductionFor (double over, const Curve& curve)
{
    // Written as a negated comparison so that NaN also ends here and never reaches the integer
    // cast below.
    if (! (over > -14.0))
        return 0.0;

    const double u = over + 14.0;
    // The limit is tested before the cast, so a huge level cannot overflow the int; index 34
    // selects the straight extension in shapeValue.
    const int i = u < shapePoints - 1 ? (int) u : shapePoints - 1;
    const double t = u - i;

    const int s = curve.kneeSegment;
    const double ys = shapeValue (s, over, i, t);
    const double ys1 = shapeValue (s + 1, over, i, t);

    return curve.slope * (ys + curve.kneeFraction * (ys1 - ys));
}

double BrevokDigital::computeGainReduction (double over) const
{
    return gainReductionFor (over, loadCurve());
}

double BrevokDigital::staticCurve (double inputDb) const
{
    // Only the plain curve: the overshoot, the sustain envelope and the gains applied in process
    // are not part of it.
    return inputDb - computeGainReduction (inputDb - thresholdDb.load (relaxed));
}

double BrevokDigital::process (float* left, float* right,
                               const float* keyLeft, const float* keyRight, int n)
{
    const double fs = sampleRate;
    const double threshold = thresholdDb.load (relaxed);
    // One copy for the whole block, so a setting changed meanwhile cannot bend the curve between
    // two samples.
    const Curve curve = loadCurve();
    // Each side falls back to its own input when its key pointer is null. The key is used without
    // inputGain, while the internal signal includes it.
    const bool keyOnLeft = externalSidechain && keyLeft != nullptr;
    const bool keyOnRight = externalSidechain && keyRight != nullptr;
    const bool highPassOn = sidechainHpfHz > 25.0;
    const bool lowPassOn = sidechainLpfHz < 19000.0;
    const double wetGain = makeupGain * outputGain;
    // The sustain envelope builds up over seconds: an attack of 764 samples at 44100 Hz gives
    // 76400 + 88200 samples, about 3.7 s, to cover 90 %. Short peaks therefore hardly charge it.
    const double sustainAttack = stepCoefficient (100.0 * attackSamples + 2.0 * fs);
    const double sustainReleaseBase = 0.2 * fs;
    const double sustainRelease = stepCoefficient (sustainReleaseBase + releaseSamples);
    const double inverseLength = 1.0 / smootherLength;

    for (int i = 0; i < n; ++i)
    {
        // The samples enter the delay line and, without a key, the filters and envelopes, where a
        // single NaN could persist long after it arrived.
        if (! std::isfinite (left[i]))
            left[i] = 0.0f;

        if (! std::isfinite (right[i]))
            right[i] = 0.0f;

        const double xLeft = inputGain * left[i];
        const double xRight = inputGain * right[i];

        double detectLeft = finiteOrZero (keyOnLeft ? (double) keyLeft[i] : xLeft);
        double detectRight = finiteOrZero (keyOnRight ? (double) keyRight[i] : xRight);

        if (highPassOn)
        {
            detectLeft = highPassLeft.process (detectLeft);
            detectRight = highPassRight.process (detectRight);
        }

        if (lowPassOn)
        {
            detectLeft = lowPassLeft.process (detectLeft);
            detectRight = lowPassRight.process (detectRight);
        }

        const double peak = std::max (std::abs (detectLeft), std::abs (detectRight));
        const double over = circuitmaths::levelToDb (peak) - threshold;

        double gr = gainReductionFor (over, curve);

        // Adds up to overshootAmount dB, growing smoothly with depth: 63 % of it at 3 dB of
        // reduction. Signals below the curve get none.
        if (gr > 0.0)
            gr += (1.0 - std::exp (-gr / 3.0)) * overshootAmount;

        // The sustain envelope holds the reduction up after long loud passages.
        if (sustainDb < gr)
            sustainDb += sustainAttack * (gr - sustainDb);
        else
            sustainDb += (autoReleaseEnabled ? stepCoefficient (sustainReleaseBase + autoReleaseSamples) : sustainRelease)
                         * (gr - sustainDb);

        // After a short peak the sustain part is small and the reduction falls freely; after a
        // long loud passage it forms a floor that sinks slowly.
        const double target = std::max (sustainDb, gr);
        double g = gainReductionDb;

        if (target > g)
        {
            // Small steps are followed more slowly than large ones.
            const double t = attackSamples + (0.025 * fs - 0.2 * attackSamples) * std::exp (std::max (-25.0, g - target));
            // With attackSamples = 764 at 44100 Hz, a tiny step uses about 1714 samples and a 10
            // dB step about 764. The length is worked out anew for each sample, so the approach
            // changes pace as the gap closes.
            g += stepCoefficient (t) * (target - g);
        }
        else
        {
            double coefficient = releaseCoeff;

            if (autoReleaseEnabled)
            {
                // Deeper reduction releases more slowly. At g = 12 dB depth is about 0.32, and
                // with releasePosition 0.493 the length is about 0.18 s. The sustain envelope
                // above picks up this length on the next sample. The max keeps pow from a negative
                // base, which would give NaN.
                const double depth = std::min (1.0, 0.6 * std::pow (std::max (0.0, g) / 48.0, 0.45));
                autoReleaseSamples = fs * (0.25 + 1.5 * releasePosition) * (0.05 + 0.4 * depth);
                coefficient = stepCoefficient (autoReleaseSamples);
            }

            g += coefficient * (target - g);
        }

        gainReductionDb = g;

        // Look-ahead: the largest reduction of the last d samples, then two moving averages.
        grRing[(size_t) grIndex] = g;
        grIndex = grIndex + 1 == lookaheadLength ? 0 : grIndex + 1;

        const double held = largestOf (grRing);
        // Converted to linear gain before averaging, so the averages smooth the factor that
        // actually multiplies the audio.
        const double gain = circuitmaths::dbToGain (-held);
        const auto a = (size_t) averageIndex;
        // The slot at averageIndex holds the oldest entry of both rings, so it is subtracted
        // before being overwritten. Both rings have the same length and share the index, which may
        // advance only after the second one is updated.
        averageSum1 += gain - averageRing1[a];
        averageRing1[a] = gain;
        const double average1 = averageSum1 * inverseLength;
        averageSum2 += average1 - averageRing2[a];
        averageRing2[a] = average1;
        const double average2 = averageSum2 * inverseLength;
        averageIndex = averageIndex + 1 == smootherLength ? 0 : averageIndex + 1;
        // Rounding left in the running sums cannot turn into a boost or a negative gain.
        const double smoothGain = std::clamp (average2, 0.0, 1.0);

        delayLeft[(size_t) delayIndex] = xLeft;
        delayRight[(size_t) delayIndex] = xRight;
        // Advancing before the read lands on the oldest entry, a delay of lookaheadLength - 1
        // samples. With a length of 1 it reads the sample just written.
        delayIndex = delayIndex + 1 == lookaheadLength ? 0 : delayIndex + 1;
        const double delayedLeft = delayLeft[(size_t) delayIndex];
        const double delayedRight = delayRight[(size_t) delayIndex];

        // The dry path takes the delayed signal with inputGain divided out again, so it stays in
        // time with the wet path and mix does not cause comb filtering.
        const double dryLeft = delayedLeft / inputGain;
        const double dryRight = delayedRight / inputGain;
        const double wetLeft = smoothGain * delayedLeft * wetGain;
        const double wetRight = smoothGain * delayedRight * wetGain;

        double outLeft = dryLeft + mix * (wetLeft - dryLeft);
        double outRight = dryRight + mix * (wetRight - dryRight);

        // Replaces the output with the filtered detector signal, without gain or mix. The
        // envelopes and delay line have already run, so they are up to date when listening ends.
        if (sidechainListen)
        {
            outLeft = detectLeft;
            outRight = detectRight;
        }

        left[i] = toOutputSample (outLeft);
        right[i] = toOutputSample (outRight);
    }

    // The needle moves once per block, by n samples, towards the reduction at the block's last
    // sample.
    const double value = needle.advance (n, -gainReductionDb);
    meterValue.store (value, relaxed);
    return value;
}

void BrevokDigital::setThresholdDb (double dB)      { thresholdDb.store (dB, relaxed); }
void BrevokDigital::setAutoRelease (bool on)        { autoReleaseEnabled = on; }

void BrevokDigital::setRatio (double newRatio)
{
    // NaN needs its own test, since std::max would return it from the first position. The upper
    // limit of 40 is applied in updateCoefficients.
    ratio = std::isnan (newRatio) ? 1.0 : std::max (newRatio, 1.0);
    updateCoefficients();
}

void BrevokDigital::setKnee (double newKnee)
{
    knee = clampOrLow (newKnee, 0.0, 1.0);
    updateCoefficients();
}

void BrevokDigital::setAttackMs (double ms)
{
    // Beyond 100 ms the knob reaches further.
    const double m = ms <= 100.0 ? ms : 100.0 + 1.5 * (ms - 100.0);
    // A setting of 150 ms becomes 175 ms, and 200 ms already reaches the limit of 250 ms.
    attackSec = clampOrLow (m, 0.01, 250.0) / 1000.0;
    updateCoefficients();
}

void BrevokDigital::setReleaseMs (double ms)
{
    releaseSec = clampOrLow (ms, 20.0, 2000.0) / 1000.0;
    updateCoefficients();
}


double BrevokDigital::getMeterGr() const           { return meterValue.load (relaxed); }
double BrevokDigital::getGainReductionDb() const   { return -gainReductionDb; }
CircuitCapabilities BrevokDigital::getCapabilities() const { return circuitCapabilities (0); }
// One less than the ring length, matching the read after the index step in process: 66 entries at
// 44100 Hz delay by 65 samples.
int BrevokDigital::getLatencySamples() const       { return std::max (lookaheadLength, 1) - 1; }
