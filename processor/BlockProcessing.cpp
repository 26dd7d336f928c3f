/*
 * Takes one block of audio through the slot chain. processBlock settles bypass, pending parameter
 * changes and latency, prepares a stereo pair and an optional key, records the input in a ring,
 * then runs the slots over short sub-blocks, smoothing the continuous parameters before each one.
 * Blocks that are too long are cut up and sent back through the same entry point. The flag
 * bypassPass marks the run that processBlockBypassed makes on a copy; several steps are skipped
 * under it, above all the jump back into bypass.
 */
#include "processor/FerrowCompressorProcessor.h"

#include "circuits/CircuitTable.h"
#include "circuits/CompressorSlotEngine.h"

#include <cmath>
#include <limits>

namespace
{
constexpr int maxChunkedChannels = 64;
constexpr int bypassChunkThreshold = 4096;
// Has to stay below bypassChunkThreshold: a chunk re-enters processBlock, and one that met the
// threshold again would be split without end.
constexpr int bypassChunkSize = 2048;

bool isNonFinite (float x)
{
    // NaN fails every comparison, so the negated test catches it together with both infinities.
    return ! (std::abs (x) <= std::numeric_limits<float>::max());
}

bool cleanNonFinite (float* samples, int n)
{
    bool found = false;
    for (int i = 0; i < n; ++i)
    {
        if (isNonFinite (samples[i]))
        {
            samples[i] = 0.0f;
            found = true;
        }
    }
    return found;
}

bool hasNonFinite (const float* samples, int n)
{
    for (int i = 0; i < n; ++i)
        if (isNonFinite (samples[i]))
            return true;
    return false;
}

int channelsOfBus (const juce::AudioProcessor& processor, bool isInput, int bus)
{
    if (bus >= processor.getBusCount (isInput))
        return 0;
    return processor.getChannelCountOfBus (isInput, bus);
}
} // namespace

void FerrowCompressorProcessor::processChunks (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int chunkSize, bool bypassed)
{
    const int n = buffer.getNumSamples();
    auto* const* channels = buffer.getArrayOfWritePointers();

    for (int start = 0; start < n; start += chunkSize)
    {
        // Refers to the host's memory at the chunk's offset; no copy.
        juce::AudioBuffer<float> chunk (channels, buffer.getNumChannels(), start, std::min (chunkSize, n - start));
        if (bypassed)
            processBlockBypassed (chunk, midi);
        else
            processBlock (chunk, midi);
    }
}

void FerrowCompressorProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();

    // The ramps start at the current switch positions, so a session that opens bypassed does not
    // fade into it.
    if (firstBlockPending && ! bypassPass)
        snapshotBypassStates();

    if (! bypassPass)
    {
        // processBlockBypassed calls back into this method; the surrounding test on bypassPass is
        // what keeps the two from recursing forever.
        if (bypassValue != nullptr && bypassValue->load (std::memory_order_relaxed) > 0.5f)
        {
            processBlockBypassed (buffer, midi);
            return;
        }

        // applyHostBypassFadeOut refuses blocks of 4096 samples or more, so a long block is split
        // while the ramp is still open.
        if (hostBypassRamp > 0.0 && n >= bypassChunkThreshold && buffer.getNumChannels() <= maxChunkedChannels
            && inputRingPrepared())
        {
            processChunks (buffer, midi, bypassChunkSize, false);
            return;
        }
    }

    // While a bulk change is open, neither discrete nor smoothed values are passed on; the dirty
    // bits stay set until a block finds the depth back at zero.
    const int depth = bulkChangeDepth.load();
    if (depth <= 0)
        drainParameterChanges();

    const int latency = computeRoutingPlan();
    if (latency != lastPlanLatency)
    {
        lastPlanLatency = latency;
        // Stored before the flag, so a thread that sees the flag also finds the new latency.
        pendingLatency.store (latency);
        latencyReportPending.store (true);
    }

    const int mainIn = channelsOfBus (*this, true, 0);
    const int mainOut = channelsOfBus (*this, false, 0);
    const int sideIn = getBusCount (true) > 1 ? channelsOfBus (*this, true, 1) : 0;

    if (mainIn == 0 || mainOut == 0)
        return;

    // blockScratch serves as the right channel for mono output, so it limits the block length.
    // Pieces of its size pass this test on re-entry; without a usable scratch the buffer is left
    // as it came.
    if (n > (int) blockScratch.size())
    {
        if (blockScratch.size() >= 16 && buffer.getNumChannels() <= maxChunkedChannels)
            processChunks (buffer, midi, (int) blockScratch.size(), false);
        return;
    }

    float* left = buffer.getWritePointer (0);
    const float* keyLeft = nullptr;
    const float* keyRight = nullptr;

    if (sideIn > 0 && buffer.getNumChannels() >= mainIn + sideIn)
    {
        keyLeft = buffer.getReadPointer (mainIn);
        keyRight = sideIn > 1 ? buffer.getReadPointer (mainIn + 1) : keyLeft;
    }

    const bool scratchFits = sidechainScratch[0].size() >= (size_t) n && sidechainScratch[1].size() >= (size_t) n;
    auto copySidechain = [&]
    {
        std::copy (keyLeft, keyLeft + n, sidechainScratch[0].data());
        std::copy (keyRight, keyRight + n, sidechainScratch[1].data());
        keyLeft = sidechainScratch[0].data();
        keyRight = sidechainScratch[1].data();
    };

    float* right = nullptr;
    if (mainOut == 1)
    {
        right = blockScratch.data();
        std::copy (left, left + n, right);
    }
    else
    {
        right = buffer.getWritePointer (1);
        // With one main input, buffer channel 1 is both the first key channel and the right
        // output, so the key must be saved before the copy below overwrites it.
        if (keyLeft != nullptr && scratchFits)
            copySidechain();
        if (mainIn == 1)
            std::copy (left, left + n, right);
    }

    cleanNonFinite (left, n);
    cleanNonFinite (right, n);

    // The host's sidechain channels are never written: a dirty key is cleaned in a copy.
    if (keyLeft != nullptr && (hasNonFinite (keyLeft, n) || hasNonFinite (keyRight, n)) && scratchFits)
    {
        if (keyLeft != sidechainScratch[0].data())
            copySidechain();
        cleanNonFinite (sidechainScratch[0].data(), n);
        cleanNonFinite (sidechainScratch[1].data(), n);
    }

    // Filled before the slots change the buffer in place. Afterwards inputRingPos lies one past
    // the block's last sample, and latencyDelayedInput counts back from there.
    if (inputRingPrepared())
    {
        const int size = (int) inputRing[0].size();
        for (int i = 0; i < n; ++i)
        {
            inputRing[0][(size_t) inputRingPos] = left[i];
            inputRing[1][(size_t) inputRingPos] = right[i];
            inputRingPos = (inputRingPos + 1) % size;
        }
    }

    const bool quiet = bypassPass || focusedSlotBypassed();
    meterInput (left, right, n, quiet);

    for (int pos = 0; pos < n;)
    {
        const int len = nextSubBlockLength (n - pos);

        if (depth <= 0)
            smoothSlotValues (len);

        // The keys are advanced to pos here, while left and right go in whole and are offset
        // further down; adding pos to them too would read the wrong samples.
        runSlotLoop (pos, len, left, right,
                     keyLeft != nullptr ? keyLeft + pos : nullptr,
                     keyRight != nullptr ? keyRight + pos : nullptr);

        sectionsPrimed = true;
        meterSubBlock (pos, len, left, right, quiet);
        pos += len;
    }

    if (! bypassPass)
        applyHostBypassFadeOut (left, right, n);

    meterOutput (left, right, n, quiet);
}

void FerrowCompressorProcessor::drainParameterChanges()
{
    if (reapplyAllPending.exchange (false))
    {
        // Cleared before the full reapply, so a change that lands meanwhile sets its bit again and
        // is picked up by the next block.
        for (auto& word : slotDirtyBits)
            word.store (0);
        reapplySlotParameters();
        return;
    }

    for (int k = 0; k < numSlots; ++k)
    {
        // Reads and clears in one atomic step, so no bit set in between is lost. A word of 5
        // applies entries 0 and 2.
        const auto word = slotDirtyBits[(size_t) k].exchange (0);
        if (word == 0)
            continue;

        for (int b = 0; b < (int) discreteSlotParameterIds.size(); ++b)
        {
            if ((word & (1u << b)) == 0)
                continue;

            auto* raw = discreteValuePtrs[k][b];
            if (raw != nullptr)
                applySlotParameter (k, b, raw->load (std::memory_order_relaxed));
        }
    }
}

