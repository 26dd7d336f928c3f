#pragma once

#include <atomic>

// The audio engine of one compressor slot.
class CompressorSlotEngine
{
public:
    CompressorSlotEngine();
    ~CompressorSlotEngine();

    void prepare (double sampleRate, int maximumBlockSize);
    void reset();
    void process (float* left, float* right, const float* keyLeft, const float* keyRight, int n);
    void setInputDriveMode (bool on);

    double sampleRate = 44100.0;
    int maxBlockSize = 512;
    int latencySamples = 0;
    bool inputDriveMode = false;
};
