#include "FetDistortionStage.h"

#include "FastMath.h"

#include <algorithm>
#include <cmath>

namespace
{
    using fet::softClip;

    // T of the normal-mode rate term: 0.75, 1.43, 1.95, 2.93 at the ratio buttons
    // 4, 8, 12, 20, interpolated over ln(ratio).
    double rateTermT (double ratio)
    {
        const double r = std::clamp (ratio, 4.0, 20.0);
        double lo = 12.0, hi = 20.0, tLo = 1.95, tHi = 2.93;

        if (r < 8.0)
        {
            lo = 4.0; hi = 8.0; tLo = 0.75; tHi = 1.43;
        }
        else if (r < 12.0)
        {
            lo = 8.0; hi = 12.0; tLo = 1.43; tHi = 1.95;
        }

        const double t = (std::log (r) - std::log (lo)) / (std::log (hi) - std::log (lo));
        return tLo + t * (tHi - tLo);
    }
}

FetDistortionStage::FetDistortionStage (FetVariant v) : variant (v)
{
    prepare (44100.0);
    reset();
}

void FetDistortionStage::prepare (double fs)
{
    baseRate = fs > 0.0 ? fs : 44100.0;
    const double rate = 4.0 * baseRate;
    const bool studio = variant == FetVariant::studio;

    p90.set (90.0, rate);
    p150.set (150.0, rate);
    p1200.set (1200.0, rate);
    p750.set (750.0, rate);
    p1500.set (1500.0, rate);
    p220.set (220.0, rate);
    pRatio.set (studio ? 2200.0 : 1600.0, rate);
    p500.set (500.0, rate);
    pRate.set (studio ? 350.0 : 150.0, rate);
    p900.set (900.0, rate);
    p1100.set (1100.0, rate);
    indicatorCoeff = fet::smootherCoefficient (0.003, rate);
    meanCoeff = fet::smootherCoefficient (0.01, rate);
    derivativeScale = rate * 2.5e-4;

    deriveSettings();
}

void FetDistortionStage::configure (const Settings& newSettings)
{
    config = newSettings;
    deriveSettings();
}

void FetDistortionStage::deriveSettings()
{
    const bool studio = variant == FetVariant::studio;
    const double A = fet::clampOrLow (config.stageAmount, 0.0, 3.0);
    const double drive = config.modeDrive;

    amount = A;
    bypassed = A < 0.01;
    special = drive > 1.0001;
    buttonRowLowpass = config.stageLowpassHz > 0.0;
    pStage.set (buttonRowLowpass ? config.stageLowpassHz : 90.0, 4.0 * baseRate);

    normalRateT = rateTermT (config.ratio);
    modeQ = config.combinationMode ? -0.35 : (studio ? -0.5 : -0.8) * config.attackShape;
    kappaAmount = studio ? 0.3 : 0.075;
    cubicK1 = 9.9e-4 * A * drive;
    cubicK2 = (config.allButtons ? 0.0 : 4.6e-4) * A * drive;
    evenK = 0.004 * A;
    oddK = 0.055 * A * A;
    oddDrive = 1.0 + 0.3 * A;
    saturationDrive = 1.0 + 0.25 * A;
    negativeSaturationDrive = saturationDrive * 0.93;
    inverseOddDrive = 1.0 / oddDrive;
    inverseSaturationDrive = 1.0 / saturationDrive;
    inverseNegativeSaturationDrive = 1.0 / negativeSaturationDrive;
    evenModeScale = special ? 0.4 : 1.0;

    lastGc = -1.0;      // the per-sample values depend on the settings too
}

void FetDistortionStage::reset()
{
    state = State {};
}

