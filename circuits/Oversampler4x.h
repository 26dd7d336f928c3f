#pragma once

// One channel of 4x up- and downsampling with linear-phase Kaiser FIR kernels:
// a long 96-tap kernel below 60 kHz and a short 32-tap one at and above it.
// An upsample followed by a downsample delays the signal by latencySamples().
//
// Both paths run polyphase: the interpolator's four phases share one history
// of base-rate samples (the zero-stuffed samples add nothing, so they are not
// stored), and the decimator computes one output per four inputs.
// The histories are stored twice in a row so the newest samples are always
// contiguous and every filter is a straight dot product. Each sum is split over
// independent accumulators, one per vector lane, so the compiler's vector code
// gives the same results as the scalar code.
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
        if (longFilter)
            interpolate<longLength / 4> (longUpHistory, longUpIndex, longPhaseTaps, 4.0 * x, out);
        else
            interpolateFolded (shortUpHistory, shortUpIndex, shortPlusTaps, shortMinusTaps, 4.0 * x, out);
    }

    // Four high-rate samples in, one base-rate sample out.
    double downsample (const double* in)
    {
        if (longFilter)
            return decimate<longLength> (longDownHistory, longDownIndex, longReversedTaps, in);

        return decimateFolded (shortDownHistory, shortDownIndex, shortHalfTaps, in);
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

    // history holds phaseLength base-rate samples twice; phaseTaps[4 i + k] is
    // the tap of phase k for history entry i, oldest first. Four sets of
    // accumulators keep the additions independent.
    template <int phaseLength>
    static void interpolate (double* history, int& index, const double* phaseTaps, double x, double* out)
    {
        history[index] = x;
        history[index + phaseLength] = x;
        const double* h = history + index + 1;

        double a[4], b[4], c[4], d[4];

        for (int k = 0; k < 4; ++k)
        {
            a[k] = h[0] * phaseTaps[k];
            b[k] = h[1] * phaseTaps[k + 4];
            c[k] = h[2] * phaseTaps[k + 8];
            d[k] = h[3] * phaseTaps[k + 12];
        }

        for (int i = 4; i < phaseLength; i += 4)
        {
            const double* t = phaseTaps + 4 * i;

            for (int k = 0; k < 4; ++k)
            {
                a[k] += h[i] * t[k];
                b[k] += h[i + 1] * t[k + 4];
                c[k] += h[i + 2] * t[k + 8];
                d[k] += h[i + 3] * t[k + 12];
            }
        }

        for (int k = 0; k < 4; ++k)
            out[k] = (a[k] + b[k]) + (c[k] + d[k]);

        index = index + 1 == phaseLength ? 0 : index + 1;
    }

    // history holds length high-rate samples twice; reversedTaps runs oldest first.
    // Eight independent accumulators, summed in a fixed order.
    template <int length>
    static double decimate (double* history, int& index, const double* reversedTaps, const double* in)
    {
        for (int k = 0; k < 4; ++k)
        {
            history[index + k] = in[k];
            history[index + k + length] = in[k];
        }

        const double* h = history + index + 4;
        double acc[8];

        for (int r = 0; r < 8; ++r)
            acc[r] = h[r] * reversedTaps[r];

        for (int i = 8; i < length; i += 8)
            for (int r = 0; r < 8; ++r)
                acc[r] += h[i + r] * reversedTaps[i + r];

        index = index + 4 == length ? 0 : index + 4;

        return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
    }

    // The short kernel is so short that the length of the accumulator chains, not the
    // number of multiply-adds, sets its speed. It is symmetric, so both filters add
    // the mirrored history samples first, which halves the products and the chains.
    //
    // Interpolator: phases k and 3 - k are each other reversed, so for k = 0, 1 the
    // sum and difference of out[k] and out[3 - k] are the first half of the history
    // folded with + and with - against plusTaps and minusTaps (each the sum or the
    // difference of a phase and its reverse, halved; [2 i + k] for entry i).
    static void interpolateFolded (double* history, int& index, const double* plusTaps, const double* minusTaps,
                                   double x, double* out)
    {
        constexpr int phaseLength = shortLength / 4;
        history[index] = x;
        history[index + phaseLength] = x;
        const double* h = history + index + 1;

        double sum[2][2] {}, difference[2][2] {};

        for (int i = 0; i < phaseLength / 2; i += 2)
        {
            for (int r = 0; r < 2; ++r)
            {
                const double outer = h[i + r] + h[phaseLength - 1 - i - r];
                const double inner = h[i + r] - h[phaseLength - 1 - i - r];

                for (int k = 0; k < 2; ++k)
                {
                    sum[r][k] += outer * plusTaps[2 * (i + r) + k];
                    difference[r][k] += inner * minusTaps[2 * (i + r) + k];
                }
            }
        }

        for (int k = 0; k < 2; ++k)
        {
            const double s = sum[0][k] + sum[1][k];
            const double d = difference[0][k] + difference[1][k];
            out[k] = s + d;
            out[3 - k] = s - d;
        }

        index = index + 1 == phaseLength ? 0 : index + 1;
    }

    // Decimator: the oldest half of the window plus the newest half reversed, against
    // the first half of the taps.
    static double decimateFolded (double* history, int& index, const double* halfTaps, const double* in)
    {
        constexpr int length = shortLength;

        for (int k = 0; k < 4; ++k)
        {
            history[index + k] = in[k];
            history[index + k + length] = in[k];
        }

        const double* h = history + index + 4;
        double acc[8] {};

        for (int i = 0; i < length / 2; i += 8)
            for (int r = 0; r < 8; ++r)
                acc[r] += (h[i + r] + h[length - 1 - i - r]) * halfTaps[i + r];

        index = index + 4 == length ? 0 : index + 4;

        return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
    }

    double longPhaseTaps[longLength] {};
    double longReversedTaps[longLength] {};
    double shortPlusTaps[shortLength / 4] {};
    double shortMinusTaps[shortLength / 4] {};
    double shortHalfTaps[shortLength / 2] {};

    double longUpHistory[2 * (longLength / 4)] {};
    double longDownHistory[2 * longLength] {};
    double shortUpHistory[2 * (shortLength / 4)] {};
    double shortDownHistory[2 * shortLength] {};
    int longUpIndex = 0;
    int longDownIndex = 0;
    int shortUpIndex = 0;
    int shortDownIndex = 0;
};
