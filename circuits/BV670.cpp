/*
 * Compresses a stereo block in place, one sample at a time, with left and right or mid and side
 * carried by channels A and B. Within a sample, the audio path runs first with the gain left by
 * the previous sample; the detector then reads the same input, moves the envelope, computes the
 * gain reduction and stores the gain for the next sample. The setters only store values, which
 * process() gathers once at the start of a block, so a block runs on fixed controls. Coefficients
 * depend on the sample rate, so prepare() has to run before audio at another rate than 44100 Hz.
 */
#include "BV670.h"

#include "CircuitMaths.h"
#include "CircuitTable.h"

#include <algorithm>
#include <cmath>

namespace
{
    using circuitmaths::twoPi;
    using circuitmaths::clampOrLow;
    using circuitmaths::finiteOrZero;
    using circuitmaths::levelToDb;


    // DC threshold trim table: knob position, threshold offset, knee width, slope.
    constexpr int trimRows = 12;
    // Must stay in ascending order, because trimForKnob() searches it from the left and divides by
    // the distance between neighbours. The 0.861 row is the neutral one: no offset, knee 10, slope
    // 1, the same values the members start with.
    constexpr double trimKnob[trimRows] = { 0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.861, 0.9, 1.0 };
    // Added to the threshold, so turning the knob up lowers it: with a threshold of -30 dB, knob
    // 0.5 gives -14.7 dB and knob 1.0 gives -43.7 dB.
    constexpr double trimOffsetDb[trimRows] = { 21.0, 19.8, 18.7, 17.7, 16.7, 15.3, 13.1, 10.3, 5.9, 0.0, -5.4, -13.7 };
    // A wide knee delays the full slope: 10 dB over the threshold at slope 1, a knee of 10 gives
    // about 3.7 dB of reduction and a knee of 2 about 8 dB.
    constexpr double trimKneeDb[trimRows] = { 1.7, 1.6, 1.7, 1.7, 1.7, 2.0, 2.5, 3.5, 5.5, 10.0, 15.0, 28.0 };
    // Reduction in dB per dB of level, reached far above the knee. At 1.0 the output levels off
    // there; above 1.0 it falls as the input rises.
    constexpr double trimSlope[trimRows] = { 1.1, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.05 };

    // Time-constant positions 1..6. The weights and averaged releases serve the
    // linked stereo modes when the two channels' positions differ.
    constexpr double attackMs[6] = { 1.3, 1.3, 2.6, 5.2, 2.6, 1.3 };
    // Positions 5 and 6 look short here because this is only the envelope's release;
    // holdProgramRelease() adds their long tail.
    constexpr double releaseMs[6] = { 118, 300, 790, 1850, 180, 330 };
    // Weights of a harmonic mean in process(); the slower position usually weighs more.
    constexpr double linkWeight[6] = { 2, 2, 4, 8, 2, 8 };
    // Differs from releaseMs at position 1 alone: 104 ms instead of 118 ms.
    constexpr double averagedReleaseMs[6] = { 104, 300, 790, 1850, 180, 330 };
    // Scales the two sag terms of runAudioPath() and nothing else.
    constexpr double colourFactor[6] = { 1.0, 0.45, 0.18, 0.106, 0.21, 0.54 };

    // 1 - 10^(-2/20): a 2 dB low shelf.
    constexpr double shelfDepth = 0.2056717652757185;

    // Clamp that maps NaN to the lower bound.

    // Symmetric clamp that maps NaN to 0.
    double limit (double v, double bound)
    {
        // Needs its own test: std::clamp would hand a NaN back, as both of its comparisons are
        // false.
        if (std::isnan (v))
            return 0.0;

        return std::clamp (v, -bound, bound);
    }


    // A NaN level or gain setting counts as 0 dB.
    double decibelsOrZero (double dB)
    {
        // Infinite values pass through; only NaN is replaced.
        return std::isnan (dB) ? 0.0 : dB;
    }

    int positionIndex (int position)
    {
        // Positions count from 1 and the tables from 0; the clamp keeps any integer near that
        // range inside the six entries.
        return std::clamp (position - 1, 0, 5);
    }

