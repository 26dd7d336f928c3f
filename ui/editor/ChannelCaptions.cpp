// The two-channel model's captions (L/R or LAT/VERT) and the channel-B controls that show
// channel A's values while the channels are linked.
#include "ui/editor/FerrowCompressorEditor.h"

#include "processor/FerrowCompressorProcessor.h"

#include <cmath>

void FerrowCompressorEditor::updateStereoLabels()
{
    const bool linked = linkButton.getToggleState();

    // Make-up B can only be used while make-up A can.
    const bool enabled = makeupKnob.slider.isEnabled();
    makeupBKnob.slider.setEnabled (enabled);
    const float alpha = enabled ? 1.0f : 0.35f;
    // The component keeps its alpha in eight bits.
    if (std::abs (makeupBKnob.getAlpha() - alpha) > 0.5f / 255.0f)
    {
        makeupBKnob.setAlpha (alpha);
        makeupBKnob.repaint();
    }

    bool midSide = false;
    if (const auto* mode = processorRef.parameters.getRawParameterValue (makeSlotParamId ("stereoMode", selectedSlot)))
        midSide = std::nearbyint (mode->load()) > 1.0f;
    const juce::String a = midSide ? " LAT" : " L";
    const juce::String b = midSide ? " VERT" : " R";

    for (auto [knob, caption] : { std::pair { &thresholdKnob, "THRESHOLD" + a },
                                  std::pair { &timeConstantKnob, "TIME CONST." + a },
                                  std::pair { &makeupKnob, "MAKE UP" + a },
                                  std::pair { &thresholdBKnob, "THRESHOLD" + b },
                                  std::pair { &timeConstantBKnob, "TIME CONST." + b },
                                  std::pair { &makeupBKnob, "MAKE UP" + b } })
    {
        knob->caption = caption;
        knob->repaint();
    }
    dcThresholdTrim.caption = "KNEE" + a;
    dcThresholdTrim.repaint();
    dcThresholdBTrim.caption = "KNEE" + b;
    dcThresholdBTrim.repaint();

    if (linked)
        mirrorLinkedControls();
}

void FerrowCompressorEditor::mirrorLinkedControls()
{
    // Only the B sliders move; the B parameters keep their own values.
    using SliderPair = std::pair<juce::Slider*, juce::Slider*>;
    for (auto [from, to] : { SliderPair { &thresholdKnob.slider, &thresholdBKnob.slider },
                             SliderPair { &timeConstantKnob.slider, &timeConstantBKnob.slider },
                             SliderPair { &makeupKnob.slider, &makeupBKnob.slider },
                             SliderPair { &dcThresholdTrim.slider, &dcThresholdBTrim.slider } })
        if (to->getValue() != from->getValue())
            to->setValue (from->getValue(), juce::dontSendNotification);
}
