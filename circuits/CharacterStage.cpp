/*
 * Adds level-dependent harmonics and a voicing EQ to a stereo signal, then crossfades the result
 * with a delayed dry copy. The smoothed amount sets the EQ gains once per block and the waveshaper
 * weights and trim whenever it moves. Two envelopes shared by both channels compare fast and slow
 * level and hold the harmonics back on transients. prepare must run before process, since it sets
 * the coefficients and the dry delay that keeps both paths aligned. While the stage is off, only
 * the dry delay runs.
 */
#include "CharacterStage.h"

#include "CircuitMaths.h"

#include <algorithm>
#include <cmath>

namespace
{
    using circuitmaths::pi;
    using circuitmaths::smootherCoefficient;

    constexpr double sqrt2 = 1.4142135623730950488016887242097;

    //                name       h2     h3     low shelf    peak              high shelf     p     trim
    constexpr VoicingRow voicings[9] =
    {
        { "CRYSTAL", 0.048, 0.024,   0, 0,      0, 0.7, 0,     12000, 1.2,  0.75, 0.15 },
        { "PUNCH",   0.096, 0.26,  200, 1.2, 4000, 0.7, 0.5,       0, 0,    0.75, 0.98 },
        { "DRIVE",   0.11,  0.08,  120, 0.8,    0, 0.7, 0,     10000, 0.8,  0.75, 0.5 },
        { "BITE",    0.152, 0.266,   0, 0,   3000, 0.8, 1.2,       0, 0,    0.75, 0.35 },
        { "GRIT",    0.176, 0.304, 150, 0.6, 3000, 0.8, 1.4,       0, 0,    0.75, 0.55 },
        { "SILK",    0.16,  0.05,  120, 1.4,    0, 0.7, 0,     11000, 0.9,  0.75, 0.6 },
        { "GLOW",    0.2,   0.13,  100, 1.6,    0, 0.7, 0,         0, 0,    0.75, 0.85 },
        { "CRUSH",   0.14,  0.22,    0, 0,   4500, 0.7, 1.0,       0, 0,    0.65, 0.72 },
        { "VELVET",  0.17,  0.045, 130, 1.2,    0, 0.7, 0,     11000, 0.7,  0.75, 0.55 },
    };

    // Writes the same coefficients to both channels, divided by a0 so that the filter needs no a0
    // term. Only coefficients change, so a redesign between blocks keeps the filter histories.
    void setNormalised (Biquad* pair, double b0, double b1, double b2, double a0, double a1, double a2)
    {
        for (int c = 0; c < 2; ++c)
        {
            pair[c].b0 = b0 / a0;
            pair[c].b1 = b1 / a0;
            pair[c].b2 = b2 / a0;
            pair[c].a1 = a1 / a0;
            pair[c].a2 = a2 / a0;
        }
    }

    void designLowShelf (Biquad* pair, double w, double gainDb)
    {
        // A is the square root of the shelf's linear gain, because the numerator and denominator
        // each contribute one factor: 1.2 dB gives A = 1.072 and a low-frequency gain of 1.148.
        const double A = std::pow (10.0, gainDb / 40.0);
        const double s = std::sin (w), c = std::cos (w);
        const double k = 2.0 * std::sqrt (A) * s / sqrt2;

        setNormalised (pair,
                       A * ((A + 1) - (A - 1) * c + k),
                       2 * A * ((A - 1) - (A + 1) * c),
                       A * ((A + 1) - (A - 1) * c - k),
                       (A + 1) + (A - 1) * c + k,
                       -2 * ((A - 1) + (A + 1) * c),
                       (A + 1) + (A - 1) * c - k);
    }

    void designPeak (Biquad* pair, double w, double q, double gainDb)
    {
        const double A = std::pow (10.0, gainDb / 40.0);
        const double s = std::sin (w), c = std::cos (w);
        // A larger q gives a smaller alpha and a narrower bell; the gain at the centre is A
        // squared.
        const double alpha = s / (2.0 * q);

        setNormalised (pair, 1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A);
    }

    // Mirrors the low shelf by flipping the sign of the cosine terms, so the gain of A squared is
    // reached at the top of the band.
    void designHighShelfPair (Biquad* pair, double w, double gainDb)
    {
        const double A = std::pow (10.0, gainDb / 40.0);
        const double s = std::sin (w), c = std::cos (w);
        const double k = 2.0 * std::sqrt (A) * s / sqrt2;

        setNormalised (pair,
                       A * ((A + 1) + (A - 1) * c + k),
                       -2 * A * ((A - 1) + (A + 1) * c),
                       A * ((A + 1) + (A - 1) * c - k),
                       (A + 1) - (A - 1) * c + k,
                       2 * ((A - 1) - (A + 1) * c),
                       (A + 1) - (A - 1) * c - k);
    }

