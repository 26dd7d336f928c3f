/*
 * Holds everything one plug-in instance owns and is the meeting point of host, audio thread,
 * editor and controller bridge. Construction builds the slot engines, hooks up the parameter
 * listeners and creates the bridge; prepareToPlay then sizes the rings and scratch buffers,
 * reapplies the slot parameters and tells the host the chain latency, so it has to run before
 * audio does. State shared between threads is held in atomics, while plain members belong to one
 * thread at a time. A later latency change travels from a raised flag through a 20 ms timer to the
 * asynchronous update. Members are declared in an order that destruction relies on.
 */
#pragma once

#include "processor/HistoryRecord.h"
#include "processor/NamePool.h"
#include "processor/ParameterIds.h"
#include "processor/UndoEntry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <unordered_map>
#include <vector>

// Forward declarations suffice because the engines and the bridge are held by unique_ptr. The
// constructor and destructor must therefore stay in a source file that includes the full types,
// since deleting an incomplete type does not compile there.
class CompressorSlotEngine;
class ControllerBridge;

namespace fwc::upd
{
class UpdateChecker;
}

// The host-facing processor: buses, the 432 parameters, the slot chain with its
// mixer sections, meters, bypass, state, undo and the A/B memories.
//
// Members the editor and the controller bridge use are public; they touch them only
// through atomics or on the message thread, as each member's comment says.
class FerrowCompressorProcessor : public juce::AudioProcessor,
                                  public juce::AudioProcessorValueTreeState::Listener,
                                  public juce::AsyncUpdater
{
public:
    // Creates the engines before registering any slot listener. The bridge starts only when its
    // configuration enables it, the undo listener is attached to the parameters after that, and
    // the latency timer starts last.
    FerrowCompressorProcessor();
    // Takes the message manager lock first, then stops the timer, cancels a pending update,
    // detaches the listeners and stops the bridge, all while the members they use still exist.
    ~FerrowCompressorProcessor() override;

    // Static because it runs in the constructor's initialiser list, before the object is complete.
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    //==============================================================================
    const juce::String getName() const override;
    // Clears the pending change flags before reapplying all slot parameters, so no flag from
    // before survives into the first block. Planned, pending and reported latency all end up equal
    // to the value given to the host.
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    // Does nothing, so the buffers stay allocated until the next prepareToPlay replaces them or
    // the processor goes.
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    // Fills the rings with zeros in place, without resizing them, and rewinds their positions.
    // Before the first prepareToPlay the rings are empty and the fills do nothing. The
    // gain-reduction meters and the history are left as they are; only prepareToPlay zeroes those
    // meters.
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    // Stores the name and colour under the bridge's identity lock and sends a message only when
    // connected. A missing name or colour keeps the stored one, but when both are missing the
    // track counts as unknown.
    void updateTrackProperties (const TrackProperties& properties) override;
    // Accepts mono to mono, mono to stereo and stereo to stereo, and refuses stereo to mono. The
    // sidechain may be disabled, mono or stereo, whatever the main buses are.
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Registered for the listed slot parameters of all slots and for "chainSize". The parameter
    // tree calls it on whichever thread changed the value, which can be the audio thread.
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;

    //==============================================================================
    // Parameter intake.
    void cacheParameterPointers();
    void applySlotParameter (int slot, int kind, float value);
    void reapplySlotParameters();
    void applyFetLegacyLevel();

    // Routing: the chain latency of the current chain size and lanes.
    int computeRoutingPlan() const;

    // Bypass.
    void snapshotBypassStates();

    // Circuit switch preparation and output compensation (message thread).
    void prepareCircuitSwitch (int slot, int newType);
    double compensateOutputForMakeup (int slot, double* outputPart, double amountDb);

    // Mixer defaults of parallel sections, optionally migrating the old rail routing.
    static void updateSectionDefaults (juce::AudioProcessorValueTreeState& tree, bool migrateLegacyRails);

    // Undo, redo and the A/B memories (message thread).
    void beginUndoTransaction();
    void endUndoTransaction();
    std::vector<float> captureParameterValues() const;
    void applyParameterSnapshot (const float* first, const float* last);
    void undo();
    void redo();
    void resetSlotToDefaults (int slot);
    void selectABMemory (bool selectB);

    //==============================================================================
    class UndoListener : public juce::AudioProcessorParameter::Listener
    {
    public:
        // Only stores the reference: the owner is still under construction when its member
        // initialiser passes *this.
        explicit UndoListener (FerrowCompressorProcessor& owner) : processor (owner) {}
        // Value changes are ignored here; of the two callbacks, only the gesture one has work to
        // do.
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    private:
        FerrowCompressorProcessor& processor;
    };

    // Posting a message takes locks, so the audio thread only raises a flag; this
    // message-thread timer hands it to the asynchronous update.
    class LatencyReportTimer : public juce::Timer
    {
    public:
        explicit LatencyReportTimer (FerrowCompressorProcessor& owner) : processor (owner) {}
        void timerCallback() override
        {
            // The exchange reads and clears the flag in one step, so a request raised just
            // afterwards waits for the next tick instead of being lost. Three requests within one
            // 20 ms interval lead to one update.
            if (processor.latencyReportPending.exchange (false))
                processor.triggerAsyncUpdate();
        }

    private:
        FerrowCompressorProcessor& processor;
    };

    // Value type of discreteIdMap: one lookup turns a parameter ID into its slot and bit, with no
    // parsing of the ID text.
    struct SlotBit
    {
        int slot = 0;
        int bit = 0;
    };

    template <typename T>
    using StereoPair = std::array<T, 2>;

    //==============================================================================
    // Members in construction order.

    // Taken when destruction starts and, declared first, released after every other
    // member is gone (see the destructor).
    std::optional<juce::MessageManagerLock> destructionLock;

    // Built with a null undo manager, so the tree records no undo steps itself; undoStack and
    // redoStack serve that purpose. Declared ahead of the engines and the bridge, it outlives
    // both.
    juce::AudioProcessorValueTreeState parameters;                 // editor, bridge
    std::shared_ptr<fwc::upd::UpdateChecker> updateChecker;
    std::atomic<bool> fetLegacyLevel { false };
    // prepareToPlay and reset dereference the entries unchecked, so none may be left null after
    // construction.
    std::array<std::unique_ptr<CompressorSlotEngine>, numSlots> slotEngines; // editor, bridge
    std::atomic<int> focusedSlot { 0 };                             // editor, bridge write it
    std::atomic<float> inputPeakMax { 0.0f }, outputPeakMax { 0.0f }, grMax { 0.0f }, needleGrMax { 0.0f };
    // Null until late in the constructor, which is why updateTrackProperties and the destructor
    // test it first.
    std::unique_ptr<ControllerBridge> bridge;
    std::atomic<float> inputMeterL { 0.0f }, inputMeterR { 0.0f }, outputMeterL { 0.0f }, outputMeterR { 0.0f };
    std::vector<float> blockScratch;
    std::atomic<int> bulkChangeDepth { 0 };                         // editor
    std::atomic<int> pendingLatency { 0 };
    std::atomic<int> reportedLatency { 0 };                         // what the host was told; the audio thread reads it
    std::atomic<bool> latencyReportPending { false };
    // Zero is a valid latency, so -1 stands for no plan yet.
    int lastPlanLatency = -1;
    // Sized to the larger of 8192 and the summed slot latencies plus inputRingHeadroom: a sum of
    // 3000 gives 8192 samples, a sum of 6000 gives 10096.
    StereoPair<std::vector<float>> inputRing;
    std::array<StereoPair<std::vector<float>>, numSlots> slotDryRing;
    std::array<int, numSlots> slotDryRingPos {};
    StereoPair<std::vector<float>> bypassScratch;
    int inputRingPos = 0;
    bool bypassPass = false;
    double hostBypassRamp = 0.0;
    std::array<double, numSlots> slotBypassRamp {};
    bool firstBlockPending = true;
    std::atomic<float> activeBlend { 1.0f };                        // editor, bridge
    UndoListener undoListener { *this };
    std::vector<UndoEntry> undoStack, redoStack;
    std::vector<float> undoSnapshot;
    int undoNesting = 0;
    bool applyingSnapshot = false;
    // Sized once, in the constructor. Resizing it later would free records that the editor may be
    // reading without a lock.
    std::vector<HistoryRecord> historyRing;                         // editor reads
    std::atomic<int> historyWritePos { 0 };                         // release store, acquire load

    std::vector<float> inputPeakScratch;

    struct HistoryAccumulator
    {
        float inputPeak = 0.0f;
        float outputPeak = 0.0f;
        float gainReductionDb = 0.0f;
        int count = 0;
    };
    // Cleared whenever samplesPerRecord is recomputed, so a record begun at one sample rate is not
    // finished at another.
    HistoryAccumulator historyAccumulator;

    // The sample rate divided by 1000 and rounded, at least 1: 44100 gives 44 and 48000 gives 48.
    // The initial value holds only until prepareToPlay.
    int samplesPerRecord = 110;
    std::atomic<float> grMeterA { 0.0f }, grMeterB { 0.0f }, grPeakA { 0.0f }, grPeakB { 0.0f }; // editor, bridge
    double grHoldA = 0.0, grHoldB = 0.0, grPeakHoldA = 0.0, grPeakHoldB = 0.0;
    juce::ValueTree memoryA, memoryB;
    bool memoryBActive = false;                                     // editor
    // Has one channel per input and output channel together, at least one: stereo input, stereo
    // sidechain and stereo output make 6.
    juce::AudioBuffer<float> bypassPassBuffer;
    StereoPair<std::vector<float>> sidechainScratch;
    float inputMeterState[2] {};
    float outputMeterState[2] {};
    std::array<StereoPair<std::vector<float>>, 7> laneBuffers;
    // The rings, their positions and sectionsPrimed are reset together in both prepareToPlay and
    // reset; a new place that clears one should clear all three.
    std::array<std::array<StereoPair<std::vector<float>>, 7>, numSections> alignRings;
    int alignRingPos[numSections][7] {};
    double sectionValues[numSections][15] {};
    bool sectionsPrimed = false;
    double smoothedSlotValues[numSlots][13] {};
    std::atomic<float>* continuousValuePtrs[numSlots][13] {};
    bool smoothingPrimed = false;
    std::atomic<float>* chainSizeValue = nullptr;
    std::atomic<float>* slotBypassValues[numSlots] {};
    std::atomic<float>* bypassValue = nullptr;
    std::atomic<float>* slotLaneValues[numSlots] {};
    std::atomic<float>* sectionValuePtrs[numSections][15] {};
    std::atomic<float>* discreteValuePtrs[numSlots][19] {};
    std::array<std::atomic<std::uint32_t>, numSlots> slotDirtyBits {};
    std::array<std::atomic<std::uint32_t>, numSlots> slotHoldMask {};
    std::array<std::atomic<std::uint32_t>, numSlots> slotSnapMask {};
    // The list names ten entries. With more slots than that, the extra ones would start at 0
    // instead of -1.
    std::array<std::atomic<float>, numSlots> pendingSwitchGainDb {};
    int slotHoldSamples[numSlots] {};
    std::atomic<bool> reapplyAllPending { false };
    std::unordered_map<juce::String, SlotBit> discreteIdMap;
    int allButtonsState[numSlots] { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 };
    std::atomic<float> editorScale { 0.0f }, mixerScale { 0.0f };   // editor; 0 means not set
    KeptNames keptNames;
    std::uint32_t subBlockRngState = 0x12345678;
    double parameterMotion = 0.0;

    // Declared after the flag its callback reads, so it is destroyed before that flag.
    LatencyReportTimer latencyReportTimer { *this };

    // At about one millisecond per record, 32768 records cover roughly 32.8 seconds.
    static constexpr int historySize = 32768;

    // Room in the bypass input ring beyond the chain latency: blocks on the bypass path
    // are shorter than this.
    static constexpr int inputRingHeadroom = 4096;

private:
    // Static because its result is an argument to the base class constructor, when no member
    // exists yet.
    static BusesProperties makeBusesProperties();

    // Block processing.
    void processChunks (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int chunkSize, bool bypassed);
    void drainParameterChanges();
    int nextSubBlockLength (int remaining);
    void smoothSlotValues (int len);
    void pushSmoothedValue (int slot, int index, double value);
    void applyAllButtonsAfterRatio (int slot);
    bool allButtonsWanted (int slot) const;
    void runSlotLoop (int pos, int len, float* left, float* right, const float* keyLeft, const float* keyRight);

    // Routing.
    int slotLatency (int slot) const;
    int slotCount() const;
    int slotLane (int slot) const;
    void runSection (int section, int first, int end, const int* lanes, int pos, int len,
                     float* left, float* right, const float* keyLeft, const float* keyRight, double rampStep);

    // Bypass.
    bool inputRingPrepared() const { return inputRing[0].size() >= 8192 && inputRing[1].size() >= 8192; }
    double bypassRampStep() const;
    float latencyDelayedInput (int channel, int index, int blockLength) const;
    void applyHostBypassFadeOut (float* left, float* right, int n);
    void runSerialBypassCrossfade (int slot, int pos, int len, float* left, float* right,
                                  const float* keyLeft, const float* keyRight, double rampStep);
    std::pair<double, double> stepSectionRamp (int slot, int len, double rampStep);

    // Meters.
    bool focusedSlotBypassed() const;
    void meterInput (const float* left, const float* right, int n, bool quiet);
    void meterSubBlock (int pos, int len, const float* left, const float* right, bool quiet);
    void meterOutput (const float* left, const float* right, int n, bool quiet);

    float blockInputPeak[2] {};
    void addSlotParameterListeners();
    // Has to mirror addSlotParameterListeners ID for ID, "chainSize" included, or the tree would
    // keep a pointer to a listener being destroyed.
    void removeSlotParameterListeners();

    // A state load sets it from the host's thread; the message thread then drops the
    // undo history and any open transaction.
    std::atomic<bool> undoHistoryClearPending { false };
    void takePendingUndoHistoryClear();

    // Copying is ruled out because the listener and the timer hold references to this very object,
    // and the parameters hold its address as a listener.
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FerrowCompressorProcessor)
};
