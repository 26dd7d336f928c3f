/*
 * Exercises how a processor's state is saved, loaded, filled in from older data and refused when
 * it is malformed. The usual path is to set up a source processor, save it to a block, turn the
 * block into XML text where it needs editing, wrap the text in the container again and load it
 * into another processor. Results are read back through parameter values, the bridge's fields or a
 * second save. A refusal is mostly recognised by the target saving the same bytes as before the
 * load, so that reference save has to be taken after the target is set up. The tests share helpers
 * but no processors, and fixed seeds make the scrambled values repeatable.
 */
#include "processor/FerrowCompressorProcessor.h"

#include "bridge/ControllerBridge.h"
#include "processor/ParameterIds.h"
#include "processor/StateBlockChecks.h"
#include "support/IllFormedUtf8.h"
#include "support/ParameterAccess.h"
#include "support/StateBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace
{
using Processor = FerrowCompressorProcessor;
using bv3ntest::binaryOfBytes;
using bv3ntest::loadState;
using bv3ntest::param;
using bv3ntest::plainViaNormalised;
using bv3ntest::saveState;
using bv3ntest::setPlain;

// Every parameter to a legal value from the seeded generator, every listen switch off.
void scramble (Processor& p, unsigned seed)
{
    std::mt19937 rng (seed);
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        // The draw is one of 10001 even steps from 0 to 1. Going to the plain value and back snaps
        // it to a value the parameter can hold: a two-state switch drawn at 0.73 becomes 1.
        // Without the snap, a value could change on its first save and load, and comparisons with
        // the original would fail.
        ranged->setValueNotifyingHost (ranged->convertTo0to1 (ranged->convertFrom0to1 ((float) (rng() % 10001) / 10000.0f)));
    }

    // Loading brings the listen switches back off, so a switch left on here would make a round
    // trip differ from its source.
    for (int s = 0; s < numSlots; ++s)
        setPlain (p, makeSlotParamId ("scListen", s), 0.0f);
}

// The tree must be a valid one, because the result of createXml is dereferenced unchecked.
juce::MemoryBlock binaryOf (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), block);
    return block;
}

// The framework's container around arbitrary text; a negative length writes the true one.
juce::MemoryBlock binaryOfText (const juce::String& text, int declaredLength = -1)
{
    // The layout is a four-byte marker, a four-byte length, the text and one zero byte. The length
    // counts only the text in UTF-8 bytes, neither the eight header bytes nor the terminator.
    juce::MemoryOutputStream out;
    out.writeInt ((int) 0x21324356);
    // Zero is taken as a real declared length, which lets a caller write a header that contradicts
    // the text behind it.
    out.writeInt (declaredLength >= 0 ? declaredLength : (int) text.getNumBytesAsUTF8());
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// The pieces for the indices 0 to count - 1, in one string.
std::string joined (int count, const std::function<std::string (int)>& piece)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece (i);
    return text;
}

// What the bounds on a state count: elements, attributes and distinct names (tags and
// attributes), of a root and its children.
struct TreeCounts
{
    int elements = 0;
    int attributes = 0;
    std::set<juce::String> names;
};

// Goes one level down only, so the totals are right for a flat state and would miss grandchildren.
// For a root with two attributes and two PARAM children holding id and value each, it gives 3
// elements, 6 attributes and 6 names: the root tag, its two attributes, PARAM, id and value.
TreeCounts countsOf (const juce::XmlElement& root)
{
    TreeCounts counts;
    const auto add = [&counts] (const juce::XmlElement& element)
    {
        ++counts.elements;
        counts.attributes += element.getNumAttributes();
        // Tags and attribute names go into one set, so a name used as both, or repeated on many
        // elements, counts once.
        counts.names.insert (element.getTagName());
        for (int i = 0; i < element.getNumAttributes(); ++i)
            counts.names.insert (element.getAttributeName (i));
    };

    add (root);
    for (auto* child : root.getChildIterator())
        add (*child);

    return counts;
}

juce::String xmlTextOf (const juce::MemoryBlock& block)
{
    // The block must be readable, since a failed parse would give a null pointer here. The text
    // comes back with its XML declaration, which the document type case relies on when it inserts
    // after "?>".
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize())->toString();
}

// A state as an earlier version wrote it: the listed parameters and no root properties.
juce::MemoryBlock olderState (const std::vector<std::pair<juce::String, double>>& values)
{
    // The root carries no version, flag, scale, label or identity, so a load has to supply or keep
    // each of these itself.
    juce::ValueTree tree ("Parameters");
    for (const auto& [id, value] : values)
    {
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", id, nullptr);
        child.setProperty ("value", value, nullptr);
        tree.appendChild (child, nullptr);
    }
    return binaryOf (tree);
}
} // namespace

