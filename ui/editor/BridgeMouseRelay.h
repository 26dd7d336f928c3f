#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class FerrowCompressorProcessor;

// Tells the controller bridge that the user works in the editor: a press anywhere in
// it sends "interact", at most once per 250 ms.
class BridgeMouseRelay : public juce::MouseListener
{
public:
    static constexpr juce::uint32 minimumGapMs = 250;

    explicit BridgeMouseRelay (FerrowCompressorProcessor& p) : processor (p) {}

    void mouseDown (const juce::MouseEvent&) override;

    // Message thread; the counter is passed in so the gap rule can be checked directly.
    void interactAt (juce::uint32 nowMs);

private:
    FerrowCompressorProcessor& processor;
};
