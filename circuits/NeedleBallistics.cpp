#include "NeedleBallistics.h"

#include <algorithm>
#include <cmath>
#include <iterator>

double NeedleBallistics::advance (int samples, double target)
{
    // A negative count would run the solution backwards and blow it up.
    samples = std::max (0, samples);
    const double dt = samples / sampleRate;

    if (onePoleTime <= 0.03)
    {
        const double d = std::exp (-dt / onePoleTime);
        position = d * position + (1.0 - d) * target;
        return position;
    }

    samplesSeen += samples;
    targetHistory[historyIndex] = { target, samplesSeen };
    const double goal = laggedTarget();
    historyIndex = (historyIndex + 1) % historySize;

    const double omega = naturalFrequency * (goal > position ? riseFactor : 1.0);
    const double zeta = damping;
    const double m = zeta * omega;
    const double g = position - goal;
    const double v = velocity;

    if (zeta < 1.0)
    {
        const double omegaD = omega * std::sqrt (1.0 - zeta * zeta);
        const double e = std::exp (-m * dt);
        const double s = std::sin (omegaD * dt);
        const double c = std::cos (omegaD * dt);
        position = goal + e * (g * c + (m * g + v) / omegaD * s);
        velocity = e * (v * c - (omega * omega * g + m * v) / omegaD * s);
    }
    else
    {
        const double t = std::sqrt (m * m - omega * omega);

        if (t > 0.0)
        {
            const double r1 = t - m;
            const double r2 = -m - t;
            const double a = (v - r2 * g) / (r1 - r2);
            const double b = g - a;
            const double e1 = std::exp (r1 * dt);
            const double e2 = std::exp (r2 * dt);
            position = goal + a * e1 + b * e2;
            velocity = r1 * a * e1 + r2 * b * e2;
        }
        else
        {
            // Critically damped: both roots at -m.
            const double e = std::exp (-m * dt);
            const double k = v + m * g;
            position = goal + (g + k * dt) * e;
            velocity = (v - m * k * dt) * e;
        }
    }

    if (position > 0.0)
    {
        position = 0.0;
        velocity = std::min (velocity, 0.0);
        return 0.0;
    }

    return position;
}

double NeedleBallistics::laggedTarget() const
{
    const std::int64_t limit = samplesSeen - (std::int64_t) (lagWindow * sampleRate);

    if (targetHistory[historyIndex].sampleCount <= limit)
        return targetHistory[historyIndex].target;

    // Walking back from the newest entry: the first one at or before the limit, but
    // never past the oldest written entry nor more than historySize - 1 steps. The
    // counts never fall from older to newer entries (unwritten ones are 0), so two
    // binary searches over the ring in age order find where that walk stops.
    const int oldest = (historyIndex + 1) % historySize;
    auto count = [&] (int age) { return targetHistory[(oldest + age) % historySize].sampleCount; };

    int atOrBeforeLimit = 0, unwritten = 0;

    for (int step = historySize / 2; step > 0; step /= 2)
    {
        if (count (atOrBeforeLimit + step - 1) <= limit)
            atOrBeforeLimit += step;

        if (count (unwritten + step - 1) == 0)
            unwritten += step;
    }

    const int age = std::max (atOrBeforeLimit - 1, unwritten);
    return targetHistory[(oldest + age) % historySize].target;
}

void NeedleBallistics::reset()
{
    position = 0.0;
    velocity = 0.0;
    std::fill (std::begin (targetHistory), std::end (targetHistory), TargetEntry {});
    historyIndex = 0;
    samplesSeen = 0;
}
