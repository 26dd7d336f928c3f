// Parameter intake: the dirty words of the discrete slot parameters, the cache of
// raw value pointers, and the application of slot parameters to the slot engines.
#include "processor/FerrowCompressorProcessor.h"

#include "circuits/CircuitTable.h"
#include "circuits/CompressorSlotEngine.h"
#include "circuits/RelaxedAtomic.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace
{
    using memoryorder::relaxed;

    // Each value is at once the position in discreteSlotParameterIds, the column in
    // discreteValuePtrs and the bit in the slot's dirty word. A new kind goes into the enum and
    // the table at the same position, and the bits must fit the 32 of the word.
    enum Kind
    {
        circuitTypeKind, autoGainKind, autoReleaseKind, scOffKind, scListenKind, scExternalKind,
        optoModeKind, allButtonsInKind, timeConstantKind, stereoModeKind, el8AudioKind, arSelectKind,
        thresholdBKind, timeConstantBKind, makeupGainBKind, ctrlLinkKind, outCompRefKind, outCompKind,
        dcThresholdBKind, numKinds
    };

    // Compares the counts only; the order has to be kept by hand.
    static_assert (numKinds == (int) std::tuple_size_v<std::remove_const_t<decltype (discreteSlotParameterIds)>>);

    // Positions in continuousSlotParameterIds, and so the columns of continuousValuePtrs and
    // smoothedSlotValues.
    enum Continuous
    {
        inputGainIndex, thresholdIndex, ratioIndex, makeupGainIndex, kneeIndex, attackIndex, releaseIndex,
        distortionIndex, mixIndex, outputGainIndex, scHpfIndex, scLpfIndex, dcThresholdIndex
    };

    bool flag (float value) { return value > 0.5f; }

    // Cuts towards zero rather than rounding: 2.9 gives 2.
    int integer (float value) { return (int) value; }

    // Rounded half away from zero, clamped to the nine circuit types.
    int circuitTypeIndex (float value)
    {
        // For example 2.5 gives 3, -1 gives 0 and 11 gives 8.
        return (int) std::clamp ((double) std::round (value), 0.0, (double) (numCircuitTypes - 1));
    }

    float load (std::atomic<float>* raw) { return raw->load (relaxed); }

    // The tree gives null for an ID it does not hold, and load does not test for that.
    std::atomic<float>* rawValue (juce::AudioProcessorValueTreeState& tree, const juce::String& id)
    {
        return tree.getRawParameterValue (id);
    }
}

// Only marks the parameter as changed; the value passed in is ignored. Several changes before the
// word is taken merge into one bit, and fetch_or keeps bits set by other threads. A change of
// scOff in slot index 2 sets bit 3, the value 8, in that slot's word. IDs outside the map, such as
// the continuous ones, are passed over.
void FerrowCompressorProcessor::parameterChanged (const juce::String& parameterID, float)
{
    const auto found = discreteIdMap.find (parameterID);
    if (found != discreteIdMap.end())
        slotDirtyBits[(size_t) found->second.slot].fetch_or (1u << found->second.bit);
}

// Builds the ID strings and looks them up here once, so later reads need only a pointer. It has to
// run before reapplySlotParameters, which follows these pointers without a null test.
void FerrowCompressorProcessor::cacheParameterPointers()
{
    chainSizeValue = rawValue (parameters, "chainSize");
    bypassValue = rawValue (parameters, "bypass");

    for (int k = 0; k < numSlots; ++k)
    {
        slotBypassValues[k] = rawValue (parameters, makeSlotParamId ("slotBypass", k));
        slotLaneValues[k] = rawValue (parameters, makeSlotParamId ("slotLane", k));
    }

    for (int s = 0; s < numSections; ++s)
    {
        const int n = s + 1;
        sectionValuePtrs[s][0] = rawValue (parameters, sectionParamId ("sectionDrive", n));
        sectionValuePtrs[s][1] = rawValue (parameters, sectionParamId ("sectionOut", n));
        sectionValuePtrs[s][2] = rawValue (parameters, sectionParamId ("sectionDry", n));

        for (int j = 1; j <= numBranches; ++j)
        {
            // Each section's row holds drive, out and dry in columns 0 to 2, the returns of
            // branches 1 to 6 in 3 to 8 and their sends in 9 to 14.
            sectionValuePtrs[s][2 + j] = rawValue (parameters, sectionBranchParamId ("sectionRet", n, j));
            sectionValuePtrs[s][8 + j] = rawValue (parameters, sectionBranchParamId ("sectionSend", n, j));
        }
    }

    for (int k = 0; k < numSlots; ++k)
        for (int i = 0; i < (int) continuousSlotParameterIds.size(); ++i)
            continuousValuePtrs[k][i] = rawValue (parameters, makeSlotParamId (continuousSlotParameterIds[(size_t) i], k));

    // Emptied first, so a repeated call leaves no old entries behind.
    discreteIdMap.clear();
    discreteIdMap.max_load_factor (1.0f);

    for (int k = 0; k < numSlots; ++k)
        for (int b = 0; b < numKinds; ++b)
        {
            const auto id = makeSlotParamId (discreteSlotParameterIds[(size_t) b], k);
            discreteValuePtrs[k][b] = rawValue (parameters, id);
            discreteIdMap[id] = { k, b };
        }
}