TEST (PluginState, RoundTripGivesSameBytesAndValues)
{
    Processor a;
    scramble (a, 1);
    a.editorScale = 1.5f;
    a.mixerScale = 0.75f;
    a.fetLegacyLevel = false;
    // This property has no check of its own below. The final byte comparison covers it, because
    // losing it on load would shorten the second save.
    a.parameters.state.setProperty ("grZoneOff", true, nullptr);
    // Characters the writer escapes must not make the state unreadable.
    const auto label = juce::String::fromUTF8 ("Vox \xc3\xa9 <1&2> \"lead\"");
    a.bridge->setLabel (label);

    const auto saved = saveState (a);
    EXPECT_EQ (saveState (a), saved) << "two saves of one state differ";

    Processor b;
    loadState (b, saved);

    const auto expected = a.captureParameterValues();
    const auto loaded = b.captureParameterValues();
    ASSERT_EQ (loaded.size(), expected.size());
    // Values are compared with a small tolerance because they pass through their plain form on the
    // way, while the saved bytes further down must match exactly.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (loaded[i], expected[i], 1.0e-6) << "parameter " << i;

    EXPECT_EQ (b.editorScale.load(), 1.5f);
    EXPECT_EQ (b.mixerScale.load(), 0.75f);
    EXPECT_FALSE (b.fetLegacyLevel);
    EXPECT_EQ (b.bridge->instanceId, a.bridge->instanceId);
    EXPECT_EQ (b.bridge->userLabel, label);
    EXPECT_TRUE (b.reapplyAllPending.load());

    EXPECT_EQ (saveState (b), saved) << "saving right after loading changed the bytes";
}

// Covers both ways a switch could stay on: slots 0 and 9 are on in the source, and slot 4 is on in
// the target before the load. The loop then expects 0 for each slot, whichever side had it on.
TEST (PluginState, ListenSwitchesComeBackOff)
{
    Processor a;
    setPlain (a, makeSlotParamId ("scListen", 0), 1.0f);
    setPlain (a, makeSlotParamId ("scListen", 9), 1.0f);
    const auto saved = saveState (a);

    Processor b;
    setPlain (b, makeSlotParamId ("scListen", 4), 1.0f);
    loadState (b, saved);

    for (int s = 0; s < numSlots; ++s)
        EXPECT_EQ (plainViaNormalised (b, makeSlotParamId ("scListen", s)), 0.0f) << "slot " << s;
}

TEST (PluginState, OlderStateTakesDefaultsAndIsSavedComplete)
{
    Processor p;
    // Moving the target away from its defaults first is what gives the later checks meaning: a
    // parameter the load skipped would most likely keep its scrambled value and not equal its
    // default.
    scramble (p, 2);
    p.editorScale = 1.5f;
    p.mixerScale = 1.25f;
    p.fetLegacyLevel = false;

    loadState (p, olderState ({ { "threshold", -12.0 }, { "chainSize", 2.0 } }));

    EXPECT_FLOAT_EQ (plainViaNormalised (p, "threshold"), -12.0f);
    EXPECT_EQ (plainViaNormalised (p, "chainSize"), 2.0f);

    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged->getParameterID() != "threshold" && ranged->getParameterID() != "chainSize")
        {
            EXPECT_NEAR (ranged->getValue(), ranged->getDefaultValue(), 1.0e-6) << ranged->getParameterID();
        }
    }

    EXPECT_TRUE (p.fetLegacyLevel) << "a state without the flag is legacy";
    // A scale of 0 stands for not set, so the 1.5 and 1.25 from before the load must not survive
    // it.
    EXPECT_EQ (p.editorScale.load(), 0.0f);
    EXPECT_EQ (p.mixerScale.load(), 0.0f);

    // The second half turns to saving: the flag is switched off so that it must appear as "0", and
    // the editor scale gets a small non-zero value that must be left out like the unset mixer
    // scale.
    p.fetLegacyLevel = false;
    p.editorScale = 0.05f;
    const auto saved = saveState (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("fetLegacyLevel"), "0");
    EXPECT_EQ (xml->getIntAttribute ("stateVersion"), 2);
    EXPECT_FALSE (xml->hasAttribute ("editorScale")) << "0.05 counts as not set";
    EXPECT_FALSE (xml->hasAttribute ("mixerScale"));
    for (auto* parameter : p.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID();
        // The loaded state listed two parameters, yet the saved one must hold an element for each,
        // so a later load no longer depends on defaults.
        EXPECT_NE (xml->getChildByAttribute ("id", id), nullptr) << id;
    }
}

