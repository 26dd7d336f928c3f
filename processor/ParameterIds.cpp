/*
 * Spells the parameter IDs and names, and holds the ID tables that other code walks by position.
 * The position in a table is a contract: it serves as cache index or dirty bit elsewhere.
 */
#include "processor/ParameterIds.h"

juce::String makeSlotParamId (const juce::String& baseId, int slotIndex)
{
    if (slotIndex <= 0)
        return baseId;

    // IDs count slots from 1, so index 1 of "threshold" gives "threshold_s2".
    return baseId + "_s" + juce::String (slotIndex + 1);
}

juce::String makeSlotParamName (const juce::String& baseName, int slotIndex)
{
    if (slotIndex == 0)
        return baseName;

    return baseName + " " + juce::String (slotIndex + 1);
}

void setParameterWithGesture (juce::AudioProcessorParameter* parameter, float normalisedValue)
{
    if (parameter == nullptr)
        return;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalisedValue);
    parameter->endChangeGesture();
}

// The first 32 are the continuous and discrete IDs together; the last three stand outside both
// tables and must stay at the end.
const std::array<const char*, 35> slotParameterIds {
    "circuitType", "inputGain", "threshold", "ratio", "makeupGain", "knee", "attack", "release",
    "autoGain", "autoRelease", "distortion", "mix", "outputGain", "scHPF", "scLPF", "scListen",
    "scExternal", "optoMode", "allButtonsIn", "timeConstant", "stereoMode", "el8Audio", "arSelect",
    "thresholdB", "timeConstantB", "makeupGainB", "ctrlLink", "outComp", "outCompRef", "scOff",
    "dcThreshold", "dcThresholdB", "slotRail", "slotLane", "slotBypass"
};

// Keep the order of the Continuous enum in ParameterIntake.cpp.
const std::array<const char*, 13> continuousSlotParameterIds {
    "inputGain", "threshold", "ratio", "makeupGain", "knee", "attack", "release",
    "distortion", "mix", "outputGain", "scHPF", "scLPF", "dcThreshold"
};

// Keep the order of the Kind enum in ParameterIntake.cpp; "scOff", for example, is bit 3.
const std::array<const char*, 19> discreteSlotParameterIds {
    "circuitType", "autoGain", "autoRelease", "scOff", "scListen", "scExternal", "optoMode",
    "allButtonsIn", "timeConstant", "stereoMode", "el8Audio", "arSelect", "thresholdB",
    "timeConstantB", "makeupGainB", "ctrlLink", "outCompRef", "outComp", "dcThresholdB"
};

juce::String branchLetter (int branch)
{
    // Character 64 comes just before 'A', so branch 1 gives 65, 'A', and branch 6 gives 'F'.
    return juce::String::charToString (static_cast<juce::juce_wchar> (64 + branch));
}

juce::String sectionParamId (const char* word, int section)
{
    return juce::String (word) + juce::String (section);
}

juce::String sectionBranchParamId (const char* word, int section, int branch)
{
    return juce::String (word) + juce::String (section) + "_" + juce::String (branch);
}
