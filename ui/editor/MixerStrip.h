#pragma once

#include <juce_graphics/juce_graphics.h>

class FerrowCompressorProcessor;

// What one column of the parallel mixer edits.
enum class MixerStripKind : int
{
    drive = 0,
    branch = 1,
    dry = 2,
    add = 3,
    master = 4
};

// One column of the mixer: a plain record the panel lays out, paints and hit-tests.
struct MixerStrip
{
    MixerStripKind kind = MixerStripKind::drive;
    int slot = -1; // slot index 0..9 for a branch strip, -1 otherwise
    int lane = 0;  // the slot's lane (0 serial, 1..6 branch A..F) for a branch strip
    juce::Rectangle<float> bounds;
    juce::Rectangle<float> headerBounds;
    juce::Rectangle<float> faderBounds;
    juce::Rectangle<float> buttonBounds;

    // Drive and master edit decibels; branch returns and dry edit a linear gain.
    bool isDecibelStrip() const { return kind == MixerStripKind::drive || kind == MixerStripKind::master; }
    // A serial slot's column and the ADD column have no fader.
    bool hasFader() const
    {
        return kind != MixerStripKind::add && ! (kind == MixerStripKind::branch && lane == 0);
    }
};

// The section-1 parameter a strip of this kind and lane edits; empty for ADD.
juce::String mixerParamId (MixerStripKind kind, int lane);

// The fader position 0..1 of a strip's parameter; a missing parameter reads as 0.
float readStripPosition (FerrowCompressorProcessor& processor, const MixerStrip& strip);

// The value text under a fader: "-inf" or "-6.0 dB" for gains, "+3.0 dB" for decibels.
juce::String stripValueText (FerrowCompressorProcessor& processor, const MixerStrip& strip);
