/*
 * Opens at 100 by 40, opaque, so paint must cover every pixel.
 */
#include "ui/editor/BlankEditor.h"

BlankEditor::BlankEditor (juce::AudioProcessor& processor) : juce::AudioProcessorEditor (processor)
{
    setOpaque (true);
    setSize (100, 40);
}

void BlankEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}
