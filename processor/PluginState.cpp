/*
 * Saves the processor's state as binary XML and loads it again. Saving works on a copy of the
 * parameter tree, to which it adds the editor scales, a level flag and the bridge identity.
 * Loading runs from text checks through parsing and number checks to a completed tree, and only
 * then replaces the live one. A state without branch lanes is then migrated by
 * updateSectionDefaults, which works on the live parameters and so must follow the replacement.
 * Work for later is handed on through atomic pending flags.
 */
#include "processor/FerrowCompressorProcessor.h"

#include "bridge/ControllerBridge.h"
#include "processor/NamePool.h"
#include "processor/StateBlockChecks.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

namespace
{
// Written into each saved state. The loader does not consult it: the presence of slotLane entries
// decides about migration.
constexpr int stateVersion = 2;

// Must be asked of the loaded XML, not of the completed tree, where addMissingParameters has put
// default lanes and the answer would be yes each time.
bool hasLaneData (const juce::XmlElement& root)
{
    for (auto* child : root.getChildIterator())
        if (child->getStringAttribute ("id").startsWith ("slotLane"))
            return true;

    return false;
}

float plainValue (juce::AudioProcessorValueTreeState& tree, const juce::String& id, float fallback)
{
    if (auto* parameter = tree.getParameter (id))
        return parameter->convertFrom0to1 (parameter->getValue());

    return fallback;
}

// The value is a position from 0 to 1, not a plain one; for a gain with the range 0 to 2 it is
// half the gain.
void setNormalised (juce::AudioProcessorValueTreeState& tree, const juce::String& id, float value)
{
    if (auto* parameter = tree.getParameter (id))
        parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, value));
}

// Plain zero is seldom position 0: in a range of -24 to 24 dB it is 0.5, and in one of -60 to 12
// dB it is 60 / 72, about 0.83.
void setParameterToPlainZero (juce::AudioProcessorValueTreeState& tree, const juce::String& id)
{
    if (auto* parameter = tree.getParameter (id))
        parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, parameter->convertTo0to1 (0.0f)));
}

// Older states lack parameters added since; they load at their defaults.
void addMissingParameters (juce::ValueTree& tree, const juce::AudioProcessor& processor)
{
    std::unordered_set<juce::String> presentIds;
    for (const auto& child : tree)
        presentIds.insert (child.getProperty ("id").toString());

    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || presentIds.count (ranged->getParameterID()) != 0)
            continue;

        juce::ValueTree child ("PARAM");
        child.setProperty ("id", ranged->getParameterID(), nullptr);
        // The tree stores plain values, while getDefaultValue returns a position, so the default
        // is converted first.
        child.setProperty ("value", (double) ranged->convertFrom0to1 (ranged->getDefaultValue()), nullptr);
        tree.appendChild (child, nullptr);
    }
}
} // namespace

void FerrowCompressorProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // copyState brings the tree up to date with the parameters and returns a deep copy, so the
    // properties added below never reach the live tree.
    auto state = parameters.copyState();

    state.setProperty ("fetLegacyLevel", fetLegacyLevel.load(), nullptr);
    state.setProperty ("stateVersion", stateVersion, nullptr);

    // A scale of 0.05 or less counts as not set and is left out; the loader then reads it back as
    // 0.
    if (const auto scale = editorScale.load(); scale > 0.05f)
        state.setProperty ("editorScale", (double) scale, nullptr);

    if (const auto scale = mixerScale.load(); scale > 0.05f)
        state.setProperty ("mixerScale", (double) scale, nullptr);

    if (bridge != nullptr)
    {
        juce::String instance, label;
        {
            // Strings are copied under the lock because another thread may assign them; the tree
            // is written after its release.
            const juce::ScopedLock lock (bridge->identityLock);
            instance = bridge->instanceId;
        }
        {
            const juce::ScopedLock lock (bridge->identityLock);
            label = bridge->userLabel;
        }
        state.setProperty ("bridgeInstance", instance, nullptr);
        state.setProperty ("bridgeLabel", label, nullptr);
    }

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void FerrowCompressorProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Everything is checked before the first change, so a refused block changes nothing.
    const auto state = binaryXmlText (data, sizeInBytes);
    // Has to come before parseXML, which recurses once per nesting level: this check bounds the
    // depth and the counts first.
    const auto names = plainTreeXmlNames (state.text);
    if (state.text.isEmpty() || ! names.has_value())
        return;

    noteNamesRead ((int) names->size());
    const auto xml = juce::parseXML (state.text);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    // Dropping comes before the number check. A child with a damaged id vanishes and its parameter
    // gets the default, but a known parameter that lost its value has no digits left and the whole
    // state is refused.
    if (state.repaired)
        dropRepairedFields (*xml);

    if (! hasReadableNumbers (*xml, *this))
        return;

    const bool laneData = hasLaneData (*xml);
    auto tree = juce::ValueTree::fromXml (*xml);

    addMissingParameters (tree, *this);

    // Listening to the sidechain is not restored. The prefix covers the id of each slot, and the
    // change is made before the tree goes live.
    for (auto child : tree)
        if (child.getProperty ("id").toString().startsWith ("scListen"))
            child.setProperty ("value", 0.0, nullptr);

    parameters.replaceState (tree);
    keptNames.replace (*names);

    if (! laneData)
        updateSectionDefaults (parameters, true);

    const auto root = parameters.state;
    editorScale.store ((float) (double) root.getProperty ("editorScale", 0.0));
    mixerScale.store ((float) (double) root.getProperty ("mixerScale", 0.0));
    // A state without this flag loads as true, not false.
    fetLegacyLevel = root.hasProperty ("fetLegacyLevel") ? (bool) root.getProperty ("fetLegacyLevel") : true;

    reapplyAllPending.store (true);

    // Undo after a load must not write the values from before it over the loaded state.
    undoHistoryClearPending.store (true);
    // On another thread the flag stays set and the clearing is left for later.
    if (juce::MessageManager::existsAndIsCurrentThread())
        takePendingUndoHistoryClear();

    if (bridge != nullptr)
    {
        const auto instance = root.getProperty ("bridgeInstance").toString();
        // A state without an instance keeps the current one.
        if (instance.isNotEmpty())
        {
            const juce::ScopedLock lock (bridge->identityLock);
            bridge->instanceId = instance;
        }

        const auto label = ControllerBridge::cleanLabel (root.getProperty ("bridgeLabel").toString());
        juce::String currentLabel;
        {
            const juce::ScopedLock lock (bridge->identityLock);
            currentLabel = bridge->userLabel;
        }
        // setLabel is called with identityLock released, and only for a label that differs.
        if (currentLabel != label)
            bridge->setLabel (label);

        bridge->stateResendPending.exchange (true);
        bridge->chainResendPending.exchange (true);
    }
}