void FerrowCompressorProcessor::applyFetLegacyLevel()
{
    // Set on the engines of all slots, whichever circuit they run, so a later switch of type needs
    // no extra call.
    for (auto& engine : slotEngines)
        engine->setInputDriveMode (! fetLegacyLevel);
}

//==============================================================================
namespace
{
    // All buttons are in when the switch is on, or forced on a FET slot (BV-76,
    // BV-76B) whose smoothed ratio reaches the top of its range.
    void applyAllButtons (FerrowCompressorProcessor& p, int slot)
    {
        auto& engine = *p.slotEngines[(size_t) slot];
        // Stands at -1 until the result below is known, then at 0 or 1.
        p.allButtonsState[slot] = -1;

        auto* typeRaw = p.discreteValuePtrs[slot][circuitTypeKind];
        auto* buttonsRaw = p.discreteValuePtrs[slot][allButtonsInKind];

        const bool switchOn = buttonsRaw != nullptr && flag (load (buttonsRaw));
        bool forced = false;

        if (typeRaw != nullptr)
        {
            const int type = circuitTypeIndex (load (typeRaw));
            // The smoothed ratio decides, not the raw parameter: while it glides upwards the
            // buttons stay out at 38.4 and go in at 38.5.
            forced = isFetType (type) && p.smoothedSlotValues[slot][ratioIndex] >= 38.5;
        }

        const bool result = switchOn || forced;
        p.allButtonsState[slot] = result ? 1 : 0;
        engine.allButtons = result;
        engine.activeCircuit.load()->setAllButtons (result);
    }

    // Makes the circuit chosen by value the slot's active one. The fade is started from the
    // previous circuit before the incoming one is stored, and the incoming one then gets its
    // settings. Choosing the type already running starts no fade and no reset, but still pushes
    // the settings again.
    void switchCircuit (FerrowCompressorProcessor& p, int slot, float value)
    {
        auto& engine = *p.slotEngines[(size_t) slot];
        const int index = circuitTypeIndex (value);
        // A borrowed pointer: the engine keeps owning all its circuits, so the previous one stays
        // alive for the fade.
        auto* incoming = engine.circuits[(size_t) index].get();
        auto* previous = engine.activeCircuit.load();
        const bool change = incoming != previous;

        // Gains held while the switch was prepared jump to their new values now.
        p.slotSnapMask[(size_t) slot].fetch_or (p.slotHoldMask[(size_t) slot].exchange (0));
        // The exchange takes the pending gain and leaves 0 dB, so it counts for one switch only:
        // -6 dB gives a factor of about 0.5, and a switch with nothing pending gives 1.
        engine.outgoingGain = std::pow (10.0, p.pendingSwitchGainDb[(size_t) slot].exchange (0.0f) / 20.0);

        if (change && previous != nullptr)
            engine.startModelCrossfade (*previous);

        engine.circuitIndex = index;
        engine.activeCircuit.store (incoming);

        // The voicing is tracked apart from the circuit pointer, and its blend restarts from 0
        // only while the character stage is active.
        if (index != engine.character.voicingModel)
        {
            engine.character.voicingModel = index;
            if (engine.character.active)
                engine.character.blend = 0.0;
        }

        engine.routeCharacterAmount();

        if (change)
            incoming->reset();

        // Most setters in applySlotParameter reach only the circuit active at the time, so one
        // that was idle may have missed changes and is brought up to date from the engine's cached
        // values.
        engine.pushCachedValues (*incoming);
        // Must follow the store above, since it sets the buttons on whatever circuit is active.
        applyAllButtons (p, slot);
    }

