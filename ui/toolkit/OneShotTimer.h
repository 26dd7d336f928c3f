#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// A delayed call owned by the component that asks for it, so nothing is left pending
// (or leaked) when that component goes first. Starting it again restarts the wait.
struct OneShotTimer final : juce::Timer
{
    std::function<void()> onFire;

    void timerCallback() override
    {
        stopTimer();
        if (onFire)
            onFire();
    }
};
