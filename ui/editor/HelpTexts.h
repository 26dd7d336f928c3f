#pragma once

#include <juce_core/juce_core.h>

// Title and paragraph of a help card, by help role and the circuit type shown (0..8).
struct HelpText
{
    juce::String title;
    juce::String text; // empty: the role has no card
};

HelpText helpTextFor (const juce::String& role, int circuit);
