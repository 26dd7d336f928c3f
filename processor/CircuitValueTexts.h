#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Per-model texts of the ratio, attack, release and threshold controls, from a value in
// the parameter's own unit. Pure functions shared by the editor's knobs and the
// controller bridge, so both label a value the same way.

// The pieces the value texts are written with.
juce::String withDecimals (double value, int decimals); // exactly `decimals` digits (decimals > 0), as stream output writes it
juce::String roundedWhole (double value);               // the nearest whole number
const juce::String& microSign();                        // "µ"

// Ratio.
juce::String logRatioText (double value);          // BV-D1: "4.00:1", "12.0:1"
juce::String classicVcaRatioText (double value);   // BV-160: the musical ratio curve, "∞:1" at the top
juce::String vintageVcaRatioText (double value);   // BV-4K: "2:1", "4:1", "10:1"
juce::String fetRatioText (double value);          // BV-76, BV-76B: "4:1".."20:1", button combinations, "ALL"
juce::String el8RatioText (double value);          // VA-DOV: "1:1".."20:1", "Nuke"
juce::String tt1bRatioText (double value);         // VO-1D: "1.5:1".."10.0:1"

// Attack, ms.
juce::String digitalAttackText (double value);     // BV-D1: top half stretched, 200 reads "250 ms"
juce::String vintageVcaAttackText (double value);  // BV-4K: nearest of its six steps
juce::String fetAttackText (double value);         // BV-76, BV-76B: "20 µs".."800 µs"
juce::String tt1bAttackText (double value);        // VO-1D

// Release, ms.
juce::String digitalReleaseText (double value);    // BV-D1
juce::String vintageVcaReleaseText (double value); // BV-4K: nearest of its four steps
juce::String fetReleaseText (double value);        // BV-76, BV-76B
juce::String tt1bReleaseText (double value);       // VO-1D, in seconds

// Threshold, dB.
juce::String peakReductionText (double value);       // opto models: "PR 0".."PR 100"
juce::String dialNumberThresholdText (double value); // BV-670: dial number "0.0".."10.0"
juce::String inputDriveText (double value);          // FET models: the drive, "+30.0 dB".."-30.0 dB"

// Drag clamps: the value limited to the knob's travel while the user drags; a NaN passes.
double tt1bRatioSnap (double value);      // VO-1D, 1.5..10
double tt1bAttackSnap (double value);     // VO-1D, 0.5..300 ms
double tt1bReleaseSnap (double value);    // VO-1D, 50..5000 ms
double digitalAttackSnap (double value);  // BV-D1, 0.01..200 ms
double digitalReleaseSnap (double value); // BV-D1, 20..2000 ms

// Position of a value on a piecewise-linear value/position map; the end positions
// outside it, 0 for an empty map. Only the first min(sizes) pairs count.
double mapPosition (const std::vector<double>& values, const std::vector<float>& positions, double value);