TEST (PluginState, RailsMigrateOnlyWithoutLaneData)
{
    // Rails 0, 1 and 2 become lanes of the same numbers. The mix of 0.3 becomes returns of 1 - 0.3
    // = 0.7 on branch 1 and 0.3 on branch 2. The stored drive of 6, send of -10 and return of 1.5
    // are overwritten with 0, 0 and 0.5.
    const std::vector<std::pair<juce::String, double>> railState {
        { "chainSize", 3 }, { "slotRail", 0 }, { "slotRail_s2", 1 }, { "slotRail_s3", 2 },
        { "sectionMix1", 0.3 }, { "sectionDrive1", 6 }, { "sectionSend1_2", -10 }, { "sectionRet1_4", 1.5 }
    };

    Processor p;
    loadState (p, olderState (railState));
    EXPECT_EQ (plainViaNormalised (p, "slotLane"), 0.0f);
    EXPECT_EQ (plainViaNormalised (p, "slotLane_s2"), 1.0f);
    EXPECT_EQ (plainViaNormalised (p, "slotLane_s3"), 2.0f);
    EXPECT_NEAR (plainViaNormalised (p, "sectionRet1_1"), 0.7f, 1.0e-5);
    EXPECT_NEAR (plainViaNormalised (p, "sectionRet1_2"), 0.3f, 1.0e-5);
    EXPECT_NEAR (plainViaNormalised (p, "sectionRet1_4"), 0.5f, 1.0e-5);
    EXPECT_NEAR (plainViaNormalised (p, "sectionDrive1"), 0.0f, 1.0e-5);
    EXPECT_NEAR (plainViaNormalised (p, "sectionSend1_2"), 0.0f, 1.0e-5);

    auto withLanes = railState;
    // A single lane entry turns the migration off, even though its value is 0 and its slot lies
    // beyond the chain of 3. The stored drive and return then come through as written. The same
    // processor is reused, so the lane of 1 from the first load must also fall back to 0.
    withLanes.push_back ({ "slotLane_s4", 0 });
    loadState (p, olderState (withLanes));
    EXPECT_EQ (plainViaNormalised (p, "slotLane_s2"), 0.0f) << "lane data present: the rails are not read";
    EXPECT_NEAR (plainViaNormalised (p, "sectionDrive1"), 6.0f, 1.0e-5);
    EXPECT_NEAR (plainViaNormalised (p, "sectionRet1_4"), 1.5f, 1.0e-5);
}

namespace
{
struct SectionCase
{
    const char* name;
    bool migrate;                 // routes are rails (0..2) instead of lanes
    std::vector<int> routes;      // per slot from slot index 0
    int chainSize;
    // Matters only when migrating. The lanes case with 0.3 expects 0.5 on both used branches, so
    // the blend plays no part there.
    float blend1;
    int sectionsWritten;          // sections 1..this get drive, out and sends at 0 dB
    // Holds only the returns and dry levels a case cares about. Drive, out and sends are checked
    // for each section from sectionsWritten instead.
    std::map<juce::String, float> expected;
};

// None of these equals a value the update writes in the cases (0, 0.3, 0.5, 0.7 or 1), so a
// parameter that was left alone can be told from one that was set.
constexpr float sentinelDrive = 3.0f, sentinelOut = -3.0f, sentinelDry = 1.7f, sentinelRet = 1.3f, sentinelSend = -7.0f;

void setSentinels (Processor& p)
{
    for (int k = 1; k <= numSections; ++k)
    {
        setPlain (p, sectionParamId ("sectionDrive", k), sentinelDrive);
        setPlain (p, sectionParamId ("sectionOut", k), sentinelOut);
        setPlain (p, sectionParamId ("sectionDry", k), sentinelDry);
        for (int j = 1; j <= numBranches; ++j)
        {
            setPlain (p, sectionBranchParamId ("sectionRet", k, j), sentinelRet);
            setPlain (p, sectionBranchParamId ("sectionSend", k, j), sentinelSend);
        }
    }
}
} // namespace

