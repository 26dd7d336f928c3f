/*
 * Checks the JSON catalogue that buildCatalogMessage makes from a live processor, comparing it
 * both with literal values and with the sources it mirrors: the host's parameter list and
 * circuitCapabilities. Each test builds its own catalogue from the processor the suite shares,
 * then looks entries up by id, position or role. The message is a snapshot, so the one test that
 * switches slot one's model can restore it before reading the result. Key lists are compared in
 * order, so moving a property fails a test just as removing one does.
 */
#include "bridge/CatalogMessage.h"
#include "circuits/CircuitTable.h"
#include "update/UpdateChecker.h"

#include "support/SharedProcessor.h"

#include <gtest/gtest.h>

namespace
{
using bv3ntest::SharedProcessorSuite;

class CatalogMessage : public SharedProcessorSuite
{
protected:
    // Names come back in the object's own property order, which makes each comparison against a
    // literal list a check of order too. A var that holds no object yields an empty array, so the
    // comparison fails instead of the helper crashing.
    static juce::StringArray keysOf (const juce::var& object)
    {
        juce::StringArray keys;
        if (auto* o = object.getDynamicObject())
            for (const auto& property : o->getProperties())
                keys.add (property.name.toString());
        return keys;
    }

    // Returns the first entry with this id, or a void var if none has it. The catalogue must hold
    // a "params" array, because the pointer from getArray is dereferenced directly.
    static juce::var entryFor (const juce::var& catalog, const juce::String& id)
    {
        for (const auto& entry : *catalog["params"].getArray())
            if (entry["id"].toString() == id)
                return entry;
        return {};
    }
};
} // namespace

TEST_F (CatalogMessage, TopLevelKeysAndLimits)
{
    const auto catalog = buildCatalogMessage (processor());
    EXPECT_EQ (keysOf (catalog), juce::StringArray ({ "t", "pluginVersion", "params", "circuits", "roles", "maxSlots",
                                                       "maxSections", "maxBranches" }));
    EXPECT_EQ (catalog["t"].toString(), "catalog");
    EXPECT_EQ (catalog["pluginVersion"].toString(), juce::String (fwc::upd::kPluginVersion));
    EXPECT_EQ ((int) catalog["maxSlots"], 10);
    EXPECT_EQ ((int) catalog["maxSections"], 5);
    EXPECT_EQ ((int) catalog["maxBranches"], 6);

    // One line of JSON that reads back as the same catalogue.
    const auto line = juce::JSON::toString (catalog, true);
    EXPECT_FALSE (line.containsChar ('\n'));
    // Compared as text because two vars holding objects are equal only if they point to the same
    // object, which a parsed copy never does.
    EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (line), true), line);
}

TEST_F (CatalogMessage, EveryParameterInHostOrder)
{
    const auto catalog = buildCatalogMessage (processor());
    const auto& params = *catalog["params"].getArray();
    const auto& hostParams = processor().getParameters();
    // The loop below uses one index for both lists, so a size mismatch has to stop the test here.
    ASSERT_EQ (params.size(), hostParams.size());
    ASSERT_EQ (params.size(), numHostParameters);

    int hidden = 0;
    for (int i = 0; i < params.size(); ++i)
    {
        const auto& entry = params[i];
        // The host list holds base-class pointers; the parameter ID is read through the ranged
        // type.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (hostParams[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (entry["id"].toString(), p->getParameterID());
        // The default is the normalised 0 to 1 value, unlike min and max, which are in plain units
        // (1 to 40 for ratio_s2).
        EXPECT_EQ (entry["default"], juce::var (p->getDefaultValue()));

        const auto base = entry["base"].toString();
        // A prefix is needed for the section mixes because their base keeps its number, as in
        // "sectionMix5", while slotRail loses its slot suffix and matches exactly.
        const bool shouldHide = base == "slotRail" || base.startsWith ("sectionMix");
        // Visible parameters must lack the key altogether; a "hidden" of false would fail here.
        EXPECT_EQ (entry.hasProperty ("hidden"), shouldHide) << p->getParameterID();
        if (entry.hasProperty ("hidden"))
        {
            EXPECT_TRUE ((bool) entry["hidden"]);
            ++hidden;
        }

        const auto kind = entry["kind"].toString();
        EXPECT_EQ (entry.hasProperty ("choices"), kind == "choice") << p->getParameterID();
        // Range keys depend on the kind: int has min and max but no step, float has all three, and
        // bool and choice have none.
        EXPECT_EQ (entry.hasProperty ("min"), kind == "int" || kind == "float") << p->getParameterID();
        EXPECT_EQ (entry.hasProperty ("max"), kind == "int" || kind == "float") << p->getParameterID();
        EXPECT_EQ (entry.hasProperty ("step"), kind == "float") << p->getParameterID();
    }
    // The per-entry check would also pass if no such parameter existed, so the total pins one rail
    // per slot and one mix per section.
    EXPECT_EQ (hidden, numSlots + numSections);
}

