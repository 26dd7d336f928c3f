/*
 * Turns chain size and lanes into a total latency, and mixes one parallel section of the chain.
 * computeRoutingPlan adds up serial slots and takes the slowest branch of each section. runSection
 * splits the input into branch buffers, runs the slots in place, delays the faster branches to
 * match the slowest, and writes the weighted sum back over the input. Both measure with
 * slotLatency, so the reported delay and the alignment rest on the same numbers. Smoothed mixer
 * values and delay rings persist from block to block.
 */
#include "processor/FerrowCompressorProcessor.h"

#include "circuits/CompressorSlotEngine.h"
#include "circuits/ICompressorCircuit.h"

#include <cmath>

namespace
{
int roundHalfAway (float value)
{
    return (int) std::lround (value);
}

// Buffers 0 to 5 belong to lanes 1 to 6, and the dry signal takes the next one.
constexpr int dryBuffer = 6;
} // namespace

int FerrowCompressorProcessor::slotCount() const
{
    if (chainSizeValue == nullptr)
        return 1;
    // Relaxed order is enough, since no other data depends on this value.
    return juce::jlimit (1, numSlots, roundHalfAway (chainSizeValue->load (std::memory_order_relaxed)));
}

// Lane 0 means serial and is also the answer when no value is connected.
int FerrowCompressorProcessor::slotLane (int slot) const
{
    auto* raw = slotLaneValues[juce::jlimit (0, numSlots - 1, slot)];
    if (raw == nullptr)
        return 0;
    return juce::jlimit (0, 6, roundHalfAway (raw->load (std::memory_order_relaxed)));
}

int FerrowCompressorProcessor::slotLatency (int slot) const
{
    const auto& engine = *slotEngines[(size_t) juce::jlimit (0, numSlots - 1, slot)];

    // The engine's own figure wins when it is positive; otherwise the active circuit is asked, or
    // 0 is used without one. The character stage is added in both cases.
    int engineLatency = engine.latencySamples;
    if (engineLatency <= 0)
    {
        auto* circuit = engine.activeCircuit.load();
        engineLatency = circuit != nullptr ? circuit->getLatencySamples() : 0;
    }

    return engineLatency + engine.characterLatencySamples();
}

int FerrowCompressorProcessor::computeRoutingPlan() const
{
    const int count = slotCount();
    int total = 0;

    for (int k = 0; k < count;)
    {
        if (slotLane (k) == 0)
        {
            total += slotLatency (k);
            ++k;
            continue;
        }

        // Slots in one lane run in series and add up, while lanes run side by side. Lane 1 with 20
        // and 5 samples and lane 2 with 30 make the section 30 samples long.
        int branchSums[7] {};
        int slowest = 0;
        int i = k;
        for (; i < count && slotLane (i) != 0; ++i)
        {
            auto& sum = branchSums[slotLane (i)];
            sum += slotLatency (i);
            slowest = std::max (slowest, sum);
        }

        total += slowest;
        k = i;
    }

    return total;
}