// Draws a pseudo-random length so that parameter steps do not fall at a fixed period: the top
// eight bits modulo 17, plus 8, give 8 to 24 samples.
int FerrowCompressorProcessor::nextSubBlockLength (int remaining)
{
    subBlockRngState = subBlockRngState * 1664525u + 1013904223u;
    const std::uint32_t x = subBlockRngState;
    int length = (int) ((x >> 24) % 17u) + 8;

    // Faster motion shortens the pieces. At 48 kHz f is 13.44, so a motion of 1 gives m = 13 and a
    // candidate of 6 to 19. The lower limit m = 4 gives 2 to 6, so the loop in processBlock always
    // advances.
    if (parameterMotion > 0.008)
    {
        const double fs = getSampleRate();
        const double f = fs > 0.0 ? fs * 0.008 * 0.035 : 26.88;
        int m = (int) (f / parameterMotion);
        m = juce::jlimit (4, 24, m);
        const int candidate = (int) ((x >> 8) % (std::uint32_t) (m + 1) + (std::uint32_t) (m / 2));
        length = std::min (length, candidate);
    }

    return std::min (length, remaining);
}

void FerrowCompressorProcessor::smoothSlotValues (int len)
{
    if (continuousValuePtrs[0][0] == nullptr)
        cacheParameterPointers();

    const double fs = getSampleRate();
    // One-pole step with a 35 ms time constant, scaled to the sub-block: 16 samples at 48 kHz give
    // about 0.0095. The first run uses 1 and jumps to the targets.
    const double c = (smoothingPrimed && fs > 0.0) ? 1.0 - std::exp (-len / (0.035 * fs)) : 1.0;
    double motion = 0.0;

    for (int k = 0; k < numSlots; ++k)
    {
        const auto snap = slotSnapMask[(size_t) k].exchange (0);
        auto hold = slotHoldMask[(size_t) k].load();

        if (hold == 0)
        {
            slotHoldSamples[k] = 0;
        }
        else
        {
            slotHoldSamples[k] += len;
            // A hold that is not lifted ends after about 171 ms at 48 kHz, so the slot's
            // parameters cannot stay frozen.
            if (slotHoldSamples[k] > 8192)
            {
                slotHoldMask[(size_t) k].store (0);
                hold = 0;
            }
        }

        // Pushing waits for a second loop because a push can read the smoothed values again, as
        // index 2 does through allButtonsWanted.
        bool push[13] {};

        for (int j = 0; j < 13; ++j)
        {
            auto* raw = continuousValuePtrs[k][j];
            if (raw == nullptr)
                continue;

            const double t = raw->load (std::memory_order_relaxed);
            double& s = smoothedSlotValues[k][j];

            if ((hold & (1u << j)) != 0)
                continue;

            if ((snap & (1u << j)) != 0)
            {
                s = t;
                push[j] = true;
                continue;
            }

            const double e = std::abs (t - s);
            motion = std::max (motion, e);
            // Taken before the step, so the final landing on the target is still pushed and
            // pushing stops after it. A target of 20 is reached exactly once the distance is below
            // 0.002.
            const bool differed = s != t;
            s = e < std::max (std::abs (t), 1.0) * 0.0001 ? t : s + c * (t - s);
            push[j] = differed || ! smoothingPrimed;
        }

        for (int j = 0; j < 13; ++j)
            if (push[j])
                pushSmoothedValue (k, j, smoothedSlotValues[k][j]);
    }

    smoothingPrimed = true;
    parameterMotion = motion;
}

