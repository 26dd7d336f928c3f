#pragma once

#include "support/StateBlocks.h"

#include <string>

namespace bv3nbench
{
// The saved state of a fresh processor, as XML text.
inline std::string savedStateText()
{
    FerrowCompressorProcessor processor;
    const auto block = bv3ntest::saveState (processor);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize())->toString().toStdString();
}
} // namespace bv3nbench
