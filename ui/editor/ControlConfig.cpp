// Per-circuit value maps, scale labels, value texts and drag clamps of the ratio, attack,
// release, threshold, sidechain high-pass and make-up knobs.
#include "ui/editor/FerrowCompressorEditor.h"

#include "circuits/CircuitCapabilities.h"
#include "processor/CircuitValueTexts.h"
#include "processor/FerrowCompressorProcessor.h"
#include "processor/SteppedTables.h"

#include <cmath>

namespace
{
// Decides which map dress() installs after clearing the old one. With none nothing is installed,
// so the knob stays without a value map and only the labels, text and snap of the dress apply.
enum class MapKind
{
    none,
    stepped,
    continuous
};

// One knob's dress for one circuit.
struct KnobDress
{
    MapKind map = MapKind::none;
    // Values and positions pair up by index, with positions running from 0 to 1 along the travel.
    // Some stepped dresses leave positions empty and pass the values alone; every continuous dress
    // fills both.
    juce::Array<double> values;
    juce::Array<float> positions;
    juce::StringArray labels;
    juce::Array<float> labelPositions;
    // An empty text or snap is meaningful: dress() copies it over whatever the knob held, which
    // removes the previous circuit's function.
    std::function<juce::String (double)> text;
    std::function<double (double)> snap;
};

// Every field is written whether or not the dress fills it, so a default KnobDress strips a knob
// of its labels, text and snap. A caller that wants to keep something must copy it into the dress
// first, as configureSidechainHpf does with the value text.
void dress (LabeledKnob& knob, const KnobDress& d)
{
    // The old map goes first, so no earlier circuit's steps or range survive.
    knob.clearValueMap();
    if (d.map == MapKind::stepped)
        knob.setSteppedValues (d.values, d.positions);
    else if (d.map == MapKind::continuous)
        knob.setContinuousMap (d.values, d.positions);

    knob.tickLabels = d.labels;
    knob.tickLabelPositions = d.labelPositions;
    knob.valueToText = d.text;
    knob.slider.snapFunction = d.snap;
    knob.repaint();
}

// The BV-D1 attack scale: the top half of the travel stretched by 1.5, on a log dial
// from 0.01 ms to the stretched 250 ms.
float digitalAttackPosition (double v)
{
    // Up to 100 ms the value goes through unchanged; above that the excess counts 1.5 times. So
    // 133.3333 becomes 150 and 200 becomes 250. The divisor below is ln (250 / 0.01), which puts
    // 200 ms at exactly 1.0 and 1 ms at 4.605 / 10.127 = 0.4548, the place of the "1" label.
    const double d = v <= 100.0 ? v : 100.0 + 1.5 * (v - 100.0);
    return (float) (std::log (d / 0.01) / 10.126631103850338);
}

// These copy the shared step tables into JUCE arrays, whose constructor takes an int count, hence
// the cast from size_t.
juce::Array<double> toArray (const std::vector<double>& v) { return juce::Array<double> (v.data(), (int) v.size()); }
juce::Array<float> toArray (const std::vector<float>& v) { return juce::Array<float> (v.data(), (int) v.size()); }
} // namespace

// Places labels by asking the selected slot's own parameter where each value lies, so the labels
// follow that parameter's range and skew. The result keeps the order of the values given. If the
// parameter doesn't exist the array comes back empty, with no position for any label.
juce::Array<float> FerrowCompressorEditor::parameterPositions (const char* baseId, std::initializer_list<double> values) const
{
    juce::Array<float> positions;
    if (auto* parameter = processorRef.parameters.getParameter (makeSlotParamId (baseId, selectedSlot)))
        for (auto v : values)
            positions.add (parameter->convertTo0to1 ((float) v));
    return positions;
}

