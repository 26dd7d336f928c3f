/*
 * Builds the catalogue as a tree of dynamic objects, afresh on each call. It walks the processor's
 * parameters, then the circuit indexes, then the controls of the first slot, turns each into one
 * entry and hangs the three arrays under a single message. Ranges, choices and names are read from
 * the parameter objects themselves, so the catalogue follows a changed parameter without an edit
 * here. Slot and circuit indexes count from zero.
 */
#include "bridge/CatalogMessage.h"

#include "bridge/ControlDescriptors.h"
#include "bridge/ControllerValueTexts.h"
#include "circuits/CircuitTable.h"
#include "processor/FerrowCompressorProcessor.h"
#include "update/UpdateChecker.h"

namespace
{
constexpr int maxNameLength = 64;

// The parameter's class decides the kind and which range fields the entry carries: choices for a
// choice, limits for an integer, limits with step and skew for a float, none for a switch.
juce::var parameterEntry (const juce::RangedAudioParameter& p)
{
    const auto id = p.getParameterID();
    const auto base = baseParamId (id);

    auto* entry = new juce::DynamicObject();
    entry->setProperty ("id", id);
    entry->setProperty ("base", base);

    // Sections and the chain size belong to no slot; unsuffixed IDs are slot 1's (or global).
    juce::var slot;
    // For the parameters skipped here the slot stays void, which tells them apart from slot index
    // 0.
    if (! base.startsWith ("section") && base != "chainSize")
    {
        const int cut = id.indexOf ("_s");
        // An ID ending in "_s3" gives slot 2, and one without a suffix gives 0. The first "_s" is
        // taken as the suffix, so the name before it must not contain those characters.
        slot = cut < 0 ? 0 : id.substring (cut + 2).getIntValue() - 1;
    }
    entry->setProperty ("slot", slot);
    entry->setProperty ("name", p.getName (maxNameLength));
    entry->setProperty ("unit", p.getLabel());

    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&p))
    {
        entry->setProperty ("kind", "choice");
        juce::Array<juce::var> choices;
        for (const auto& text : choice->choices)
            choices.add (text);
        entry->setProperty ("choices", choices);
    }
    else if (dynamic_cast<const juce::AudioParameterBool*> (&p) != nullptr)
    {
        entry->setProperty ("kind", "bool");
    }
    else if (auto* integer = dynamic_cast<const juce::AudioParameterInt*> (&p))
    {
        entry->setProperty ("kind", "int");
        entry->setProperty ("min", integer->getRange().getStart());
        entry->setProperty ("max", integer->getRange().getEnd());
    }
    else
    {
        const auto& range = p.getNormalisableRange();
        entry->setProperty ("kind", "float");
        entry->setProperty ("min", range.start);
        entry->setProperty ("max", range.end);
        entry->setProperty ("step", range.interval);
        entry->setProperty ("skew", range.skew);
    }

    // The default is normalised to 0..1, unlike min and max, which are in the parameter's own
    // units.
    entry->setProperty ("default", p.getDefaultValue());

    // The field is present only on hidden parameters, so a reader must take its absence as false.
    if (base == "slotRail" || base.startsWith ("sectionMix"))
        entry->setProperty ("hidden", true);

    return entry;
}

juce::var circuitEntry (const FerrowCompressorProcessor& processor, int index, const juce::String& name)
{
    // The capabilities are asked for the given index, so each model is described whether or not
    // slot 0 is using it.
    const auto caps = slotCircuitCapabilities (processor, 0, index);

    auto* features = new juce::DynamicObject();
    features->setProperty ("ratio", caps.hasRatio);
    features->setProperty ("attack", caps.hasAttack);
    features->setProperty ("release", caps.hasRelease);
    // The BV-670's knee is its DC threshold.
    features->setProperty ("knee", caps.hasKnee || index == 6);
    features->setProperty ("autoRelease", caps.hasAutoRelease);
    features->setProperty ("optoMode", caps.hasOptoMode);
    features->setProperty ("allButtonsIn", caps.hasAllButtons);
    features->setProperty ("peakReduction", caps.thresholdIsPeakReduction);
    features->setProperty ("timeConstant", caps.hasTimeConstant);
    features->setProperty ("stereoMode", caps.hasStereoMode);
    features->setProperty ("audioModes", caps.hasAudioMode);
    features->setProperty ("arSelect", caps.hasAttackReleaseSelect);
    features->setProperty ("dualControls", caps.hasChannelB);
    features->setProperty ("inputDrive", caps.thresholdIsInput);
    features->setProperty ("scLowPass", caps.hasSidechainLpf);

    auto* entry = new juce::DynamicObject();
    entry->setProperty ("index", index);
    entry->setProperty ("name", name);
    entry->setProperty ("features", features);
    return entry;
}
} // namespace

juce::var buildCatalogMessage (const FerrowCompressorProcessor& processor)
{
    juce::Array<juce::var> params;
    // Parameters without a normalisable range are left out, as the entry could not describe them.
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter))
            params.add (parameterEntry (*ranged));

    // The model names are the choices of the circuit selector.
    juce::StringArray modelNames;
    if (auto* selector = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("circuitType")))
        modelNames = selector->choices;

    juce::Array<juce::var> circuits;
    // If the selector is not found, the name list is empty and indexing it gives empty strings, so
    // the circuits are still listed, without names.
    for (int i = 0; i < numCircuitTypes; ++i)
        circuits.add (circuitEntry (processor, i, modelNames[i]));

    juce::Array<juce::var> roles;
    // The first slot is used whichever slot has the focus, so the roles do not depend on it.
    for (const auto& control : controlsForCircuit (processor, 0))
    {
        auto* role = new juce::DynamicObject();
        role->setProperty ("role", control.role);
        role->setProperty ("base", control.id);
        role->setProperty ("group", control.group);
        role->setProperty ("kind", controlKindName (control.kind));
        roles.add (role);
    }

    auto* message = new juce::DynamicObject();
    message->setProperty ("t", "catalog");
    message->setProperty ("pluginVersion", juce::String (fwc::upd::kPluginVersion));
    message->setProperty ("params", params);
    message->setProperty ("circuits", circuits);
    message->setProperty ("roles", roles);
    message->setProperty ("maxSlots", numSlots);
    message->setProperty ("maxSections", numSections);
    message->setProperty ("maxBranches", numBranches);
    return message;
}