    // Gain reduction in dB (0 or less) for a level L against threshold T, knee K, slope S.
    double gainComputer (double level, double threshold, double knee, double slope)
    {
        const double over = level - threshold;

        // Written as a negated test so that a NaN difference also ends here with no reduction.
        if (! (over > 0.0))
            return 0.0;

        // The exponential bends the curve in smoothly: just above the threshold the reduction
        // grows with the square of the overshoot, far above it approaches slope * (over - knee).
        const double gr = -slope * (over - knee * (1.0 - std::exp (-over / knee)));
        // The upper bound of 0 guarantees that the gain never exceeds 1, which runAudioPath()
        // needs for its square root.
        return std::isnan (gr) ? 0.0 : std::clamp (gr, -60.0, 0.0);
    }

    // Pole of the final roll-off: 36 kHz at high rates; below 60 kHz the one-pole
    // low-pass whose squared magnitude at 12 kHz is G.
    double toneCoefficient (double fs)
    {
        // The 0.45 fs bound only takes effect below 80 kHz; from there up the corner is 36 kHz.
        if (fs >= Oversampler4x::shortPathRate)
            return OnePole::coefficientFor (std::min (0.45 * fs, 36000.0), fs);

        constexpr double g = 0.9365433876651558;
        // Setting (1 - c)² / (1 - 2 c cos w + c²) equal to g gives a quadratic in the pole c,
        // whose linear term is p and whose root of the discriminant is d. At 48 kHz, cos w is 0, p
        // is -2, d about 1.99597 and the pole about 0.0318.
        const double w = twoPi * 12000.0 / fs;
        const double p = -2.0 * (1.0 - g * std::cos (w));
        const double d = std::sqrt (std::max (0.0, p * p - 0.01610696659605882));
        constexpr double denominator = 0.12691322466968846;

        double c = (-p - d) / denominator;

        // The two roots multiply to 1, so at most one lies inside the unit circle. The negated
        // test also sends a NaN to the second formula.
        if (! (c > 0.0 && c < 1.0))
            c = (d - p) / denominator;

        // A pole below 1 keeps the filter stable whatever came out above.
        return clampOrLow (c, 0.0, 0.999999);
    }


    double factorForMs (double ms, double fs)
    {
        // A state multiplied by this factor each sample falls to 1/e of its value in ms
        // milliseconds; 312 ms at 44100 Hz gives about 0.999927.
        return std::exp (-1000.0 / (fs * ms));
    }
}

BV670::BV670()
{
    // Usable at 44100 Hz before the first prepare.
    updateCoefficients();
    reset();
}

// The way for other classes to copy an instance: the copy constructor is deleted and the
// assignment private.
void BV670::copyStateFrom (const BV670& other)
{
    if (&other != this)
        *this = other;
}

// Nothing here depends on the block size, since process() works sample by sample without block
// buffers.
void BV670::prepare (double fs, int)
{
    // Has to come first, as updateCoefficients() takes the rate from this member.
    sampleRate = fs;
    updateCoefficients();

    for (auto* channel : { &channelA, &channelB })
    {
        // The pole moves towards 1 as the rate rises, about 0.99935 at 48 kHz, which keeps the
        // corner at roughly the same frequency.
        channel->dcBlocker.pole = 1.0 - 31.4 / fs;
        channel->dcBlocker.reset();
        channel->oversampler.prepare (fs);
    }

    // All three needles share one set of ballistics, so the combined reading and the channel
    // readings move alike.
    for (auto* n : { &needle, &needleA, &needleB })
    {
        n->sampleRate = fs;
        n->onePoleTime = 0.11;
        n->naturalFrequency = 13.590909090909092;
        n->damping = 0.8;
        n->lagWindow = 0.02;
        n->riseFactor = 1.0;
    }

    // Comes last because it takes the delay lines' length from the oversampler prepared above.
    reset();
}

