#pragma once

#include "OversamplerKernels.h"

// One channel of 4x up- and downsampling with linear-phase Kaiser FIR kernels:
// a long 96-tap kernel below 60 kHz and a short 32-tap one at and above it.
// An upsample followed by a downsample delays the signal by latencySamples().
//
// Both paths run polyphase: the interpolator's four phases share one history
// of base-rate samples (the zero-stuffed samples add nothing, so they are not
// stored), and the decimator computes one output per four inputs.
// The histories are stored twice in a row so the newest samples are always
// contiguous and every filter is a straight dot product. The dot products are the
// kernels of the widest vector unit the CPU has (OversamplerKernels.h); all of them
// give the same bits.
class Oversampler4x
{
public:
    static constexpr int longLength = 96;
    static constexpr int shortLength = 32;
    static constexpr double shortPathRate = 60000.0;

    Oversampler4x();

    void prepare (double fs);
    void reset();

    // One base-rate sample in, four high-rate samples out.
    void upsample (double x, double* out)
    {
        const auto& kernels = *oversamplerKernels::active.load (std::memory_order_relaxed);

        if (longFilter)
        {
            kernels.upsampleLong (longUpSlots, longUpIndex, 4.0 * x, longPhaseTaps, out);
            longUpIndex = longUpIndex + 1 == longLength / 4 ? 0 : longUpIndex + 1;
        }
        else
        {
            kernels.upsampleShort (shortUpWindow, 4.0 * x, shortPlusTaps, shortMinusTaps, out);
        }
    }

    // Four high-rate samples in, one base-rate sample out.
    double downsample (const double* in)
    {
        const auto& kernels = *oversamplerKernels::active.load (std::memory_order_relaxed);

        if (longFilter)
        {
            const double y = kernels.downsampleLong (longDownSlots, longDownIndex, in, longReversedTaps);
            longDownIndex = longDownIndex + 1 == longLength / 4 ? 0 : longDownIndex + 1;
            return y;
        }

        const double y = kernels.downsampleShort (shortDownSlots, shortDownIndex, in, shortHalfTaps);
        shortDownIndex = shortDownIndex + 1 == shortLength / 4 ? 0 : shortDownIndex + 1;
        return y;
    }

    // Both channels of a slot: the same results as a.upsample (xA, outA) and
    // b.upsample (xB, outB), in one kernel call when the two are prepared alike.
    static void upsamplePair (Oversampler4x& a, Oversampler4x& b, double xA, double xB, double* outA, double* outB)
    {
        if (! alike (a, b) || a.longUpIndex != b.longUpIndex)
        {
            a.upsample (xA, outA);
            b.upsample (xB, outB);
            return;
        }

        const auto& kernels = *oversamplerKernels::active.load (std::memory_order_relaxed);

        if (a.longFilter)
        {
            kernels.upsampleLongPair (a.longUpSlots, b.longUpSlots, a.longUpIndex, 4.0 * xA, 4.0 * xB, a.longPhaseTaps, outA, outB);
            a.longUpIndex = b.longUpIndex = a.longUpIndex + 1 == longLength / 4 ? 0 : a.longUpIndex + 1;
        }
        else
        {
            kernels.upsampleShortPair (a.shortUpWindow, b.shortUpWindow, 4.0 * xA, 4.0 * xB,
                                       a.shortPlusTaps, a.shortMinusTaps, outA, outB);
        }
    }

    // The same results as y[0] = a.downsample (inA) and y[1] = b.downsample (inB).
    static void downsamplePair (Oversampler4x& a, Oversampler4x& b, const double* inA, const double* inB, double* y)
    {
        if (! alike (a, b) || a.longDownIndex != b.longDownIndex || a.shortDownIndex != b.shortDownIndex)
        {
            y[0] = a.downsample (inA);
            y[1] = b.downsample (inB);
            return;
        }

        const auto& kernels = *oversamplerKernels::active.load (std::memory_order_relaxed);

        if (a.longFilter)
        {
            kernels.downsampleLongPair (a.longDownSlots, b.longDownSlots, a.longDownIndex, inA, inB, a.longReversedTaps, y);
            a.longDownIndex = b.longDownIndex = a.longDownIndex + 1 == longLength / 4 ? 0 : a.longDownIndex + 1;
        }
        else
        {
            kernels.downsampleShortPair (a.shortDownSlots, b.shortDownSlots, a.shortDownIndex, inA, inB, a.shortHalfTaps, y);
            a.shortDownIndex = b.shortDownIndex = a.shortDownIndex + 1 == shortLength / 4 ? 0 : a.shortDownIndex + 1;
        }
    }

    int latencySamples() const { return 16 * (longFilter ? 1 : 0) + 7; }
    static int latencyForRate (double fs) { return fs < shortPathRate ? 23 : 7; }

    double sampleRate = 44100.0;
    double highRate = 176400.0;
    double shortCutoff = 0.22;      // cycles per high-rate sample
    bool longFilter = false;
    double longTaps[longLength] {};
    double shortTaps[shortLength] {};

private:
    void layoutTaps();

    // Same path and same kernel design, so one set of taps serves both.
    static bool alike (const Oversampler4x& a, const Oversampler4x& b)
    {
        return a.longFilter == b.longFilter && a.shortCutoff == b.shortCutoff;
    }

    // phaseTaps[4 i + k] is the tap of phase k for history entry i, oldest first.
    double longPhaseTaps[longLength] {};
    double longReversedTaps[longLength] {};

    // The short kernel is so short that the length of the accumulator chains, not the
    // number of multiply-adds, sets its speed. It is symmetric, so both filters add the
    // mirrored history samples first, which halves the products and the chains.
    // Interpolator: phases k and 3 - k are each other reversed, so for k = 0, 1 the sum
    // and difference of out[k] and out[3 - k] are the first half of the history folded
    // with + and with - against plusTaps and minusTaps (each the sum or the difference
    // of a phase and its reverse, halved; [2 i + k] for entry i). Decimator: the oldest
    // half of the window plus the newest half reversed, against the first half of the taps.
    double shortPlusTaps[shortLength / 4] {};
    double shortMinusTaps[shortLength / 4] {};
    double shortHalfTaps[shortLength / 2] {};

    // Histories in the kernels' layout (OversamplerKernels.h): rings of 24 entries,
    // 24 blocks and 8 blocks as slots of eight, stored twice, and a window of eight.
    double longUpSlots[2 * 8 * (longLength / 4)] {};
    double longDownSlots[2 * 8 * (longLength / 4)] {};
    double shortUpWindow[shortLength / 4] {};
    double shortDownSlots[2 * 8 * (shortLength / 4)] {};
    int longUpIndex = 0;
    int longDownIndex = 0;
    int shortDownIndex = 0;
};
