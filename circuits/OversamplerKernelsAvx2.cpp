#include "OversamplerKernels.h"

#if BV3N_WIDE_KERNELS

#include <immintrin.h>
#include <initializer_list>

// The baseline kernels with four lanes a vector: the same accumulators, the same
// order of additions. Only these functions use AVX2; loads are unaligned.
namespace
{
    #define BV3N_AVX2 __attribute__ ((target ("avx2"), always_inline)) inline

    BV3N_AVX2 __m256d load (const double* p) { return _mm256_loadu_pd (p); }

    BV3N_AVX2 __m256d product (const double* h, const double* t)
    {
        return _mm256_mul_pd (load (h), load (t));
    }

    BV3N_AVX2 __m256d add (__m256d a, __m256d b) { return _mm256_add_pd (a, b); }

    // The high-rate samples from the caller, one by one: a vector load across the
    // caller's separate stores would wait for them.
    BV3N_AVX2 __m256d loadFour (const double* in)
    {
        // Broadcasts and blends, which the compiler does not merge into one wide load.
        const __m256d first = _mm256_blend_pd (_mm256_broadcast_sd (in), _mm256_broadcast_sd (in + 1), 0x2);
        const __m256d second = _mm256_blend_pd (_mm256_broadcast_sd (in + 2), _mm256_broadcast_sd (in + 3), 0x8);
        return _mm256_blend_pd (first, second, 0xc);
    }

    // Slots p and p + ring become [position p - 1, fresh]; returns position p - 1.
    template <int ring>
    BV3N_AVX2 __m256d writeSlots (double* slots, int p, __m256d fresh)
    {
        const __m256d previous = load (slots + 8 * (p + ring - 1) + 4);

        for (double* slot : { slots + 8 * p, slots + 8 * (p + ring) })
        {
            _mm256_storeu_pd (slot, previous);
            _mm256_storeu_pd (slot + 4, fresh);
        }

        return previous;
    }

    BV3N_AVX2 void upsampleLong (double* slots, int p, double x, const double* t, double* out)
    {
        const __m256d fresh = _mm256_set1_pd (x);
        const __m256d previous = writeSlots<24> (slots, p, fresh);

        // a to d hold phases 0..3 of window entries 4 m to 4 m + 3.
        const double* w = slots + 8 * (p + 2);
        __m256d a = product (w, t);
        __m256d b = product (w + 4, t + 4);
        __m256d c = product (w + 16, t + 8);
        __m256d d = product (w + 20, t + 12);

        for (int m = 1; m < 5; ++m)
        {
            a = add (a, product (w + 32 * m, t + 16 * m));
            b = add (b, product (w + 32 * m + 4, t + 16 * m + 4));
            c = add (c, product (w + 32 * m + 16, t + 16 * m + 8));
            d = add (d, product (w + 32 * m + 20, t + 16 * m + 12));
        }

        a = add (a, product (w + 160, t + 80));
        b = add (b, product (w + 164, t + 84));
        c = add (c, _mm256_mul_pd (previous, load (t + 88)));
        d = add (d, _mm256_mul_pd (fresh, load (t + 92)));

        _mm256_storeu_pd (out, add (add (a, b), add (c, d)));
    }

    // ((a0 + a1) + (a2 + a3)) + ((a4 + a5) + (a6 + a7)) of a = lo, hi.
    BV3N_AVX2 double sumInOrder (__m256d lo, __m256d hi)
    {
        // [a0 + a1, a4 + a5, a2 + a3, a6 + a7]
        const __m256d pairs = _mm256_hadd_pd (lo, hi);
        // [(a0 + a1) + (a2 + a3), (a4 + a5) + (a6 + a7)]
        const __m128d halves = _mm_add_pd (_mm256_castpd256_pd128 (pairs), _mm256_extractf128_pd (pairs, 1));
        return _mm_cvtsd_f64 (_mm_add_sd (halves, _mm_unpackhi_pd (halves, halves)));
    }

    BV3N_AVX2 double downsampleLong (double* slots, int p, const double* in, const double* t)
    {
        const __m256d fresh = loadFour (in);
        const __m256d previous = writeSlots<24> (slots, p, fresh);

        const double* w = slots + 8 * (p + 2);
        __m256d lo = product (w, t);
        __m256d hi = product (w + 4, t + 4);

        for (int m = 1; m < 11; ++m)
        {
            lo = add (lo, product (w + 16 * m, t + 8 * m));
            hi = add (hi, product (w + 16 * m + 4, t + 8 * m + 4));
        }

        lo = add (lo, _mm256_mul_pd (previous, load (t + 88)));
        hi = add (hi, _mm256_mul_pd (fresh, load (t + 92)));
        return sumInOrder (lo, hi);
    }

    BV3N_AVX2 __m256d reversed (__m256d v)
    {
        return _mm256_permute4x64_pd (v, 0x1b);
    }