void FetDistortionStage::beginSample (double h, double level, double tone)
{
    if (bypassed)
        return;

    // An infinite level (from an infinite external key) would make 0 times infinity below.
    if (! (level <= 1.0e30))
        level = level > 0.0 ? 1.0e30 : 0.0;

    const double A = amount;
    const double gc = std::max (0.001, 1.0 - h);

    // 2. to 4.: the gain reduction and the amounts depend on gc and the settings only.
    if (gc != lastGc)
    {
        lastGc = gc;
        grDb = fastmath::gainToDb (gc);
        u = std::min (24.0, -grDb);
        const double over19 = std::clamp (-19.0 - grDb, 0.0, 16.0);
        boost = (special || over19 == 0.0) ? 1.0 : fastmath::dbToGain (0.16 * over19);   // 10^0 is 1
        kt = config.stageCurveExponent == 2.0 ? config.stageCurveK * u * u
                                              : config.stageCurveK * std::pow (std::max (0.01, u), config.stageCurveExponent);
        ad = kt * A;

        if (special)
            ad *= 0.5;

        indicatorTarget = std::clamp ((u - 0.3) / 0.6, 0.0, 1.0);
        active = u > 0.05;
    }

    // 6. The stage's estimate of the output level.
    outputLevel = std::max (1.0e-4, gc * level);
    outputLevel2 = outputLevel * outputLevel;
    outputLevel3 = outputLevel2 * outputLevel;
    detectorFloor = std::max (1.0e-4, level);

    // The eight calls of this sample multiply by these instead of dividing.
    inverseOutputLevel = 1.0 / outputLevel;
    inverseOutputLevel2 = inverseOutputLevel * inverseOutputLevel;
    inverseOutputLevel3 = inverseOutputLevel2 * inverseOutputLevel;
    inverseDetectorFloor = 1.0 / detectorFloor;

    // 10.3 The mode part.
    if (special)
    {
        P = 0.0;
        Q = modeQ;
    }
    else
    {
        Q = 0.0;
        P = std::clamp ((u - 12.0) / 8.0, 0.0, 1.0) * normalRateT * tone;
    }

    rateActive = std::abs (Q) > 1.0e-5 || P > 1.0e-5;
    rateLimit = special ? outputLevel : 0.15 * outputLevel;
    inverseRateLimit = 1.0 / rateLimit;
}

