#pragma once

#include <array>
#include <cstdint>

// Tags the preset browser filters on.
enum class PresetInstrument : std::int32_t
{
    vocals,
    drums,
    bass,
    guitar,
    bus,
    keysAndOther
};

constexpr int numPresetInstruments = 6;

// Bit numbers of a preset's goals mask; a preset may have several.
enum class PresetGoal : std::int32_t
{
    punch,
    leveling,
    glue,
    crushParallel,
    color,
    aggression,
    utility
};

constexpr int numPresetGoals = 7;

constexpr std::int32_t goalBit (PresetGoal goal) { return 1 << (int) goal; }

// The plain values a row may set, in this order; NaN leaves the parameter at its default.
constexpr int numPresetValues = 10;
constexpr std::array<const char*, numPresetValues> presetValueParameterIds {
    "threshold", "ratio", "attack", "release", "knee", "mix", "distortion", "makeupGain", "scHPF", "scLPF"
};

// The switches a row may set, in this order; a negative value leaves the parameter at
// its default. The time constant counts from 1, its choice index from 0. A chain stage
// has all of them but the last.
constexpr int numPresetOptions = 7;
constexpr int numStageOptions = 6;
constexpr std::array<const char*, numPresetOptions> presetOptionParameterIds {
    "autoRelease", "timeConstant", "stereoMode", "optoMode", "allButtonsIn", "el8Audio", "scExternal"
};
constexpr int timeConstantOption = 1;

// One single-slot factory preset. Names are unique across presets and chains, since
// favourites refer to presets by name. Gain-reduction targets are positive dB.
struct FactoryPreset
{
    const char* name;
    std::int32_t circuit;
    std::int32_t instrument;
    std::int32_t goals;
    float grLo;
    float grHi;
    const char* note;
    bool partial;
    float values[numPresetValues];
    std::int32_t options[numPresetOptions];
};

// One slot of a factory chain; lane 0 is serial, 1..6 branch A..F of a mixer section.
struct ChainStage
{
    std::int32_t circuit;
    std::int32_t lane;
    float values[numPresetValues];
    std::int32_t options[numStageOptions];
};

constexpr int maxChainStages = 4;

// A factory chain of one to four slots; only the first stageCount stages are used.
struct FactoryChain
{
    const char* name;
    std::int32_t instrument;
    std::int32_t goals;
    float grLo;
    float grHi;
    const char* note;
    std::int32_t stageCount;
    ChainStage stages[maxChainStages];
    float sectionMix[5];
};

constexpr int numFactoryPresets = 125;
constexpr int numFactoryChains = 11;

// Row numbers are a preset's lasting identity in the library: never reorder rows.
extern const std::array<FactoryPreset, numFactoryPresets> factoryPresetTable;
extern const std::array<FactoryChain, numFactoryChains> factoryChainTable;