TEST (PluginState, SectionDefaultsFollowTheLanes)
{
    // With rails, the blend splits between A and B. When only A is used, the 0.3 goes to dry and
    // branch 2 gets 0. With lanes, each used branch gets an equal share and the others 0: lanes 1
    // 3 3 give 1/2 on branches 1 and 3. Lane 0 ends a section, so 1 2 0 4 gives two: 1/2 each on
    // branches 1 and 2, then 1 on branch 4. In the last case the branch slot has index 2 in a
    // chain of 2, so no section is written.
    const SectionCase cases[] = {
        { "rails serial A B, blend 0.3", true, { 0, 1, 2 }, 3, 0.3f, 1,
          { { "sectionRet1_1", 0.7f }, { "sectionRet1_2", 0.3f }, { "sectionDry1", 0.0f }, { "sectionRet1_3", 0.5f },
            { "sectionRet1_4", 0.5f }, { "sectionRet1_5", 0.5f }, { "sectionRet1_6", 0.5f } } },
        { "rails serial A serial, blend 0.3", true, { 0, 1, 0 }, 3, 0.3f, 1,
          { { "sectionRet1_1", 0.7f }, { "sectionRet1_2", 0.0f }, { "sectionDry1", 0.3f }, { "sectionRet1_3", 0.5f } } },
        { "lanes 1 3 3", false, { 1, 3, 3 }, 3, 0.3f, 1,
          { { "sectionRet1_1", 0.5f }, { "sectionRet1_3", 0.5f }, { "sectionRet1_2", 0.0f }, { "sectionRet1_4", 0.0f },
            { "sectionRet1_5", 0.0f }, { "sectionRet1_6", 0.0f }, { "sectionDry1", 0.0f } } },
        { "lanes 1 2 0 4", false, { 1, 2, 0, 4 }, 4, 0.5f, 2,
          { { "sectionRet1_1", 0.5f }, { "sectionRet1_2", 0.5f }, { "sectionDry1", 0.0f }, { "sectionRet2_4", 1.0f },
            { "sectionRet2_1", 0.0f }, { "sectionRet2_2", 0.0f }, { "sectionDry2", 0.0f } } },
        { "branch slot beyond the chain", false, { 0, 0, 1 }, 2, 0.5f, 0, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Processor p;
        // A new processor per case keeps one case's routes out of the next. Sentinels, chain size,
        // mix and routes must all be in place before the update, which works from the parameters
        // as they stand.
        setSentinels (p);
        setPlain (p, "chainSize", (float) c.chainSize);
        setPlain (p, "sectionMix1", c.blend1);
        for (size_t s = 0; s < c.routes.size(); ++s)
            setPlain (p, makeSlotParamId (c.migrate ? "slotRail" : "slotLane", (int) s), (float) c.routes[s]);

        FerrowCompressorProcessor::updateSectionDefaults (p.parameters, c.migrate);

        // The same expectation serves both modes: migrated rails must have been copied to the
        // lanes, and lanes that were given directly must be unchanged.
        for (size_t s = 0; s < c.routes.size(); ++s)
            EXPECT_EQ (plainViaNormalised (p, makeSlotParamId ("slotLane", (int) s)), (float) c.routes[s]) << "slot " << s;

        for (const auto& [id, value] : c.expected)
            EXPECT_NEAR (plainViaNormalised (p, id), value, 1.0e-5) << id;

        for (int k = 1; k <= numSections; ++k)
        {
            // Sections count from 1, so a sectionsWritten of 0 makes each section an unwritten one
            // that must still hold its sentinels.
            const bool written = k <= c.sectionsWritten;
            EXPECT_NEAR (plainViaNormalised (p, sectionParamId ("sectionDrive", k)), written ? 0.0f : sentinelDrive, 1.0e-5) << k;
            EXPECT_NEAR (plainViaNormalised (p, sectionParamId ("sectionOut", k)), written ? 0.0f : sentinelOut, 1.0e-5) << k;
            for (int j = 1; j <= numBranches; ++j)
                EXPECT_NEAR (plainViaNormalised (p, sectionBranchParamId ("sectionSend", k, j)), written ? 0.0f : sentinelSend, 1.0e-5) << k;

            if (! written)
            {
                EXPECT_NEAR (plainViaNormalised (p, sectionParamId ("sectionDry", k)), sentinelDry, 1.0e-5) << k;
                for (int j = 1; j <= numBranches; ++j)
                    EXPECT_NEAR (plainViaNormalised (p, sectionBranchParamId ("sectionRet", k, j)), sentinelRet, 1.0e-5) << k;
            }
        }
    }
}

TEST (PluginState, BridgeIdentityAndResendRequests)
{
    Processor a;
    a.bridge->setLabel ("Vox");
    const auto saved = saveState (a);

    Processor b;
    auto queued = [&b]
    {
        const juce::ScopedLock lock (b.bridge->queueLock);
        return b.bridge->outQueue.size();
    };
    // Both flags are cleared before a load so that finding them set afterwards proves this load
    // set them, not an earlier one or the constructor.
    auto clearResend = [&b]
    {
        b.bridge->stateResendPending = false;
        b.bridge->chainResendPending = false;
    };

    clearResend();
    // Counts are compared relative to this one, so messages queued before the first load do not
    // matter.
    const auto before = queued();
    loadState (b, saved);
    EXPECT_EQ (b.bridge->instanceId, a.bridge->instanceId);
    EXPECT_EQ (b.bridge->userLabel, "Vox");
    EXPECT_EQ (queued(), before + 1) << "a new label is told to the controller";
    EXPECT_TRUE (b.bridge->stateResendPending.load());
    EXPECT_TRUE (b.bridge->chainResendPending.load());

    clearResend();
    loadState (b, saved);
    EXPECT_EQ (queued(), before + 1) << "the same label sends nothing";
    EXPECT_TRUE (b.bridge->stateResendPending.load());
    EXPECT_TRUE (b.bridge->chainResendPending.load());

    // Identity and label differ when the state has neither: the identity stays as it is, while the
    // label is cleared.
    loadState (b, olderState ({ { "threshold", -20.0 } }));
    EXPECT_EQ (b.bridge->instanceId, a.bridge->instanceId) << "no stored identity keeps the current one";
    EXPECT_EQ (b.bridge->userLabel, "");
}

TEST (PluginState, RefusedBlocksChangeNothing)
{
    Processor source;
    scramble (source, 3);
    const auto valid = saveState (source);
    const auto text = xmlTextOf (valid);

    // Deep enough to overflow the stack of the framework's recursive parser.
    const auto deep = "<Parameters>" + juce::String::repeatedString ("<a>", 100000);

    auto wrongMagic = valid;
    static_cast<char*> (wrongMagic.getData())[0] = 'W';

    // Swaps the whole threshold element, from its opening to just past the next "/>", so a case
    // can also leave out an attribute. The rest of the text stays a readable state, which makes
    // the replaced element the only reason for a refusal.
    const auto withThreshold = [&text] (const juce::String& replacement)
    {
        const auto start = text.indexOf ("<PARAM id=\"threshold\"");
        const auto end = text.indexOf (start, "/>") + 2;
        return binaryOfText (text.replaceSection (start, end - start, replacement));
    };

    const auto manyReferences = juce::String (joined (6000, [] (int) { return std::string ("&amp;"); }));

    // The cases go from a broken container through broken XML to single bad values. 1e39 fits a
    // double but exceeds the largest float, about 3.4e38. A text replacement that found nothing
    // would leave a valid block, and that would load and fail the comparison, so such a case
    // cannot pass unnoticed.
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock (valid.getData(), 8) },
        { "wrong magic", wrongMagic },
        { "zero length", binaryOfText (text, 0) },
        { "cut in half", juce::MemoryBlock (valid.getData(), valid.getSize() / 2) },
        { "not XML", binaryOfText ("hello") },
        { "foreign tag", binaryOfText (text.replace ("<Parameters", "<Settings").replace ("</Parameters>", "</Settings>")) },
        { "deep nesting", binaryOfText (deep) },
        { "document type", binaryOfText (text.replace ("?>", "?><!DOCTYPE Parameters [<!ENTITY x \"1\">]>")) },
        { "value not a number", withThreshold ("<PARAM id=\"threshold\" value=\"abc\"/>") },
        { "value not finite", withThreshold ("<PARAM id=\"threshold\" value=\"nan\"/>") },
        { "value beyond float", withThreshold ("<PARAM id=\"threshold\" value=\"1e39\"/>") },
        { "value with a huge exponent", withThreshold ("<PARAM id=\"threshold\" value=\"1e99999999999\"/>") },
        { "value missing", withThreshold ("<PARAM id=\"threshold\"/>") },
        { "scale not finite", binaryOfText (text.replace ("<Parameters ", "<Parameters editorScale=\"inf\" ")) },
        { "flag not a flag", binaryOfText (text.replace ("fetLegacyLevel=\"0\"", "fetLegacyLevel=\"-2147483648\"")) },
        { "too many references in one value", binaryOfText (text.replace ("bridgeLabel=\"", "bridgeLabel=\"" + manyReferences)) },
    };

    Processor p;
    // The seed differs from the source's, so even a partial load would show in the saved bytes.
    scramble (p, 4);
    p.editorScale = 1.25f;
    // Leaves exactly one undo entry, which each refused load must keep. It also changes a
    // parameter, so the reference save has to come after it.
    setParameterWithGesture (&param (p, "ratio"), 0.2f);
    const auto before = saveState (p);

    for (const auto& [name, block] : cases)
    {
        loadState (p, block);
        EXPECT_EQ (saveState (p), before) << name;
        EXPECT_EQ (p.undoStack.size(), 1u) << name << ": a refused load keeps the undo history";
    }

    loadState (p, withThreshold ("<PARAM id=\"threshold\" value=\"-7.5\"/>"));
    EXPECT_FLOAT_EQ (plainViaNormalised (p, "threshold"), -7.5f) << "the edited text itself is a valid state";
}

