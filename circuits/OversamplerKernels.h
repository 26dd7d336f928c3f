#pragma once

#include <atomic>

// The filters of Oversampler4x, once per vector width. Every width keeps the
// baseline's accumulators in the same lanes, adds in the same order and never fuses
// a multiply with an add, so all of them give the same bits.
//
// Each kernel writes its new samples into the history itself, with stores as wide as
// the loads that read them back, and takes the newest ones from registers: a load
// that spans several narrower, recent stores waits for them.
//
// Long paths and the short decimator keep a ring of `ringLength` positions (24 base-rate
// entries, or blocks of four high-rate samples: 24 long, 8 short) as slots of eight
// doubles, slot q = [position q - 1, position q], with an entry stored four times (once
// per phase). The ring is stored twice in a row (slots 0..2 ringLength - 1), so the
// window after the new position is contiguous. `position` is where the new entry or
// block goes. The short interpolator keeps its window of eight entries, oldest first.
struct OversamplerKernels
{
    const char* name;
    void (*upsampleLong) (double* slots, int position, double x, const double* phaseTaps, double* out);
    double (*downsampleLong) (double* slots, int position, const double* in, const double* reversedTaps);
    void (*upsampleShort) (double* window, double x, const double* plusTaps, const double* minusTaps, double* out);
    double (*downsampleShort) (double* slots, int position, const double* in, const double* halfTaps);

    // Two channels at the same position with the same taps in one call: each channel
    // exactly as alone, the two interleaved. y receives the two base-rate outputs.
    void (*upsampleLongPair) (double* slotsA, double* slotsB, int position, double xA, double xB,
                              const double* phaseTaps, double* outA, double* outB);
    void (*downsampleLongPair) (double* slotsA, double* slotsB, int position, const double* inA, const double* inB,
                                const double* reversedTaps, double* y);
    void (*upsampleShortPair) (double* windowA, double* windowB, double xA, double xB,
                               const double* plusTaps, const double* minusTaps, double* outA, double* outB);
    void (*downsampleShortPair) (double* slotsA, double* slotsB, int position, const double* inA, const double* inB,
                                 const double* halfTaps, double* y);
};

enum class SimdWidth { baseline, avx2, avx512 };

// Wide kernels exist for x86-64 Linux builds with GCC or Clang; elsewhere only the baseline.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__)
 #define BV3N_WIDE_KERNELS 1
#else
 #define BV3N_WIDE_KERNELS 0
#endif

namespace oversamplerKernels
{
    // The kernels of a width, or nullptr when this build or this CPU lacks it.
    const OversamplerKernels* forWidth (SimdWidth width);

    // The widest kernels the CPU runs, capped by the environment variable BV3N_SIMD
    // ("baseline", "avx2" or "avx512"); decided once per process.
    SimdWidth chosenWidth();

    const char* nameOf (SimdWidth width);

    // The kernels every oversampler calls. Starts as the chosen width; tests and
    // benchmarks switch it with use() while no audio runs.
    extern std::atomic<const OversamplerKernels*> active;

    // Switches to the width, or to the widest below it this CPU runs. Returns the width used.
    SimdWidth use (SimdWidth width);

    // Each width's table; defined in its own file.
    extern const OversamplerKernels baseline;
   #if BV3N_WIDE_KERNELS
    extern const OversamplerKernels avx2;
    extern const OversamplerKernels avx512;
   #endif
}
