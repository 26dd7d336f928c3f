#pragma once

#include <cstdint>

// The gain-reduction needle: a damped mass-spring driven by the target of
// lagWindow seconds ago, advanced block by block with the exact solution and
// pinned at 0 dB. An onePoleTime of 0.03 s or less selects a plain one-pole lag.
struct NeedleBallistics
{
    static constexpr int historySize = 256;

    // Moves the needle by samples towards target (dB, 0 or less) and returns its position.
    double advance (int samples, double target);
    void reset();

    double sampleRate = 44100.0;
    double onePoleTime = 0.065;         // s
    double naturalFrequency = 23.0;     // rad/s
    double damping = 0.65;
    double lagWindow = 0.02;            // s
    double riseFactor = 1.0;

    double position = 0.0;              // dB
    double velocity = 0.0;              // dB/s

    struct TargetEntry
    {
        double target = 0.0;
        std::int64_t sampleCount = 0;
    };

    TargetEntry targetHistory[historySize] {};
    int historyIndex = 0;
    std::int64_t samplesSeen = 0;

private:
    double laggedTarget() const;
};
