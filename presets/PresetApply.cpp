/*
 * Loads a preset into the parameters, from a user file or the built-in tables. applyPreset checks
 * a user file first, then opens one undo step in which all listed parameters go to their defaults
 * and the preset's own values are written over them, so nothing of the previous sound lingers in
 * those parameters. Tables hold plain values, which setParameterPlain converts, while user files
 * hold normalised values from 0 to 1 that are written directly.
 */
#include "presets/PresetLibrary.h"

#include "presets/FactoryPresets.h"
#include "processor/FerrowCompressorProcessor.h"
#include "processor/ParameterIds.h"
#include "processor/UserFolders.h"

#include <cmath>
#include <optional>

const std::array<const char*, 30> presetSlotParameterIds {
    "circuitType", "threshold", "ratio", "attack", "release", "knee", "mix", "distortion", "makeupGain", "scHPF",
    "scLPF", "autoRelease", "timeConstant", "stereoMode", "optoMode", "allButtonsIn", "el8Audio", "arSelect",
    "thresholdB", "timeConstantB", "makeupGainB", "ctrlLink", "outComp", "outCompRef", "scOff", "autoGain",
    "inputGain", "outputGain", "scListen", "scExternal"
};

namespace
{
// Kept apart from the list above, but reset along with it for each slot.
constexpr std::array<const char*, 3> routingParameterIds { "slotRail", "slotLane", "slotBypass" };

// A value from a preset file, as the parameter will hold it; none when it is no finite number.
std::optional<float> normalisedFromFile (const juce::var& value)
{
    const auto number = (double) value;
    // Must come before the limit: comparisons with NaN are false, so jlimit would let it through.
    if (! std::isfinite (number))
        return std::nullopt;

    return (float) juce::jlimit (0.0, 1.0, number);
}

// The "params" object of a parsed user file when it holds at least one usable value,
// so a file that cannot be used never replaces the user's sound with the defaults.
juce::var usableParams (const juce::var& parsed, juce::AudioProcessorValueTreeState& parameters)
{
    const auto params = parsed.getProperty ("params", {});
    auto* object = params.getDynamicObject();
    if (object == nullptr || ! params.isObject())
        return {};

    // One known parameter with a finite value is enough; the other entries are sorted out when
    // they are written.
    for (const auto& property : object->getProperties())
        if (parameters.getParameter (property.name.toString()) != nullptr && normalisedFromFile (property.value))
            return params;

    return {};
}
} // namespace

juce::StringArray globalParameterIds()
{
    juce::StringArray ids { "chainSize" };

    // Sections and branches count from 1, unlike slots, which count from 0.
    for (int n = 1; n <= numSections; ++n)
    {
        for (auto* word : { "sectionMix", "sectionDrive", "sectionOut", "sectionDry" })
            ids.add (sectionParamId (word, n));

        for (int j = 1; j <= numBranches; ++j)
        {
            ids.add (sectionBranchParamId ("sectionRet", n, j));
            ids.add (sectionBranchParamId ("sectionSend", n, j));
        }
    }

    return ids;
}

void PresetLibrary::setParameterPlain (const juce::String& id, float value)
{
    auto* parameter = parameters.getParameter (id);
    if (parameter == nullptr)
        return;

    const auto& range = parameter->getNormalisableRange();
    // The value is limited in plain units first, so one outside the range lands on its nearest
    // end; the outer limit catches a conversion that strays past 0 or 1.
    const auto normalised = juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (juce::jlimit (range.start, range.end, value)));
    setParameterWithGesture (parameter, normalised);
}

void PresetLibrary::resetAllParameters()
{
    auto reset = [this] (const juce::String& id)
    {
        if (auto* parameter = parameters.getParameter (id))
            setParameterWithGesture (parameter, parameter->getDefaultValue());
    };

    for (int slot = 0; slot < numSlots; ++slot)
    {
        for (auto* id : presetSlotParameterIds)
            reset (makeSlotParamId (id, slot));

        for (auto* id : routingParameterIds)
            reset (makeSlotParamId (id, slot));
    }

    for (const auto& id : globalParameterIds())
        reset (id);
}