// Each bound on what the framework reads or writes in more than linear time, or keeps
// in its pool of names for the process: a state at the bound loads, one past it is
// refused whole.
TEST (PluginState, StateBoundsAreExact)
{
    // This value marks a successful load: the target starts from its defaults, and reading -7.5
    // there shows that the block was accepted.
    Processor source;
    setPlain (source, "threshold", -7.5f);
    const auto text = xmlTextOf (saveState (source)).toStdString();

    const auto xml = juce::parseXML (juce::String (text));
    ASSERT_NE (xml, nullptr);
    const auto counts = countsOf (*xml);

    // Inserts directly behind the root's tag name, so the added text must start with a space.
    const auto onRoot = [&text] (const std::string& added)
    {
        auto copy = text;
        return binaryOfBytes (copy.insert (copy.find ("<Parameters") + std::strlen ("<Parameters"), added));
    };
    const auto withChildren = [&text] (const std::string& children)
    {
        auto copy = text;
        return binaryOfBytes (copy.insert (copy.find ("</Parameters>"), children));
    };
    // Elements of up to 500 attributes named from 200 names, adding "x" and those names.
    const auto attributesOnChildren = [] (int count)
    {
        // A count of 1200 gives elements with 500, 500 and 200 attributes. Reusing 200 names and
        // packing many attributes on each element keeps the growth in names and elements small, so
        // the total of attributes is the bound being reached.
        std::string children;
        for (int i = 0; i < count; i += 500)
            children += "<x" + joined (std::min (500, count - i), [] (int a) { return " a" + std::to_string (a % 200) + "=\"1\""; }) + "/>";
        return children;
    };
    // Two levels give three y elements inside each other, as the innermost one comes on top of the
    // count. That is why the depth case passes maxStateDepth - 1: the chain then reaches
    // maxStateDepth levels below the root.
    const auto nested = [] (int levels) { return joined (levels, [] (int) { return std::string ("<y>"); }) + "<y/>"
                                                 + joined (levels, [] (int) { return std::string ("</y>"); }); };

    const auto rootAttributes = xml->getNumAttributes();
    const auto atAndPast = [&] (const std::function<juce::MemoryBlock (int)>& blockWithMore, int atBound)
    {
        return std::pair { blockWithMore (atBound), blockWithMore (atBound + 1) };
    };

    // Each number is the room left, the bound minus what the base state already holds, so the
    // first block lands exactly on the bound and the second one past it. Repeating one name, as
    // with x and d, uses up elements or attributes while adding a single name. The names case does
    // the opposite and gives each attribute a new name.
    const std::pair<const char*, std::pair<juce::MemoryBlock, juce::MemoryBlock>> cases[] = {
        { "depth", atAndPast ([&] (int n) { return withChildren (nested (n)); }, maxStateDepth - 1) },
        { "elements", atAndPast ([&] (int n) { return withChildren (joined (n, [] (int) { return std::string ("<x/>"); })); },
                                 maxStateElements - counts.elements) },
        { "attributes on one element",
          atAndPast ([&] (int n) { return onRoot (joined (n, [] (int) { return std::string (" d=\"1\""); })); },
                     maxStateAttributesPerElement - rootAttributes) },
        { "attributes", atAndPast ([&] (int n) { return withChildren (attributesOnChildren (n)); }, maxStateAttributes - counts.attributes) },
        { "names", atAndPast ([&] (int n) { return onRoot (joined (n, [] (int i) { return " n" + std::to_string (i) + "=\"1\""; })); },
                              maxStateNames - (int) counts.names.size()) },
    };

    Processor p;
    const auto before = saveState (p);

    for (const auto& [name, blocks] : cases)
    {
        // The oversized block goes first, while the target still holds its original state. After
        // the block at the bound has loaded, the original is loaded back. Otherwise the threshold
        // would already read -7.5 and the next case would prove nothing.
        loadState (p, blocks.second);
        EXPECT_EQ (saveState (p), before) << name << ": one past the bound is refused";

        loadState (p, blocks.first);
        EXPECT_FLOAT_EQ (plainViaNormalised (p, "threshold"), -7.5f) << name << ": at the bound loads";
        loadState (p, before);
    }
}

