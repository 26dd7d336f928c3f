#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

// The look of one circuit model: faceplate, knob skin, inks and plate flags.
struct ModelPalette
{
    int32_t faceStyle = 0;
    int32_t knobSkin = 0;
    uint32_t legendInk = 0;
    uint32_t secondaryInk = 0;
    uint32_t tickInk = 0;
    uint32_t spareInk = 0;
    bool lightPlate = false;
    bool lightKeycaps = false;
};

// The record of a circuit type 0..8; any other index gives the default record.
// The reference stays valid for the life of the process.
const ModelPalette& getModelPalette (int circuitType);

struct FaceAccents
{
    juce::Colour base;
    juce::Colour active;
};

// The ghost buttons' and needle meter's colour pair, chosen by face style alone.
FaceAccents faceAccentColours (int faceStyle);