// Each lane from first up to end must be 1 to 6, as lanes[k] - 1 is an index. pos applies to left
// and right only; the key pointers must already point at this block.
void FerrowCompressorProcessor::runSection (int section, int first, int end, const int* lanes, int pos, int len,
                                             float* left, float* right, const float* keyLeft, const float* keyRight,
                                             double rampStep)
{
    // Mixer values: drive, out, dry, six returns, six sends, as gain factors.
    const double fs = getSampleRate();
    // One smoothing step per block with a time constant of 35 ms, whatever the block length: 64
    // samples at 48 kHz give about 0.037. Until the sections are primed the values jump to their
    // targets.
    const double a = sectionsPrimed ? (fs > 0.0 ? 1.0 - std::exp (-len / (0.035 * fs)) : 1.0) : 1.0;
    double* values = sectionValues[section];

    for (int p = 0; p < 15; ++p)
    {
        auto* raw = sectionValuePtrs[section][p];
        double target = 0.0;

        if (p <= 1)
            target = std::pow (10.0, (raw != nullptr ? raw->load (std::memory_order_relaxed) : 0.0f) / 20.0);
        else if (p <= 8)
            target = raw != nullptr ? raw->load (std::memory_order_relaxed) : 0.5;
        else
        {
            const float v = raw != nullptr ? raw->load (std::memory_order_relaxed) : 0.0f;
            // The lowest send setting of -60 dB would still pass a gain of 0.001, so the bottom of
            // the range is made true silence.
            target = v <= -59.5f ? 0.0 : std::pow (10.0, v / 20.0);
        }

        values[p] = values[p] + a * (target - values[p]);
    }

    bool used[7] {};
    used[dryBuffer] = true;
    for (int k = first; k < end; ++k)
        used[lanes[k] - 1] = true;

    const double drive = values[0];
    for (int b = 0; b < 6; ++b)
    {
        if (! used[b])
            continue;

        const float g = (float) values[9 + b] * (float) drive;
        auto& lane = laneBuffers[(size_t) b];
        for (int i = 0; i < len; ++i)
        {
            lane[0][(size_t) i] = g == 1.0f ? left[pos + i] : left[pos + i] * g;
            lane[1][(size_t) i] = g == 1.0f ? right[pos + i] : right[pos + i] * g;
        }
    }

    // The dry copy takes neither drive nor send. It is needed because the mix below overwrites
    // left and right.
    std::copy (left + pos, left + pos + len, laneBuffers[dryBuffer][0].data());
    std::copy (right + pos, right + pos + len, laneBuffers[dryBuffer][1].data());

    int latencySums[7] {};
    double rampBefore[6] {};
    double rampAfter[6] {};

    for (int k = first; k < end; ++k)
    {
        const int b = lanes[k] - 1;
        const auto [r0, r1] = stepSectionRamp (k, len, rampStep);
        // The furthest fade of any slot in a lane governs the whole lane, as its slots share one
        // return.
        rampBefore[b] = std::max (rampBefore[b], r0);
        rampAfter[b] = std::max (rampAfter[b], r1);

        auto& lane = laneBuffers[(size_t) b];
        slotEngines[(size_t) k]->process (lane[0].data(), lane[1].data(), keyLeft, keyRight, len);
        latencySums[b] += slotLatency (k);
    }

    int slowest = 0;
    for (int b = 0; b < 6; ++b)
        if (used[b])
            slowest = std::max (slowest, latencySums[b]);

    for (int j = 0; j < 7; ++j)
    {
        if (! used[j] || slowest - latencySums[j] <= 0)
            continue;

        // A ring of 8192 samples can delay by 8191 at most, so a larger difference is only partly
        // made up.
        const int d = std::min (slowest - latencySums[j], 8191);
        auto& rings = alignRings[(size_t) section][(size_t) j];
        auto& lane = laneBuffers[(size_t) j];
        int w = alignRingPos[section][j];

        for (int i = 0; i < len; ++i)
        {
            // Adding 8192 keeps the index from going negative before the mask wraps it: w = 10 and
            // d = 100 read position 8102.
            const int r = (w - d + 8192) & 8191;
            for (int ch = 0; ch < 2; ++ch)
            {
                rings[(size_t) ch][(size_t) w] = lane[(size_t) ch][(size_t) i];
                lane[(size_t) ch][(size_t) i] = rings[(size_t) ch][(size_t) r];
            }
            w = (w + 1) & 8191;
        }

        // The next block continues here, or the delayed signal would jump at the block border.
        alignRingPos[section][j] = w;
    }

    double steady[7] {}, start[7] {}, finish[7] {};
    bool fading = false;

    for (int j = 0; j < 7; ++j)
    {
        if (! used[j])
            continue;

        const double ret = j == dryBuffer ? values[2] : values[3 + j];
        steady[j] = ret;
        start[j] = finish[j] = ret;

        if (j != dryBuffer)
        {
            // A fade lowers a branch's return from its start weight to its finish weight over the
            // block; dry has no slots and keeps its full weight.
            start[j] = ret * (1.0 - circuitmaths::crossfadeGain (rampBefore[j]));
            finish[j] = ret * (1.0 - circuitmaths::crossfadeGain (rampAfter[j]));
            fading = fading || rampBefore[j] > 0.0 || rampAfter[j] > 0.0;
        }
    }

    const double out = values[1];

    for (int i = 0; i < len; ++i)
    {
        // t runs from 0 on the first sample to 1 on the last. A block of one sample takes the
        // finish weight, which also avoids dividing by zero.
        const double t = len > 1 ? (double) i / (double) (len - 1) : 1.0;
        double sumL = 0.0, sumR = 0.0;

        for (int j = 0; j < 7; ++j)
        {
            if (! used[j])
                continue;

            const double w = fading ? start[j] + t * (finish[j] - start[j]) : steady[j];
            sumL += w * laneBuffers[(size_t) j][0][(size_t) i];
            sumR += w * laneBuffers[(size_t) j][1][(size_t) i];
        }

        if (out != 1.0)
        {
            sumL *= out;
            sumR *= out;
        }

        left[pos + i] = (float) sumL;
        right[pos + i] = (float) sumR;
    }
}
