#include "ui/editor/FerrowCompressorEditor.h"

#include "processor/FerrowCompressorProcessor.h"
#include "ui/toolkit/UiFont.h"

FerrowCompressorEditor::FerrowCompressorEditor (FerrowCompressorProcessor& p)
    : juce::AudioProcessorEditor (p),
      processorRef (p),
      generic (p)
{
    installUiDefaultTypeface();
    addAndMakeVisible (generic);
    setResizable (true, true);
    setResizeLimits (400, 300, 2000, 1600);
    setSize (640, 560);
}

FerrowCompressorEditor::~FerrowCompressorEditor() = default;

void FerrowCompressorEditor::resized()
{
    generic.setBounds (getLocalBounds());
}
