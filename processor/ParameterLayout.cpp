/*
 * Builds the fixed, ordered list of parameters that the processor gives to its value tree. Small
 * makers each turn an id, a name, a range and a default into one parameter. The float makers share
 * makeKindParameter, which pairs a formatter and a reader for the same ValueTextKind.
 * createParameterLayout appends the global controls, then the slot blocks, blends, lanes and
 * section blocks, and hands over ownership. The order of these appends is the order in which the
 * processor lists its parameters, so moving an entry shifts the index of those after it.
 */
#include "processor/ParameterLayout.h"

#include "processor/FerrowCompressorProcessor.h"
#include "processor/ParameterIds.h"
#include "processor/ValueTexts.h"

#include <cmath>
#include <memory>
#include <vector>

// The two text functions are taken by value and moved into the attributes, so the parameter owns
// them and whatever they captured for as long as it lives.
std::unique_ptr<juce::AudioParameterFloat> makeFloatParameter (
    const juce::String& parameterId,
    const juce::String& name,
    juce::NormalisableRange<float> range,
    const juce::String& label,
    std::function<juce::String (float, int)> valueToText,
    float defaultValue,
    std::function<float (const juce::String&)> textToValue)
{
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { parameterId, 0 }, name, range, defaultValue,
        juce::AudioParameterFloatAttributes()
            .withLabel (label)
            .withStringFromValueFunction (std::move (valueToText))
            .withValueFromStringFunction (std::move (textToValue)));
}

// The lambdas capture nothing and get start and end from the range, so the limits stand only in
// the return statement. toNormalised must stay the inverse of fromNormalised, or a value would
// drift each time it is converted and back.
juce::NormalisableRange<float> makeAttackRange()
{
    auto fromNormalised = [] (float start, float end, float c)
    {
        c = juce::jlimit (0.0f, 1.0f, c);
        // A position of 0.5 gives 0.5 to the power 3.33, about 0.099, so half the travel is about
        // 19.8 ms of 200. Zero is handled apart because its logarithm is not finite.
        const float shaped = c > 0.0f ? std::exp (std::log (c) / 0.3f) : 0.0f;
        return start + (end - start) * shaped;
    };

    auto toNormalised = [] (float start, float end, float value)
    {
        // The default of 10 ms gives t = 0.05 and a position of about 0.41. The clamp keeps a
        // value outside the range from giving a position outside 0 to 1.
        const float t = juce::jlimit (0.0f, 1.0f, (value - start) / (end - start));
        return t > 0.0f ? std::exp (0.3f * std::log (t)) : 0.0f;
    };

    auto snap = [] (float start, float end, float value)
    {
        // Adding 0.5 before floor rounds to the nearest step: 12.34 becomes 12.3 and 0.1234
        // becomes 0.123. The clamp comes last so that rounding cannot leave the range.
        const float snapped = value >= 1.0f
            ? start + 0.1f * std::floor ((value - start) / 0.1f + 0.5f)
            : std::floor (value * 1000.0f + 0.5f) / 1000.0f;
        return juce::jlimit (start, end, snapped);
    };

    return { 0.0f, 200.0f, fromNormalised, toNormalised, snap };
}

namespace
{
using ParameterList = std::vector<std::unique_ptr<juce::RangedAudioParameter>>;

// A skew of 1 is linear, and one below 1 gives the low values more of the travel. For the ratio, 1
// to 40 with skew 0.28, the middle position is about 4.3 instead of 20.5.
juce::NormalisableRange<float> range (float start, float end, float interval, float skew)
{
    return { start, end, interval, skew };
}

// Text read-back for a kind. Text that is no value of the kind keeps the parameter where
// it is, so a typo in a host never moves a control.
std::function<float (const juce::String&)> makeTextReader (ValueTextKind kind,
                                                           std::shared_ptr<juce::AudioParameterFloat*> owner)
{
    // The reader is needed to construct the parameter it refers to, so it holds a shared cell
    // whose pointer is filled in afterwards. It must look into the cell at each call, not copy the
    // pointer here, when it is still null.
    return [kind, owner] (const juce::String& text)
    {
        if (auto value = textToValue (kind, text))
            return *value;

        // The cell is null only until makeKindParameter has stored the finished parameter; text
        // read before that gives 0.
        auto* parameter = *owner;
        return parameter != nullptr ? parameter->get() : 0.0f;
    };
}

std::unique_ptr<juce::AudioParameterFloat> makeKindParameter (const juce::String& id, const juce::String& name,
                                                              juce::NormalisableRange<float> r, float defaultValue,
                                                              ValueTextKind kind)
{
    // The cell holds a plain pointer, not an owning one. The parameter owns the reader and the
    // reader shares the cell, so an owning pointer would form a cycle and the parameter would
    // never be freed.
    auto owner = std::make_shared<juce::AudioParameterFloat*> (nullptr);
    // The label is left empty because valueToText gets the kind and makes the whole text.
    auto parameter = makeFloatParameter (id, name, r, {},
                                         [kind] (float v, int) { return valueToText (kind, v); },
                                         defaultValue, makeTextReader (kind, owner));
    *owner = parameter.get();
    return parameter;
}

std::unique_ptr<juce::AudioParameterChoice> makeChoiceParameter (const juce::String& id, const juce::String& name,
                                                                 const juce::StringArray& choices, int defaultIndex)
{
    return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 0 }, name, choices, defaultIndex);
}