// Derives everything that depends on the rate and leaves the filter memories alone.
void BV670::updateCoefficients()
{
    const double fs = sampleRate;
    const double tone = toneCoefficient (fs);

    for (auto* channel : { &channelA, &channelB })
    {
        // Two equal one-pole sections in series make a slope of 12 dB per octave.
        // updateSidechainFilters() writes the same pair when the corner changes.
        channel->scHighPass1.setCorner (sidechainHpfHz, fs, true);
        channel->scHighPass2.setCorner (sidechainHpfHz, fs, true);
        channel->shelfLowPass.setCorner (50.0, fs, false);
        channel->subLowPass1.setCorner (9.9, fs, false);
        channel->subLowPass2.setCorner (9.9, fs, false);
        channel->subLowPass3.setCorner (9.9, fs, false);
        channel->subHighPass.setCorner (5.0, fs, true);
        channel->sagLowPass1.setCorner (45.0, fs, false);
        channel->sagLowPass2.setCorner (45.0, fs, false);
        channel->meanSquareLowPass.setCorner (70.0, fs, false);
        // Set directly instead of through setCorner(), because toneCoefficient() already delivers
        // a pole; the filter type therefore has to be set here as well.
        channel->toneLowPass.coefficient = tone;
        channel->toneLowPass.highPass = false;
    }

    detectorHighPassA.setCorner (23.0, fs, true);
    detectorHighPassB.setCorner (23.0, fs, true);
    // Decay of the sub-bass peak follower with a time constant of 0.2 s.
    holdDecay = std::exp (-5.0 / fs);

    hold.fast5 = factorForMs (312.0, fs);
    hold.slowRise5 = factorForMs (2140.0, fs);
    hold.slowFall5 = factorForMs (3410.0, fs);
    hold.average6 = factorForMs (800.0, fs);
    hold.fastRise6 = factorForMs (1300.0, fs);
    hold.fastFall6 = factorForMs (5500.0, fs);
    hold.slowRise6 = factorForMs (5000.0, fs);
    hold.slowFall6 = factorForMs (14000.0, fs);
}

// Clears signal memory and readings but keeps settings and coefficients, so processing can go on
// directly afterwards.
void BV670::reset()
{
    // The dry signal has to wait as long as the oversampled path takes, or the two would be out of
    // step in the mix.
    const int latency = channelA.oversampler.latencySamples();

    for (auto* line : { &delayLeft, &delayRight })
    {
        line->reset();
        line->delay = latency;
    }

    for (auto* channel : { &channelA, &channelB })
    {
        auto& c = *channel;
        c.oversampler.reset();
        c.dcBlocker.reset();

        for (auto* filter : { &c.scHighPass1, &c.scHighPass2, &c.shelfLowPass, &c.subLowPass1, &c.subLowPass2,
                              &c.subLowPass3, &c.subHighPass, &c.toneLowPass, &c.sagLowPass1, &c.sagLowPass2,
                              &c.meanSquareLowPass })
            filter->reset();

        c.subPeak = 0.0;
        c.envelope = 0.0;
        c.envelopeOut = 0.0;
        // Unity, because the first sample is processed before any detector result exists.
        c.gain = 1.0;
        c.holdFast = c.holdSlow = c.holdAverage = 0.0;
    }

    detectorHighPassA.reset();
    detectorHighPassB.reset();

    for (auto* n : { &needle, &needleA, &needleB })
        n->reset();

    // The cleared needles rest at 0, so the published meters do too.
    for (auto* value : { &gainReductionDb, &gainReductionADb, &gainReductionBDb, &meterValue, &meterValueA, &meterValueB })
        *value = 0.0;
}

