/*
 * Owns the mixer panel and fits it by a transform, so the panel keeps its own design coordinates
 * at whatever size the host has.
 */
#include "ui/editor/MixerHost.h"

#include <cmath>

FerrowCompressorEditor::MixerHost::MixerHost (std::unique_ptr<MixerPanel> panelToShow)
    : panel (std::move (panelToShow))
{
    setComponentID ("mixerHost");
    if (panel != nullptr)
    {
        panel->setVisible (true);
        addAndMakeVisible (*panel);
    }
}

FerrowCompressorEditor::MixerHost::~MixerHost()
{
    onScaleChanged = nullptr;
    panel.reset();
}

void FerrowCompressorEditor::MixerHost::resized()
{
    if (panel == nullptr)
        return;

    const float w = (float) getWidth();
    const float h = (float) getHeight();
    // The smaller ratio fits both sides: at 1300 x 560, min (1.25, 1) gives 1 and leaves 130 px
    // left and right.
    const float s = std::min (w / (float) MixerPanel::contentWidth, h / (float) MixerPanel::contentHeight);

    panel->setTransform (juce::AffineTransform::scale (s).translated (
        std::floor ((w - (float) MixerPanel::contentWidth * s) * 0.5f),
        std::floor ((h - (float) MixerPanel::contentHeight * s) * 0.5f)));

    if (onScaleChanged != nullptr)
        onScaleChanged (s);
}
