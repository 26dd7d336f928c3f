/*
 * Turns a slot's circuit model into the ordered list of controls that the controller draws, and a
 * parameter's current value into the position at which its control stands. The circuit type comes
 * from the parameter tree and the capabilities from the slot's engine or, failing that, from the
 * static circuit table. Together they choose label, availability and scale for each descriptor.
 * controlPosition later reads those scale fields in a fixed order of precedence, so a scale set
 * while building decides the drawing. No state is kept between calls; a descriptor list describes
 * the model it was built for.
 */
#include "bridge/ControlDescriptors.h"

#include "circuits/CircuitTable.h"
#include "circuits/CompressorSlotEngine.h"
#include "processor/CircuitValueTexts.h"
#include "processor/FerrowCompressorProcessor.h"
#include "processor/ParameterIds.h"
#include "processor/SteppedTables.h"

#include <algorithm>
#include <cmath>

namespace
{
// The lists run in parallel: entry i of each belongs to the same step. Empty positions mean even
// spacing by index.
struct Steps
{
    std::vector<double> values;
    std::vector<juce::String> labels;
    std::vector<float> positions;
};

// BV-4K front-panel switches.
const Steps vintageVcaAttack { { 0.1, 0.3, 1, 3, 10, 30 }, { ".1", ".3", "1", "3", "10", "30" },
                               { 0.1667f, 0.3f, 0.4333f, 0.5667f, 0.7f, 0.8333f } };
const Steps vintageVcaRelease { { 100, 300, 600, 1200 }, { "100", "300", "600", "1.2k" },
                                { 0.3333f, 0.4444f, 0.5556f, 0.6667f } };
const Steps vintageVcaRatio { { 2, 4, 10 }, { "2:1", "4:1", "10:1" }, { 0.3889f, 0.5f, 0.6111f } };

// BV-76 ratio buttons; the detents past 20 are the button combinations.
const Steps fetRatio { { 4, 8, 12, 20, 40 }, { "4:1", "8:1", "12:1", "20:1", "ALL" }, {} };
// Ten detents stand behind the five labelled ratios, evenly spaced by index: 20 is entry 3 and
// sits at 3/9 = 0.333, 40 is entry 9 and sits at 1.
const std::vector<double> fetRatioDetents { 4, 8, 12, 20, 22, 25, 28, 31, 34, 40 };

// No positions, so the steps are spread by index: 10:1 is entry 5 of 8 and sits at 5/7 = 0.714.
const Steps el8Ratio { { 1, 2, 3, 4, 6, 10, 20, 40 }, { "1:1", "2:1", "3:1", "4:1", "6:1", "10:1", "20:1", "Nuke" }, {} };

// With detentsAtSteps the labelled steps are also the detents and keep their dial positions.
// Without it the detent lists stay empty, and controlPosition falls back to the step values unless
// the caller fills in detents.
void setSteps (ControlDescriptor& d, const Steps& steps, bool detentsAtSteps)
{
    d.kind = ControlKind::Steps;
    d.stepValues = steps.values;
    d.stepLabels = steps.labels;
    if (detentsAtSteps)
    {
        d.detentValues = steps.values;
        d.detentPositions = steps.positions;
    }
}

// Leaves the kind as it was, so a mapped control is still a knob. Both lists must pair up entry by
// entry, and a map takes precedence over detents, steps and range.
void setMap (ControlDescriptor& d, const std::vector<double>& values, const std::vector<float>& positions)
{
    d.mapValues = values;
    d.mapPositions = positions;
}

// low must be above zero and below high, since the position is log(v / low) / log(high / low).
// With 50 to 5000, a value of 500 lands at log 10 / log 100 = 0.5.
void setLogRange (ControlDescriptor& d, double low, double high)
{
    d.hasRange = true;
    d.rangeMin = low;
    d.rangeMax = high;
    d.logRange = true;
}

// Index of the value nearest to v on a log scale; a tie keeps the lower index.
size_t nearestOnLogScale (const std::vector<double>& values, double v)
{
    // The floor of 1e-6 keeps the logarithm finite for zero or negative values. The list must not
    // be empty, as entry 0 is read before the loop. For 6 among 4, 8 and 12 the answer is 8: 8/6
    // is a smaller ratio than 6/4, though both are 2 away.
    const double lv = std::log (std::max (v, 1e-6));
    size_t best = 0;
    double bestDistance = std::abs (lv - std::log (std::max (values[0], 1e-6)));
    for (size_t i = 1; i < values.size(); ++i)
    {
        const double distance = std::abs (lv - std::log (std::max (values[i], 1e-6)));
        if (distance < bestDistance)
        {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// A single entry has no span to divide by and sits at 0.
double indexPosition (size_t index, size_t count)
{
    return count > 1 ? (double) index / (double) (count - 1) : 0.0;
}
} // namespace

juce::String controlKindName (ControlKind kind)
{
    switch (kind)
    {
        case ControlKind::Steps:  return "steps";
        case ControlKind::Switch: return "switch";
        case ControlKind::Knob:   break;
    }
    return "knob";
}

int slotCircuitType (const juce::AudioProcessorValueTreeState& tree, int slotIndex)
{
    auto* raw = tree.getRawParameterValue (makeSlotParamId ("circuitType", slotIndex));
    if (raw == nullptr)
        return 0;

    // Rounded before the cast, so that a stored 5.9999 selects type 6 and not 5; the limits then
    // keep the result usable as an index into the circuits.
    return juce::jlimit (0, numCircuitTypes - 1, (int) std::lround (raw->load()));
}

// Asks the circuit object in the slot's engine first. Without an engine, without that circuit, or
// for a type out of range, the answer comes from the static table instead. Only the slot index is
// limited here; the type reaches the table as given.
CircuitCapabilities slotCircuitCapabilities (const FerrowCompressorProcessor& processor, int slotIndex, int circuitType)
{
    const auto& engine = processor.slotEngines[(size_t) juce::jlimit (0, numSlots - 1, slotIndex)];
    if (engine != nullptr && circuitType >= 0 && circuitType < numCircuitTypes
        && engine->circuits[(size_t) circuitType] != nullptr)
        return engine->circuits[(size_t) circuitType]->getCapabilities();

    return circuitCapabilities (circuitType);
}

std::vector<ControlDescriptor> controlsForCircuit (const FerrowCompressorProcessor& processor, int slotIndex)
{
    const int c = slotCircuitType (processor.parameters, slotIndex);
    return controlsForCircuit (processor.parameters, slotIndex, c, slotCircuitCapabilities (processor, slotIndex, c));
}

// Each control is added whatever the model, with `available` carrying the difference, so count and
// order stay the same. Controls for which no scale is set here are drawn at the parameter's own
// normalised value or choice index.
std::vector<ControlDescriptor> controlsForCircuit (const juce::AudioProcessorValueTreeState& tree, int slotIndex,
                                                   int c, const CircuitCapabilities& caps)
{
    std::vector<ControlDescriptor> list;
    // addControl hands out references into this list. Room for all roles up front means no
    // push_back moves the elements while such a reference is held.
    list.reserve (numControlRoles);

    // `role` is the name the controller knows and baseId the parameter behind it; they often
    // differ, as in "character" and "distortion". The caller may finish the returned entry in
    // place.
    auto addControl = [&] (const char* role, const char* baseId, const juce::String& label, const char* group,
                           ControlKind kind, bool available) -> ControlDescriptor&
    {
        ControlDescriptor d;
        d.role = role;
        d.id = makeSlotParamId (baseId, slotIndex);
        d.label = label;
        d.group = group;
        d.kind = kind;
        d.available = available;

        // The step count follows the parameter's real type. For a continuous or absent parameter
        // both casts give null and the count stays 0.
        auto* parameter = tree.getParameter (d.id);
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
            d.stepCount = choice->choices.size();
        else if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
            d.stepCount = 2;

        list.push_back (std::move (d));
        return list.back();
    };

    const bool fet = isFetType (c);
    const bool bv670 = c == 6;
    const bool opto = caps.thresholdIsPeakReduction;
    const bool input = caps.thresholdIsInput;
    constexpr auto knob = ControlKind::Knob;
    constexpr auto steps = ControlKind::Steps;
    constexpr auto toggle = ControlKind::Switch;

    auto& threshold = addControl ("threshold", "threshold", opto ? "PEAK REDUCTION" : input ? "INPUT" : "THRESHOLD",
                                  "Dynamics", knob, true);
    // On the BV-670 the map set below already includes the direction, and controlPosition returns
    // before it looks at this flag. For the other models the flag turns the position round.
    threshold.inverted = input || opto || bv670;
    if (bv670)
        setMap (threshold, bv670ThresholdSteps, bv670ThresholdPositions);

    auto& attack = addControl ("attack", "attack", "ATTACK", "Dynamics", knob, caps.hasAttack);
    if (c == 0)
        setMap (attack, digitalAttackSteps, digitalAttackPositions);
    else if (c == 2)
        setSteps (attack, vintageVcaAttack, true);
    else if (fet)
        setLogRange (attack, 0.02, 0.8);
    else if (c == 8)
        setLogRange (attack, 0.5, 200.0);

    auto& release = addControl ("release", "release", "RELEASE", "Dynamics", knob, caps.hasRelease);
    if (c == 0)
        setMap (release, digitalReleaseSteps, digitalReleasePositions);
    else if (c == 2)
        setSteps (release, vintageVcaRelease, true);
    else if (fet)
        setLogRange (release, 90.0, 1100.0);
    else if (c == 8)
        setLogRange (release, 50.0, 5000.0);

    addControl ("makeup", "makeupGain", opto ? "GAIN" : "MAKE UP", "Gain", knob, true);

    auto& ratio = addControl ("ratio", "ratio", c == 1 ? "COMPRESSION" : "RATIO", "Dynamics", knob, caps.hasRatio);
    if (c == 0)
        setMap (ratio, digitalRatioSteps, digitalRatioPositions);
    else if (c == 2)
        setSteps (ratio, vintageVcaRatio, true);
    else if (fet)
    {
        // The labels come from the five steps but the positions from the ten detents, which is why
        // the detents are not taken from the steps here.
        setSteps (ratio, fetRatio, false);
        ratio.detentValues = fetRatioDetents;
    }
    else if (c == 7)
        setSteps (ratio, el8Ratio, false);
    else if (c == 8)
        setMap (ratio, tt1bRatioSteps, tt1bRatioPositions);

    addControl ("input", "inputGain", fet ? "IN GAIN" : "INPUT", "Gain", knob, true);
    addControl ("output", "outputGain", fet ? "OUT GAIN" : "OUTPUT", "Gain", knob, true);
    addControl ("mix", "mix", "MIX", "Tone", knob, true);
    addControl ("character", "distortion", "CHARACTER", "Tone", knob, true);
    // The BV-670 has its knee on another parameter, so the control is offered there even if the
    // capabilities report no knee.
    addControl ("knee", bv670 ? "dcThreshold" : "knee", "KNEE", "Dynamics", knob, bv670 || caps.hasKnee);

    auto& scHpf = addControl ("sc_hpf", "scHPF", "SC HPF", "Side chain", knob, true);
    if (bv670)
        setMap (scHpf, bv670SidechainHpfSteps, bv670SidechainHpfPositions);

    addControl ("sc_lpf", "scLPF", "SC LPF", "Side chain", knob, caps.hasSidechainLpf);
    addControl ("time_constant", "timeConstant", "TIME CONST", "Circuit", steps, caps.hasTimeConstant);
    addControl ("auto_gain", "autoGain", "AUTO GAIN", "Gain", steps, true);
    addControl ("auto_release", "autoRelease", "AUTO REL", "Dynamics", toggle, caps.hasAutoRelease);
    addControl ("all_in", "allButtonsIn", "ALL IN", "Circuit", toggle, caps.hasAllButtons);
    addControl ("opto_mode", "optoMode", "COMP/LIMIT", "Circuit", toggle, caps.hasOptoMode);
    addControl ("stereo_mode", "stereoMode", "STEREO", "Circuit", steps, caps.hasStereoMode);
    addControl ("ar_select", "arSelect", "A/R SELECT", "Circuit", steps, caps.hasAttackReleaseSelect);
    addControl ("audio_mode", "el8Audio", "AUDIO", "Circuit", steps, caps.hasAudioMode);
    addControl ("out_comp", "outComp", "-MAKEUP", "Gain", toggle, true);
    addControl ("sc_listen", "scListen", "SC LISTEN", "Side chain", toggle, true);
    addControl ("sc_external", "scExternal", "SC EXT", "Side chain", toggle, true);
    addControl ("sc_off", "scOff", "SC OFF", "Side chain", toggle, true);
    addControl ("ctrl_link", "ctrlLink", "LINK", "Circuit", toggle, caps.hasChannelB);

    auto& thresholdB = addControl ("threshold_b", "thresholdB", "THRESHOLD B", "Dynamics", knob, caps.hasChannelB);
    thresholdB.inverted = bv670;
    if (bv670)
        setMap (thresholdB, bv670ThresholdSteps, bv670ThresholdPositions);

    addControl ("time_constant_b", "timeConstantB", "TIME CONST B", "Circuit", steps, caps.hasChannelB);
    addControl ("makeup_b", "makeupGainB", "MAKE UP B", "Gain", knob, caps.hasChannelB);
    addControl ("knee_b", "dcThresholdB", "KNEE B", "Dynamics", knob, bv670 && caps.hasChannelB);
    addControl ("bypass", "slotBypass", "BYPASS", "Chain", toggle, true);
    addControl ("circuit", "circuitType", "CIRCUIT", "Circuit", steps, true);

    // Adding or removing a control means changing numControlRoles with it, as the reservation
    // above also relies on that count.
    jassert (list.size() == (size_t) numControlRoles);
    return list;
}

// The first scale that applies wins: map, detents, step values, choice index, range. With none of
// them, as for a switch or a plain knob, the normalised value itself is the position.
float controlPosition (const ControlDescriptor& d, const juce::RangedAudioParameter& parameter)
{
    const float n = parameter.getValue();
    const double v = parameter.convertFrom0to1 (n);

    // A map places every value itself, direction included.
    if (! d.mapValues.empty())
        return (float) mapPosition (d.mapValues, d.mapPositions, v);

    double position = n;

    // Tested before the step values because a control may carry both, and the detents are then the
    // finer scale.
    if (! d.detentValues.empty())
    {
        const size_t j = nearestOnLogScale (d.detentValues, v);
        // An entry without a position of its own is placed by its index.
        position = j < d.detentPositions.size() ? (double) d.detentPositions[j]
                                                : indexPosition (j, d.detentValues.size());
    }
    else if (d.kind == ControlKind::Steps && ! d.stepValues.empty())
    {
        position = indexPosition (nearestOnLogScale (d.stepValues, v), d.stepValues.size());
    }
    else if (d.kind == ControlKind::Steps && d.stepCount >= 2)
    {
        // For a choice parameter v is the index of the choice: the third of four gives 2 / 3 =
        // 0.667. At least two steps are needed for the division.
        position = std::round (v) / (double) (d.stepCount - 1);
    }
    else if (d.hasRange)
    {
        // Values outside the range stick to its ends, which keeps the result within 0..1.
        const double x = std::clamp (v, d.rangeMin, d.rangeMax);
        position = d.logRange ? std::log (x / d.rangeMin) / std::log (d.rangeMax / d.rangeMin)
                              : (x - d.rangeMin) / (d.rangeMax - d.rangeMin);
    }

    // Reached by every scale except the map. An inverted control at 0.25 is drawn at 0.75.
    return (float) (d.inverted ? 1.0 - position : position);
}
