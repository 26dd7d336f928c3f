/*
 * Sets up the mixer's desktop window and passes its close button on to a callback; the window
 * neither hides nor deletes itself.
 */
#include "ui/editor/MixerWindow.h"

FerrowCompressorEditor::MixerWindow::MixerWindow()
    : juce::DocumentWindow ("BV-3N - Parallel Mixer", juce::Colour (0xff141314u),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true)
{
    setComponentID ("mixerWindow");
}

FerrowCompressorEditor::MixerWindow::~MixerWindow()
{
    onCloseButton = nullptr;
}

void FerrowCompressorEditor::MixerWindow::closeButtonPressed()
{
    if (onCloseButton != nullptr)
        onCloseButton();
}