std::unique_ptr<juce::AudioParameterBool> makeBoolParameter (const juce::String& id, const juce::String& name, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 0 }, name, defaultValue);
}

// Lane 0 is serial, and 1 to 6 pick a parallel branch. The routing code clamps to the same limits,
// and updateSectionDefaults divides by 6 to normalise a lane, so these places must change
// together.
std::unique_ptr<juce::AudioParameterInt> makeLaneParameter (const juce::String& id, const juce::String& name)
{
    return std::make_unique<juce::AudioParameterInt> (juce::ParameterID { id, 0 }, name, 0, 6, 0);
}

std::unique_ptr<juce::AudioParameterFloat> makeDecibelParameter (const juce::String& id, const juce::String& name,
                                                                 juce::NormalisableRange<float> r)
{
    return makeKindParameter (id, name, r, 0.0f, ValueTextKind::signedDecibels);
}

// The value is a gain factor although its text is in decibels. With the range 0 to 2 used for
// returns and dry, the default 0.5 is about -6 dB and sits at position 0.25.
std::unique_ptr<juce::AudioParameterFloat> makeLinearGainParameter (const juce::String& id, const juce::String& name,
                                                                    juce::NormalisableRange<float> r)
{
    return makeKindParameter (id, name, r, 0.5f, ValueTextKind::gainInDecibels);
}

// Appends the 34 parameters of slot k, counted from 0. The lambdas bind k, so each entry names
// only its base id and base name.
void addSlotBlock (ParameterList& list, int k)
{
    auto id = [k] (const char* base) { return makeSlotParamId (base, k); };
    auto name = [k] (const char* base) { return makeSlotParamName (base, k); };
    auto add = [&list] (auto p) { list.push_back (std::move (p)); };
    using K = ValueTextKind;

    const juce::StringArray timeConstants { "1", "2", "3", "4", "5", "6" };

    add (makeChoiceParameter (id ("circuitType"), name ("Circuit Type"),
                              { "BV-D1", "BV-160", "BV-4K", "BV-76", "BV-76B", "BV-2A", "BV-670", "VA-DOV", "VO-1D" }, 0));
    add (makeKindParameter (id ("inputGain"), name ("Input Gain"), range (-20, 20, 0.1f, 1), 0, K::decibels));
    add (makeKindParameter (id ("threshold"), name ("Threshold"), range (-60, 0, 0.1f, 1), -30, K::decibels));
    add (makeKindParameter (id ("ratio"), name ("Ratio"), range (1, 40, 0.1f, 0.28f), 4, K::ratio));
    add (makeKindParameter (id ("makeupGain"), name ("Makeup Gain"), range (-20, 50, 0.1f, 1), 0, K::decibels));
    add (makeKindParameter (id ("knee"), name ("Knee"), range (0, 1, 0.01f, 1), 0.3f, K::percent));
    add (makeKindParameter (id ("dcThreshold"), name ("DC Threshold"), range (0, 1, 0.001f, 1), 0.861f, K::tenths));
    add (makeKindParameter (id ("dcThresholdB"), name ("DC Threshold B"), range (0, 1, 0.001f, 1), 0.861f, K::tenths));
    // Attack is the one float here with its own mapping; the others use the framework's interval
    // and skew.
    add (makeKindParameter (id ("attack"), name ("Attack"), makeAttackRange(), 10, K::milliseconds));
    add (makeKindParameter (id ("release"), name ("Release"), range (5, 5000, 1, 0.3f), 100, K::time));
    add (makeChoiceParameter (id ("autoGain"), name ("Auto Gain"), { "Off", "0 dB", "-12 dB" }, 0));
    add (makeBoolParameter (id ("autoRelease"), name ("Auto Release"), false));
    add (makeKindParameter (id ("distortion"), name ("Character"), range (0, 1, 0.005f, 1), 0, K::spacedPercent));
    add (makeKindParameter (id ("mix"), name ("Mix"), range (0, 1, 0.01f, 1), 1, K::percent));
    add (makeKindParameter (id ("outputGain"), name ("Output Gain"), range (-50, 50, 0.1f, 1), 0, K::decibels));
    add (makeKindParameter (id ("scHPF"), name ("SC High Pass"), range (20, 2000, 1, 0.3f), 20, K::hertz));
    add (makeKindParameter (id ("scLPF"), name ("SC Low Pass"), range (500, 20000, 1, 0.3f), 20000, K::hertzOrKilohertz));
    add (makeBoolParameter (id ("scListen"), name ("SC Listen"), false));
    add (makeBoolParameter (id ("scOff"), name ("SC Filters Off"), false));
    add (makeBoolParameter (id ("scExternal"), name ("SC External"), false));
    add (makeBoolParameter (id ("optoMode"), name ("Opto Mode"), false));
    add (makeBoolParameter (id ("allButtonsIn"), name ("All Buttons In"), false));
    add (makeChoiceParameter (id ("timeConstant"), name ("Time Constant"), timeConstants, 0));
    add (makeChoiceParameter (id ("stereoMode"), name ("Stereo Mode"), { "Dual Mono", "Linked L/R", "Dual M/S", "Linked M/S" }, 1));
    add (makeChoiceParameter (id ("arSelect"), name ("Attack/Release Select"), { "Fixed", "Fix./Man.", "Manual" }, 2));
    add (makeKindParameter (id ("thresholdB"), name ("Threshold B"), range (-60, 0, 0.1f, 1), -30, K::decibels));
    add (makeChoiceParameter (id ("timeConstantB"), name ("Time Constant B"), timeConstants, 0));
    add (makeKindParameter (id ("makeupGainB"), name ("Makeup Gain B"), range (-20, 50, 0.1f, 1), 0, K::decibels));
    add (makeBoolParameter (id ("ctrlLink"), name ("Control Link"), true));
    add (makeBoolParameter (id ("outComp"), name ("Output Compensates Makeup"), false));
    // Built directly instead of through makeKindParameter, so its text is written and read by the
    // framework's defaults.
    add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id ("outCompRef"), 0 }, name ("Output Compensation Reference"),
                                                      range (-20, 50, 0.1f, 1), 0.0f));
    add (makeChoiceParameter (id ("el8Audio"), name ("DST Audio Mode"), { "Off", "Dist 2", "Dist 3" }, 0));
    add (makeBoolParameter (id ("slotBypass"), name ("Slot Bypass"), false));
    // The three choices have the indices 0 to 2. updateSectionDefaults copies that index to
    // slotLane when it migrates a state without lanes, so their order must stay as it is.
    add (makeChoiceParameter (id ("slotRail"), name ("Slot Lane"), { "Serial", "Rail A", "Rail B" }, 0));
}