    // Soft clip of the waveshaper's input from 1.8 towards 2.4.
    double softClip (double o)
    {
        const double a = std::abs (o);
        if (a <= 1.8)
            return o;

        // A rational tanh approximation that equals exactly 1 at w = 3, so the switch to the
        // constant leaves no jump. An input of 2.4 gives w = 1, t = 0.778 and an output of 2.267.
        const double w = (a - 1.8) / 0.6;
        const double t = w <= 3.0 ? w * (w * w + 27.0) / (9.0 * w * w + 27.0) : 1.0;
        return std::copysign (1.8 + 0.6 * t, o);
    }
}

const VoicingRow& voicingRow (int circuitType)
{
    // The clamp keeps the index inside the nine rows: -1 reads row 0 and 12 reads row 8.
    return voicings[std::clamp (circuitType, 0, 8)];
}

CharacterStage::CharacterStage()
{
    for (auto& line : dryDelay)
        line.delay = 7;
}

void CharacterStage::prepare (double fs)
{
    // Must be set before designVoicingFilters is called below, which returns early while the rate
    // is 0.
    sampleRate = fs;
    const int longFilter = fs < Oversampler4x::shortPathRate ? 1 : 0;

    for (int c = 0; c < 2; ++c)
    {
        oversamplers[c].prepare (fs);
        dcBlockers[c].pole = 1.0 - 31.4 / fs;
        dcBlockers[c].reset();
        // Must equal the oversamplers' latency, 23 samples with the long filter and 7 without, or
        // the crossfade would comb-filter the signal.
        dryDelay[c].delay = 16 * longFilter + 7;
        dryDelay[c].reset();
    }

    slowRise = smootherCoefficient (0.012, fs);
    slowFall = smootherCoefficient (0.150, fs);
    fastRise = smootherCoefficient (0.0003, fs);
    fastFall = smootherCoefficient (0.008, fs);
    transientFall = smootherCoefficient (0.0003, fs);
    transientRise = smootherCoefficient (0.003, fs);
    amountCoefficient = smootherCoefficient (0.015, fs);
    // A full crossfade takes 10 ms, which is 480 samples at 48 kHz.
    blendStep = 1.0 / (0.01 * fs);

    designVoicingFilters (0.0);
    clearFilters();
}

void CharacterStage::reset()
{
    clearFilters();
}

void CharacterStage::clearFilters()
{
    for (int c = 0; c < 2; ++c)
    {
        oversamplers[c].reset();
        dcBlockers[c].reset();
        lowShelf[c].reset();
        peak[c].reset();
        highShelf[c].reset();
    }

    slowEnvelope = fastEnvelope = 0.0;
    // A factor of 1 leaves the harmonics at full strength until a transient is seen.
    transientFactor = 1.0;
}

// Starts from cleared filters with zero amount and zero blend, so the output leaves the dry signal
// gradually and no history from an earlier run is heard.
void CharacterStage::switchOn()
{
    clearFilters();
    amountSmoothed = 0.0;
    blend = 0.0;
    active = true;
}

void CharacterStage::designVoicingFilters (double amount)
{
    if (sampleRate <= 0.0)
        return;

    // At rest the amount stops moving: the same design again would change nothing.
    if (amount == designedAmount && voicingModel == designedModel && sampleRate == designedRate)
        return;

    // These three values are the key for the early return above; any new input to the design has
    // to join them.
    designedAmount = amount;
    designedModel = voicingModel;
    designedRate = sampleRate;

    const VoicingRow& row = voicingRow (voicingModel);
    const double b = std::pow (std::clamp (amount, 0.0, 1.0), row.p);
    const double toOmega = 2.0 * pi / sampleRate;

    // An unused band is still designed, at 0 dB, where numerator and denominator match and the
    // filter is flat. This replaces whatever curve the previous model left there.
    if (row.lowShelfHz > 0.0)
        designLowShelf (lowShelf, toOmega * row.lowShelfHz, row.lowShelfDb * b);
    else
        designLowShelf (lowShelf, toOmega * 120.0, 0.0);

    if (row.peakHz > 0.0)
        designPeak (peak, toOmega * row.peakHz, row.peakQ, row.peakDb * b);
    else
        designPeak (peak, toOmega * 4500.0, row.peakQ, 0.0);

    // The cap keeps the corner below half the sample rate: at 22.05 kHz a 12 kHz shelf moves to
    // 9261 Hz.
    if (row.highShelfHz > 0.0)
        designHighShelfPair (highShelf, toOmega * std::min (0.42 * sampleRate, row.highShelfHz), row.highShelfDb * b);
    else
        designHighShelfPair (highShelf, toOmega * 12000.0, 0.0);
}

