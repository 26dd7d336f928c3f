/*
 * Turns the level of the input, or of an external key, into one gain for both channels and applies
 * it to the signal before mixing in the delayed dry path. Each sample runs through the sidechain
 * filters, a mean-square average, the threshold and slope, and a short smoother. The reduction is
 * held as a positive number of dB and negated where it leaves the class. The setters feed the same
 * threshold and ratio to the audio loop and to staticCurve. Preparing sets the rate first, then
 * the coefficients, and clears the state last.
 */
#include "ClassicVCA.h"

#include "CircuitMaths.h"
#include "CircuitTable.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
    using circuitmaths::clampOrLow;
    using circuitmaths::finiteOrZero;
    using circuitmaths::toOutputSample;


    // The ratio knob's curve: nodes in the shaped knob position y and their ratios.
    constexpr int ratioNodes = 8;
    constexpr double nodeY[ratioNodes] = { 0, 0.2, 0.35, 0.5, 0.65, 0.8, 0.95, 1 };
    constexpr double nodeRatio[ratioNodes] = { 1, 2.09, 3.05, 4.24, 5.96, 9.5, 42.4, 120 };

    constexpr double tiltHz[5] = { 45, 210, 1000, 4700, 12500 };

    // Clamp that maps NaN to the lower bound.


    // Anything that would not be a finite float is written as 0.

    // Interpolates ratio - 1 logarithmically between the nodes; the 0.001 keeps
    // the logarithm of the first node finite.
    double ratioForKnob (double knob)
    {
        // The power spreads out the low end of the knob. Knob 4 gives (3 / 39)^0.28 = 0.488, which
        // lies between the nodes 0.35 and 0.5 and comes out as a ratio of about 4.12.
        const double y = std::pow ((clampOrLow (knob, 1.0, 40.0) - 1.0) / 39.0, 0.28);

        if (y <= 0.0)
            return 1.0;

        if (y >= 1.0)
            return 120.0;

        int i = 0;

        // Stopping at ratioNodes - 2 keeps i + 1 inside the tables.
        while (i < ratioNodes - 2 && y > nodeY[i + 1])
            ++i;

        const double t = (y - nodeY[i]) / (nodeY[i + 1] - nodeY[i]);
        const double low = std::log (nodeRatio[i] - 1.0 + 0.001);
        const double high = std::log (nodeRatio[i + 1] - 1.0 + 0.001);

        return std::max (1.0, 1.0 + std::exp (low + t * (high - low)));
    }
}

ClassicVCA::ClassicVCA()
{
    // Usable for 44100 Hz before the first prepare.
    rmsCoeff = std::exp (-1.0 / (rmsTimeSec * sampleRate));
    // A time constant of 0.02 ms is 0.88 samples at 44100 Hz, so the coefficient is about 0.32 and
    // the reduction covers 68 % of the way to its target in one sample. The 35 ms average
    // therefore sets the audible timing.
    grSmoothCoeff = std::exp (-1.0 / (0.02 * sampleRate * 0.001));
    // Inside a constructor this virtual call runs this class's own version.
    updateSidechainFilters();
    reset();
}

void ClassicVCA::prepare (double fs, int)
{
    sampleRate = fs;
    rmsCoeff = std::exp (-1.0 / (rmsTimeSec * fs));
    grSmoothCoeff = std::exp (-1.0 / (0.02 * fs * 0.001));

    oversamplerLeft.prepare (fs);
    oversamplerRight.prepare (fs);

    dcBlockerLeft.pole = dcBlockerRight.pole = 1.0 - 31.4 / fs;
    // Reads the sampleRate member, so it has to follow the assignment above.
    updateSidechainFilters();

    needle.sampleRate = fs;
    needle.onePoleTime = 0.06;
    needle.naturalFrequency = 24.91666666666667;
    needle.damping = 0.65;
    needle.lagWindow = 0.02;
    needle.riseFactor = 2.0;

    // Must come after the oversamplers are prepared, because it takes the dry delay from their
    // latency.
    reset();
}

// Clears signal history and meters but keeps the settings and coefficients.
void ClassicVCA::reset()
{
    dryDelayLeft.reset();
    dryDelayRight.reset();
    dryDelayLeft.delay = dryDelayRight.delay = oversamplerLeft.latencySamples();

    meanSquare = 0.0;
    gainReductionDb = 0.0;
    meterValue = 0.0;
    needle.reset();

    oversamplerLeft.reset();
    oversamplerRight.reset();
    dcBlockerLeft.reset();
    dcBlockerRight.reset();

    for (auto* f : { &highPassLeft, &highPassRight, &lowPassLeft, &lowPassRight })
        f->reset();

    tiltLeft.reset();
    tiltRight.reset();
}

void ClassicVCA::updateSidechainFilters()
{
    const double fs = sampleRate;
    lowPassBypassed = sidechainLpfHz >= 19000.0;

    // The high-pass control sets the tilt amount: 0 up to 25 Hz, 0.5 at 200 Hz and 1 at 2000 Hz.
    const double c = sidechainHpfHz <= 25.0 ? 0.0 : 0.5 * std::log10 (sidechainHpfHz / 20.0);
    tiltAmount = c;
    tiltActive = c > 1.0e-4;

    const double lowGain = std::pow (10.0, 6.85 * c / 20.0) - 1.0;
    const double topGain = std::pow (10.0, 8.65 * c / 20.0) - 1.0;

    for (auto* tilt : { &tiltLeft, &tiltRight })
    {
        for (int k = 0; k < TiltNetwork::stages; ++k)
        {
            tilt->coefficient[k] = OnePole::coefficientFor (tiltHz[k], fs);
            tilt->gain[k] = k < 4 ? lowGain : topGain;
        }

        // A steady input settles each stage's state at its own level, so the stages add nothing
        // there and this gain alone remains: -6.625 dB at c = 0.5. Higher frequencies are lifted
        // by the stages against it.
        tilt->outputGain = std::pow (10.0, -13.25 * c / 20.0);
    }

    for (auto* f : { &highPassLeft, &highPassRight })
    {
        // This corner stays at 20 Hz whatever the control says, since the control acts through the
        // tilt.
        f->setCorner (20.0, fs, true);
    }

    for (auto* f : { &lowPassLeft, &lowPassRight })
    {
        f->setCorner (sidechainLpfHz, fs, false);
    }
}