// Far more than a real state holds (about ten attributes on the root, 433 elements,
// 870 attributes, 12 names), yet within the bounds: everything unknown is kept and saved
// again, in its order, also when a repair drops a field beside it.
TEST (PluginState, UnknownFieldsWithinBoundsAreKept)
{
    Processor source;
    setPlain (source, "threshold", -12.0f);
    // The longest label, every character written as a reference.
    const auto label = juce::String::fromUTF8 (joined (128, [] (int) { return std::string ("\xc3\xa9&"); }).c_str());
    source.bridge->setLabel (label);
    const auto text = xmlTextOf (saveState (source)).toStdString();

    // With the 7 tags and 8 attribute names of the children, every name a state may hold.
    const auto rootNames = maxStateNames - (int) countsOf (*juce::parseXML (juce::String (text))).names.size() - 7 - 8;
    const auto rootAttributes = joined (rootNames, [] (int i) { return " u" + std::to_string (i) + "=\"" + std::to_string (i) + "\""; });
    // Gives 3000 elements with 8 attributes each, 24000 in all, from only 15 names. Each value is
    // the element's index, so an element can be identified after saving.
    const auto children = joined (3000, [] (int i)
    {
        return "<Extra" + std::to_string (i % 7)
               + joined (8, [i] (int a) { return " x" + std::to_string (a) + "=\"" + std::to_string (i) + "\""; }) + "/>";
    });
    const auto withUnknown = [&] (const std::string& also)
    {
        auto copy = text;
        copy.insert (copy.find ("</Parameters>"), children);
        copy.insert (copy.find ("<Parameters ") + std::strlen ("<Parameters"), rootAttributes + also);
        return binaryOfBytes (copy);
    };

    Processor p;
    loadState (p, withUnknown (""));
    EXPECT_FLOAT_EQ (plainViaNormalised (p, "threshold"), -12.0f);
    EXPECT_EQ (p.bridge->userLabel, label);

    const auto saved = saveState (p);
    const auto xml = juce::parseXML (xmlTextOf (saved));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("u" + juce::String (rootNames - 1)), juce::String (rootNames - 1));
    // The 432 parameter elements come first and the unknown ones follow in their order. The last
    // has index 2999, and 2999 % 7 = 3 makes its tag Extra3.
    ASSERT_EQ (xml->getNumChildElements(), 432 + 3000);
    EXPECT_EQ (xml->getChildElement (432 + 2999)->getTagName(), "Extra3");
    EXPECT_EQ (xml->getChildElement (432 + 2999)->getStringAttribute ("x7"), "2999");

    Processor q;
    loadState (q, saved);
    EXPECT_EQ (saveState (q), saved) << "a saved state loads again as it was";

    Processor r;
    // The byte 0xff cannot occur in UTF-8, so this one attribute is dropped on loading. The result
    // must save to the same bytes as the state that never had it, which shows its unknown
    // neighbours stay untouched.
    loadState (r, withUnknown (" x0=\"\xff\"")); // a name the children use: still at the bound
    EXPECT_EQ (saveState (r), saved) << "only the repaired field is dropped";
}

