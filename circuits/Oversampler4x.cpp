/*
 * Designs the filter taps, rearranges them into the orders the kernels read and clears the
 * histories. The constructor lays out a short filter at the initial cutoff; prepare moves it to
 * the final one, picks the path by sample rate and designs the long taps only for the long path.
 * New taps take effect only through layoutTaps, because the kernels read its copies.
 */
#include "Oversampler4x.h"

#include "KaiserLowpass.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
    constexpr double preparedShortCutoff = 0.145;
    constexpr double longCutoff = 0.125;
    constexpr double shortBeta = 8.0;
    constexpr double longBeta = 7.0;

    template <int length>
    void layoutKernel (const double* taps, double* phaseTaps, double* reversedTaps)
    {
        constexpr int phaseLength = length / 4;

        // History runs oldest first, so the oldest entry meets the last taps: of 96, entry 0 gets
        // 92 to 95 and entry 23 gets 0 to 3.
        for (int i = 0; i < phaseLength; ++i)
            for (int k = 0; k < 4; ++k)
                phaseTaps[4 * i + k] = taps[4 * (phaseLength - 1 - i) + k];

        for (int i = 0; i < length; ++i)
            reversedTaps[i] = taps[length - 1 - i];
    }
}

Oversampler4x::Oversampler4x()
{
    designKaiserLowpass (shortTaps, shortLength, shortCutoff, shortBeta);
    layoutTaps();
}

void Oversampler4x::prepare (double fs)
{
    if (std::abs (shortCutoff - preparedShortCutoff) >= 1.0e-12)
    {
        shortCutoff = preparedShortCutoff;
        designKaiserLowpass (shortTaps, shortLength, shortCutoff, shortBeta);
    }

    sampleRate = fs;
    highRate = 4.0 * fs;
    longFilter = fs < shortPathRate;

    if (longFilter)
        designKaiserLowpass (longTaps, longLength, longCutoff, longBeta);

    layoutTaps();
    reset();
}

void Oversampler4x::reset()
{
    std::fill (std::begin (longUpSlots), std::end (longUpSlots), 0.0);
    std::fill (std::begin (longDownSlots), std::end (longDownSlots), 0.0);
    std::fill (std::begin (shortUpWindow), std::end (shortUpWindow), 0.0);
    std::fill (std::begin (shortDownSlots), std::end (shortDownSlots), 0.0);
    // Channels reset together restart at equal positions, which the pair kernels require.
    longUpIndex = longDownIndex = shortDownIndex = 0;
}

void Oversampler4x::layoutTaps()
{
    layoutKernel<longLength> (longTaps, longPhaseTaps, longReversedTaps);

    // The folded short filters (see the short kernels).
    double phaseTaps[shortLength], reversedTaps[shortLength];
    layoutKernel<shortLength> (shortTaps, phaseTaps, reversedTaps);
    constexpr int phaseLength = shortLength / 4;

    for (int i = 0; i < phaseLength / 2; ++i)
    {
        for (int k = 0; k < 2; ++k)
        {
            const double tap = phaseTaps[4 * i + k];
            const double mirrored = phaseTaps[4 * (phaseLength - 1 - i) + k];
            // Halved so that plus + minus gives back tap and plus - minus gives mirrored: 0.3 and
            // 0.1 become 0.2 and 0.1.
            shortPlusTaps[2 * i + k] = 0.5 * (tap + mirrored);
            shortMinusTaps[2 * i + k] = 0.5 * (tap - mirrored);
        }
    }

    std::copy (reversedTaps, reversedTaps + shortLength / 2, shortHalfTaps);
}
