#pragma once

#include <juce_graphics/juce_graphics.h>

// The mixer plate, decoded from the embedded picture and levelled once per process,
// shared by every panel. Invalid while decoding fails; each request then tries again.
const juce::Image& getMixerBackground();

// Brings each row's brightness towards that of the plate's upper part (5 % to 25 % of
// the height), from 25-row means of every fourth pixel, with the gain held to
// 0.85..1.9 and lifted by 1.1. Returns a new ARGB image; alpha is kept.
juce::Image levelMixerBackground (const juce::Image& source);