// Ill-formed UTF-8 never becomes text, nor does a character reference to what is no
// character: the field that holds it is dropped (a parameter whose id holds it with
// its element), and a number that holds it is unreadable, so that block is refused.
TEST (PluginState, FieldsThatAreNotUtf8AreDropped)
{
    Processor source;
    source.bridge->setLabel ("Vox");
    setPlain (source, "threshold", -12.0f);
    const auto text = xmlTextOf (saveState (source)).toStdString();

    // Gives an empty string when the text to replace is missing, so a caller can tell that from an
    // edit that took place.
    const auto replaced = [&text] (const std::string& from, const std::string& to)
    {
        auto copy = text;
        const auto at = copy.find (from);
        return at == std::string::npos ? std::string() : copy.replace (at, from.size(), to);
    };

    auto cases = bv3ntest::illFormedUtf8();
    // These are well-formed references to numbers that are no characters: zero, the surrogates
    // from 0xD800 to 0xDFFF, and values past the last code point, 0x10FFFF. 55296 and 1114112 are
    // 0xD800 and 0x110000 in decimal.
    for (const auto* reference : { "&#x400000;", "&#xD800;", "&#xdfff;", "&#x110000;", "&#x7FFFFFFF;", "&#x0;", "&#0;",
                                   "&#55296;", "&#1114112;", "&#x00000000;" })
        cases.push_back ({ reference, reference });

    for (const auto& bad : cases)
    {
        SCOPED_TRACE (bad.what);
        // The letters behind the bad bytes put ordinary text inside the value after them, so
        // dropping the field means skipping all of that up to the closing quote.
        const auto junk = bad.bytes + std::string (200, 'A');

        Processor p;
        // Starting from another label shows that the empty one after loading comes from the load.
        p.bridge->setLabel ("Old");
        const auto labelled = replaced ("bridgeLabel=\"Vox\"", "bridgeLabel=\"Vox" + junk + "\"");
        const auto identified = replaced ("bridgeInstance=\"", "bridgeInstance=\"" + junk);
        ASSERT_FALSE (labelled.empty());
        ASSERT_FALSE (identified.empty());

        loadState (p, binaryOfBytes (labelled));
        EXPECT_FLOAT_EQ (plainViaNormalised (p, "threshold"), -12.0f) << "the rest of the state loads";
        EXPECT_EQ (p.bridge->userLabel, "") << "as a state without a label";
        EXPECT_EQ (p.bridge->instanceId, source.bridge->instanceId);

        p.bridge->instanceId = "kept";
        const juce::String instance = "kept";
        loadState (p, binaryOfBytes (identified));
        EXPECT_EQ (p.bridge->instanceId, instance) << "as a state without an identity";

        // The target is moved away from the -12 in the text, so accepting the block would change
        // its saved bytes.
        setPlain (p, "threshold", -3.0f);
        const auto before = saveState (p);
        const auto number = text.find ("-12");
        ASSERT_NE (number, std::string::npos);
        // Replaces only the digit 2 of -12. A reader that stopped at the bad bytes would take -1,
        // and that must not count as a number.
        loadState (p, binaryOfBytes (std::string (text).replace (number, 3, "-1" + bad.bytes)));
        EXPECT_EQ (saveState (p), before) << "an unreadable number refuses the block";

        // The label is changed again so that finding "Vox" proves the block was accepted, although
        // one of its elements is dropped.
        p.bridge->setLabel ("Old");
        loadState (p, binaryOfBytes (replaced ("id=\"threshold\"", "id=\"threshold" + junk + "\"")));
        const auto saved = juce::parseXML (xmlTextOf (saveState (p)));
        ASSERT_NE (saved, nullptr);
        for (auto* child : saved->getChildIterator())
            EXPECT_TRUE (child->getStringAttribute ("id").isNotEmpty()) << "no element without its id is kept";
        EXPECT_EQ (p.bridge->userLabel, "Vox") << "the rest loads";
    }

    // A reference to a character stays that character.
    Processor p;
    // The counterpart to the cases above: the same character in hexadecimal and decimal (0xE9 is
    // 233), and between them one beyond 16 bits that takes four bytes in UTF-8.
    loadState (p, binaryOfBytes (replaced ("bridgeLabel=\"Vox\"", "bridgeLabel=\"Vox&#xE9;&#x1F600;&#233;\"")));
    EXPECT_EQ (p.bridge->userLabel, juce::String::fromUTF8 ("Vox\xc3\xa9\xf0\x9f\x98\x80\xc3\xa9"));
}