//==============================================================================
double BV670::runAudioPath (Channel& c, double x, double colour, bool colourOn, double tubeScale)
{
    // The gain found at the previous sample works here, in front of the tube stage.
    const double g = c.gain;
    // Gain reduction as a linear share, the measure that drives the colour terms: 0 with no
    // reduction, about 0.5 at 6 dB. It cannot be negative, as the gain is 1 at most.
    const double u = 1.0 - g;

    double high[4];
    c.oversampler.upsample (g * x, high);

    if (colourOn)
    {
        // The |w|^3 term adds even harmonics that grow with the gain reduction.
        const double uFloor = std::max (1.0e-6, u);
        // Raises drive and norm together, so more reduction means more distortion at the same
        // small-signal level; at u = 0.5 it is 2.625.
        const double v = 1.0 + 6.5 * uFloor * uFloor;
        // Fades the even-harmonic term in, reaching its full size at u = 0.1, a little under 1 dB
        // of reduction.
        const double k = 0.0075 * std::min (1.0, u / 0.1);
        const double drive = 0.47 * v * tubeScale;
        // This is drive times the polynomial's linear coefficient (0.47 * 0.66666669), so quiet
        // signals leave the stage at unity gain.
        const double norm = 0.3133333443 * v * tubeScale;

        for (double& s : high)
        {
            // Bounds the argument of the ninth-degree polynomial, which would otherwise explode on
            // loud samples.
            const double w = std::clamp (drive * s, -4.0, 4.0);
            const double w2 = w * w;
            const double p = w * (0.66666669 + w2 * (0.09876344 + w2 * (0.02637503 + w2 * (0.00806981 + w2 * 0.00386426))));
            s = std::clamp ((p + k * std::abs (w) * w2) / norm, -8.0, 8.0);
        }
    }

    // limit() turns a NaN into 0 before it can settle in the DC blocker's memory. The blocker
    // removes the offset that the even term produces.
    double y = c.dcBlocker.process (limit (c.oversampler.downsample (high), 10.0));
    const double rootU = std::sqrt (u);

    if (colourOn)
        y += character * 0.0033 * rootU * y * y / std::max (1.0e-4, c.envelope);

    // Both low-passes run even with the colour off, so their memories are current when it is
    // switched on.
    const double s1 = c.sagLowPass1.process (y);
    const double s2 = c.sagLowPass2.process (s1);

    if (colourOn)
        y = y - 0.3 * character * colour * std::min (1.0, 4.0 * u * u) * s2 * y
              + 0.4 * character * colour * u * rootU * std::abs (s1);

    // Squaring the isolated lows doubles their frequency, and dividing by their peak keeps the
    // result proportional to the amplitude: a sine of amplitude A gives A/2 * (1 - cos 2wt). The
    // high-pass then strips the constant half.
    const double low = c.subLowPass3.process (c.subLowPass2.process (c.subLowPass1.process (y)));
    c.subPeak = std::abs (low) > c.subPeak ? std::abs (low) : c.subPeak * holdDecay;
    const double z = c.subHighPass.process (low * low / std::max (1.0e-5, c.subPeak));

    if (colourOn)
        y += 2.9 * character * z;

    // Removes a share of the lows: well below 50 Hz about 0.794 of the signal remains, while the
    // highs pass unchanged. It applies with the colour on or off.
    y -= shelfDepth * c.shelfLowPass.process (y);
    return c.toneLowPass.process (y);
}

// Works in dB on the value carried by the caller and moves towards the level at a speed that
// depends on the distance when rising and on the gain curve when falling.
double BV670::stepEnvelope (Channel& c, const Controls& controls, double level, double attackScale,
                            double& envelopeDb) const
{
    double r = envelopeDb;
    // Example of a rise: 5.2 dB above the envelope, at 48 kHz with a 1.3 ms attack, the step is (e
    // - 1) * 0.0708, about 0.12 dB. The cap of 40 bounds the exponential, and min() stops the
    // envelope at the target.
    const double t = levelToDb (level);

    if (level > c.envelope)
    {
        // The further the level stands above the envelope, the faster the rise.
        r = std::min (t, r + (std::exp (std::min (40.0, t - r) / 5.2) - 1.0) * attackScale * controls.attackRate);
    }
    else
    {
        const double m = controls.releaseFactor;
        // The envelope does not release further than 20 dB below the threshold, so the next attack
        // has a short way to climb. After a reset it lies lower and the last branch raises it to
        // this floor.
        const double floor = std::max (t, controls.thresholdDb - 20.0);

        if (r > controls.thresholdDb)
        {
            // Moves the envelope so that the gain reduction itself decays by about m per sample.
            const double over = r - controls.thresholdDb;
            // 1 - e is the local steepness of the knee. Dividing the wanted change of reduction by
            // it gives the change of level: 10 dB over with knee 10 and slope 1, the step is 3.68
            // / 0.632, about 5.8 dB times (1 - m). The bound of 0.05 limits the step near the
            // threshold, where the steepness vanishes.
            const double e = std::exp (-over / controls.kneeDb);
            r -= (1.0 - m) * controls.slope * (over - controls.kneeDb * (1.0 - e))
                 / std::max (0.05, controls.slope * (1.0 - e));
            r = std::max (r, floor);
        }
        else
        {
            r += (floor - r) * (1.0 - m);
        }
    }

    // Both forms are stored from the same value, so the next block, which starts from the linear
    // one, continues without a jump.
    c.envelope = circuitmaths::dbToGain (r);
    envelopeDb = levelToDb (c.envelope);
    return c.envelope <= 1.0e-6 ? -120.0 : envelopeDb;
}