void FerrowCompressorEditor::configureRatioAttackRelease()
{
    // The clamp keeps an out-of-range model index on a real circuit. The two switches below both
    // work on this clamped type, and their default branches take whatever the cases leave over.
    const int type = juce::jlimit (0, numModels - 1, modelIndex);

    KnobDress ratio, attack, release;

    switch (type)
    {
        // Positions are logarithmic, ln (ratio) / ln (40): ratio 2 gives 0.693 / 3.689 = 0.1879.
        // The six labels reuse the positions of their values, so a change to the map has to be
        // carried over to labelPositions as well.
        case 0: case 5: case 6:
            ratio.map = MapKind::continuous;
            ratio.values = { 1, 1.25, 1.5, 2, 3, 4, 6, 8, 12, 20, 40 };
            ratio.positions = { 0.0f, 0.06049088f, 0.1099155f, 0.1879018f, 0.2978173f, 0.3758036f,
                                0.4857192f, 0.5637054f, 0.673621f, 0.8120982f, 1.0f };
            ratio.labels = { "1", "2", "4", "8", "20", "40" };
            ratio.labelPositions = { 0.0f, 0.1879018f, 0.3758036f, 0.5637054f, 0.8120982f, 1.0f };
            ratio.text = logRatioText;
            break;
        case 1:
            // The printed numbers differ from the parameter values they stand at: "3" is placed at
            // 1.92, "4.2" at 4.28 and the infinity sign at 40. No map is set, so the parameter's
            // own range drives the travel.
            ratio.labels = { "1", "3", "4.2", "6", "9.5", juce::String::fromUTF8 ("\xe2\x88\x9e") };
            ratio.labelPositions = parameterPositions ("ratio", { 1, 1.92, 4.28, 9.37, 18.6, 40 });
            ratio.text = classicVcaRatioText;
            break;
        case 2:
            ratio.map = MapKind::stepped;
            ratio.values = { 2, 4, 10 };
            // The three stops sit 0.1111 apart around the centre of the travel instead of filling
            // it, so the knob turns only between 0.3889 and 0.6111.
            ratio.positions = { 0.3889f, 0.5f, 0.6111f };
            ratio.labels = { "2", "4", "10" };
            ratio.text = vintageVcaRatioText;
            break;
        case 3: case 4:
            ratio.map = MapKind::stepped;
            ratio.values = { 4, 8, 12, 20, 22, 25, 28, 31, 34, 40 };
            // One label per stop: the five empty strings keep "ALL" lined up with the tenth value,
            // 40. Adding or removing a value means doing the same here.
            ratio.labels = { "4", "8", "12", "20", "", "", "", "", "", "ALL" };
            ratio.text = fetRatioText;
            break;
        case 7:
            ratio.map = MapKind::stepped;
            ratio.values = { 1, 2, 3, 4, 6, 10, 20, 40 };
            ratio.labels = { "1", "2", "3", "4", "6", "10", "20", "Nuke" };
            ratio.text = el8RatioText;
            break;
        default: // 8
            ratio.map = MapKind::continuous;
            ratio.values = toArray (tt1bRatioSteps);
            ratio.positions = toArray (tt1bRatioPositions);
            ratio.labels = { "1.5", "3", "5", "7", "10" };
            // The labels share the map's positions, so the five captions must match the entries of
            // the ratio table in number and order.
            ratio.labelPositions = ratio.positions;
            ratio.text = tt1bRatioText;
            ratio.snap = tt1bRatioSnap;
            break;
    }

    switch (type)
    {
        case 0:
        {
            attack.map = MapKind::continuous;
            attack.values = { 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100, 133.3333, 166.6667, 200 };
            // Positions are computed rather than typed in, so they stay in step with the values.
            // The last label reads "250" although the map ends at 200 ms, because the scale prints
            // the stretched number.
            for (auto v : attack.values)
                attack.positions.add (digitalAttackPosition (v));
            attack.labels = { ".01", "1", "10", "100", "250" };
            attack.labelPositions = { 0.0f, 0.4547584f, 0.6821375f, 0.9095168f, 1.0f };
            attack.text = digitalAttackText;
            attack.snap = digitalAttackSnap;

            release.map = MapKind::continuous;
            release.values = { 20, 50, 100, 200, 500, 1000, 2000 };
            // Logarithmic over two decades, log10 (ms / 20) / 2: 200 ms gives 0.5. The "300" label
            // has no map point of its own; its place, 0.588, comes from the same formula.
            release.positions = { 0.0f, 0.19897f, 0.349485f, 0.5f, 0.69897f, 0.849485f, 1.0f };
            release.labels = { "20", "100", "300", "1k", "2k" };
            release.labelPositions = { 0.0f, 0.349485f, 0.5880457f, 0.849485f, 1.0f };
            release.text = digitalReleaseText;
            release.snap = digitalReleaseSnap;
            break;
        }
        case 2:
            attack.map = MapKind::stepped;
            attack.values = { 0.1, 0.3, 1, 3, 10, 30 };
            attack.positions = { 0.1667f, 0.3f, 0.4333f, 0.5667f, 0.7f, 0.8333f };
            attack.labels = { ".1", ".3", "1", "3", "10", "30" };
            attack.text = vintageVcaAttackText;

            release.map = MapKind::stepped;
            release.values = { 100, 300, 600, 1200 };
            release.positions = { 0.3333f, 0.4444f, 0.5556f, 0.6667f };
            release.labels = { "100", "300", "600", "1.2k" };
            release.text = vintageVcaReleaseText;
            break;
        case 3: case 4:
            attack.map = MapKind::continuous;
            attack.values = { 0.02, 0.05, 0.1, 0.2, 0.4, 0.8 };
            // Logarithmic from 0.02 to 0.8, so 0.1 lands at ln (5) / ln (40) = 0.4363. The empty
            // labels keep "FAST" and "SLOW" on the first and last of the six positions.
            attack.positions = { 0.0f, 0.2483927f, 0.4362945f, 0.6241964f, 0.8120982f, 1.0f };
            attack.labels = { "FAST", "", "", "", "", "SLOW" };
            attack.labelPositions = attack.positions;
            attack.text = fetAttackText;

            release.map = MapKind::continuous;
            release.values = { 90, 150, 300, 600, 1100 };
            release.positions = { 0.0f, 0.2040645f, 0.4809628f, 0.757861f, 1.0f };
            release.labels = { "FAST", "", "", "", "SLOW" };
            release.labelPositions = release.positions;
            release.text = fetReleaseText;
            break;
        case 8:
            // The scales end in "300" and "10" while the maps end at 200 ms and 5 s.
            attack.map = MapKind::continuous;
            attack.values = { 0.5, 3, 10, 50, 200 };
            attack.positions = { 0.0f, 0.299f, 0.5f, 0.7684f, 1.0f };
            attack.labels = { ".5", "3", "10", "50", "300" };
            attack.labelPositions = attack.positions;
            attack.text = tt1bAttackText;
            attack.snap = tt1bAttackSnap;

            release.map = MapKind::continuous;
            release.values = { 50, 200, 700, 2000, 5000 };
            release.positions = { 0.0f, 0.301f, 0.573f, 0.801f, 1.0f };
            release.labels = { ".05", ".2", ".7", "2", "10" };
            release.labelPositions = release.positions;
            release.text = tt1bReleaseText;
            release.snap = tt1bReleaseSnap;
            break;
        default: // 1, 5, 6, 7: the parameters' own ranges and texts
            // Map, text and snap stay empty here, so dress() also takes off what an earlier
            // circuit had put on these two knobs.
            attack.labels = { "0", "1", "10", "50", "200" };
            attack.labelPositions = parameterPositions ("attack", { 0, 1, 10, 50, 200 });
            release.labels = { "5", "100", "500", "2k", "5k" };
            release.labelPositions = parameterPositions ("release", { 5, 100, 500, 2000, 5000 });
            break;
    }

    dress (ratioKnob, ratio);
    dress (attackKnob, attack);
    dress (releaseKnob, release);
}