    // Settings of the BV670 that a copy of the running model fades over.
    void applyBV670Setting (CompressorSlotEngine& engine, RelaxedAtomic<int>& cached, int setting)
    {
        // The fade must start before the new setting reaches the running circuit, so callers call
        // the circuit's setter after this returns. An unchanged setting starts no fade.
        if (setting != cached)
            engine.startSpareCrossfade();

        cached = setting;
    }

    // Goes to the engine's bvel8 circuit whether or not it is the active one. Values outside 0 to
    // 2 are clamped, so 3 gives 2.
    void applyEl8Audio (CompressorSlotEngine& engine, float value)
    {
        engine.el8AudioMode = std::clamp (integer (value), 0, 2);
        engine.bvel8().setCharacter (engine.el8AudioMode);
        engine.routeCharacterAmount();
    }
}

// Applies one discrete parameter to one slot. Most cases store the value in the engine first and
// then hand it to the active circuit; the stored copy is what a later circuit switch passes on. A
// slot or kind out of range is ignored.
void FerrowCompressorProcessor::applySlotParameter (int slot, int kind, float value)
{
    if (slot < 0 || slot >= numSlots || kind < 0 || kind >= numKinds)
        return;

    auto& engine = *slotEngines[(size_t) slot];

    // Handled before the active circuit is fetched, because the switch replaces it and a reference
    // taken earlier would name the old one.
    if (kind == circuitTypeKind)
    {
        switchCircuit (*this, slot, value);
        return;
    }

    auto& active = *engine.activeCircuit.load();

    switch (kind)
    {
        case autoGainKind:
            // Kept in the engine only; no circuit is told.
            engine.autoGainMode = integer (value);
            break;

        case autoReleaseKind:
            engine.autoReleaseOn = flag (value);
            active.setAutoRelease (engine.autoReleaseOn);
            break;

        case scOffKind:
            // The flag has no setter of its own on the circuit. It takes effect through the two
            // filter pushes, so it must be stored before them.
            engine.sidechainOff = flag (value);
            engine.pushSidechainHpf (active);
            engine.pushSidechainLpf (active);
            break;

        case scListenKind:
            engine.sidechainListen = flag (value);
            active.setSidechainListen (engine.sidechainListen);
            break;

        case scExternalKind:
            engine.externalSidechain = flag (value);
            active.setExternalSidechain (engine.externalSidechain);
            break;

        case optoModeKind:
            engine.optoLimit = flag (value);
            active.setOptoLimit (engine.optoLimit);
            break;

        case allButtonsInKind:
            applyAllButtons (*this, slot);
            break;

        case timeConstantKind:
            // The parameter counts from 0 and the setting from 1, so 0 selects time constant 1.
            // The stereo mode below is passed on without this shift.
            applyBV670Setting (engine, engine.timeConstantA, integer (value) + 1);
            active.setTimeConstantA (engine.timeConstantA);
            break;

        case stereoModeKind:
            applyBV670Setting (engine, engine.stereoMode, integer (value));
            active.setStereoMode (engine.stereoMode);
            break;

        case el8AudioKind:
            applyEl8Audio (engine, value);
            break;

        case arSelectKind:
            engine.timeConstantMode = integer (value);
            active.setTimeConstantMode (engine.timeConstantMode);
            break;

        case thresholdBKind:
            engine.thresholdBDb = value;
            active.setThresholdBDb (engine.thresholdBDb);
            break;

        case timeConstantBKind:
            applyBV670Setting (engine, engine.timeConstantB, integer (value) + 1);
            active.setTimeConstantB (engine.timeConstantB);
            break;

        case makeupGainBKind:
            engine.gainBDb = value;
            active.setGainBDb (engine.gainBDb);
            break;

        case ctrlLinkKind:
            engine.controlLink = flag (value);
            active.setControlLink (engine.controlLink);
            break;

        case outCompRefKind:
            // The reference and the switch below both feed the engine's linear output gain, so
            // either change recomputes it.
            engine.outCompRefDb = value;
            engine.updateOutputGainLinear();
            break;

        case outCompKind:
            engine.outComp = flag (value);
            engine.updateOutputGainLinear();
            break;

        case dcThresholdBKind:
            engine.thresholdKnobB = value;
            active.setThresholdKnobB (engine.thresholdKnobB);
            break;

        default:
            break;
    }
}