// Can only deepen the reduction, never lighten it. The held amounts are positive dB, hence the
// change of sign on the way in and out.
double BV670::holdProgramRelease (Channel& c, int position, double gr) const
{
    const double h = -gr;
    double held = 0.0;

    if (position == 5)
    {
        // Jumps to a larger reduction at once and then decays towards the slow store instead of 0,
        // giving a quick first release followed by a slow tail.
        c.holdFast = std::max (h, (c.holdFast - c.holdSlow) * hold.fast5 + c.holdSlow);

        // Under a steady 10 dB the slow store creeps towards 6.41 dB, so a short peak leaves
        // little tail and a long one a lot.
        if (c.holdSlow < 0.641 * c.holdFast)
            c.holdSlow = hold.slowRise5 * c.holdSlow + (1.0 - hold.slowRise5) * 0.641 * c.holdFast;
        else
            c.holdSlow *= hold.slowFall5;

        held = c.holdFast;
    }
    else if (position == 6)
    {
        // Position 6 follows the averaged reduction: 10 dB held for long fills the fast store to
        // 5.5 dB and the slow one to 4.5 dB. Brief peaks hardly move either.
        c.holdAverage = hold.average6 * c.holdAverage + (1.0 - hold.average6) * h;

        const double fastTarget = 0.55 * c.holdAverage;
        const double kFast = c.holdFast < fastTarget ? hold.fastRise6 : hold.fastFall6;
        c.holdFast = kFast * c.holdFast + (1.0 - kFast) * fastTarget;

        const double slowTarget = 0.45 * c.holdAverage;
        const double kSlow = c.holdSlow < slowTarget ? hold.slowRise6 : hold.slowFall6;
        c.holdSlow = kSlow * c.holdSlow + (1.0 - kSlow) * slowTarget;

        // The larger store counts, not their sum.
        held = std::max (c.holdFast, c.holdSlow);
    }
    else
    {
        // The remaining positions use the envelope's own release unchanged.
        return gr;
    }

    return std::min (gr, -held);
}

