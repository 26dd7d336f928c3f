#pragma once

#include "Biquad.h"
#include "DcBlocker.h"
#include "DryDelayLine.h"
#include "Oversampler4x.h"

// One circuit type's voicing of the character stage: the weights of the
// waveshaper's second- and third-order terms, the voicing EQ at full amount
// (a frequency of 0 leaves that band out), the exponent applied to the amount
// and the dB by which the wet signal is lowered at full amount.
struct VoicingRow
{
    const char* name;
    double h2, h3;
    double lowShelfHz, lowShelfDb;
    double peakHz, peakQ, peakDb;
    double highShelfHz, highShelfDb;
    double p;
    double trimDb;
};

// The voicing of a circuit type (0..8; others are clamped).
const VoicingRow& voicingRow (int circuitType);

// The slot's character stage: a per-model voicing EQ and a 4x oversampled
// waveshaper, blended into the dry signal by the Character amount. Off until the
// amount first rises; while off it only delays the signal, so the slot's latency
// is the same either way.
class CharacterStage
{
public:
    CharacterStage();

    void prepare (double fs);

    // Clears the filter histories and envelopes; keeps the on/off state, the blend,
    // the smoothed amount and the dry delay lines.
    void reset();

    // Designs the six voicing biquads for voicingModel at the amount (0..1).
    // Does nothing before prepare.
    void designVoicingFilters (double amount);

    void process (float* left, float* right, int n);

    // The delay of the stage, on or off (16 x long filter + 7).
    int latencySamples() const { return oversamplers[0].latencySamples(); }

    double slowEnvelope = 0.0, fastEnvelope = 0.0, transientFactor = 1.0;
    double slowRise = 0.0, slowFall = 0.0, fastRise = 0.0, fastFall = 0.0;
    double transientFall = 0.0, transientRise = 0.0, amountCoefficient = 0.0, blendStep = 0.0;

    double sampleRate = 0.0;
    double amountTarget = 0.0;      // written by the processor
    double amountSmoothed = 0.0;
    double blend = 0.0;
    bool active = false;

    DryDelayLine dryDelay[2];
    double slotMix = 1.0;           // written by the processor
    Oversampler4x oversamplers[2];
    DcBlocker dcBlockers[2];
    Biquad lowShelf[2], peak[2], highShelf[2];
    int voicingModel = 0;           // written by the processor

private:
    void switchOn();
    void clearFilters();
    void shapeChannels (double left, double right, double v, double& leftOut, double& rightOut);

    // The last voicing design.
    double designedAmount = -1.0;
    int designedModel = -1;
    double designedRate = 0.0;

    // Terms derived from amountSmoothed, recomputed only when it moves.
    double shapedAmount = -1.0;
    int shapedModel = -1;
    double u = 0.0, t = 0.0, trim = 1.0;
};