    // Shared with the AVX-512 kernels: eight entries fill no wider vector.
    BV3N_AVX2 void upsampleShort (double* window, double x, const double* plusTaps, const double* minusTaps, double* out)
    {
        const __m256d older = load (window);
        const __m256d newer = load (window + 4);
        const __m256d fresh = _mm256_set1_pd (x);

        // Lanes j = 0..3: entries j and 7 - j of the window after x is appended.
        const __m256d front = _mm256_blend_pd (_mm256_permute4x64_pd (older, 0x39), _mm256_permute4x64_pd (newer, 0x00), 0x8);
        const __m256d back = _mm256_blend_pd (_mm256_permute4x64_pd (newer, 0x6c), fresh, 0x1);
        _mm256_storeu_pd (window, front);
        _mm256_storeu_pd (window + 4, reversed (back));

        const __m256d outer = add (front, back);
        const __m256d inner = _mm256_sub_pd (front, back);

        // Lanes 2 r + k of sum[r][k]: entries r, then r + 2.
        const __m256d zero = _mm256_setzero_pd();
        __m256d sum = add (zero, _mm256_mul_pd (_mm256_permute4x64_pd (outer, 0x50), load (plusTaps)));
        __m256d difference = add (zero, _mm256_mul_pd (_mm256_permute4x64_pd (inner, 0x50), load (minusTaps)));
        sum = add (sum, _mm256_mul_pd (_mm256_permute4x64_pd (outer, 0xfa), load (plusTaps + 4)));
        difference = add (difference, _mm256_mul_pd (_mm256_permute4x64_pd (inner, 0xfa), load (minusTaps + 4)));

        const __m128d s = _mm_add_pd (_mm256_castpd256_pd128 (sum), _mm256_extractf128_pd (sum, 1));
        const __m128d d = _mm_add_pd (_mm256_castpd256_pd128 (difference), _mm256_extractf128_pd (difference, 1));
        const __m128d below = _mm_sub_pd (s, d);
        _mm_storeu_pd (out, _mm_add_pd (s, d));
        _mm_storeu_pd (out + 2, _mm_shuffle_pd (below, below, 1));
    }

    // Samples r and 31 - r against tap r, then 8 + r and 23 - r against tap 8 + r;
    // slots s + 1, s + 3, s + 5 and s + 7 hold samples 0..7, 8..15, 16..23 and 24..31.
    BV3N_AVX2 double downsampleShort (double* slots, int p, const double* in, const double* halfTaps)
    {
        const __m256d fresh = loadFour (in);
        const __m256d previous = writeSlots<8> (slots, p, fresh);
        const double* w = slots + 8 * (p + 2);

        const __m256d zero = _mm256_setzero_pd();
        __m256d lo = add (zero, _mm256_mul_pd (add (load (w), reversed (fresh)), load (halfTaps)));
        __m256d hi = add (zero, _mm256_mul_pd (add (load (w + 4), reversed (previous)), load (halfTaps + 4)));
        lo = add (lo, _mm256_mul_pd (add (load (w + 16), reversed (load (w + 36))), load (halfTaps + 8)));
        hi = add (hi, _mm256_mul_pd (add (load (w + 20), reversed (load (w + 32))), load (halfTaps + 12)));
        return sumInOrder (lo, hi);
    }

    // Both channels of a slot: the single-channel kernels back to back, inlined, so
    // their independent work overlaps.
    BV3N_AVX2 void upsampleLongPair (double* a, double* b, int p, double xA, double xB, const double* t, double* outA, double* outB)
    {
        upsampleLong (a, p, xA, t, outA);
        upsampleLong (b, p, xB, t, outB);
    }

    BV3N_AVX2 void downsampleLongPair (double* a, double* b, int p, const double* inA, const double* inB, const double* t, double* y)
    {
        y[0] = downsampleLong (a, p, inA, t);
        y[1] = downsampleLong (b, p, inB, t);
    }

    BV3N_AVX2 void upsampleShortPair (double* a, double* b, double xA, double xB, const double* plusTaps, const double* minusTaps,
                                 double* outA, double* outB)
    {
        upsampleShort (a, xA, plusTaps, minusTaps, outA);
        upsampleShort (b, xB, plusTaps, minusTaps, outB);
    }

    BV3N_AVX2 void downsampleShortPair (double* a, double* b, int p, const double* inA, const double* inB, const double* halfTaps, double* y)
    {
        y[0] = downsampleShort (a, p, inA, halfTaps);
        y[1] = downsampleShort (b, p, inB, halfTaps);
    }

    #undef BV3N_AVX2
}

namespace oversamplerKernels
{
    const OversamplerKernels avx2 { "avx2", upsampleLong, downsampleLong, upsampleShort, downsampleShort,
                                    upsampleLongPair, downsampleLongPair, upsampleShortPair, downsampleShortPair };

    // The AVX-512 table shares these.
    __attribute__ ((target ("avx2")))
    void avx2UpsampleShort (double* window, double x, const double* plusTaps, const double* minusTaps, double* out)
    {
        upsampleShort (window, x, plusTaps, minusTaps, out);
    }

    __attribute__ ((target ("avx2")))
    void avx2UpsampleShortPair (double* a, double* b, double xA, double xB, const double* plusTaps, const double* minusTaps,
                                double* outA, double* outB)
    {
        upsampleShortPair (a, b, xA, xB, plusTaps, minusTaps, outA, outB);
    }
}

#endif
