#include "circuits/CompressorSlotEngine.h"

CompressorSlotEngine::CompressorSlotEngine() = default;
CompressorSlotEngine::~CompressorSlotEngine() = default;

void CompressorSlotEngine::prepare (double fs, int maximumBlockSize)
{
    sampleRate = fs;
    maxBlockSize = maximumBlockSize;
}

void CompressorSlotEngine::reset() {}

void CompressorSlotEngine::process (float*, float*, const float*, const float*, int) {}

void CompressorSlotEngine::setInputDriveMode (bool on)
{
    inputDriveMode = on;
}
