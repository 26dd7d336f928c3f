#pragma once

// A processor's state as the host stores and restores it.
#include "processor/FerrowCompressorProcessor.h"

#include <string>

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

// The framework's binary container around XML text given as bytes (well-formed or not).
inline juce::MemoryBlock binaryOfBytes (const std::string& bytes)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) 0x21324356);
    out.writeInt ((int) bytes.size());
    out.write (bytes.data(), bytes.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}
} // namespace bv3ntest