// Keys are optional, and an n of 0 or less leaves the audio and the gain reduction readings as
// they were.
double BV670::process (float* left, float* right, const float* keyLeft, const float* keyRight, int n)
{
    const double fs = sampleRate;
    const int latency = channelA.oversampler.latencySamples();
    delayLeft.delay = latency;
    delayRight.delay = latency;

    // Channel B's effective controls: A's while the control link is set.
    const double thresholdA = thresholdDb;
    // The trims are copied once, so each sample of the block uses the same values.
    const Trim trimA = getTrimA();
    const Trim trimB = controlLink ? trimA : getTrimB();
    const int positionA = timeConstantA;
    const int positionB = controlLink ? timeConstantA : timeConstantB;
    const double thresholdB = controlLink ? thresholdA : thresholdBDb;
    const double makeupB = controlLink ? makeupGain : gainB;

    // Channel B's threshold scales its detector level; both gain computers use A's.
    const double q = thresholdA != thresholdB ? std::pow (10.0, (thresholdA - thresholdB) / 20.0) : 1.0;

    // Mode 0 is independent left and right, 1 linked left and right, 2 independent mid and side, 3
    // linked mid and side.
    const bool linked = stereoMode == 1 || stereoMode == 3;
    const bool midSide = stereoMode >= 2;
    const int jA = positionIndex (positionA);
    const int jB = positionIndex (positionB);

    double attackA = attackMs[jA], releaseA = releaseMs[jA];
    double attackB = attackMs[jB], releaseB = releaseMs[jB];

    if (linked && positionA != positionB)
    {
        const double wA = linkWeight[jA], wB = linkWeight[jB];
        // With positions 1 and 3 the weights are 2 and 4, so the attack is 6 / (2 / 1.3 + 4 / 2.6)
        // = 1.95 ms and the release about 247 ms. Both channels need one timing because they
        // follow one level.
        attackA = attackB = (wA + wB) / (wA / attackMs[jA] + wB / attackMs[jB]);
        releaseA = releaseB = (wA + wB) / (wA / averagedReleaseMs[jA] + wB / averagedReleaseMs[jB]);
    }

    const auto controlsFor = [fs, thresholdA] (int position, const Trim& trim, double attack, double release)
    {
        // The values must follow the order of the members in Controls.
        return Controls { position,
                          colourFactor[positionIndex (position)],
                          thresholdA + trim.offsetDb,
                          trim.kneeDb,
                          trim.slope,
                          4420.0 / (attack * fs),
                          release > 0.0 ? std::exp (-1000.0 / (release * fs)) : 1.0 };
    };

    const Controls controlsA = controlsFor (positionA, trimA, attackA, releaseA);
    const Controls controlsB = controlsFor (positionB, trimB, attackB, releaseB);

    // Position 5 on either channel turns the attack scaling off for both.
    const bool scaleAttack = linked && positionA != 5 && positionB != 5;
    const bool useKey = externalSidechain && keyLeft != nullptr && keyRight != nullptr;
    // At 25 Hz and below the pair is skipped and its memories stand still.
    const bool sidechainFilters = sidechainHpfHz > 25.0;
    const bool colourOn = character >= 0.01;
    const double tubeScale = 0.5 + 0.5 * character;
    // Makeup gains act after the mid/side decoding, so they belong to the left and right outputs
    // in every mode.
    const double wetGainL = outputGain * makeupGain;
    const double wetGainR = outputGain * makeupB;

    double grA = 0.0, grB = 0.0;

    // The envelopes in dB, carried from sample to sample to save a logarithm.
    double envelopeDbA = levelToDb (channelA.envelope);
    double envelopeDbB = levelToDb (channelB.envelope);

    for (int i = 0; i < n; ++i)
    {
        // Taken before the input gain, and with non-finite samples replaced so that none enters
        // the delay line.
        const double dryL = delayLeft.process (finiteOrZero (left[i]));
        const double dryR = delayRight.process (finiteOrZero (right[i]));

        const double a = limit (left[i] * inputGain, 10.0);
        const double b = limit (right[i] * inputGain, 10.0);
        // The encoding carries no factor of one half; the decoding below divides by 2. For 1.0 and
        // 0.5, the pair becomes 1.5 and 0.5 and then 1.0 and 0.5 again.
        const double inA = midSide ? a + b : a;
        const double inB = midSide ? a - b : b;

        // Must stay ahead of the gain update further down, or the sample would be compressed with
        // its own result.
        const double yA = runAudioPath (channelA, inA, controlsA.colour, colourOn, tubeScale);
        const double yB = runAudioPath (channelB, inB, controlsB.colour, colourOn, tubeScale);

        // The detector is fed forward from the input before any gain reduction.
        double kA = useKey ? finiteOrZero (keyLeft[i]) : inA;
        // The key is not encoded: in the mid/side modes its left channel drives mid and its right
        // channel side.
        double kB = useKey ? finiteOrZero (keyRight[i]) : inB;

        if (sidechainFilters)
        {
            kA = channelA.scHighPass2.process (channelA.scHighPass1.process (kA));
            kB = channelB.scHighPass2.process (channelB.scHighPass1.process (kB));
        }

        kA = detectorHighPassA.process (kA);
        kB = detectorHighPassB.process (kB);

        // The smaller of two measures wins. On a sudden peak the mean square lags and holds the
        // level back; on a steady tone it lies above, and the rectified sample decides at the
        // crests.
        double levelA = std::min (2.2 * std::sqrt (std::max (0.0, channelA.meanSquareLowPass.process (kA * kA))),
                                  1.084 * std::abs (kA));
        // q moves channel B's threshold by shifting its level: thresholds of -30 dB for A and -20
        // dB for B give 0.316, which is 10 dB less level.
        double levelB = std::min (2.2 * std::sqrt (std::max (0.0, channelB.meanSquareLowPass.process (kB * kB))),
                                  1.084 * std::abs (kB))
                        * q;

        double attackScale = 1.0;

        if (linked)
        {
            const double loudest = std::max (levelA, levelB);

            // A signal in one channel alone attacks at half speed, equal levels at full speed. The
            // lower bound avoids dividing by 0 in silence.
            if (scaleAttack && loudest > 1.0e-9)
                attackScale = (levelA + levelB) / (2.0 * loudest);

            levelA = levelB = loudest;
        }

        const double levelDbA = stepEnvelope (channelA, controlsA, levelA, attackScale, envelopeDbA);
        const double levelDbB = stepEnvelope (channelB, controlsB, levelB, attackScale, envelopeDbB);

        grA = gainComputer (levelDbA, controlsA.thresholdDb, controlsA.kneeDb, controlsA.slope);
        grB = gainComputer (levelDbB, controlsB.thresholdDb, controlsB.kneeDb, controlsB.slope);
        grA = holdProgramRelease (channelA, positionA, grA);
        grB = holdProgramRelease (channelB, positionB, grB);
        // These gains take effect on the next sample.
        channelA.gain = circuitmaths::dbToGain (grA);
        channelB.gain = circuitmaths::dbToGain (grB);

        double outL, outR;

        if (sidechainListen)
        {
            // The detector's filtered signal goes out without gain or mix, while the compressor
            // keeps running underneath.
            outL = kA;
            outR = kB;
        }
        else
        {
            const double l = midSide ? (yA + yB) / 2.0 : yA;
            const double r = midSide ? (yA - yB) / 2.0 : yB;
            const double wetL = limit (wetGainL * l, 10.0);
            const double wetR = limit (wetGainR * r, 10.0);
            outL = dryL + mix * (wetL - dryL);
            outR = dryR + mix * (wetR - dryR);
        }

        left[i] = (float) limit (finiteOrZero (outL), 10.0);
        right[i] = (float) limit (finiteOrZero (outR), 10.0);
    }

    // Without this test an empty block would publish the zeros that grA and grB start with.
    if (n > 0)
    {
        // The mean in dB: -4 and -8 give -6.
        gainReductionDb = (grA + grB) / 2.0;
        gainReductionADb = grA;
        gainReductionBDb = grB;
        // Published once per block, separate from the working value that changes with each sample.
        channelA.envelopeOut = channelA.envelope;
        channelB.envelopeOut = channelB.envelope;
    }

    // The needles move by the block's length towards the reduction of its last sample.
    const int advanced = std::max (0, n);
    meterValue = needle.advance (advanced, gainReductionDb);
    meterValueA = needleA.advance (advanced, gainReductionADb);
    meterValueB = needleB.advance (advanced, gainReductionBDb);
    return meterValueB;
}

