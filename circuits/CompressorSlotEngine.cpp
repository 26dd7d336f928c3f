/*
 * Runs one of nine circuit models on a block of stereo audio and hides the switch when the model
 * changes. A block is measured, passed through the active model or through a fade between two,
 * then through the character stage, the output gain and the automatic gain, and finally checked
 * for non-finite samples. Models with a shorter latency are delayed in rings up to the longest
 * one, so the slot's delay doesn't depend on the choice. Preparing sizes the rings and sets the
 * fade steps; until then no fade can start. A setting change on the BV670 fades from a spare copy
 * instead of a second model.
 */
#include "CompressorSlotEngine.h"

#include "CircuitFactory.h"
#include "CircuitMaths.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
    using circuitmaths::pi;
    using circuitmaths::ln10;

    // The length must be a power of two, because the read positions wrap with alignMask.
    constexpr int alignLength = 2048;
    constexpr int alignMask = alignLength - 1;
    using memoryorder::relaxed;
}

CompressorSlotEngine::CompressorSlotEngine()
{
    // The array has no initial value of its own, and the first reads reach back to entries not yet
    // written.
    std::fill (std::begin (outputGainDelay), std::end (outputGainDelay), 1.0f);

    // Slots follow the circuit type, which bv670() and bvel8() rely on when they cast entries 6
    // and 7.
    for (int type = 0; type < numCircuitTypes; ++type)
        circuits[(size_t) type] = makeCircuit (type);

    // Kept outside circuits, so loops over that array don't reach it and prepare names it
    // separately.
    spareBV670 = std::make_unique<BV670Circuit>();

    // The FET models and the BV670 run their colour at full strength.
    const double colour[numCircuitTypes] = { 0, 0, 0, 1.0, 1.0, 0, 1.0, 0, 0 };
    for (int type = 0; type < numCircuitTypes; ++type)
        circuits[(size_t) type]->setCharacter (colour[type]);

    // process dereferences this pointer without a check, so it must never be null.
    activeCircuit.store (circuits[0].get());
    circuitIndex = 0;
    character.voicingModel = 0;
}

CompressorSlotEngine::~CompressorSlotEngine() = default;

// Resizes buffers that process uses, so the two must not run at the same time.
void CompressorSlotEngine::prepare (double fs, int maximumBlockSize)
{
    character.prepare (fs);

    // Starting the ring at the current gain avoids playing old gain values in the first samples.
    std::fill (std::begin (outputGainDelay), std::end (outputGainDelay), (float) outputGainLinear.load());
    outputGainIndex = 0;

    autoGainSmoothedDb = 0.0;
    autoGainLinear = 1.0;

    const auto switchLength = (size_t) std::max (32, maximumBlockSize);
    switchBufferLeft.assign (switchLength, 0.0f);
    switchBufferRight.assign (switchLength, 0.0f);

    // A switch between models fades over 20 ms, 882 samples at 44100 Hz. A step above 0 also marks
    // the engine as prepared.
    crossfadeLinearStep = 1.0 / (0.02 * fs);
    outgoingCircuit.store (nullptr);

    sampleRate = fs;
    maxBlockSize = maximumBlockSize;

    for (auto& model : circuits)
        model->prepare (fs, maximumBlockSize);
    spareBV670->prepare (fs, maximumBlockSize);

    // The fade from the spare copy takes 150 ms, 6615 samples at 44100 Hz.
    crossfadeCosineStep = 1.0 / (0.15 * fs);
    crossfadeRaisedCosine = false;

    // Taken after the models are prepared, since their latency depends on the rate. The largest
    // one becomes the slot's latency.
    latencySamples = 0;
    for (auto& model : circuits)
        latencySamples = std::max (latencySamples, model->getLatencySamples());

    for (auto* ring : { &alignIncomingLeft, &alignOutgoingLeft, &alignIncomingRight, &alignOutgoingRight })
        ring->assign (alignLength, 0.0f);
    alignIndex = 0;
}

