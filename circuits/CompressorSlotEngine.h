#pragma once

#include "BV670.h"
#include "BVEL8.h"
#include "CharacterStage.h"
#include "CircuitTable.h"
#include "ICompressorCircuit.h"
#include "RelaxedAtomic.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// The model the spare copy crossfade works with.
using BV670Circuit = BV670;

// The audio engine of one compressor slot. It owns one of each of the nine
// circuit models and runs the one the slot selects, delayed so that every model
// comes out at the same latency; it crossfades between models, then runs the
// character stage, the output gain and the automatic gain.
//
// The processor writes the cached slot values below directly and calls the
// active model's setters itself, on the audio thread. The message thread may read
// activeCircuit, circuits, the cached values and the level trackers at any time.
class CompressorSlotEngine
{
public:
    CompressorSlotEngine();
    ~CompressorSlotEngine();

    CompressorSlotEngine (const CompressorSlotEngine&) = delete;
    CompressorSlotEngine& operator= (const CompressorSlotEngine&) = delete;

    void prepare (double sampleRate, int maximumBlockSize);
    void reset();

    // Processes n samples in place; n is at most max(32, the prepared block size).
    // The key buffers are the external sidechain and may be null.
    void process (float* left, float* right, const float* keyLeft, const float* keyRight, int n);

    // Gives every model the input-drive mode (the inverse of the legacy FET level).
    void setInputDriveMode (bool on);

    // The character stage's delay (23 below 60 kHz, else 7); the slot's delay in the
    // chain is latencySamples plus this.
    int characterLatencySamples() const { return character.latencySamples(); }

    //==============================================================================
    // Operations the processor's parameter application uses (audio thread).

    // 10^((outputGainDb - c) / 20), c = makeupDb - outCompRefDb while outComp is on.
    void updateOutputGainLinear();

    // The Character amount goes to the BVEL8 model while it runs with an audio mode,
    // else to the character stage.
    void routeCharacterAmount();

    // Sidechain filters of a model: 20 Hz and 20 kHz while the sidechain is off; the
    // low-pass only for models that have one.
    void pushSidechainHpf (ICompressorCircuit& model);
    void pushSidechainLpf (ICompressorCircuit& model);

    // Every cached value a model receives when it becomes active.
    void pushCachedValues (ICompressorCircuit& model);

    // Starts the fade from the model that was active; it begins once the new model's
    // aligned output is valid. Returns false before prepare.
    bool startModelCrossfade (ICompressorCircuit& from);

    // Before a BV670 setting change: a copy of the running BV670 keeps the old
    // setting and fades out. Returns false when the BV670 is not active, a fade
    // runs already or the engine is not prepared.
    bool startSpareCrossfade();

    BV670Circuit& bv670() { return static_cast<BV670Circuit&> (*circuits[6]); }
    BVEL8& bvel8() { return static_cast<BVEL8&> (*circuits[7]); }

    //==============================================================================
    double sampleRate = 44100.0;
    int maxBlockSize = 512;
    RelaxedAtomic<int> circuitIndex { 0 };
    std::atomic<ICompressorCircuit*> activeCircuit { nullptr };
    std::array<std::unique_ptr<ICompressorCircuit>, numCircuitTypes> circuits;

    CharacterStage character;

    // Slot values cached for the models.
    RelaxedAtomic<double> inputGainDb { 0.0 };
    RelaxedAtomic<double> outputGainDb { 0.0 };
    RelaxedAtomic<double> thresholdDb { -20.0 };
    RelaxedAtomic<double> ratio { 4.0 };
    RelaxedAtomic<double> makeupDb { 0.0 };
    RelaxedAtomic<bool> inputDriveMode { false };
    RelaxedAtomic<bool> outComp { false };
    RelaxedAtomic<bool> sidechainOff { false };
    RelaxedAtomic<double> outCompRefDb { 0.0 };
    RelaxedAtomic<double> knee { 0.0 };
    RelaxedAtomic<double> attackMs { 10.0 };
    RelaxedAtomic<double> releaseMs { 100.0 };
    RelaxedAtomic<int> autoGainMode { 0 };      // 0 off, 1 "0 dB", 2 "-12 dB"

    // Automatic gain.
    double autoGainDb = 0.0;
    double autoGainSmoothedDb = 0.0;
    double autoGainLinear = 1.0;

    // Model switch and alignment.
    std::vector<float> switchBufferLeft, switchBufferRight;
    int latencySamples = 0;
    int alignIndex = 0;
    std::vector<float> alignIncomingLeft, alignOutgoingLeft, alignIncomingRight, alignOutgoingRight;
    std::atomic<ICompressorCircuit*> outgoingCircuit { nullptr };
    double crossfadePosition = 1.0;
    double crossfadeLinearStep = 0.0;
    std::unique_ptr<BV670Circuit> spareBV670;
    bool crossfadeRaisedCosine = false;
    double crossfadeCosineStep = 0.0;
    double outgoingGain = 1.0;
    RelaxedAtomic<double> meanSquareLong { 0.0 };  // 1 s average of (L² + R²) / 2
    RelaxedAtomic<double> peakLong { 0.0 };        // block peak smoothed over 1 s

    // Further cached values.
    RelaxedAtomic<bool> autoReleaseOn { false };
    RelaxedAtomic<double> characterAmount { 0.0 };
    RelaxedAtomic<int> el8AudioMode { 0 };
    RelaxedAtomic<double> mixAmount { 1.0 };
    RelaxedAtomic<double> outputGainLinear { 1.0 };
    float outputGainDelay[64];
    int outputGainIndex = 0;
    RelaxedAtomic<double> sidechainHpfHz { 20.0 };
    RelaxedAtomic<double> sidechainLpfHz { 20000.0 };
    RelaxedAtomic<bool> sidechainListen { false };
    RelaxedAtomic<bool> externalSidechain { false };
    RelaxedAtomic<bool> optoLimit { false };
    RelaxedAtomic<bool> allButtons { false };
    RelaxedAtomic<int> timeConstantA { 1 };
    RelaxedAtomic<int> stereoMode { 0 };
    RelaxedAtomic<int> timeConstantMode { 2 };
    RelaxedAtomic<double> thresholdBDb { -30.0 };
    RelaxedAtomic<int> timeConstantB { 1 };
    RelaxedAtomic<double> gainBDb { 0.0 };
    RelaxedAtomic<bool> controlLink { true };
    RelaxedAtomic<double> thresholdKnobA { 0.861 };
    RelaxedAtomic<double> thresholdKnobB { 0.861 };

private:
    void trackLevel (const float* left, const float* right, int n);
    void runModels (ICompressorCircuit& active, float* left, float* right,
                    const float* keyLeft, const float* keyRight, int n);
    void runCrossfade (ICompressorCircuit& active, ICompressorCircuit& outgoing, float* left, float* right,
                       const float* keyLeft, const float* keyRight, int n);
    void applyOutputGain (float* left, float* right, int n);
    void applyAutoGain (ICompressorCircuit& active, float* left, float* right, int n);
    bool ringsAllocated() const;
};
