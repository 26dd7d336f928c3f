// Operations whose full behaviour comes with the block processing, state and undo work.
#include "processor/FerrowCompressorProcessor.h"

#include "circuits/CompressorSlotEngine.h"

void FerrowCompressorProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int mainIn = getMainBusNumInputChannels();
    const int mainOut = getMainBusNumOutputChannels();

    if (mainIn == 1 && mainOut == 2)
        buffer.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());

    for (int ch = mainOut; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
}

void FerrowCompressorProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processBlock (buffer, midi);
}

void FerrowCompressorProcessor::parameterChanged (const juce::String&, float) {}
void FerrowCompressorProcessor::handleAsyncUpdate() {}
void FerrowCompressorProcessor::cacheParameterPointers() {}
void FerrowCompressorProcessor::reapplySlotParameters() {}

void FerrowCompressorProcessor::applyFetLegacyLevel()
{
    for (auto& engine : slotEngines)
        engine->setInputDriveMode (! fetLegacyLevel);
}

int FerrowCompressorProcessor::computeRoutingPlan() const { return 0; }