// Appends drive, out and dry, then all returns, then all sends of section n, which counts from 1
// like the branches. That makes 3 + 2 * numBranches entries; the section's blend is added by
// createParameterLayout.
void addSectionBlock (ParameterList& list, int n)
{
    const auto number = juce::String (n);
    list.push_back (makeDecibelParameter (sectionParamId ("sectionDrive", n), "Drive " + number, range (-24, 24, 0.1f, 1)));
    list.push_back (makeDecibelParameter (sectionParamId ("sectionOut", n), "Out " + number, range (-24, 24, 0.1f, 1)));
    list.push_back (makeLinearGainParameter (sectionParamId ("sectionDry", n), "Dry Return " + number, range (0, 2, 0.001f, 1)));

    for (int j = 1; j <= numBranches; ++j)
        list.push_back (makeLinearGainParameter (sectionBranchParamId ("sectionRet", n, j), "Return " + number + branchLetter (j),
                                                 range (0, 2, 0.001f, 1)));

    // The bottom of this range stands for silence: runSection treats a send of -59.5 dB or less as
    // zero gain.
    for (int j = 1; j <= numBranches; ++j)
        list.push_back (makeKindParameter (sectionBranchParamId ("sectionSend", n, j), "Send " + number + branchLetter (j),
                                           range (-60, 12, 0.1f, 1), 0.0f, ValueTextKind::sendDecibels));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout FerrowCompressorProcessor::createParameterLayout()
{
    ParameterList list;
    list.reserve (numHostParameters);

    list.push_back (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "chainSize", 0 }, "Chain Size", 1, numSlots, 1));
    list.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 0 }, "Bypass", false));

    for (int k = 0; k < numSlots; ++k)
        addSlotBlock (list, k);

    for (int n = 1; n <= numSections; ++n)
        list.push_back (makeKindParameter (sectionParamId ("sectionMix", n), "Blend " + juce::String (n),
                                           range (0, 1, 0.01f, 1), 0.5f, ValueTextKind::blend));

    for (int k = 0; k < numSlots; ++k)
        list.push_back (makeLaneParameter (makeSlotParamId ("slotLane", k), makeSlotParamName ("Branch Lane", k)));

    for (int n = 1; n <= numSections; ++n)
        addSectionBlock (list, n);

    // The sum is 2 + 35 * numSlots + (4 + 2 * numBranches) * numSections. A parameter added to a
    // block must be counted in numHostParameters too, or this check stops a debug build.
    jassert (list.size() == numHostParameters);
    // The layout moves the pointers out of the list, which holds only empty ones afterwards.
    return { list.begin(), list.end() };
}
