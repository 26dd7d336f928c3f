/*
 * Fades between the processed signal and a dry signal delayed by the matching latency, so that the
 * two line up in time. For the whole plugin, processBlockBypassed runs the chain on a copy and
 * ramps towards the input ring, and applyHostBypassFadeOut walks the same hostBypassRamp back once
 * processing resumes. Single slots do the same with their own ramp and dry ring. A ramp of 0 is
 * fully processed and 1 fully dry, and it carries over between blocks.
 */
#include "processor/FerrowCompressorProcessor.h"

#include "circuits/CompressorSlotEngine.h"

#include <cmath>

namespace
{
bool isOn (const std::atomic<float>* raw)
{
    return raw != nullptr && raw->load (std::memory_order_relaxed) > 0.5f;
}
} // namespace

double FerrowCompressorProcessor::bypassRampStep() const
{
    const double fs = getSampleRate();
    // A full fade takes 150 ms: at 48 kHz the step is 1/7200. Without a sample rate the switch
    // happens in one sample.
    return fs > 0.0 ? 1000.0 / (fs * 150.0) : 1.0;
}

void FerrowCompressorProcessor::snapshotBypassStates()
{
    firstBlockPending = false;
    hostBypassRamp = isOn (bypassValue) ? 1.0 : 0.0;

    for (int k = 0; k < numSlots; ++k)
        slotBypassRamp[(size_t) k] = isOn (slotBypassValues[k]) ? 1.0 : 0.0;
}

float FerrowCompressorProcessor::latencyDelayedInput (int channel, int index, int blockLength) const
{
    // The ring is sized at prepare to hold the longest chain the parameters allow, so
    // the bypassed signal always comes out exactly the reported latency late.
    const auto& ring = inputRing[(size_t) channel];
    const int size = (int) ring.size();
    const int delay = juce::jlimit (0, size - inputRingHeadroom, reportedLatency.load (std::memory_order_relaxed));
    // The ring must already hold the current block. With size 8192, position 100, block 512, delay
    // 64 and index 0 this is 100 - 576 = -476, which wraps to 7716; adding size is needed because
    // the remainder can be negative.
    const int at = ((inputRingPos - (delay + blockLength) + index) % size + size) % size;
    return ring[(size_t) at];
}

void FerrowCompressorProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (firstBlockPending)
        snapshotBypassStates();

    const int n = buffer.getNumSamples();
    const int mainIn = getBusCount (true) > 0 ? getChannelCountOfBus (true, 0) : 0;
    const int mainOut = getBusCount (false) > 0 ? getChannelCountOfBus (false, 0) : 0;

    if (mainIn == 0 || mainOut == 0 || n == 0)
        return;

    if (n >= 4096 && buffer.getNumChannels() <= 64)
    {
        processChunks (buffer, midi, 2048, true);
        return;
    }

    // Blocks this long get here only with more than 64 channels, and the buffer is then left
    // untouched.
    if (! inputRingPrepared() || n >= 4096)
        return;

    bool chainRan = false;

    if (bypassPassBuffer.getNumChannels() >= buffer.getNumChannels() && bypassPassBuffer.getNumSamples() >= n
        && (int) blockScratch.size() >= n)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            if (buffer.hasBeenCleared())
                bypassPassBuffer.clear (ch, 0, n);
            else
                bypassPassBuffer.copyFrom (ch, 0, buffer, ch, 0, n);
        }

        juce::AudioBuffer<float> pass (bypassPassBuffer.getArrayOfWritePointers(), buffer.getNumChannels(), n);
        // Under this flag processBlock neither redirects to bypass nor applies its own fade. It
        // does write the input ring, which is why this branch does not.
        bypassPass = true;
        processBlock (pass, midi);
        bypassPass = false;
        chainRan = true;
    }
    else
    {
        // Without room for a pass the chain is not run, so the ring has to be written here or the
        // delayed signal would go stale.
        const float* inL = buffer.getReadPointer (0);
        const float* inR = mainIn > 1 ? buffer.getReadPointer (1) : inL;
        const int size = (int) inputRing[0].size();
        for (int i = 0; i < n; ++i)
        {
            inputRing[0][(size_t) inputRingPos] = inL[i];
            inputRing[1][(size_t) inputRingPos] = inR[i];
            inputRingPos = (inputRingPos + 1) % size;
        }
    }

    const double step = bypassRampStep();
    // With no processed signal to blend from, the ramp goes straight to fully dry.
    const double rampStart = chainRan ? hostBypassRamp : 1.0;
    double finalRamp = rampStart;

    for (int ch = 0; ch < std::min (mainOut, 2); ++ch)
    {
        float* out = buffer.getWritePointer (ch);
        const int passChannel = std::min (ch, bypassPassBuffer.getNumChannels() - 1);
        const float* wet = bypassPassBuffer.getReadPointer (passChannel);
        // Both channels start from the same value, so they fade alike; the member is updated only
        // after the loop.
        double r = rampStart;

        for (int i = 0; i < n; ++i)
        {
            const float d = latencyDelayedInput (ch, i, n);

            if (chainRan && r < 1.0)
            {
                r = std::min (r + step, 1.0);
                out[i] = wet[i] + (d - wet[i]) * (float) circuitmaths::crossfadeGain (r);
            }
            else
            {
                out[i] = d;
            }
        }

        finalRamp = r;
    }

    hostBypassRamp = finalRamp;
}

