#pragma once

#include "ui/editor/FerrowCompressorEditor.h"

// The floating window of the parallel mixer; closing it only asks the editor to hide it.
class FerrowCompressorEditor::MixerWindow : public juce::DocumentWindow
{
public:
    MixerWindow();
    ~MixerWindow() override;

    void closeButtonPressed() override;

    std::function<void()> onCloseButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerWindow)
};