void FerrowCompressorEditor::configureSidechainHpf (const CircuitCapabilities& caps)
{
    KnobDress hpf;
    // The test sits just under 2000 so that a limit of 2 kHz still passes if it is stored slightly
    // low. Such circuits use the parameter's own range; the others get the stepped table's points
    // as a continuous map with a scale that ends at 500.
    if (caps.maxSidechainHpfHz >= 1999.0)
    {
        hpf.labels = { "20", "100", "500", "2k" };
        hpf.labelPositions = parameterPositions ("scHPF", { 20, 100, 500, 2000 });
    }
    else
    {
        hpf.map = MapKind::continuous;
        hpf.values = toArray (bv670SidechainHpfSteps);
        hpf.positions = toArray (bv670SidechainHpfPositions);
        hpf.labels = { "20", "100", "200", "500" };
        hpf.labelPositions = { 0.0f, 0.5f, 0.75f, 1.0f };
    }

    // The sidechain knob keeps its own value text.
    hpf.text = scHpfKnob.valueToText;
    dress (scHpfKnob, hpf);
}

void FerrowCompressorEditor::configureThreshold (const CircuitCapabilities& caps)
{
    const int type = juce::jlimit (0, numModels - 1, modelIndex);

    // Both channels are stripped first because only type 6 dresses the B knob further down. On
    // other circuits B must not keep the map and text that type 6 gave it.
    for (auto* knob : { &thresholdKnob, &thresholdBKnob })
    {
        knob->clearValueMap();
        knob->valueToText = nullptr;
        knob->repaint();
    }

    // The travel runs backwards: -60 sits at the top (1.0) and 0 at the bottom (0.0), so turning
    // the knob up lowers the threshold and brings more compression or drive.
    const juce::Array<double> fullTravelValues { -60.0, 0.0 };
    const juce::Array<float> fullTravelPositions { 1.0f, 0.0f };
    const juce::StringArray dialNumbers { "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10" };

    KnobDress threshold;
    juce::String caption = "THRESHOLD";

    // The order of these tests matters: peak reduction wins over everything, and type 6 is taken
    // before the input test, so its dial numbers apply whatever thresholdIsInput says.
    if (caps.thresholdIsPeakReduction)
    {
        caption = "PEAK REDUCTION";
        threshold.map = MapKind::continuous;
        threshold.values = fullTravelValues;
        threshold.positions = fullTravelPositions;
        threshold.labels = { "0", "25", "50", "75", "100" };
        threshold.text = peakReductionText;
    }
    else if (type == 6)
    {
        threshold.map = MapKind::continuous;
        threshold.values = toArray (bv670ThresholdSteps);
        threshold.positions = toArray (bv670ThresholdPositions);
        threshold.labels = dialNumbers;
        threshold.text = dialNumberThresholdText;
        // B gets the same dress as A, so the two scales agree. Make-up B takes its dial numbers
        // here too, while make-up A gets its own in configureMakeupLabels.
        dress (thresholdBKnob, threshold);
        makeupBKnob.tickLabels = dialNumbers;
        makeupBKnob.tickLabelPositions.clear();
        makeupBKnob.repaint();
    }
    else if (caps.thresholdIsInput)
    {
        caption = "INPUT";
        threshold.map = MapKind::continuous;
        threshold.values = fullTravelValues;
        threshold.positions = fullTravelPositions;
        threshold.labels = { "-30", "-15", "0", "+15", "+30" };
        threshold.text = inputDriveText;
    }
    else if (type == 2)
    {
        threshold.labels = { "-60", "-30", "0" };
        threshold.labelPositions = { 0.0f, 0.5f, 1.0f };
    }
    else
    {
        threshold.labels = { "-60", "-50", "-40", "-30", "-20", "-10", "0" };
        threshold.labelPositions = parameterPositions ("threshold", { -60, -50, -40, -30, -20, -10, 0 });
    }

    thresholdKnob.caption = caption;
    dress (thresholdKnob, threshold);

    // This has to come last: the plain caption set above has just overwritten the channel suffix,
    // and updateStereoLabels puts it back. While the channels are linked it also copies A's values
    // onto the B sliders.
    if (type == 6)
        updateStereoLabels();
}

// Only the printed scale changes here; the knob's map, value text and snap are left as they are.
void FerrowCompressorEditor::configureMakeupLabels()
{
    const int type = juce::jlimit (0, numModels - 1, modelIndex);

    if (type == 2)
    {
        // 15 is the midpoint of -20 and 50, so the three labels can sit at fixed, even places.
        makeupKnob.tickLabels = { "-20", "15", "50" };
        makeupKnob.tickLabelPositions = { 0.0f, 0.5f, 1.0f };
    }
    else if (type == 6)
    {
        makeupKnob.tickLabels = { "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10" };
        makeupKnob.tickLabelPositions.clear();
    }
    else
    {
        makeupKnob.tickLabels = { "-20", "0", "50" };
        makeupKnob.tickLabelPositions = parameterPositions ("makeupGain", { -20, 0, 50 });
    }
    makeupKnob.repaint();
}
