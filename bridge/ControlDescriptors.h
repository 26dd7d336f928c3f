#pragma once

#include "circuits/CircuitCapabilities.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

class FerrowCompressorProcessor;

enum class ControlKind : int
{
    Knob = 0,
    Steps = 1,
    Switch = 2
};

// "knob", "steps" or "switch", as the controller reads a kind.
juce::String controlKindName (ControlKind kind);

// One control of a slot as the controller application draws it, and how the
// parameter's value turns into the position 0..1 at which it is drawn.
struct ControlDescriptor
{
    juce::String role;
    juce::String id;
    juce::String label;
    juce::String group;
    ControlKind kind = ControlKind::Knob;
    bool available = true;
    bool inverted = false;
    bool hasRange = false;
    double rangeMin = 0.0;
    double rangeMax = 1.0;
    bool logRange = false;
    std::vector<double> mapValues;
    std::vector<float> mapPositions;
    std::vector<double> stepValues;
    std::vector<juce::String> stepLabels;
    std::vector<double> detentValues;
    std::vector<float> detentPositions;
    int stepCount = 0;
    double nudgeStep = 0.01;
};

constexpr int numControlRoles = 31;

// The circuit type a slot's `circuitType` parameter selects, 0..8; 0 when the slot has none.
int slotCircuitType (const juce::AudioProcessorValueTreeState& tree, int slotIndex);

// The capabilities of the slot engine's circuit of a type, as the running model reports them.
CircuitCapabilities slotCircuitCapabilities (const FerrowCompressorProcessor& processor, int slotIndex, int circuitType);

// The 31 controls of a slot for its current circuit model, always in the same order;
// controls the model lacks are present with `available` false. Built afresh on every call.
std::vector<ControlDescriptor> controlsForCircuit (const FerrowCompressorProcessor& processor, int slotIndex);

// The same for a given model and its capabilities.
std::vector<ControlDescriptor> controlsForCircuit (const juce::AudioProcessorValueTreeState& tree, int slotIndex,
                                                   int circuitType, const CircuitCapabilities& caps);

// Where the parameter's current value sits on the control, 0..1.
float controlPosition (const ControlDescriptor& descriptor, const juce::RangedAudioParameter& parameter);