// Uses channel A's settings and leaves out makeup: with -30 dB and the neutral trim, an input of
// -20 dB gives about -23.7 dB.
double BV670::staticCurve (double inputDb) const
{
    const double linear = std::pow (10.0, inputDb / 20.0);
    const double level = linear <= 1.0e-6 ? -120.0 : 20.0 * std::log10 (linear);
    const double gr = gainComputer (level, thresholdDb + thresholdOffsetA, kneeA, slopeA);
    return inputDb + gr;
}

//==============================================================================
BV670::Trim BV670::trimForKnob (double knob)
{
    const double x = clampOrLow (knob, 0.0, 1.0);

    // Returns the neutral values exactly, free of interpolation rounding.
    if (std::abs (x - 0.861) < 1.0e-6)
        return { 0.0, 10.0, 1.0 };

    int j = 0;
    // Stops at the last interval, so j + 1 stays inside the table. Knob 0.55 gives j = 5 and f =
    // 0.5, hence offset 14.2, knee 2.25 and slope 1.
    while (j < trimRows - 2 && x > trimKnob[j + 1])
        ++j;

    const double f = (x - trimKnob[j]) / (trimKnob[j + 1] - trimKnob[j]);
    const auto between = [j, f] (const double* column) { return (1.0 - f) * column[j] + f * column[j + 1]; };
    return { between (trimOffsetDb), between (trimKneeDb), between (trimSlope) };
}

