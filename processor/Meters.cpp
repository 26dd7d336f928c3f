/*
 * Turns one audio block into level, gain reduction and history readings, published through atomics
 * that another thread can read. The three steps share state within a block: meterInput leaves
 * per-sample peaks and the block's input peaks behind, meterSubBlock reads the former for the
 * history, and meterOutput reads the latter for the running maxima. They must therefore run in
 * that order, with the sub-blocks in between.
 */
#include "processor/FerrowCompressorProcessor.h"

#include "circuits/CompressorSlotEngine.h"
#include "circuits/ICompressorCircuit.h"

#include <cmath>

namespace
{
// A failed exchange reloads current, so the loop ends as soon as another thread has stored
// something as large. A NaN compares false and changes nothing.
void raiseMaximum (std::atomic<float>& maximum, float value)
{
    float current = maximum.load();
    while (value > current && ! maximum.compare_exchange_weak (current, value))
    {
    }
}

float blockPeak (const float* samples, int n)
{
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max (peak, std::abs (samples[i]));
    return peak;
}

// Borrows one rail's state for a step. The two holds count down in samples.
struct RailMeter
{
    std::atomic<float>& meter;
    std::atomic<float>& marker;
    double& meterHold;
    double& markerHold;
};

// The meter jumps up at once, holds for 50 ms, then closes in on the input with a 30 ms time
// constant. The marker holds for 2 s, then falls by 24 per second. At 48000 Hz a step of 64
// samples closes about 4.3% of the gap and lowers the marker by 0.032.
void stepRail (RailMeter rail, float input, int len, double fs)
{
    const double hold = 0.05 * fs;
    const double release = 1.0 - std::exp (-len / (0.03 * fs));
    const double fall = len * 24.0 / fs;
    const double markerHold = 2.0 * fs;

    double meter = rail.meter.load (std::memory_order_relaxed);
    // An equal input counts as a rise, so a steady reading keeps renewing its hold.
    if (input >= meter)
    {
        meter = input;
        rail.meterHold = hold;
    }
    else if (rail.meterHold > 0.0)
    {
        rail.meterHold -= len;
    }
    else
    {
        meter += (input - meter) * release;
    }

    double marker = rail.marker.load (std::memory_order_relaxed);
    // Compared with the meter just updated, not with the raw input, so the marker cannot end up
    // below the meter.
    if (meter >= marker)
    {
        marker = meter;
        rail.markerHold = markerHold;
    }
    else if (rail.markerHold > 0.0)
    {
        rail.markerHold -= len;
    }
    else
    {
        marker = std::max (marker - fall, meter);
    }

    rail.meter.store ((float) meter, std::memory_order_relaxed);
    rail.marker.store ((float) marker, std::memory_order_relaxed);
}
} // namespace

bool FerrowCompressorProcessor::focusedSlotBypassed() const
{
    // The index is clamped because the focused slot is used to index an array.
    auto* raw = slotBypassValues[juce::jlimit (0, numSlots - 1, focusedSlot.load())];
    return raw != nullptr && raw->load (std::memory_order_relaxed) > 0.5f;
}

void FerrowCompressorProcessor::meterInput (const float* left, const float* right, int n, bool quiet)
{
    if ((int) inputPeakScratch.size() >= n)
        for (int i = 0; i < n; ++i)
            inputPeakScratch[(size_t) i] = std::max (std::abs (left[i]), std::abs (right[i]));

    blockInputPeak[0] = quiet ? 0.0f : blockPeak (left, n);
    blockInputPeak[1] = quiet ? 0.0f : blockPeak (right, n);

    const double fs = getSampleRate();
    // A 300 ms time constant, whatever the block size: 512 samples at 48000 Hz give exp (-0.0356),
    // about 0.965.
    const auto fallFactor = (float) (fs > 0.0 ? std::exp (n / (fs * -0.3)) : 0.0);
    std::atomic<float>* meters[2] { &inputMeterL, &inputMeterR };

    for (int ch = 0; ch < 2; ++ch)
    {
        float& state = inputMeterState[ch];
        state = state < blockInputPeak[ch] ? blockInputPeak[ch] : state * fallFactor;
        meters[ch]->store (state);
    }
}