void PresetLibrary::applyPreset (int entryIndex)
{
    if (! juce::isPositiveAndBelow (entryIndex, entries.size()))
        return;

    // A copy, so it stays valid should the entries change while callbacks run below.
    const auto entry = entries.getReference (entryIndex);
    juce::var userParams;

    if (entry.isUser)
    {
        // Read and checked before the undo step opens, so a bad file leaves no empty step and the
        // current preset stays selected.
        userParams = usableParams (readJsonFile (entry.file), parameters);

        if (userParams.isVoid())
        {
            if (onError != nullptr)
                onError ("Preset not loaded",
                         "The preset file \"" + entry.file.getFileName() + "\" could not be read or holds no settings. "
                         "Your current settings are unchanged.");
            return;
        }
    }

    processor.beginUndoTransaction();
    // Must be matched by the decrement below; a return in between would leave the count raised and
    // the undo step open.
    ++processor.bulkChangeDepth;

    if (entry.isUser)
    {
        resetAllParameters();

        bool laneWritten = false;
        for (const auto& property : userParams.getDynamicObject()->getProperties())
        {
            const auto id = property.name.toString();
            auto* parameter = parameters.getParameter (id);
            const auto value = normalisedFromFile (property.value);

            // A skipped entry keeps the default it was just given.
            if (parameter == nullptr || ! value)
                continue;

            setParameterWithGesture (parameter, *value);
            // The prefix matches the lane of any slot, and only a lane really written counts, not
            // one that was skipped.
            laneWritten = laneWritten || id.startsWith ("slotLane");
        }

        // Files from before the mixer had lanes carry only the old rails.
        if (! laneWritten)
            FerrowCompressorProcessor::updateSectionDefaults (parameters, true);
    }
    else if (entry.chainIndex >= 0)
    {
        applyChain (entry.chainIndex);
    }
    else
    {
        applyFactoryPreset (entry.factoryIndex);
    }

    // A counter rather than a flag, so with nested bulk changes only the outermost one requests
    // the reapply, after its last write.
    if (--processor.bulkChangeDepth == 0)
        processor.reapplyAllPending.store (true);

    processor.endUndoTransaction();

    // Set before the callback, so a listener already finds the new index.
    current = entryIndex;

    if (onPresetChanged != nullptr)
        onPresetChanged();
}

namespace
{
// Writes one row into one slot, leaving out unset entries. numOptions must not exceed the row's
// array: a chain stage has 6 options, a single preset 7.
void writeValues (PresetLibrary& library, const float* values, const std::int32_t* options, int numOptions, int slot)
{
    for (int i = 0; i < numPresetValues; ++i)
        if (! std::isnan (values[i]))
            library.setParameterPlain (makeSlotParamId (presetValueParameterIds[(size_t) i], slot), values[i]);

    for (int i = 0; i < numOptions; ++i)
    {
        if (options[i] < 0)
            continue;

        // The tables count time constants from 1.
        const auto value = i == timeConstantOption ? options[i] - 1 : options[i];
        // A time constant of 3 in the table is written as choice index 2.
        library.setParameterPlain (makeSlotParamId (presetOptionParameterIds[(size_t) i], slot), (float) value);
    }
}
} // namespace

void PresetLibrary::applyChain (int row)
{
    if (! juce::isPositiveAndBelow (row, numFactoryChains))
        return;

    const auto& chain = factoryChainTable[(size_t) row];
    resetAllParameters();
    setParameterPlain ("chainSize", (float) chain.stageCount);

    // Limited to the array's size, so a wrong count in a row cannot read past its stages.
    for (int i = 0; i < juce::jlimit (0, maxChainStages, (int) chain.stageCount); ++i)
    {
        const auto& stage = chain.stages[i];
        setParameterPlain (makeSlotParamId ("circuitType", i), (float) stage.circuit);
        // The rail knows only 0 to 2, so lanes 2 to 6 share rail 2: a stage on lane 5 writes rail
        // 2 and lane 5.
        setParameterPlain (makeSlotParamId ("slotRail", i), (float) juce::jmin (stage.lane, 2));
        setParameterPlain (makeSlotParamId ("slotLane", i), (float) stage.lane);
        writeValues (*this, stage.values, stage.options, numStageOptions, i);
    }

    for (int n = 1; n <= numSections; ++n)
        if (! std::isnan (chain.sectionMix[n - 1]))
            setParameterPlain (sectionParamId ("sectionMix", n), chain.sectionMix[n - 1]);

    // Comes last, when the rails and lanes of the used slots are in place.
    FerrowCompressorProcessor::updateSectionDefaults (parameters, false);
}

void PresetLibrary::applyFactoryPreset (int row)
{
    if (! juce::isPositiveAndBelow (row, numFactoryPresets))
        return;

    const auto& preset = factoryPresetTable[(size_t) row];
    // The row fills slot 0 only; the other slots and the chain size stay at the defaults set here.
    resetAllParameters();
    setParameterPlain ("circuitType", (float) preset.circuit);
    writeValues (*this, preset.values, preset.options, numPresetOptions, 0);
}