void FerrowCompressorProcessor::applyHostBypassFadeOut (float* left, float* right, int n)
{
    if (hostBypassRamp <= 0.0 || n >= 4096 || ! inputRingPrepared())
        return;

    const double step = bypassRampStep();
    double r = hostBypassRamp;

    // Once the ramp reaches zero the rest of the block stays purely processed.
    for (int i = 0; i < n && r > 0.0; ++i)
    {
        r = std::max (r - step, 0.0);
        const auto h = (float) circuitmaths::crossfadeGain (r);
        left[i] += (latencyDelayedInput (0, i, n) - left[i]) * h;
        right[i] += (latencyDelayedInput (1, i, n) - right[i]) * h;
    }

    hostBypassRamp = r;
}

void FerrowCompressorProcessor::runSerialBypassCrossfade (int slot, int pos, int len, float* left, float* right,
                                                           const float* keyLeft, const float* keyRight, double rampStep)
{
    const double target = isOn (slotBypassValues[slot]) ? 1.0 : 0.0;
    auto& ring = slotDryRing[(size_t) slot];

    if (len > (int) bypassScratch[0].size() || ring[0].size() != 2048 || ring[1].size() != 2048)
        return;

    float* wetL = bypassScratch[0].data();
    float* wetR = bypassScratch[1].data();
    // The engine works on a copy because left and right must stay dry until each sample has been
    // written to the ring. It keeps running while bypassed, so its state follows the signal.
    std::copy (left + pos, left + pos + len, wetL);
    std::copy (right + pos, right + pos + len, wetR);
    slotEngines[(size_t) slot]->process (wetL, wetR, keyLeft, keyRight, len);

    const int delay = juce::jlimit (0, 2047, slotLatency (slot));
    int w = slotDryRingPos[(size_t) slot];
    double r = slotBypassRamp[(size_t) slot];

    for (int i = 0; i < len; ++i)
    {
        ring[0][(size_t) w] = left[pos + i];
        ring[1][(size_t) w] = right[pos + i];
        // Read after the write above, so a delay of 0 returns the current sample. With w = 10 and
        // a delay of 64 the index is 1994.
        const int at = (w - delay + 2048) & 2047;

        r = r < target ? std::min (r + rampStep, target) : std::max (r - rampStep, target);
        const auto h = (float) circuitmaths::crossfadeGain (r);

        left[pos + i] = wetL[i] + (ring[0][(size_t) at] - wetL[i]) * h;
        right[pos + i] = wetR[i] + (ring[1][(size_t) at] - wetR[i]) * h;
        w = (w + 1) & 2047;
    }

    slotDryRingPos[(size_t) slot] = w;
    slotBypassRamp[(size_t) slot] = r;
}

// Moves the ramp by a whole sub-block at once and returns both ends: 16 samples at 48 kHz cover
// about 0.0022. At the target both ends are equal.
std::pair<double, double> FerrowCompressorProcessor::stepSectionRamp (int slot, int len, double rampStep)
{
    const double target = isOn (slotBypassValues[slot]) ? 1.0 : 0.0;
    const double r0 = slotBypassRamp[(size_t) slot];
    double r1 = target;

    if (r0 < target)
        r1 = std::min (r0 + rampStep * len, target);
    else if (r0 > target)
        r1 = std::max (r0 - rampStep * len, target);

    slotBypassRamp[(size_t) slot] = r1;
    return { r0, r1 };
}