void FerrowCompressorProcessor::meterSubBlock (int pos, int len, const float* left, const float* right, bool quiet)
{
    if ((int) inputPeakScratch.size() < pos + len)
        return;

    const double fs = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    float a = 0.0f, b = 0.0f, c = 0.0f;

    if (! quiet)
    {
        if (auto* circuit = slotEngines[(size_t) juce::jlimit (0, numSlots - 1, focusedSlot.load())]->activeCircuit.load())
        {
            // The circuits report reduction as negative decibels: -6 becomes 6, and a positive
            // gain counts as 0.
            a = (float) std::max (-circuit->getGainReductionDb(), 0.0);
            b = (float) std::max (-circuit->getGainReductionBDb(), 0.0);
            c = (float) std::max (-circuit->getGainReductionCDb(), 0.0);
        }
    }

    stepRail ({ grMeterA, grPeakA, grHoldA, grPeakHoldA }, b, len, fs);
    stepRail ({ grMeterB, grPeakB, grHoldB, grPeakHoldB }, c, len, fs);

    // The accumulator outlives the call, so a record can span sub-blocks and blocks.
    auto& acc = historyAccumulator;
    for (int i = pos; i < pos + len; ++i)
    {
        const float in = inputPeakScratch[(size_t) i];
        acc.inputPeak = std::max (acc.inputPeak, in);
        acc.outputPeak = std::max (acc.outputPeak, quiet ? in : std::max (std::abs (left[i]), std::abs (right[i])));
        acc.gainReductionDb = std::max (acc.gainReductionDb, a);

        if (++acc.count >= samplesPerRecord)
        {
            const int at = historyWritePos.load (std::memory_order_relaxed);
            auto& record = historyRing[(size_t) at];
            record.inputPeak.store (acc.inputPeak, std::memory_order_relaxed);
            record.outputPeak.store (acc.outputPeak, std::memory_order_relaxed);
            record.gainReductionDb.store (acc.gainReductionDb, std::memory_order_relaxed);
            // Stored last and with release order, so a reader that acquires the new position also
            // sees the finished record before it.
            historyWritePos.store ((at + 1) % historySize, std::memory_order_release);
            acc = {};
        }
    }
}

void FerrowCompressorProcessor::meterOutput (const float* left, const float* right, int n, bool quiet)
{
    const float peaks[2] { quiet ? 0.0f : blockPeak (left, n), quiet ? 0.0f : blockPeak (right, n) };

    const double fs = getSampleRate();
    const auto fallFactor = (float) (fs > 0.0 ? std::exp (n / (fs * -0.3)) : 0.0);
    std::atomic<float>* meters[2] { &outputMeterL, &outputMeterR };

    for (int ch = 0; ch < 2; ++ch)
    {
        float& state = outputMeterState[ch];
        state = state < peaks[ch] ? peaks[ch] : state * fallFactor;
        meters[ch]->store (state);
    }

    const float target = quiet ? 0.0f : 1.0f;
    // An 80 ms glide: 512 samples at 48000 Hz cover about 12.5% of the remaining distance. Without
    // a sample rate the blend jumps to its target.
    const float factor = fs > 0.0 ? (float) (1.0 - std::exp (-n / (0.08 * fs))) : 1.0f;
    float blend = activeBlend.load (std::memory_order_relaxed);
    blend += (target - blend) * factor;
    // The glide only approaches its target, so the last thousandth is snapped.
    if (std::abs (blend - target) < 0.001f)
        blend = target;
    activeBlend.store (blend, std::memory_order_relaxed);

    if (quiet)
        return;

    raiseMaximum (inputPeakMax, std::max (blockInputPeak[0], blockInputPeak[1]));
    raiseMaximum (outputPeakMax, std::max (peaks[0], peaks[1]));

    if (auto* circuit = slotEngines[(size_t) juce::jlimit (0, numSlots - 1, focusedSlot.load())]->activeCircuit.load())
    {
        raiseMaximum (grMax, (float) -circuit->getGainReductionDb());
        raiseMaximum (needleGrMax, (float) -circuit->getMeterGr());
    }
}