TEST_F (CatalogMessage, BaseSlotAndKindOfParameters)
{
    const auto catalog = buildCatalogMessage (processor());

    struct Case { const char* id; const char* base; int slot; const char* kind; };  // slot -1: null
    // Ids count slots from one and the catalogue from zero, so "threshold_s3" gives slot 2 and a
    // bare "threshold" slot 0. Only an "_s" suffix is a slot: "sectionRet2_3" keeps its whole name
    // as base and has a null slot.
    const Case cases[] = {
        { "chainSize", "chainSize", -1, "int" },
        { "bypass", "bypass", 0, "bool" },
        { "threshold", "threshold", 0, "float" },
        { "threshold_s3", "threshold", 2, "float" },
        { "scHPF_s10", "scHPF", 9, "float" },
        { "circuitType_s10", "circuitType", 9, "choice" },
        { "slotLane_s2", "slotLane", 1, "int" },
        { "sectionRet2_3", "sectionRet2_3", -1, "float" },
        { "sectionMix5", "sectionMix5", -1, "float" },
    };
    for (const auto& c : cases)
    {
        const auto entry = entryFor (catalog, c.id);
        // Stops on an unknown id, since the void var returned for it would satisfy the null-slot
        // check below.
        ASSERT_TRUE (entry.isObject()) << c.id;
        EXPECT_EQ (entry["base"].toString(), c.base) << c.id;
        if (c.slot < 0)
            EXPECT_TRUE (entry["slot"].isVoid()) << c.id;
        else
            EXPECT_EQ (entry["slot"], juce::var (c.slot)) << c.id;
        EXPECT_EQ (entry["kind"].toString(), c.kind) << c.id;
    }

    const auto ratio = entryFor (catalog, "ratio_s2");
    EXPECT_EQ (keysOf (ratio), juce::StringArray ({ "id", "base", "slot", "name", "unit", "kind", "min", "max", "step",
                                                     "skew", "default" }));
    EXPECT_EQ (ratio["name"].toString(), "Ratio 2");
    EXPECT_FLOAT_EQ ((float) ratio["min"], 1.0f);
    EXPECT_FLOAT_EQ ((float) ratio["max"], 40.0f);
    EXPECT_FLOAT_EQ ((float) ratio["step"], 0.1f);
    EXPECT_FLOAT_EQ ((float) ratio["skew"], 0.28f);

    const auto chainSize = entryFor (catalog, "chainSize");
    EXPECT_EQ ((int) chainSize["min"], 1);
    EXPECT_EQ ((int) chainSize["max"], 10);

    const auto model = entryFor (catalog, "circuitType");
    ASSERT_TRUE (model["choices"].isArray());
    EXPECT_EQ (model["choices"].size(), numCircuitTypes);
    EXPECT_EQ (model["choices"][8].toString(), "VO-1D");
    // A bool entry keeps the common keys, with nothing between "kind" and "default".
    EXPECT_EQ (keysOf (entryFor (catalog, "slotBypass_s4")),
               juce::StringArray ({ "id", "base", "slot", "name", "unit", "kind", "default" }));
}