// Ends a running fade at once and clears the audio history. The cached settings, the active model
// and the automatic gain stay as they are.
void CompressorSlotEngine::reset()
{
    character.reset();

    std::fill (std::begin (outputGainDelay), std::end (outputGainDelay), (float) outputGainLinear.load());
    outputGainIndex = 0;

    for (auto& model : circuits)
        model->reset();

    outgoingCircuit.store (nullptr);
    crossfadeRaisedCosine = false;

    // Fills the rings at their present size; before prepare they are empty and nothing happens.
    for (auto* ring : { &alignIncomingLeft, &alignOutgoingLeft, &alignIncomingRight, &alignOutgoingRight })
        std::fill (ring->begin(), ring->end(), 0.0f);
}

void CompressorSlotEngine::setInputDriveMode (bool on)
{
    // Cached as well, so pushCachedValues repeats the same mode when a model becomes active.
    inputDriveMode = on;
    for (auto& model : circuits)
        model->setInputDriveMode (on);
}

//==============================================================================
void CompressorSlotEngine::updateOutputGainLinear()
{
    // With 6 dB of makeup, a reference of 2 dB and an output gain of 0 dB, 4 dB is taken off and
    // the gain is about 0.63. The result is stored, so a change of these inputs takes effect when
    // this runs again.
    const double compensation = outComp ? makeupDb - outCompRefDb : 0.0;
    outputGainLinear = std::pow (10.0, (outputGainDb - compensation) / 20.0);
}

void CompressorSlotEngine::routeCharacterAmount()
{
    const double amount = std::clamp (characterAmount.load(), 0.0, 1.0);

    // Either branch sets the other target to 0, so the colour is never asked for in two places.
    // The choice depends on the model and its audio mode, so it has to be made again when either
    // changes.
    if (circuitIndex == 7 && el8AudioMode > 0)
    {
        character.amountTarget = 0.0;
        bvel8().distortionTarget = amount;
    }
    else
    {
        character.amountTarget = amount;
        bvel8().distortionTarget = 0.0;
    }
}

void CompressorSlotEngine::pushSidechainHpf (ICompressorCircuit& model)
{
    model.setSidechainHpfHz (sidechainOff ? 20.0 : sidechainHpfHz.load());
}

void CompressorSlotEngine::pushSidechainLpf (ICompressorCircuit& model)
{
    const bool hasLowPass = model.getCapabilities().hasSidechainLpf;
    // Models without a low-pass get 20 kHz, which ClassicVCA treats as bypassed.
    model.setSidechainLpfHz (hasLowPass && ! sidechainOff ? sidechainLpfHz.load() : 20000.0);
}

// Brings a model up to date with settings that changed while another one was active. The sidechain
// corners go through the helpers so that the off switch and the model's capabilities still count.
void CompressorSlotEngine::pushCachedValues (ICompressorCircuit& model)
{
    model.setInputGainDb (inputGainDb);
    model.setThresholdDb (thresholdDb);
    model.setInputDriveMode (inputDriveMode);
    model.setRatio (ratio);
    model.setMakeupDb (makeupDb);
    model.setKnee (knee);
    model.setAttackMs (attackMs);
    model.setReleaseMs (releaseMs);
    model.setAutoRelease (autoReleaseOn);
    model.setMix (mixAmount);
    pushSidechainHpf (model);
    pushSidechainLpf (model);
    model.setSidechainListen (sidechainListen);
    model.setExternalSidechain (externalSidechain);
    model.setOptoLimit (optoLimit);
    model.setAllButtons (allButtons);
    model.setTimeConstantA (timeConstantA);
    model.setStereoMode (stereoMode);
    model.setTimeConstantMode (timeConstantMode);
    model.setThresholdBDb (thresholdBDb);
    model.setTimeConstantB (timeConstantB);
    model.setGainBDb (gainBDb);
    model.setControlLink (controlLink);
    model.setThresholdKnobA (thresholdKnobA);
    model.setThresholdKnobB (thresholdKnobB);
}

bool CompressorSlotEngine::ringsAllocated() const
{
    // False before prepare, when the rings have no elements and must not be indexed.
    return alignIncomingLeft.size() == alignLength && alignOutgoingLeft.size() == alignLength
        && alignIncomingRight.size() == alignLength && alignOutgoingRight.size() == alignLength;
}