TEST (PluginState, FuzzedBlocksLoadWholeOrNotAtAll)
{
    // Two processors in different states load each block: a refused block leaves both
    // as they were, an accepted one gives both the same values (nothing of the old state
    // survives a partial load).
    Processor p, q;
    scramble (p, 10);
    scramble (q, 11);
    p.editorScale = 1.5f;
    const auto valuesP = p.captureParameterValues(), valuesQ = q.captureParameterValues();

    // Loading is slow in a debug build; writing the values back is enough to start over.
    auto restore = [] (Processor& x, const std::vector<float>& values)
    {
        const auto& list = x.getParameters();
        for (int i = 0; i < list.size(); ++i)
            list[i]->setValueNotifyingHost (values[(size_t) i]);
    };

    Processor source;
    scramble (source, 12);
    const auto base = saveState (source);

    std::mt19937 rng (20240611);
    int accepted = 0, refused = 0;

    // An ASSERT in here leaves only this lambda, so the loops go on with their next round after a
    // failure.
    auto check = [&] (const juce::MemoryBlock& block, bool mustRefuse, int round)
    {
        loadState (p, block);
        const auto nowP = p.captureParameterValues();

        // Unchanged values in p count as a refusal. The editor scale is checked too, because a
        // load that reset it before giving up would leave the parameters looking untouched.
        if (nowP == valuesP)
        {
            ASSERT_EQ (p.editorScale.load(), 1.5f) << "round " << round;
            ++refused;
            return;
        }

        ASSERT_FALSE (mustRefuse) << "round " << round;
        loadState (q, block);
        // The comparison is exact: p and q started from different values, so they agree only if
        // the block decided each of them.
        ASSERT_TRUE (nowP == q.captureParameterValues()) << "round " << round;
        // A NaN fails both comparisons, so this also rejects values that are not numbers.
        for (auto v : nowP)
            ASSERT_TRUE (v >= 0.0f && v <= 1.0f) << "round " << round;

        ++accepted;
        restore (p, valuesP);
        restore (q, valuesQ);
        p.editorScale = 1.5f;
        ASSERT_TRUE (p.captureParameterValues() == valuesP && q.captureParameterValues() == valuesQ);
    };

    // Random bytes, half of them behind a valid container header.
    for (int round = 0; round < 1500; ++round)
    {
        // Sizes run from 0 to 599, so empty blocks and blocks shorter than the header occur as
        // well.
        juce::MemoryBlock block (rng() % 600);
        auto* bytes = static_cast<juce::uint8*> (block.getData());
        for (size_t i = 0; i < block.getSize(); ++i)
            bytes[i] = (juce::uint8) rng();

        if (round % 2 == 0 && block.getSize() > 8)
            std::memcpy (bytes, base.getData(), 8);

        check (block, true, round);
    }

    // Truncations: only cutting the final terminator leaves a whole state.
    for (int round = 0; round < 300; ++round)
    {
        // The first 16 rounds cut 1 to 16 bytes off the end, later ones cut at random places.
        // Round 0 removes just the terminator, so size + 1 equals the full size and the block may
        // load. Round 1 also loses the last byte of the text and must be refused.
        const auto size = round < 16 ? base.getSize() - 1 - (size_t) round : rng() % base.getSize();
        check (juce::MemoryBlock (base.getData(), size), size + 1 < base.getSize(), round);
    }

    // Mutations of a valid state: byte changes, digit changes, insertions and deletions.
    const char special[] = "<>/=\"'&#;. 0";
    for (int round = 0; round < 800; ++round)
    {
        juce::MemoryBlock block (base);
        const int edits = 1 + (int) (rng() % 3);

        for (int e = 0; e < edits; ++e)
        {
            // The pointer is fetched anew for each edit, because an insertion or removal in the
            // previous one can move the block's memory.
            auto* bytes = static_cast<juce::uint8*> (block.getData());
            const auto at = (size_t) (rng() % block.getSize());

            // Changing one digit to another mostly leaves readable numbers, which helps some
            // mutated blocks to be accepted. At a position without a digit that edit does nothing.
            // Both picks from special leave out the terminating zero of the array.
            switch (rng() % 5)
            {
                case 0: bytes[at] = (juce::uint8) rng(); break;
                case 1: bytes[at] = (juce::uint8) special[rng() % (sizeof (special) - 1)]; break;
                case 2: if (bytes[at] >= '0' && bytes[at] <= '9') bytes[at] = (juce::uint8) ('0' + rng() % 10); break;
                case 3: block.insert (&special[rng() % (sizeof (special) - 1)], 1, at); break;
                default: block.removeSection (at, 1); break;
            }
        }

        // Either outcome is allowed here; the check then only demands that the block took effect
        // as a whole or not at all.
        check (block, false, round);
    }

    // Guards against a run that proves little. Nearly all accepted blocks must come from the
    // mutations, since the random bytes are all refused and a truncation loads only when it costs
    // just the terminator.
    EXPECT_GT (accepted, 100);
    EXPECT_GT (refused, 1000);
}