// A slot on lane 0 runs alone and in place; neighbours on other lanes go to runSection as one
// group. Lanes 0, 1, 2, 0 give slot 0, then slots 1 and 2 together, then slot 3.
void FerrowCompressorProcessor::runSlotLoop (int pos, int len, float* left, float* right,
                                              const float* keyLeft, const float* keyRight)
{
    const int count = slotCount();
    int lanes[numSlots];
    for (int k = 0; k < numSlots; ++k)
        lanes[k] = slotLane (k);

    const double rampStep = bypassRampStep();
    int section = 0;

    for (int k = 0; k < count;)
    {
        if (lanes[k] == 0)
        {
            const bool bypassed = slotBypassValues[k] != nullptr && slotBypassValues[k]->load (std::memory_order_relaxed) > 0.5f;

            if (bypassed || slotBypassRamp[(size_t) k] > 0.0)
            {
                runSerialBypassCrossfade (k, pos, len, left, right, keyLeft, keyRight, rampStep);
            }
            else
            {
                // The dry ring is filled even without a crossfade, so a later bypass finds history
                // at the slot's latency. This must come before process overwrites the input, and
                // the 2047 mask needs a ring of exactly 2048.
                auto& ring = slotDryRing[(size_t) k];
                if (ring[0].size() == 2048 && ring[1].size() == 2048)
                {
                    int w = slotDryRingPos[(size_t) k];
                    for (int i = 0; i < len; ++i)
                    {
                        ring[0][(size_t) w] = left[pos + i];
                        ring[1][(size_t) w] = right[pos + i];
                        w = (w + 1) & 2047;
                    }
                    slotDryRingPos[(size_t) k] = w;
                }

                slotEngines[(size_t) k]->process (left + pos, right + pos, keyLeft, keyRight, len);
            }

            ++k;
            continue;
        }

        int end = k;
        while (end < count && lanes[end] != 0)
            ++end;

        runSection (std::min (section, numSections - 1), k, end, lanes, pos, len, left, right, keyLeft, keyRight, rampStep);
        ++section;
        k = end;
    }
}

// The button parameter wins for every type. The 38.5 limit is also where fetRatioText shows ALL,
// so the two have to move together.
bool FerrowCompressorProcessor::allButtonsWanted (int slot) const
{
    auto* typeRaw = discreteValuePtrs[slot][0];
    auto* buttonsRaw = discreteValuePtrs[slot][7];

    if (buttonsRaw != nullptr && buttonsRaw->load (std::memory_order_relaxed) > 0.5f)
        return true;

    if (typeRaw == nullptr)
        return false;

    // Full ratio on a FET slot (BV-76, BV-76B) is the all-buttons setting.
    const int type = juce::jlimit (0, 8, (int) std::lround (typeRaw->load (std::memory_order_relaxed)));
    return isFetType (type) && smoothedSlotValues[slot][2] >= 38.5;
}

void FerrowCompressorProcessor::applyAllButtonsAfterRatio (int slot)
{
    const bool wanted = allButtonsWanted (slot);
    if ((wanted ? 1 : 0) == allButtonsState[slot])
        return;

    allButtonsState[slot] = wanted ? 1 : 0;
    auto& engine = *slotEngines[(size_t) slot];
    engine.allButtons = wanted;
    engine.activeCircuit.load()->setAllButtons (wanted);
}

// The index is also the bit number in the hold and snap masks. Values are kept in the engine as
// well as the circuit, because prepareCircuitSwitch reads them there to preset a new model.
void FerrowCompressorProcessor::pushSmoothedValue (int slot, int index, double v)
{
    auto& engine = *slotEngines[(size_t) slot];
    auto& circuit = *engine.activeCircuit.load();

    switch (index)
    {
        case 0:  engine.inputGainDb = v; circuit.setInputGainDb (v); break;
        case 1:  engine.thresholdDb = v; circuit.setThresholdDb (v); break;
        case 2:  engine.ratio = v; circuit.setRatio (v); applyAllButtonsAfterRatio (slot); break;
        case 3:  engine.makeupDb = v; circuit.setMakeupDb (v); engine.updateOutputGainLinear(); break;
        case 4:  engine.knee = v; circuit.setKnee (v); break;
        case 5:  engine.attackMs = v; circuit.setAttackMs (v); break;
        case 6:  engine.releaseMs = v; circuit.setReleaseMs (v); break;
        case 7:  engine.characterAmount = v; engine.routeCharacterAmount(); break;
        case 8:  engine.mixAmount = v; circuit.setMix (v); engine.character.slotMix = juce::jlimit (0.0, 1.0, v); break;
        case 9:  engine.outputGainDb = v; engine.updateOutputGainLinear(); break;
        case 10: engine.sidechainHpfHz = v; engine.pushSidechainHpf (circuit); break;
        case 11: engine.sidechainLpfHz = v; engine.pushSidechainLpf (circuit); break;
        case 12: engine.thresholdKnobA = v; circuit.setThresholdKnobA (v); break;
        default: break;
    }
}
