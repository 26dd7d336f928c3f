#pragma once

// A processor's state as the host stores and restores it.
#include "processor/FerrowCompressorProcessor.h"

namespace bv3ntest
{
inline juce::MemoryBlock saveState (FerrowCompressorProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline void loadState (FerrowCompressorProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}
} // namespace bv3ntest
