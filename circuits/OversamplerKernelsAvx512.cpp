#include "OversamplerKernels.h"

#if BV3N_WIDE_KERNELS

// GCC 12's AVX-512 header leaves a vector it does not read undefined and warns about it.
#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include <immintrin.h>

// The baseline kernels with eight lanes a vector: the same accumulators, the same
// order of additions. Only these functions use AVX-512F; loads are unaligned.
namespace
{
    #define BV3N_AVX512 __attribute__ ((target ("avx512f"), always_inline)) inline

    BV3N_AVX512 __m512d product (const double* h, const double* t)
    {
        return _mm512_mul_pd (_mm512_loadu_pd (h), _mm512_loadu_pd (t));
    }

    // Slots p and p + ring become [position p - 1, fresh], returned as one vector.
    template <int ring>
    BV3N_AVX512 __m512d writeSlots (double* slots, int p, __m256d fresh)
    {
        const __m256d previous = _mm256_loadu_pd (slots + 8 * (p + ring - 1) + 4);
        const __m512d slot = _mm512_insertf64x4 (_mm512_castpd256_pd512 (previous), fresh, 1);
        _mm512_storeu_pd (slots + 8 * p, slot);
        _mm512_storeu_pd (slots + 8 * (p + ring), slot);
        return slot;
    }

    BV3N_AVX512 void upsampleLong (double* slots, int p, double x, const double* t, double* out)
    {
        const __m512d newest = writeSlots<24> (slots, p, _mm256_set1_pd (x));

        // The baseline's accumulators a and b side by side, and c and d.
        const double* w = slots + 8 * (p + 2);
        __m512d ab = product (w, t);
        __m512d cd = product (w + 16, t + 8);

        for (int m = 1; m < 5; ++m)
        {
            ab = _mm512_add_pd (ab, product (w + 32 * m, t + 16 * m));
            cd = _mm512_add_pd (cd, product (w + 32 * m + 16, t + 16 * m + 8));
        }

        ab = _mm512_add_pd (ab, product (w + 160, t + 80));
        cd = _mm512_add_pd (cd, _mm512_mul_pd (newest, _mm512_loadu_pd (t + 88)));

        const __m256d aPlusB = _mm256_add_pd (_mm512_castpd512_pd256 (ab), _mm512_extractf64x4_pd (ab, 1));
        const __m256d cPlusD = _mm256_add_pd (_mm512_castpd512_pd256 (cd), _mm512_extractf64x4_pd (cd, 1));
        _mm256_storeu_pd (out, _mm256_add_pd (aPlusB, cPlusD));
    }

    // ((a0 + a1) + (a2 + a3)) + ((a4 + a5) + (a6 + a7)).
    BV3N_AVX512 double sumInOrder (__m512d a)
    {
        // Lane 2 j holds a[2 j] + a[2 j + 1].
        const __m512d pairs = _mm512_add_pd (a, _mm512_permute_pd (a, 0x55));
        const __m256d lo = _mm512_castpd512_pd256 (pairs);
        const __m256d hi = _mm512_extractf64x4_pd (pairs, 1);
        // [(a0 + a1) + (a2 + a3), (a4 + a5) + (a6 + a7)]
        const __m128d halves = _mm_add_pd (_mm_unpacklo_pd (_mm256_castpd256_pd128 (lo), _mm256_castpd256_pd128 (hi)),
                                           _mm_unpacklo_pd (_mm256_extractf128_pd (lo, 1), _mm256_extractf128_pd (hi, 1)));
        return _mm_cvtsd_f64 (_mm_add_sd (halves, _mm_unpackhi_pd (halves, halves)));
    }

    // The caller's samples one by one: a vector load across its separate stores would wait.
    BV3N_AVX512 __m256d loadFour (const double* in)
    {
        // Broadcasts and blends, which the compiler does not merge into one wide load.
        const __m256d first = _mm256_blend_pd (_mm256_broadcast_sd (in), _mm256_broadcast_sd (in + 1), 0x2);
        const __m256d second = _mm256_blend_pd (_mm256_broadcast_sd (in + 2), _mm256_broadcast_sd (in + 3), 0x8);
        return _mm256_blend_pd (first, second, 0xc);
    }

    BV3N_AVX512 double downsampleLong (double* slots, int p, const double* in, const double* t)
    {
        const __m512d newest = writeSlots<24> (slots, p, loadFour (in));
        const double* w = slots + 8 * (p + 2);
        __m512d acc = product (w, t);

        for (int m = 1; m < 11; ++m)
            acc = _mm512_add_pd (acc, product (w + 16 * m, t + 8 * m));

        acc = _mm512_add_pd (acc, _mm512_mul_pd (newest, _mm512_loadu_pd (t + 88)));
        return sumInOrder (acc);
    }

    BV3N_AVX512 __m512d reversed (__m512d v)
    {
        return _mm512_permutexvar_pd (_mm512_set_epi64 (0, 1, 2, 3, 4, 5, 6, 7), v);
    }

    BV3N_AVX512 double downsampleShort (double* slots, int p, const double* in, const double* halfTaps)
    {
        const __m512d newest = writeSlots<8> (slots, p, loadFour (in));
        const double* w = slots + 8 * (p + 2);

        __m512d acc = _mm512_add_pd (_mm512_setzero_pd(),
                                     _mm512_mul_pd (_mm512_add_pd (_mm512_loadu_pd (w), reversed (newest)),
                                                    _mm512_loadu_pd (halfTaps)));
        acc = _mm512_add_pd (acc, _mm512_mul_pd (_mm512_add_pd (_mm512_loadu_pd (w + 16), reversed (_mm512_loadu_pd (w + 32))),
                                                 _mm512_loadu_pd (halfTaps + 8)));
        return sumInOrder (acc);
    }

    // Both channels of a slot: the single-channel kernels back to back, inlined, so
    // their independent work overlaps.
    BV3N_AVX512 void upsampleLongPair (double* a, double* b, int p, double xA, double xB, const double* t, double* outA, double* outB)
    {
        upsampleLong (a, p, xA, t, outA);
        upsampleLong (b, p, xB, t, outB);
    }

    BV3N_AVX512 void downsampleLongPair (double* a, double* b, int p, const double* inA, const double* inB, const double* t, double* y)
    {
        y[0] = downsampleLong (a, p, inA, t);
        y[1] = downsampleLong (b, p, inB, t);
    }

    BV3N_AVX512 void downsampleShortPair (double* a, double* b, int p, const double* inA, const double* inB, const double* halfTaps, double* y)
    {
        y[0] = downsampleShort (a, p, inA, halfTaps);
        y[1] = downsampleShort (b, p, inB, halfTaps);
    }

    #undef BV3N_AVX512
}

namespace oversamplerKernels
{
    void avx2UpsampleShort (double* window, double x, const double* plusTaps, const double* minusTaps, double* out);
    void avx2UpsampleShortPair (double* a, double* b, double xA, double xB, const double* plusTaps, const double* minusTaps,
                                double* outA, double* outB);

    const OversamplerKernels avx512 { "avx512", upsampleLong, downsampleLong, avx2UpsampleShort, downsampleShort,
                                      upsampleLongPair, downsampleLongPair, avx2UpsampleShortPair, downsampleShortPair };
}

#endif