double ClassicVCA::slopeFor (double r)
{
    // The share of the overshoot that is removed: a ratio of 4 gives 0.75.
    return r >= 1000.0 ? 1.0 : 1.0 - 1.0 / r;
}

double ClassicVCA::staticCurve (double inputDb) const
{
    const double threshold = thresholdDb;

    if (inputDb <= threshold)
        return inputDb;

    // With a threshold of -30 dB and a ratio of 4, an input of 0 dB is 30 dB over and comes out at
    // -22.5 dB.
    return inputDb - (inputDb - threshold) * slopeFor (ratio);
}

double ClassicVCA::process (float* left, float* right,
                            const float* keyLeft, const float* keyRight, int n)
{
    dryDelayLeft.delay = dryDelayRight.delay = oversamplerLeft.latencySamples();

    // Falls back to the input unless both key channels are present.
    const bool useKey = externalSidechain && keyLeft != nullptr && keyRight != nullptr;
    const double threshold = thresholdDb;
    const double slope = slopeFor (ratio);
    const double wetGain = makeupGain * outputGain;
    double up[4];

    for (int i = 0; i < n; ++i)
    {
        // Cleaned before anything reads it, as a NaN would stay in the delay line and the
        // recursive filters.
        if (! std::isfinite (left[i]))
            left[i] = 0.0f;

        if (! std::isfinite (right[i]))
            right[i] = 0.0f;

        const double dryLeft = dryDelayLeft.process (left[i]);
        const double dryRight = dryDelayRight.process (right[i]);
        const double xLeft = inputGain * left[i];
        const double xRight = inputGain * right[i];

        double detectLeft = useKey ? finiteOrZero (keyLeft[i]) : xLeft;
        double detectRight = useKey ? finiteOrZero (keyRight[i]) : xRight;

        detectLeft = highPassLeft.process (detectLeft);
        detectRight = highPassRight.process (detectRight);

        if (! lowPassBypassed)
        {
            detectLeft = lowPassLeft.process (detectLeft);
            detectRight = lowPassRight.process (detectRight);
        }

        // Tapped before the tilt, so listening plays the filtered sidechain without it.
        const double listenLeft = detectLeft;
        const double listenRight = detectRight;

        if (tiltActive)
        {
            detectLeft = tiltLeft.process (detectLeft);
            detectRight = tiltRight.process (detectRight);
        }

        // One detector for both channels, driven by the larger square.
        const double square = std::max (detectLeft * detectLeft, detectRight * detectRight);
        meanSquare = rmsCoeff * meanSquare + (1.0 - rmsCoeff) * square;

        // The floor of 1e-30 limits silence to -300 dB and keeps the logarithm finite.
        const double over = circuitmaths::powerToDb (std::max (1.0e-30, meanSquare)) - threshold;
        // At 20 dB over the threshold and a ratio of 4, the target is 15 dB of reduction.
        const double target = over > 0.0 ? over * slope : 0.0;
        gainReductionDb = std::max (0.0, grSmoothCoeff * gainReductionDb + (1.0 - grSmoothCoeff) * target);

        // The lower limit of 0.001 caps the applied reduction at 60 dB.
        const double gain = std::clamp (circuitmaths::dbToGain (-gainReductionDb), 0.001, 1.0);

        // Both channels share the up buffer, so the left must be brought back down before the
        // right is upsampled.
        oversamplerLeft.upsample (xLeft * gain, up);
        const double zLeft = dcBlockerLeft.process (oversamplerLeft.downsample (up));
        oversamplerRight.upsample (xRight * gain, up);
        const double zRight = dcBlockerRight.process (oversamplerRight.downsample (up));

        // The dry signal carries neither the input, makeup nor output gain, so a mix of 0 returns
        // the delayed input itself.
        double outLeft = dryLeft + mix * (wetGain * zLeft - dryLeft);
        double outRight = dryRight + mix * (wetGain * zRight - dryRight);

        // Replaces the output after the whole path has run, so the detector and filters keep their
        // history while listening.
        if (sidechainListen)
        {
            outLeft = listenLeft;
            outRight = listenRight;
        }

        left[i] = toOutputSample (outLeft);
        right[i] = toOutputSample (outRight);
    }

    // The needle moves once per block, over n samples, towards the reduction of the last sample.
    const double value = needle.advance (n, -gainReductionDb);
    meterValue = value;
    return value;
}

void ClassicVCA::setThresholdDb (double dB)      { thresholdDb = dB; }
// Stores the converted ratio, not the knob position.
void ClassicVCA::setRatio (double knob)          { ratio = ratioForKnob (knob); }

double ClassicVCA::getMeterGr() const           { return meterValue; }
double ClassicVCA::getGainReductionDb() const   { return -gainReductionDb; }
CircuitCapabilities ClassicVCA::getCapabilities() const { return circuitCapabilities (1); }
int ClassicVCA::getLatencySamples() const       { return oversamplerLeft.latencySamples(); }