// Brings the slot engines in line with the current raw parameter values, slot by slot, without
// waiting for dirty bits. The values go in directly, without smoothing.
void FerrowCompressorProcessor::reapplySlotParameters()
{
    smoothingPrimed = false;
    applyFetLegacyLevel();

    for (int k = 0; k < numSlots; ++k)
    {
        auto& engine = *slotEngines[(size_t) k];
        // Both readers follow the cached pointers, so cacheParameterPointers must have filled
        // them.
        const auto continuous = [this, k] (int i) { return load (continuousValuePtrs[k][i]); };
        const auto discrete = [this, k] (int b) { return load (discreteValuePtrs[k][b]); };

        // The type comes first, so that the reference taken next is the new circuit and the
        // settings below land on it. The switch has pushed the engine's older cached values by
        // then, and the lines below overwrite them.
        applySlotParameter (k, circuitTypeKind, discrete (circuitTypeKind));
        auto& active = *engine.activeCircuit.load();

        engine.inputGainDb = continuous (inputGainIndex);
        active.setInputGainDb (engine.inputGainDb);
        engine.thresholdDb = continuous (thresholdIndex);
        active.setThresholdDb (engine.thresholdDb);
        engine.ratio = continuous (ratioIndex);
        active.setRatio (engine.ratio);

        engine.makeupDb = continuous (makeupGainIndex);
        active.setMakeupDb (engine.makeupDb);
        // Recomputed after each value that feeds it, here and three times below; the last call
        // sees them all.
        engine.updateOutputGainLinear();

        engine.knee = continuous (kneeIndex);
        active.setKnee (engine.knee);
        engine.attackMs = continuous (attackIndex);
        active.setAttackMs (engine.attackMs);
        engine.releaseMs = continuous (releaseIndex);
        active.setReleaseMs (engine.releaseMs);

        engine.autoGainMode = integer (discrete (autoGainKind));
        engine.autoReleaseOn = flag (discrete (autoReleaseKind));
        active.setAutoRelease (engine.autoReleaseOn);

        engine.characterAmount = continuous (distortionIndex);
        engine.routeCharacterAmount();

        engine.mixAmount = continuous (mixIndex);
        active.setMix (engine.mixAmount);
        // The circuit gets the mix as it is, while the character stage's copy is held within 0 to
        // 1.
        engine.character.slotMix = std::clamp (engine.mixAmount.load(), 0.0, 1.0);

        engine.outputGainDb = continuous (outputGainIndex);
        engine.updateOutputGainLinear();

        // The new frequencies go out first with the old scOff, then both again with the new one.
        engine.sidechainHpfHz = continuous (scHpfIndex);
        engine.sidechainLpfHz = continuous (scLpfIndex);
        engine.pushSidechainHpf (active);
        engine.pushSidechainLpf (active);
        engine.sidechainOff = flag (discrete (scOffKind));
        engine.pushSidechainHpf (active);
        engine.pushSidechainLpf (active);

        engine.sidechainListen = flag (discrete (scListenKind));
        active.setSidechainListen (engine.sidechainListen);
        engine.externalSidechain = flag (discrete (scExternalKind));
        active.setExternalSidechain (engine.externalSidechain);
        engine.optoLimit = flag (discrete (optoModeKind));
        active.setOptoLimit (engine.optoLimit);

        applyAllButtons (*this, k);

        // Sent through applySlotParameter so that a changed setting still gets its crossfade,
        // while an equal one starts none.
        applySlotParameter (k, timeConstantKind, discrete (timeConstantKind));
        applySlotParameter (k, stereoModeKind, discrete (stereoModeKind));

        applyEl8Audio (engine, discrete (el8AudioKind));

        engine.timeConstantMode = integer (discrete (arSelectKind));
        active.setTimeConstantMode (engine.timeConstantMode);
        engine.thresholdBDb = discrete (thresholdBKind);
        active.setThresholdBDb (engine.thresholdBDb);

        applySlotParameter (k, timeConstantBKind, discrete (timeConstantBKind));

        engine.gainBDb = discrete (makeupGainBKind);
        active.setGainBDb (engine.gainBDb);
        engine.controlLink = flag (discrete (ctrlLinkKind));
        active.setControlLink (engine.controlLink);

        engine.outCompRefDb = discrete (outCompRefKind);
        engine.updateOutputGainLinear();
        // The reference is already stored, so the compensation is switched on with its new level.
        engine.outComp = flag (discrete (outCompKind));
        engine.updateOutputGainLinear();

        engine.thresholdKnobB = discrete (dcThresholdBKind);
        active.setThresholdKnobB (engine.thresholdKnobB);
    }
}
