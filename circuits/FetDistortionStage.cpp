#include "FetDistortionStage.h"


#include <algorithm>
#include <cmath>

namespace
{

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
    indicatorCoeff = circuitmaths::smootherCoefficient (0.003, rate);
    meanCoeff = circuitmaths::smootherCoefficient (0.01, rate);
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
    const double A = circuitmaths::clampOrLow (config.stageAmount, 0.0, 3.0);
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
        grDb = circuitmaths::gainToDb (gc);
        u = std::min (24.0, -grDb);
        const double over19 = std::clamp (-19.0 - grDb, 0.0, 16.0);
        boost = (special || over19 == 0.0) ? 1.0 : circuitmaths::dbToGain (0.16 * over19);   // 10^0 is 1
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

// One 4x sample through the stage's steps, written once for T = double (one
// channel, c its index) and T = ChannelPair (both channels, c = 0): a filter's
// state is then the left and right values that follow each other in memory.
template <typename T>
T FetDistortionStage::run (int c, T x)
{
    using fet::softClip;
    using lanes::clamp;
    using lanes::max;

    const bool studio = variant == FetVariant::studio;
    State& s = state;
    const double A = amount;
    const double Al = outputLevel;
    const double inverseAl = inverseOutputLevel;

    // A smoother over the channel state at p: s + k (target - s).
    auto follow = [c] (double* p, double k, T target)
    {
        const T current = lanes::load<T> (p + c);
        const T v = current + k * (target - current);
        lanes::store (p + c, v);
        return v;
    };
    auto decay = [c] (double* p, double coefficient) { lanes::store (p + c, lanes::load<T> (p + c) * coefficient); };

    // 5. Filters of the input.
    const T wS = 11.16 * p90.lowPass (s.lp90 + c, x);
    const T v = pStage.lowPass (s.lpStage + c, x);
    const T C = p150.lowPass (s.lp150 + c, x);

    // 7. Even term.
    T e2;

    if (buttonRowLowpass)
    {
        e2 = 2.0 * ad * v * config.stageLowpassNorm;
    }
    else if (studio)
    {
        const double adLow = std::min (0.001, ad);
        const T low = p150.lowPass (s.lp150Scaled + c, wS);
        e2 = 2.0 * (ad * (wS - low) + adLow * low);
    }
    else
    {
        e2 = 2.0 * ad * wS;
    }

    // 7. to 9.
    const T even = softClip (e2 * x * inverseOutputLevel2) * Al;
    const T Eg = follow (s.indicator, indicatorCoeff, T {} + indicatorTarget);
    const T F = clamp (C * inverseAl, -3.0, 3.0);
    const T Kp = max (T {} + 0.0, F);
    T cubic {}, lf {};

    // 10.
    if (active)
    {
        // Cubic term.
        const T H = p1200.lowPass (s.lp1200 + c, x);
        const T I = 4.0 * (cubicK1 * (H * H * H) + cubicK2 * wS * (C * C)) * inverseOutputLevel3;
        cubic = softClip (I) * Al * Eg * boost;

        // Shape term.
        T q = (0.024 * (softClip (2.2 * F) * (1.0 / 2.2) - F)
               - 0.014 * (0.125 * softClip (8.0 * Kp) - Kp))
              * A * config.modeDrive * Al;
        q = p750.lowPass (s.lp750a + c, q);
        q = p750.lowPass (s.lp750b + c, q);
        q = p750.lowPass (s.lp750c + c, q);
        lf = softClip (q * inverseAl) * Al * Eg * boost;

        // Mode part.
        if (special)
        {
            decay (s.lp1500, p1500.c);
            decay (s.hp220a, p220.c);
            decay (s.hp220b, p220.c);
        }
        else
        {
            T r = max (T {} + 0.0, clamp (-C * inverseDetectorFloor, -2.0, 2.0) - 0.25) * kappaAmount * detectorFloor * A;
            r = p1500.lowPass (s.lp1500 + c, r);
            r = p220.highPass (s.hp220a + c, r);
            r = p220.highPass (s.hp220b + c, r);
            lf += r * Eg * boost;
        }

        // Rate term.
        if (rateActive)
        {
            const T Kf = pRatio.lowPass (s.lpRatio + c, Kp);

            // In all-buttons mode the ratio is the low-passed one.
            const T ratioUsed = config.allButtons ? Kf : Kp;
            const T dK = (ratioUsed - lanes::load<T> (s.previousRatio + c)) * derivativeScale;
            lanes::store (s.previousRatio + c, ratioUsed);

            // The 500 Hz low-pass of the derivative: StudioFET runs it whenever the rate
            // term runs, VintageFET only in combination mode; both use it there.
            T dKSmoothed {};

            if (studio || config.combinationMode)
                dKSmoothed = p500.lowPass (s.lp500 + c, dK);

            const T f = p150.lowPass (s.lp150RatioB + c, p150.lowPass (s.lp150RatioA + c, F));
            const T Y = max (T {} + 0.0, f);
            const T dY = (Y - lanes::load<T> (s.previousY + c)) * derivativeScale;
            lanes::store (s.previousY + c, Y);

            const T aH = x / (0.3 * Al + lanes::abs (x));
            const T normalTerm = studio ? P * A * dY * (1.0 + 0.5 * aH) : 0.35 * P * A * dY * aH;

            const T Vd = special ? (config.combinationMode ? dKSmoothed : dK) : dY;
            const double m = rateLimit;
            const T rate = pRate.highPass (s.hpRate + c, Al * Vd * Q * A);
            const T slow = p900.lowPass (s.lp900 + c, Al * normalTerm);
            lf += m * softClip ((rate + slow) * inverseRateLimit) * Eg;
        }
        else
        {
            decay (s.hpRate, pRate.c);
        }
    }

    // 11. to 14.
    // Fixed terms (the even one times 0.4 in the special modes).
    const T e0 = evenK * x * x * evenModeScale;
    const T odd = oddK * (softClip (oddDrive * x) * inverseOddDrive - x);

    const T d = e0 + odd + even + cubic + lf;
    const T D = p1100.lowPass (s.lp1100b + c, p1100.lowPass (s.lp1100a + c, d));

    const T meanAbsInput = follow (s.meanAbsInput, meanCoeff, lanes::abs (x));
    const T meanAbsLow = follow (s.meanAbsLow, meanCoeff, lanes::abs (C));
    const T wgt = clamp (1.0 - 1.3 * meanAbsLow / max (T {} + 1.0e-7, meanAbsInput), 0.0, 1.0);
    const T y1 = x + D + wgt * (d - D);

    // Output saturation; negative half-waves saturate slightly earlier.
    const auto negative = y1 <= 0.0;
    const T O = lanes::select (negative, T {} + negativeSaturationDrive, T {} + saturationDrive);
    const T inverseO = lanes::select (negative, T {} + inverseNegativeSaturationDrive, T {} + inverseSaturationDrive);
    return y1 + oddK * (softClip (O * y1) * inverseO - y1);
}

template double FetDistortionStage::run<double> (int, double);
template lanes::ChannelPair FetDistortionStage::run<lanes::ChannelPair> (int, lanes::ChannelPair);