// Sets up the fade but leaves activeCircuit to the caller. A fade already running is replaced, and
// its outgoing model drops out.
bool CompressorSlotEngine::startModelCrossfade (ICompressorCircuit& from)
{
    if (crossfadeLinearStep <= 0.0)
        return false;

    outgoingCircuit.store (&from, relaxed);
    // A negative start holds the weight at 0 for latencySamples samples, while the new model and
    // its ring fill. With a latency of 66 at 44100 Hz, the switch takes 66 + 882 = 948 samples.
    crossfadePosition = -(crossfadeLinearStep * latencySamples);
    crossfadeRaisedCosine = false;

    if (ringsAllocated())
    {
        // The old model's delayed tail lies in the incoming ring. It moves to the outgoing one so
        // that its sound goes on unbroken, and the incoming ring is cleared so the new model can't
        // replay it.
        std::copy (alignIncomingLeft.begin(), alignIncomingLeft.end(), alignOutgoingLeft.begin());
        std::copy (alignIncomingRight.begin(), alignIncomingRight.end(), alignOutgoingRight.begin());
        std::fill (alignIncomingLeft.begin(), alignIncomingLeft.end(), 0.0f);
        std::fill (alignIncomingRight.begin(), alignIncomingRight.end(), 0.0f);
    }

    return true;
}

bool CompressorSlotEngine::startSpareCrossfade()
{
    // The spare can serve one fade at a time, so a second request is refused while any fade is
    // running.
    if (spareBV670 == nullptr || activeCircuit.load (relaxed) != circuits[6].get()
        || outgoingCircuit.load (relaxed) != nullptr || ! ringsAllocated() || crossfadeCosineStep <= 0.0)
        return false;

    // The copy has to be taken before the caller changes the setting, or both sides of the fade
    // would carry the new one.
    spareBV670->copyStateFrom (bv670());
    // Both copies share the same past, so the incoming ring is kept here, and the fade can start
    // at position 0 without a wait.
    std::copy (alignIncomingLeft.begin(), alignIncomingLeft.end(), alignOutgoingLeft.begin());
    std::copy (alignIncomingRight.begin(), alignIncomingRight.end(), alignOutgoingRight.begin());
    outgoingCircuit.store (spareBV670.get(), relaxed);
    crossfadePosition = 0.0;
    outgoingGain = 1.0;
    crossfadeRaisedCosine = true;
    return true;
}

//==============================================================================
void CompressorSlotEngine::process (float* left, float* right, const float* keyLeft, const float* keyRight, int n)
{
    if (n <= 0)
        return;

    auto& active = *activeCircuit.load (relaxed);

    // Measures the slot's input, before the model changes it in place.
    if (crossfadeLinearStep > 0.0)
        trackLevel (left, right, n);

    runModels (active, left, right, keyLeft, keyRight, n);
    character.process (left, right, n);
    applyOutputGain (left, right, n);
    applyAutoGain (active, left, right, n);

    // A fault inside a model must not ring on: clear what is left and start afresh.
    bool nonFinite = false;
    for (int i = 0; i < n; ++i)
    {
        if (! std::isfinite (left[i]))
        {
            left[i] = 0.0f;
            nonFinite = true;
        }

        if (! std::isfinite (right[i]))
        {
            right[i] = 0.0f;
            nonFinite = true;
        }
    }

    // Runs once after the scan, so samples of this block that were finite are still played.
    if (nonFinite)
        reset();
}

void CompressorSlotEngine::trackLevel (const float* left, const float* right, int n)
{
    double sum = 0.0;
    double peak = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const double l = left[i];
        const double r = right[i];
        sum += 0.5 * (l * l + r * r);
        peak = std::max (peak, std::max (std::abs (l), std::abs (r)));
    }

    // The share grows with the block length, which keeps the time constant at 1 s for any block
    // size: 512 samples at 44100 Hz give about 0.0115.
    const double share = 1.0 - std::exp (-n / sampleRate);
    meanSquareLong = meanSquareLong + share * (sum / n - meanSquareLong);
    // Smooths the block peaks, so a single loud block raises the value gradually and isn't held.
    peakLong = peakLong + share * (peak - peakLong);
}