// The stage's steps for count channels side by side: every condition that is
// the same for all channels is decided outside the per-channel loops, so the
// channels' independent dependency chains interleave.
template <int count>
void FetDistortionStage::run (int first, double* io)
{
    if (bypassed)
        return;

    const bool studio = variant == FetVariant::studio;
    State& s = state;
    const double A = amount;
    const double Al = outputLevel;
    const double inverseAl = inverseOutputLevel;

    double x[count], C[count], wS[count], v[count], F[count], Kp[count], Eg[count];
    double e2[count], even[count], cubic[count] {}, lf[count] {};

    // 5. Filters of the input.
    for (int k = 0; k < count; ++k)
    {
        const int c = first + k;
        x[k] = io[k];
        wS[k] = 11.16 * p90.lowPass (s.lp90[c], x[k]);
        v[k] = pStage.lowPass (s.lpStage[c], x[k]);
        C[k] = p150.lowPass (s.lp150[c], x[k]);
    }

    // 7. Even term.
    if (buttonRowLowpass)
    {
        for (int k = 0; k < count; ++k)
            e2[k] = 2.0 * ad * v[k] * config.stageLowpassNorm;
    }
    else if (studio)
    {
        const double adLow = std::min (0.001, ad);

        for (int k = 0; k < count; ++k)
        {
            const double low = p150.lowPass (s.lp150Scaled[first + k], wS[k]);
            e2[k] = 2.0 * (ad * (wS[k] - low) + adLow * low);
        }
    }
    else
    {
        for (int k = 0; k < count; ++k)
            e2[k] = 2.0 * ad * wS[k];
    }

    // 7. to 9.
    for (int k = 0; k < count; ++k)
    {
        const int c = first + k;
        even[k] = softClip (e2[k] * x[k] * inverseOutputLevel2) * Al;
        s.indicator[c] += indicatorCoeff * (indicatorTarget - s.indicator[c]);
        Eg[k] = s.indicator[c];
        F[k] = std::clamp (C[k] * inverseAl, -3.0, 3.0);
        Kp[k] = std::max (0.0, F[k]);
    }

    // 10.
    if (active)
    {
        for (int k = 0; k < count; ++k)
        {
            const int c = first + k;

            // Cubic term.
            const double H = p1200.lowPass (s.lp1200[c], x[k]);
            const double I = 4.0 * (cubicK1 * (H * H * H) + cubicK2 * wS[k] * (C[k] * C[k])) * inverseOutputLevel3;
            cubic[k] = softClip (I) * Al * Eg[k] * boost;

            // Shape term.
            double q = (0.024 * (softClip (2.2 * F[k]) * (1.0 / 2.2) - F[k])
                        - 0.014 * (0.125 * softClip (8.0 * Kp[k]) - Kp[k]))
                       * A * config.modeDrive * Al;
            q = p750.lowPass (s.lp750a[c], q);
            q = p750.lowPass (s.lp750b[c], q);
            q = p750.lowPass (s.lp750c[c], q);
            lf[k] = softClip (q * inverseAl) * Al * Eg[k] * boost;
        }

        // Mode part.
        if (special)
        {
            for (int k = 0; k < count; ++k)
            {
                const int c = first + k;
                s.lp1500[c] *= p1500.c;
                s.hp220a[c] *= p220.c;
                s.hp220b[c] *= p220.c;
            }
        }
        else
        {
            const double d = detectorFloor;

            for (int k = 0; k < count; ++k)
            {
                const int c = first + k;
                double r = std::max (0.0, std::clamp (-C[k] * inverseDetectorFloor, -2.0, 2.0) - 0.25) * kappaAmount * d * A;
                r = p1500.lowPass (s.lp1500[c], r);
                r = p220.highPass (s.hp220a[c], r);
                r = p220.highPass (s.hp220b[c], r);
                lf[k] += r * Eg[k] * boost;
            }
        }

        // Rate term.
        if (rateActive)
        {
            double Kf[count], dK[count], dKSmoothed[count], dY[count], normalTerm[count];

            for (int k = 0; k < count; ++k)
                Kf[k] = pRatio.lowPass (s.lpRatio[first + k], Kp[k]);

            // In all-buttons mode the ratio is the low-passed one.
            const double* ratioUsed = config.allButtons ? Kf : Kp;

            for (int k = 0; k < count; ++k)
            {
                const int c = first + k;
                dK[k] = (ratioUsed[k] - s.previousRatio[c]) * derivativeScale;
                s.previousRatio[c] = ratioUsed[k];
            }

            // The 500 Hz low-pass of the derivative: StudioFET runs it whenever the rate
            // term runs, VintageFET only in combination mode; both use it there.
            if (studio || config.combinationMode)
                for (int k = 0; k < count; ++k)
                    dKSmoothed[k] = p500.lowPass (s.lp500[first + k], dK[k]);

            for (int k = 0; k < count; ++k)
            {
                const int c = first + k;
                const double f = p150.lowPass (s.lp150RatioB[c], p150.lowPass (s.lp150RatioA[c], F[k]));
                const double Y = std::max (0.0, f);
                dY[k] = (Y - s.previousY[c]) * derivativeScale;
                s.previousY[c] = Y;
            }

            if (studio)
            {
                for (int k = 0; k < count; ++k)
                {
                    const double aH = x[k] / (0.3 * Al + std::abs (x[k]));
                    normalTerm[k] = P * A * dY[k] * (1.0 + 0.5 * aH);
                }
            }
            else
            {
                for (int k = 0; k < count; ++k)
                {
                    const double aH = x[k] / (0.3 * Al + std::abs (x[k]));
                    normalTerm[k] = 0.35 * P * A * dY[k] * aH;
                }
            }

            const double* Vd = special ? (config.combinationMode ? dKSmoothed : dK) : dY;
            const double m = rateLimit;

            for (int k = 0; k < count; ++k)
            {
                const int c = first + k;
                const double rate = pRate.highPass (s.hpRate[c], Al * Vd[k] * Q * A);
                const double slow = p900.lowPass (s.lp900[c], Al * normalTerm[k]);
                lf[k] += m * softClip ((rate + slow) * inverseRateLimit) * Eg[k];
            }
        }
        else
        {
            for (int k = 0; k < count; ++k)
                s.hpRate[first + k] *= pRate.c;
        }
    }

    // 11. to 14.
    for (int k = 0; k < count; ++k)
    {
        const int c = first + k;
        const double xk = x[k];

        // Fixed terms (the even one times 0.4 in the special modes).
        const double e0 = evenK * xk * xk * evenModeScale;
        const double odd = oddK * (softClip (oddDrive * xk) * inverseOddDrive - xk);

        const double d = e0 + odd + even[k] + cubic[k] + lf[k];
        const double D = p1100.lowPass (s.lp1100b[c], p1100.lowPass (s.lp1100a[c], d));

        s.meanAbsInput[c] += meanCoeff * (std::abs (xk) - s.meanAbsInput[c]);
        s.meanAbsLow[c] += meanCoeff * (std::abs (C[k]) - s.meanAbsLow[c]);
        const double wgt = std::clamp (1.0 - 1.3 * s.meanAbsLow[c] / std::max (1.0e-7, s.meanAbsInput[c]), 0.0, 1.0);
        const double y1 = xk + D + wgt * (d - D);

        // Output saturation; negative half-waves saturate slightly earlier.
        const bool negative = y1 <= 0.0;
        const double O = negative ? negativeSaturationDrive : saturationDrive;
        const double inverseO = negative ? inverseNegativeSaturationDrive : inverseSaturationDrive;
        io[k] = y1 + oddK * (softClip (O * y1) * inverseO - y1);
    }
}

template void FetDistortionStage::run<1> (int, double*);
template void FetDistortionStage::run<2> (int, double*);
