#pragma once

#include "circuits/ICompressorCircuit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

// Signals and runners for driving a single circuit model directly, without the processor.
namespace bv3ntest
{
constexpr double pi = 3.141592653589793;

struct Stereo
{
    explicit Stereo (size_t n, float value = 0.0f) : left (n, value), right (n, value) {}
    std::vector<float> left, right;
};

// Runs the model over the whole signal in engine-sized sub-blocks; either key
// channel may be left out.
inline void run (ICompressorCircuit& model, Stereo& audio, const float* keyLeft = nullptr,
                 const float* keyRight = nullptr, int blockSize = 16)
{
    const int total = (int) audio.left.size();

    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min (blockSize, total - start);
        model.process (audio.left.data() + start, audio.right.data() + start,
                       keyLeft != nullptr ? keyLeft + start : nullptr,
                       keyRight != nullptr ? keyRight + start : nullptr, n);
    }
}

// A null key runs without one.
inline void run (ICompressorCircuit& model, Stereo& audio, const Stereo* key, int blockSize = 16)
{
    run (model, audio, key != nullptr ? key->left.data() : nullptr,
         key != nullptr ? key->right.data() : nullptr, blockSize);
}

template <typename Model>
std::unique_ptr<Model> prepared (double fs = 44100.0, int maximumBlockSize = 512)
{
    auto model = std::make_unique<Model>();
    model->prepare (fs, maximumBlockSize);
    return model;
}

// Uniform noise in -amplitude..amplitude, left and right drawn alternately from
// one generator so a seed always gives the same signal.
inline Stereo noise (size_t n, float amplitude, unsigned seed)
{
    Stereo s (n);
    uint32_t state = seed;

    for (size_t i = 0; i < n; ++i)
    {
        state = state * 1664525u + 1013904223u;
        s.left[i] = amplitude * ((float) (state >> 8) / 8388608.0f - 1.0f);
        state = state * 1664525u + 1013904223u;
        s.right[i] = amplitude * ((float) (state >> 8) / 8388608.0f - 1.0f);
    }

    return s;
}

// One sine on both channels, each with its own amplitude.
inline Stereo sine (size_t n, double frequency, double fs, double leftAmplitude, double rightAmplitude)
{
    Stereo s (n);

    for (size_t i = 0; i < n; ++i)
    {
        const double x = std::sin (2.0 * pi * frequency * (double) i / fs);
        s.left[i] = (float) (leftAmplitude * x);
        s.right[i] = (float) (rightAmplitude * x);
    }

    return s;
}

inline Stereo sine (size_t n, double frequency, double fs, double amplitude)
{
    return sine (n, frequency, fs, amplitude, amplitude);
}

inline bool allFinite (const Stereo& s)
{
    for (size_t i = 0; i < s.left.size(); ++i)
        if (! std::isfinite (s.left[i]) || ! std::isfinite (s.right[i]))
            return false;

    return true;
}

// Largest magnitude in [from, to).
inline float peak (const std::vector<float>& x, size_t from = 0, size_t to = std::numeric_limits<size_t>::max())
{
    const size_t end = std::min (to, x.size());
    float p = 0.0f;

    for (auto it = x.begin() + (std::ptrdiff_t) std::min (from, end); it != x.begin() + (std::ptrdiff_t) end; ++it)
        p = std::max (p, std::abs (*it));

    return p;
}

// Mean power of [from, to) in dB.
inline double meanSquare (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;

    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];

    return sum / (double) (to - from);
}

inline double rms (const std::vector<float>& x, size_t from, size_t to) { return std::sqrt (meanSquare (x, from, to)); }

inline double rmsDb (const std::vector<float>& x, size_t from, size_t to) { return 10.0 * std::log10 (meanSquare (x, from, to)); }

// The output is the input exactly, 'delay' samples late, with silence before it.
inline void expectDelayedCopy (const Stereo& output, const Stereo& input, int delay)
{
    for (size_t i = 0; i < output.left.size(); ++i)
    {
        const float expectedLeft = i < (size_t) delay ? 0.0f : input.left[i - (size_t) delay];
        const float expectedRight = i < (size_t) delay ? 0.0f : input.right[i - (size_t) delay];
        ASSERT_EQ (output.left[i], expectedLeft) << "sample " << i;
        ASSERT_EQ (output.right[i], expectedRight) << "sample " << i;
    }
}
} // namespace bv3ntest
