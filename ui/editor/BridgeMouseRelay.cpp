/*
 * Hands each press with the current millisecond counter to interactAt, which drops it without a
 * bridge or too soon after the last send.
 */
#include "ui/editor/BridgeMouseRelay.h"

#include "bridge/ControllerBridge.h"
#include "processor/FerrowCompressorProcessor.h"

void BridgeMouseRelay::mouseDown (const juce::MouseEvent&)
{
    interactAt (juce::Time::getMillisecondCounter());
}

void BridgeMouseRelay::interactAt (juce::uint32 nowMs)
{
    auto* bridge = processor.bridge.get();
    if (bridge == nullptr)
        return;

    // Unsigned difference: stays right when the counter wraps.
    if (nowMs - (juce::uint32) bridge->lastInteractMs < minimumGapMs)
        return;

    // Stored only on a send, so dropped presses do not prolong the gap.
    bridge->lastInteractMs = (int) nowMs;
    bridge->sendFocus ("interact");
}
