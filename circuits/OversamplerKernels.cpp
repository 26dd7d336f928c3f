#include "OversamplerKernels.h"

#include "ChannelLanes.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

// The baseline kernels, in vectors of two lanes (SSE2 on x86-64, NEON on arm64) so
// that every build gets plain vector code; a[k] below is lane k % 2 of a pair.
namespace
{
    using Pair = lanes::ChannelPair;

    Pair load (const double* p) { return lanes::load<Pair> (p); }
    void store (double* p, Pair v) { lanes::store (p, v); }
    Pair both (double x) { return Pair { x, x }; }

    constexpr int longRing = 24;
    constexpr int shortRing = 8;

    // Slots p and p + ring become [position p - 1, fresh]; previous gets position p - 1.
    template <int ring>
    void writeSlots (double* slots, int p, Pair fresh0, Pair fresh1, Pair& previous0, Pair& previous1)
    {
        const double* last = slots + 8 * (p + ring - 1) + 4;
        previous0 = load (last);
        previous1 = load (last + 2);
        double* first = slots + 8 * p;
        double* second = slots + 8 * (p + ring);
        store (first, previous0);
        store (first + 2, previous1);
        store (first + 4, fresh0);
        store (first + 6, fresh1);
        store (second, previous0);
        store (second + 2, previous1);
        store (second + 4, fresh0);
        store (second + 6, fresh1);
    }

    // Four sets of accumulators, a to d for phases 0..3 of entries 4 m to 4 m + 3, keep
    // the additions independent. Slot s + 1 + 4 m holds entries 4 m and 4 m + 1 of the
    // window, slot s + 3 + 4 m entries 4 m + 2 and 4 m + 3 (s = p + 1).
    void upsampleLong (double* slots, int p, double x, const double* t, double* out)
    {
        const Pair fresh = both (x);
        Pair previous[2];
        writeSlots<longRing> (slots, p, fresh, fresh, previous[0], previous[1]);

        const double* w = slots + 8 * (p + 2);
        Pair a[2], b[2], c[2], d[2];

        for (int k = 0; k < 2; ++k)
        {
            a[k] = load (w + 2 * k) * load (t + 2 * k);
            b[k] = load (w + 2 * k + 4) * load (t + 2 * k + 4);
            c[k] = load (w + 2 * k + 16) * load (t + 2 * k + 8);
            d[k] = load (w + 2 * k + 20) * load (t + 2 * k + 12);
        }

        for (int m = 1; m < 6; ++m)
        {
            for (int k = 0; k < 2; ++k)
            {
                a[k] += load (w + 32 * m + 2 * k) * load (t + 16 * m + 2 * k);
                b[k] += load (w + 32 * m + 2 * k + 4) * load (t + 16 * m + 2 * k + 4);

                // The newest two entries from registers.
                if (m == 5)
                {
                    c[k] += previous[k] * load (t + 88 + 2 * k);
                    d[k] += fresh * load (t + 92 + 2 * k);
                }
                else
                {
                    c[k] += load (w + 32 * m + 2 * k + 16) * load (t + 16 * m + 2 * k + 8);
                    d[k] += load (w + 32 * m + 2 * k + 20) * load (t + 16 * m + 2 * k + 12);
                }
            }
        }

        for (int k = 0; k < 2; ++k)
            store (out + 2 * k, (a[k] + b[k]) + (c[k] + d[k]));
    }

    // ((a0 + a1) + (a2 + a3)) + ((a4 + a5) + (a6 + a7)) of acc[r] = a[2 r], a[2 r + 1].
    double sumInOrder (const Pair* acc)
    {
        return ((acc[0][0] + acc[0][1]) + (acc[1][0] + acc[1][1])) + ((acc[2][0] + acc[2][1]) + (acc[3][0] + acc[3][1]));
    }

    // Eight independent accumulators, summed in a fixed order: accumulator r takes sample
    // r of each eight in the window, that is, of slot s + 1 + 2 m.
    double downsampleLong (double* slots, int p, const double* in, const double* t)
    {
        const Pair fresh[2] { Pair { in[0], in[1] }, Pair { in[2], in[3] } };
        Pair previous[2];
        writeSlots<longRing> (slots, p, fresh[0], fresh[1], previous[0], previous[1]);

        const double* w = slots + 8 * (p + 2);
        Pair acc[4];

        for (int r = 0; r < 4; ++r)
            acc[r] = load (w + 2 * r) * load (t + 2 * r);

        for (int m = 1; m < 11; ++m)
            for (int r = 0; r < 4; ++r)
                acc[r] += load (w + 16 * m + 2 * r) * load (t + 8 * m + 2 * r);

        for (int r = 0; r < 2; ++r)
        {
            acc[r] += previous[r] * load (t + 88 + 2 * r);
            acc[r + 2] += fresh[r] * load (t + 92 + 2 * r);
        }

        return sumInOrder (acc);
    }

    Pair swapped (Pair v) { return Pair { v[1], v[0] }; }

    // The mirrored window entries are added (and subtracted) first; sum[r] and
    // difference[r] hold the folded phases k = 0, 1 and 3 - k (see Oversampler4x).
    void upsampleShort (double* window, double x, const double* plusTaps, const double* minusTaps, double* out)
    {
        const Pair h[4] { Pair { window[1], window[2] }, Pair { window[3], window[4] },
                          Pair { window[5], window[6] }, Pair { window[7], x } };

        for (int j = 0; j < 4; ++j)
            store (window + 2 * j, h[j]);

        // Lanes r = 0, 1: entries i + r and 7 - i - r, for i = 0 and 2.
        const Pair outer[2] { h[0] + swapped (h[3]), h[1] + swapped (h[2]) };
        const Pair inner[2] { h[0] - swapped (h[3]), h[1] - swapped (h[2]) };
        Pair sum[2] {}, difference[2] {};

        for (int i = 0; i < 2; ++i)
        {
            for (int r = 0; r < 2; ++r)
            {
                sum[r] += both (outer[i][r]) * load (plusTaps + 4 * i + 2 * r);
                difference[r] += both (inner[i][r]) * load (minusTaps + 4 * i + 2 * r);
            }
        }

        const Pair s = sum[0] + sum[1];
        const Pair d = difference[0] + difference[1];
        store (out, s + d);
        store (out + 2, swapped (s - d));
    }

