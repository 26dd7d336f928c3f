#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Constants the editor and the controller bridge share, so both draw a knob at the same
// place for the same value. Inline variables: one object per program, whichever file
// includes this header.

inline const juce::Colour accentBlue { 0xff3567fa };
inline const juce::Colour accentBlueLight { 0xffa8c0ff };

// Value/position maps: element i of the values (plain units) sits at element i of the
// positions (knob travel 0..1).

// BV-D1 ratio.
inline const std::vector<double> digitalRatioSteps { 1, 1.25, 1.5, 2, 3, 4, 6, 8, 12, 20, 40 };
inline const std::vector<float> digitalRatioPositions { 0.0f, 0.0605f, 0.1099f, 0.1879f, 0.2978f, 0.3758f,
                                                        0.4857f, 0.5637f, 0.6736f, 0.8121f, 1.0f };

// BV-D1 attack, ms.
inline const std::vector<double> digitalAttackSteps { 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100,
                                                      133.3333, 166.6667, 200 };
inline const std::vector<float> digitalAttackPositions { 0.0f, 0.0684f, 0.1589f, 0.2274f, 0.2958f, 0.3863f,
                                                         0.4548f, 0.5232f, 0.6137f, 0.6821f, 0.7506f, 0.8411f,
                                                         0.9095f, 0.9496f, 0.978f, 1.0f };

// BV-D1 release, ms.
inline const std::vector<double> digitalReleaseSteps { 20, 50, 100, 200, 500, 1000, 2000 };
inline const std::vector<float> digitalReleasePositions { 0.0f, 0.199f, 0.3495f, 0.5f, 0.699f, 0.8495f, 1.0f };

// VO-1D ratio.
inline const std::vector<double> tt1bRatioSteps { 1.5, 3, 5, 7, 10 };
inline const std::vector<float> tt1bRatioPositions { 0.0f, 0.1765f, 0.4118f, 0.6471f, 1.0f };

// BV-670 sidechain high-pass, Hz.
inline const std::vector<double> bv670SidechainHpfSteps { 20, 50, 100, 200, 500 };
inline const std::vector<float> bv670SidechainHpfPositions { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };

// BV-670 threshold and threshold B, dB. Runs backwards: -60 dB at the end of the travel.
inline const std::vector<double> bv670ThresholdSteps { -60, 0 };
inline const std::vector<float> bv670ThresholdPositions { 1.0f, 0.0f };