void CompressorSlotEngine::runModels (ICompressorCircuit& active, float* left, float* right,
                                      const float* keyLeft, const float* keyRight, int n)
{
    // A block longer than the switch buffers runs through the active model alone, and the fade
    // position waits.
    if (auto* outgoing = outgoingCircuit.load (relaxed); outgoing != nullptr && n <= (int) switchBufferLeft.size())
    {
        runCrossfade (active, *outgoing, left, right, keyLeft, keyRight, n);
        return;
    }

    active.process (left, right, keyLeft, keyRight, n);

    // The delay this model lacks against the slowest one. The limit keeps the read position within
    // the ring, and a model already at full latency skips the ring.
    const int d = std::min (alignMask, latencySamples - active.getLatencySamples());
    if (d <= 0)
        return;

    if (! ringsAllocated())
    {
        alignIndex = (alignIndex + n) % alignLength;
        return;
    }

    float* ringLeft = alignIncomingLeft.data();
    float* ringRight = alignIncomingRight.data();

    for (int i = 0; i < n; ++i)
    {
        ringLeft[alignIndex] = left[i];
        ringRight[alignIndex] = right[i];
        // Adding alignLength keeps the value positive before the mask: index 10 with a delay of 60
        // reads entry 1998.
        const int read = (alignIndex - d + alignLength) & alignMask;
        left[i] = ringLeft[read];
        right[i] = ringRight[read];
        alignIndex = alignIndex >= alignMask ? 0 : alignIndex + 1;
    }
}

void CompressorSlotEngine::runCrossfade (ICompressorCircuit& active, ICompressorCircuit& outgoing, float* left, float* right,
                                         const float* keyLeft, const float* keyRight, int n)
{
    float* outLeft = switchBufferLeft.data();
    float* outRight = switchBufferRight.data();
    // The models work in place, so the input is copied before either one runs; otherwise the
    // second would process the first one's output.
    std::copy (left, left + n, outLeft);
    std::copy (right, right + n, outRight);

    outgoing.process (outLeft, outRight, keyLeft, keyRight, n);
    active.process (left, right, keyLeft, keyRight, n);

    // Each side gets its own delay, because the two models can differ in latency and would comb
    // against each other if mixed unaligned.
    const int dOut = std::min (alignMask, latencySamples - outgoing.getLatencySamples());
    const int dIn = std::min (alignMask, latencySamples - active.getLatencySamples());
    const bool rings = ringsAllocated();

    for (int i = 0; i < n; ++i)
    {
        double oL = outLeft[i], oR = outRight[i];
        double aL = left[i], aR = right[i];

        if (rings)
        {
            if (dOut > 0)
            {
                alignOutgoingLeft[(size_t) alignIndex] = (float) oL;
                alignOutgoingRight[(size_t) alignIndex] = (float) oR;
                const auto read = (size_t) ((alignIndex - dOut + alignLength) & alignMask);
                oL = alignOutgoingLeft[read];
                oR = alignOutgoingRight[read];
            }

            if (dIn > 0)
            {
                alignIncomingLeft[(size_t) alignIndex] = (float) aL;
                alignIncomingRight[(size_t) alignIndex] = (float) aR;
                const auto read = (size_t) ((alignIndex - dIn + alignLength) & alignMask);
                aL = alignIncomingLeft[read];
                aR = alignIncomingRight[read];
            }
        }

        oL *= outgoingGain;
        oR *= outgoingGain;
        // Both pairs of rings share this index, so it advances once per sample after both have
        // used it.
        alignIndex = alignIndex >= alignMask ? 0 : alignIndex + 1;

        double w = std::clamp (crossfadePosition, 0.0, 1.0);
        double step = crossfadeLinearStep;
        if (crossfadeRaisedCosine)
        {
            // Bends the straight position into a curve with flat ends: a quarter of the way gives
            // a weight of 0.146, halfway 0.5.
            w = circuitmaths::crossfadeGain (w);
            step = crossfadeCosineStep;
        }

        // The two weights add up to 1, so a signal that is equal on both sides passes at its own
        // level.
        left[i] = (float) (oL + (aL - oL) * w);
        right[i] = (float) (oR + (aR - oR) * w);
        crossfadePosition += step;
    }

    // Checked once per block. If the fade ends earlier, the clamp holds the weight at 1 for the
    // remaining samples.
    if (crossfadePosition >= 1.0)
    {
        outgoingCircuit.store (nullptr, relaxed);
        outgoingGain = 1.0;
        crossfadeRaisedCosine = false;
    }
}