// Both channels side by side, each exactly as alone: the oversamplers run them in
// one kernel call each way.
void CharacterStage::shapeChannels (double sl, double sr, double v, double& yl, double& yr)
{
    double z[2][4];
    const double xl = highShelf[0].process (peak[0].process (lowShelf[0].process (sl)));
    const double xr = highShelf[1].process (peak[1].process (lowShelf[1].process (sr)));
    Oversampler4x::upsamplePair (oversamplers[0], oversamplers[1], xl, xr, z[0], z[1]);

    for (auto& channel : z)
    {
        for (double& zk : channel)
        {
            // Only the harmonic terms see the clipped value; zk itself passes through unclipped.
            // Clipping starts where zk exceeds 0.45.
            const double o = softClip (4.0 * zk);
            zk += v * (u * o * o + t * o * o * o);
        }
    }

    double y[2];
    Oversampler4x::downsamplePair (oversamplers[0], oversamplers[1], z[0], z[1], y);
    // The squared term is never negative and so adds a DC offset, which is removed before the
    // trim.
    yl = dcBlockers[0].process (y[0]) * trim;
    yr = dcBlockers[1].process (y[1]) * trim;
}

void CharacterStage::process (float* left, float* right, int n)
{
    if (! active)
    {
        if (amountTarget < 1.0e-4)
        {
            for (int i = 0; i < n; ++i)
            {
                // The delay lines keep running while the stage is off, so latency stays constant
                // and their history is ready when the stage switches on.
                left[i] = (float) dryDelay[0].process (left[i]);
                right[i] = (float) dryDelay[1].process (right[i]);
            }

            return;
        }

        switchOn();
    }

    for (int i = 0; i < n; ++i)
    {
        const double sl = left[i];
        const double sr = right[i];

        // Using the louder channel gives both sides one transient factor, so a hit on one side
        // does not shape the two differently.
        const double x = std::max (std::abs (sl), std::abs (sr));
        fastEnvelope += (x > fastEnvelope ? fastRise : fastFall) * (x - fastEnvelope);
        slowEnvelope += (x > slowEnvelope ? slowRise : slowFall) * (x - slowEnvelope);

        // Sharp transients lower the harmonic terms for a few milliseconds.
        const double r = fastEnvelope / std::max (1.0e-4, slowEnvelope);
        // Up to twice the slow level nothing changes; beyond that the factor falls with the cube
        // of the ratio. A ratio of 4 gives 0.125, and the floor of 0.02 is reached near 7.4.
        const double q = r <= 2.0 ? 1.0 : std::max (0.02, (2.0 / r) * (2.0 / r) * (2.0 / r));
        transientFactor += (transientFactor > q ? transientFall : transientRise) * (q - transientFactor);

        amountSmoothed += (amountTarget - amountSmoothed) * amountCoefficient;

        // The fade to dry waits until the smoothed amount has nearly died away, not just until the
        // target drops.
        const double blendTarget = (amountSmoothed < 0.001 && amountTarget < 1.0e-4) ? 0.0 : 1.0;
        // The min and max land the ramp exactly on its target, which the switch-off test after the
        // loop relies on.
        blend = blend < blendTarget ? std::min (blendTarget, blend + blendStep)
                                    : std::max (blendTarget, blend - blendStep);

        // The filter design needs trigonometry and powers, so it runs once per block, while the
        // weights below follow the amount sample by sample.
        if (i == 0)
            designVoicingFilters (amountSmoothed);

        if (amountSmoothed != shapedAmount || voicingModel != shapedModel)
        {
            const VoicingRow& row = voicingRow (voicingModel);
            // For DRIVE at half amount, S = 0.5^0.75 = 0.595, so u = 0.065 and the trim is -0.30
            // dB.
            const double S = circuitmaths::pow (std::max (0.0, amountSmoothed), row.p);
            u = row.h2 * S;
            t = row.h3 * S;
            trim = circuitmaths::dbToGain (-S * row.trimDb);
            shapedAmount = amountSmoothed;
            shapedModel = voicingModel;
        }

        // Dividing by 4 offsets the gain of 4 applied ahead of the clipper.
        const double v = transientFactor / 4.0;
        const double m = slotMix < 1.0 ? slotMix * blend : blend;

        const double dl = dryDelay[0].process (sl);
        const double dr = dryDelay[1].process (sr);
        double yl, yr;
        shapeChannels (sl, sr, v, yl, yr);
        left[i] = (float) (dl + (yl - dl) * m);
        right[i] = (float) (dr + (yr - dr) * m);
    }

    // Decided only between blocks, once the output is fully dry, so dropping the wet path causes
    // no step.
    if (blend <= 0.0 && amountTarget < 1.0e-4)
        active = false;
}
