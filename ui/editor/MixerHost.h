#pragma once

#include "ui/editor/FerrowCompressorEditor.h"

// The mixer window's content: scales the panel's 1040 x 560 design area uniformly to fit,
// centred, and reports the scale.
class FerrowCompressorEditor::MixerHost : public juce::Component
{
public:
    explicit MixerHost (std::unique_ptr<MixerPanel> panelToShow);
    ~MixerHost() override;

    void resized() override;

    std::unique_ptr<MixerPanel> panel;
    std::function<void (float)> onScaleChanged;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerHost)
};