void CompressorSlotEngine::applyOutputGain (float* left, float* right, int n)
{
    // The gain reaches the signal as late as the character stage delays it.
    const auto g = (float) outputGainLinear.load();
    // The ring has 64 entries, so 63 is the longest delay it can give.
    const int delay = std::min (63, character.latencySamples());

    for (int i = 0; i < n; ++i)
    {
        // Written before the read, so a delay of 0 picks up the current gain. With a delay of 23,
        // index 5 reads entry 46.
        outputGainDelay[outputGainIndex] = g;
        const float f = outputGainDelay[(outputGainIndex + 64 - delay) & 63];

        if (f != 1.0f)
        {
            left[i] *= f;
            right[i] *= f;
        }

        outputGainIndex = (outputGainIndex + 1) & 63;
    }
}

void CompressorSlotEngine::applyAutoGain (ICompressorCircuit& active, float* left, float* right, int n)
{
    const int mode = autoGainMode;

    if (mode == 1 || mode == 2)
    {
        // A share of the model's static gain reduction at 0 dBFS, smaller for slower attacks.
        const double out0 = active.staticCurve (0.0);
        // Models without an attack control are treated as having 10 ms.
        const double a = active.getCapabilities().hasAttack ? attackMs.load() : 10.0;
        const double x = std::clamp ((a * ln10 - 0.1) / 249.9, 0.0, 1.0);
        const double c = std::cbrt (x);
        // The share falls from e^-1 = 0.37 at the fastest attacks to e^-6 = 0.0025 at the slowest.
        // At 10 ms, x is 0.092 and k is 0.133.
        const double k = std::exp (-1.0 - 5.0 * c * c);
        // With k = 0.133 and a curve value of -22.5 dB, mode 1 adds about 3 dB and mode 2 gives
        // about -9 dB. A curve value above 0 adds nothing.
        autoGainDb = (mode == 2 ? -12.0 : 0.0) - k * std::min (out0, 0.0);
    }
    else
    {
        autoGainDb = 0.0;
    }

    double target = 1.0;

    // Snaps the last trace of a fading gain to 0, so that target returns to exactly 1 and the
    // early return below can apply.
    if (autoGainDb == 0.0 && std::abs (autoGainSmoothedDb) < 1.0e-4)
    {
        autoGainSmoothedDb = 0.0;
    }
    else
    {
        // Moves towards the wanted gain with a 50 ms time constant, whatever the block size.
        autoGainSmoothedDb += (autoGainDb - autoGainSmoothedDb) * (1.0 - std::exp (-n / (0.05 * sampleRate)));
        target = autoGainSmoothedDb == 0.0 ? 1.0 : std::pow (10.0, autoGainSmoothedDb / 20.0);
    }

    if (target == 1.0 && autoGainLinear == 1.0)
        return;

    // A straight ramp over the block avoids a step at its edge; the last sample, with i + 1 = n,
    // reaches the target.
    const double step = (target - autoGainLinear) / std::max (1, n);
    for (int i = 0; i < n; ++i)
    {
        const double f = autoGainLinear + (i + 1) * step;
        left[i] = (float) (left[i] * f);
        right[i] = (float) (right[i] * f);
    }

    // Stores the target itself, not the ramp's rounded end, so the next block starts there and the
    // comparison with 1 can succeed.
    autoGainLinear = target;
}