    // Samples r and 31 - r against tap r, then 8 + r and 23 - r against tap 8 + r; slots
    // s + 1, s + 3, s + 5 and s + 7 hold samples 0..7, 8..15, 16..23 and 24..31.
    double downsampleShort (double* slots, int p, const double* in, const double* halfTaps)
    {
        const Pair fresh0 { in[0], in[1] }, fresh1 { in[2], in[3] };
        Pair previous0, previous1;
        writeSlots<shortRing> (slots, p, fresh0, fresh1, previous0, previous1);

        const double* w = slots + 8 * (p + 2);
        const Pair zero {};
        Pair acc0 = zero + (load (w) + swapped (fresh1)) * load (halfTaps);
        Pair acc1 = zero + (load (w + 2) + swapped (fresh0)) * load (halfTaps + 2);
        Pair acc2 = zero + (load (w + 4) + swapped (previous1)) * load (halfTaps + 4);
        Pair acc3 = zero + (load (w + 6) + swapped (previous0)) * load (halfTaps + 6);
        acc0 += (load (w + 16) + swapped (load (w + 38))) * load (halfTaps + 8);
        acc1 += (load (w + 18) + swapped (load (w + 36))) * load (halfTaps + 10);
        acc2 += (load (w + 20) + swapped (load (w + 34))) * load (halfTaps + 12);
        acc3 += (load (w + 22) + swapped (load (w + 32))) * load (halfTaps + 14);

        const Pair acc[4] { acc0, acc1, acc2, acc3 };
        return sumInOrder (acc);
    }

    // Both channels of a slot: the single-channel kernels back to back, inlined, so
    // their independent work overlaps.
    void upsampleLongPair (double* a, double* b, int p, double xA, double xB, const double* t, double* outA, double* outB)
    {
        upsampleLong (a, p, xA, t, outA);
        upsampleLong (b, p, xB, t, outB);
    }

    void downsampleLongPair (double* a, double* b, int p, const double* inA, const double* inB, const double* t, double* y)
    {
        y[0] = downsampleLong (a, p, inA, t);
        y[1] = downsampleLong (b, p, inB, t);
    }

    void upsampleShortPair (double* a, double* b, double xA, double xB, const double* plusTaps, const double* minusTaps,
                                 double* outA, double* outB)
    {
        upsampleShort (a, xA, plusTaps, minusTaps, outA);
        upsampleShort (b, xB, plusTaps, minusTaps, outB);
    }

    void downsampleShortPair (double* a, double* b, int p, const double* inA, const double* inB, const double* halfTaps, double* y)
    {
        y[0] = downsampleShort (a, p, inA, halfTaps);
        y[1] = downsampleShort (b, p, inB, halfTaps);
    }


    bool cpuRuns (SimdWidth width)
    {
       #if BV3N_WIDE_KERNELS
        __builtin_cpu_init();

        if (width == SimdWidth::avx512)
            return __builtin_cpu_supports ("avx512f");

        if (width == SimdWidth::avx2)
            return __builtin_cpu_supports ("avx2");
       #endif

        return width == SimdWidth::baseline;
    }

    SimdWidth widestRunnable (SimdWidth cap)
    {
        for (auto w : { SimdWidth::avx512, SimdWidth::avx2 })
            if ((int) w <= (int) cap && cpuRuns (w))
                return w;

        return SimdWidth::baseline;
    }

    SimdWidth capFromEnvironment()
    {
        const char* value = std::getenv ("BV3N_SIMD");

        for (auto w : { SimdWidth::baseline, SimdWidth::avx2, SimdWidth::avx512 })
            if (value != nullptr && std::strcmp (value, oversamplerKernels::nameOf (w)) == 0)
                return w;

        return SimdWidth::avx512;
    }
}

namespace oversamplerKernels
{
    const OversamplerKernels baseline { "baseline", upsampleLong, downsampleLong, upsampleShort, downsampleShort,
                                        upsampleLongPair, downsampleLongPair, upsampleShortPair, downsampleShortPair };

    const char* nameOf (SimdWidth width)
    {
        switch (width)
        {
            case SimdWidth::avx512: return "avx512";
            case SimdWidth::avx2:   return "avx2";
            default:                return "baseline";
        }
    }

    const OversamplerKernels* forWidth (SimdWidth width)
    {
        if (! cpuRuns (width))
            return nullptr;

       #if BV3N_WIDE_KERNELS
        if (width == SimdWidth::avx512)
            return &avx512;

        if (width == SimdWidth::avx2)
            return &avx2;
       #endif

        return &baseline;
    }

    SimdWidth chosenWidth()
    {
        static const SimdWidth chosen = widestRunnable (capFromEnvironment());
        return chosen;
    }

    // Baseline until static initialisation has run; every width gives the same bits.
    std::atomic<const OversamplerKernels*> active { &baseline };

    SimdWidth use (SimdWidth width)
    {
        const SimdWidth runnable = widestRunnable (width);
        active.store (forWidth (runnable), std::memory_order_relaxed);
        return runnable;
    }

    namespace
    {
        const SimdWidth initialWidth = use (chosenWidth());
    }
}