// Sets the mixer values of each section in use from its lanes. A section is an unbroken run of
// slots with a lane other than 0 inside the chain: lanes 1, 0, 2 make two sections. Sections
// without a run keep their values.
void FerrowCompressorProcessor::updateSectionDefaults (juce::AudioProcessorValueTreeState& tree, bool migrateLegacyRails)
{
    int lane[numSlots] {};

    for (int s = 0; s < numSlots; ++s)
    {
        if (migrateLegacyRails)
        {
            const auto rail = juce::jlimit (0L, 2L, std::lroundf (plainValue (tree, makeSlotParamId ("slotRail", s), 0.0f)));
            lane[s] = (int) rail;
            // Rail 2 becomes 2 / 6, which the lane range of 0 to 6 turns back into lane 2.
            setNormalised (tree, makeSlotParamId ("slotLane", s), std::min (1.0f, (float) rail / 6.0f));
        }
        else
        {
            lane[s] = (int) juce::jlimit (0L, 6L, std::lroundf (plainValue (tree, makeSlotParamId ("slotLane", s), 0.0f)));
        }
    }

    const int n = (int) juce::jlimit (1L, (long) numSlots, std::lroundf (plainValue (tree, "chainSize", 1.0f)));

    int s = 0;
    for (int k = 1; k <= numSections; ++k)
    {
        while (s < n && lane[s] == 0)
            ++s;

        if (s >= n)
            break;

        // Indexed by lane, with entry 0 unused. Lanes reach 6, so numBranches must be at least 6.
        bool used[numBranches + 1] {};
        for (; s < n && lane[s] != 0; ++s)
            used[lane[s]] = true;

        int distinct = 0;
        bool onlyFirstTwo = true;
        for (int j = 1; j <= numBranches; ++j)
        {
            distinct += used[j] ? 1 : 0;
            if (used[j] && j > 2)
                onlyFirstTwo = false;
        }

        if (onlyFirstTwo)
        {
            // The legacy two-rail section: the Blend splits the signal between rails A and B.
            const float m = juce::jlimit (0.0f, 1.0f, plainValue (tree, sectionParamId ("sectionMix", k), 0.5f));
            const bool a = used[1];
            const bool b = used[2];

            // Gains are halved because the range ends at 2. With a blend of 0.3 and only rail A in
            // use, A gets gain 0.7 and dry takes B's 0.3, so the sum stays 1.
            setNormalised (tree, sectionBranchParamId ("sectionRet", k, 1), a ? (1.0f - m) / 2.0f : 0.0f);
            setNormalised (tree, sectionBranchParamId ("sectionRet", k, 2), b ? m / 2.0f : 0.0f);
            setNormalised (tree, sectionParamId ("sectionDry", k), ((a ? 0.0f : 1.0f - m) + (b ? 0.0f : m)) / 2.0f);

            // Position 0.25 is the default gain of 0.5. No slot uses these branches here.
            for (int j = 3; j <= numBranches; ++j)
                setNormalised (tree, sectionBranchParamId ("sectionRet", k, j), 0.25f);
        }
        else
        {
            // The used branches share a gain of 1: with three of them each gets position 0.167, a
            // gain of about 0.33.
            for (int j = 1; j <= numBranches; ++j)
                setNormalised (tree, sectionBranchParamId ("sectionRet", k, j), used[j] ? 0.5f / (float) distinct : 0.0f);

            setNormalised (tree, sectionParamId ("sectionDry", k), 0.0f);
        }

        setParameterToPlainZero (tree, sectionParamId ("sectionDrive", k));
        setParameterToPlainZero (tree, sectionParamId ("sectionOut", k));

        for (int j = 1; j <= numBranches; ++j)
            setParameterToPlainZero (tree, sectionBranchParamId ("sectionSend", k, j));
    }
}