BV670::Trim BV670::getTrimA() const { return { thresholdOffsetA, kneeA, slopeA }; }
BV670::Trim BV670::getTrimB() const { return { thresholdOffsetB, kneeB, slopeB }; }

void BV670::setThresholdKnobA (double x)
{
    thresholdKnobA = clampOrLow (x, 0.0, 1.0);
    const Trim trim = trimForKnob (thresholdKnobA);
    thresholdOffsetA = trim.offsetDb;
    kneeA = trim.kneeDb;
    slopeA = trim.slope;
}

void BV670::setThresholdKnobB (double x)
{
    thresholdKnobB = clampOrLow (x, 0.0, 1.0);
    const Trim trim = trimForKnob (thresholdKnobB);
    thresholdOffsetB = trim.offsetDb;
    kneeB = trim.kneeDb;
    slopeB = trim.slope;
}

double BV670::gainForDb (double dB) const { return std::pow (10.0, decibelsOrZero (dB) / 20.0); }

void BV670::setThresholdDb (double dB)     { thresholdDb = decibelsOrZero (dB); }
void BV670::setCharacter (double x)        { character = clampOrLow (x, 0.0, 3.0); }
void BV670::setTimeConstantA (int p)       { timeConstantA = std::clamp (p, 1, 6); }
void BV670::setStereoMode (int m)          { stereoMode = std::clamp (m, 0, 3); }
void BV670::setThresholdBDb (double dB)    { thresholdBDb = decibelsOrZero (dB); }
void BV670::setTimeConstantB (int p)       { timeConstantB = std::clamp (p, 1, 6); }
void BV670::setGainBDb (double dB)         { gainB = gainForDb (dB); }
// Channel B's own settings stay stored while the link is on and apply again once it is released.
void BV670::setControlLink (bool on)       { controlLink = on; }

// Its detector's high-pass reaches 500 Hz at most. It has no sidechain low-pass: the
// filters follow the high-pass corner alone.
void BV670::setSidechainHpfHz (double hz)
{
    // NaN becomes 20 Hz, below the 25 Hz at which process() begins to use the filters.
    CircuitSettings::setSidechainHpfHz (std::isnan (hz) ? 20.0 : std::min (hz, 500.0));
}

void BV670::updateSidechainFilters()
{
    // Changes coefficients only, so the corner can move during playback without clearing the
    // filters.
    const double coefficient = OnePole::coefficientFor (sidechainHpfHz, sampleRate);

    for (auto* channel : { &channelA, &channelB })
    {
        for (auto* filter : { &channel->scHighPass1, &channel->scHighPass2 })
        {
            filter->coefficient = coefficient;
            filter->highPass = true;
        }
    }
}

// The plain getters report both channels together, those with B report channel A, and those with C
// report channel B.
double BV670::getMeterGr() const            { return meterValue; }
double BV670::getMeterGrB() const           { return meterValueA; }
double BV670::getMeterGrC() const           { return meterValueB; }
double BV670::getGainReductionDb() const    { return gainReductionDb; }
double BV670::getGainReductionBDb() const   { return gainReductionADb; }
double BV670::getGainReductionCDb() const   { return gainReductionBDb; }
CircuitCapabilities BV670::getCapabilities() const { return circuitCapabilities (6); }
// A linear level, not dB.
double BV670::getAuxMeter() const           { return channelA.envelopeOut; }
double BV670::getAuxMeter2() const          { return gainReductionDb; }
int BV670::getLatencySamples() const        { return channelA.oversampler.latencySamples(); }