TEST_F (CatalogMessage, CircuitFeaturesFollowTheCapabilities)
{
    const auto catalog = buildCatalogMessage (processor());
    const auto& circuits = *catalog["circuits"].getArray();
    ASSERT_EQ (circuits.size(), numCircuitTypes);

    // Indexed by circuit type, so the order here must follow the model numbers.
    const char* const names[] { "BV-D1", "BV-160", "BV-4K", "BV-76", "BV-76B", "BV-2A", "BV-670", "VA-DOV", "VO-1D" };
    for (int i = 0; i < numCircuitTypes; ++i)
    {
        const auto& circuit = circuits[i];
        const auto caps = circuitCapabilities (i);
        const auto& f = circuit["features"];
        EXPECT_EQ ((int) circuit["index"], i);
        EXPECT_EQ (circuit["name"].toString(), names[i]);
        EXPECT_EQ (keysOf (f), juce::StringArray ({ "ratio", "attack", "release", "knee", "autoRelease", "optoMode",
                                                    "allButtonsIn", "peakReduction", "timeConstant", "stereoMode",
                                                    "audioModes", "arSelect", "dualControls", "inputDrive",
                                                    "scLowPass" }));
        // Matched to the features by position, so this list must keep the order of the key list
        // above. Model 6 is the one exception to a straight copy of the capabilities: its knee
        // flag is forced on.
        const bool expected[] { caps.hasRatio, caps.hasAttack, caps.hasRelease, caps.hasKnee || i == 6,
                                caps.hasAutoRelease, caps.hasOptoMode, caps.hasAllButtons,
                                caps.thresholdIsPeakReduction, caps.hasTimeConstant, caps.hasStereoMode,
                                caps.hasAudioMode, caps.hasAttackReleaseSelect, caps.hasChannelB,
                                caps.thresholdIsInput, caps.hasSidechainLpf };
        for (int k = 0; k < f.getDynamicObject()->getProperties().size(); ++k)
            EXPECT_EQ ((bool) f.getDynamicObject()->getProperties().getValueAt (k), expected[k])
                << names[i] << " " << keysOf (f)[k];
    }

    // The BV-670 reports no knee of its own, yet its DC threshold is one.
    EXPECT_FALSE (circuitCapabilities (6).hasKnee);
    EXPECT_TRUE ((bool) circuits[6]["features"]["knee"]);
}

// The roles depend on the model selected in slot one, so the test builds one catalogue per model:
// the starting one, model 6 and model 2.
TEST_F (CatalogMessage, RolesOfSlotOnesCurrentModel)
{
    auto& model = param ("circuitType");
    // Kept in normalised form, so it can be written back without conversion.
    const float before = model.getValue();

    auto roleFor = [] (const juce::var& catalog, const juce::String& name)
    {
        for (const auto& role : *catalog["roles"].getArray())
            if (role["role"].toString() == name)
                return role;
        return juce::var();
    };

    const auto digital = buildCatalogMessage (processor());
    ASSERT_EQ (digital["roles"].size(), 31);
    EXPECT_EQ (keysOf (digital["roles"][0]), juce::StringArray ({ "role", "base", "group", "kind" }));
    // These expectations rely on the model the shared processor starts with: model 6 would give
    // another base for the knee, and model 2 would make the ratio stepped.
    EXPECT_EQ (roleFor (digital, "knee")["base"].toString(), "knee");
    EXPECT_EQ (roleFor (digital, "ratio")["kind"].toString(), "knob");
    EXPECT_EQ (roleFor (digital, "circuit")["kind"].toString(), "steps");
    EXPECT_EQ (roleFor (digital, "bypass")["group"].toString(), "Chain");
    EXPECT_EQ (roleFor (digital, "bypass")["kind"].toString(), "switch");

    // The selector takes a normalised value: with nine models, index 6 becomes 6/8 = 0.75.
    model.setValueNotifyingHost (model.convertTo0to1 (6.0f));
    const auto bv670 = buildCatalogMessage (processor());
    // The catalogue is already built, so the shared selector can go back before the checks run.
    model.setValueNotifyingHost (before);

    EXPECT_EQ (roleFor (bv670, "knee")["base"].toString(), "dcThreshold");
    EXPECT_EQ (roleFor (bv670, "knee_b")["base"].toString(), "dcThresholdB");

    model.setValueNotifyingHost (model.convertTo0to1 (2.0f));
    const auto vintage = buildCatalogMessage (processor());
    model.setValueNotifyingHost (before);
    // The same role changes from a knob to a stepped control with the model, while its name stays
    // "ratio".
    EXPECT_EQ (roleFor (vintage, "ratio")["kind"].toString(), "steps");
}
