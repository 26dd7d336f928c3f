/*
 * Turns a relative move from the controller into a new normalised value for one parameter. The key
 * is looked up among the focused slot's controls, and the descriptor found there, or one built
 * from the parameter's type, picks the arithmetic: a toggle, a list of step values, an integer
 * index, or a position from 0 to 1 that is moved and converted back. The paths that do not return
 * early meet in one check, which writes the value only when it is finite and has changed.
 */
#include "bridge/ControllerBridge.h"

#include "bridge/CommandFields.h"
#include "bridge/ControlDescriptors.h"
#include "processor/FerrowCompressorProcessor.h"

#include <algorithm>
#include <cmath>

namespace fields = commandfields;

namespace
{
// A control the focused slot does not draw: moved by its parameter's own kind.
ControlDescriptor fallbackDescriptor (const juce::String& key, const juce::RangedAudioParameter* parameter)
{
    ControlDescriptor d;
    d.role = key;
    d.id = key;

    // A null parameter fails all three casts and keeps the descriptor's defaults, so the caller
    // may build this before its own null check.
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (parameter))
    {
        d.kind = ControlKind::Steps;
        d.stepCount = choice->choices.size();
    }
    else if (dynamic_cast<const juce::AudioParameterBool*> (parameter) != nullptr)
    {
        d.kind = ControlKind::Switch;
        d.stepCount = 2;
    }
    else if (auto* integer = dynamic_cast<const juce::AudioParameterInt*> (parameter))
    {
        const auto start = integer->getRange().getStart();
        const auto end = std::max (start, integer->getRange().getEnd());
        d.kind = ControlKind::Steps;
        d.stepCount = end - start + 1;
    }

    return d;
}

// The step value nearest the value on a log scale; the lowest index wins a tie.
size_t nearestStepIndex (const std::vector<double>& steps, double value)
{
    // The floor keeps the logarithm finite for zero and negative values. Between steps 4 and 8 the
    // choice turns near 5.66, not at 6.
    const auto logOf = [] (double x) { return std::log (std::max (x, 1.0e-6)); };
    size_t best = 0;
    double bestDistance = 0.0;

    for (size_t i = 0; i < steps.size(); ++i)
    {
        const auto distance = std::abs (logOf (value) - logOf (steps[i]));

        if (i == 0 || distance < bestDistance)
        {
            best = i;
            bestDistance = distance;
        }
    }

    return best;
}

// Piecewise linear lookup from plain value to control position; mapValues must ascend. With values
// 0, 10, 30 at positions 0, 0.5, 1, a plain 20 lies halfway along the second segment and gives
// 0.75. Values outside the map take the nearest end's position.
float mapPosition (const ControlDescriptor& d, size_t count, double plain)
{
    if (count == 0)
        return 0.0f;

    if (plain <= d.mapValues[0])
        return d.mapPositions[0];

    for (size_t i = 1; i < count; ++i)
    {
        if (plain <= d.mapValues[i])
        {
            const auto span = d.mapValues[i] - d.mapValues[i - 1];
            const auto t = span != 0.0 ? (plain - d.mapValues[i - 1]) / span : 0.0;
            return (float) (d.mapPositions[i - 1] + (d.mapPositions[i] - d.mapPositions[i - 1]) * t);
        }
    }

    return d.mapPositions[count - 1];
}

// The inverse of mapPosition: in the same example, position 0.75 gives 20 again. Positions may
// rise or fall along the map, but must keep one direction.
double mapValue (const ControlDescriptor& d, size_t count, float position)
{
    if (count == 0)
        return 0.0;

    const bool descending = d.mapPositions[0] > d.mapPositions[count - 1];

    for (size_t i = 1; i < count; ++i)
    {
        const auto from = d.mapPositions[i - 1];
        const auto to = d.mapPositions[i];
        const bool inside = descending ? (from >= position && position >= to) : (from <= position && position <= to);

        if (inside)
        {
            // Two equal positions would divide by zero, so such a segment gives its first value.
            const auto t = to != from ? (double) (position - from) / (double) (to - from) : 0.0;
            return d.mapValues[i - 1] + (d.mapValues[i] - d.mapValues[i - 1]) * t;
        }
    }

    const bool beforeFirst = descending ? position > d.mapPositions[0] : position < d.mapPositions[0];
    return beforeFirst ? d.mapValues[0] : d.mapValues[count - 1];
}
} // namespace

void ControllerBridge::handleMoveCommand (const juce::var& command, bool byStep)
{
    const juce::String type = byStep ? "step" : "nudge";

    auto key = fields::text (command, "id");

    if (key.isEmpty())
        key = fields::text (command, "role");

    const auto n = fields::integer (command, byStep ? "delta" : "detents", 1);
    auto fine = fields::boolean (command, "fine", false);

    auto& tree = processor.parameters;
    const auto slot = juce::jlimit (0, numSlots - 1, processor.focusedSlot.load());
    const auto controls = controlsForCircuit (processor, slot);
    const auto match = std::find_if (controls.begin(), controls.end(),
                                     [&key] (const ControlDescriptor& c) { return c.role == key || c.id == key; });

    // The key may be a role, which is no parameter ID, so a match goes through its descriptor;
    // otherwise the key itself is tried as the ID.
    auto* parameter = tree.getParameter (match != controls.end() ? match->id : key);
    const auto d = match != controls.end() ? *match : fallbackDescriptor (key, parameter);

    if (parameter == nullptr)
        return ignoreCommand (type, "unknown control " + fields::forLog (key));

    if (! d.available)
        return;

    auto nudgeStep = d.nudgeStep;

    // A step moves a knob by a twentieth of its travel per unit, whatever its own nudge size or
    // the fine flag says.
    if (byStep && d.kind == ControlKind::Knob)
    {
        nudgeStep = 0.05;
        fine = false;
    }

    const auto s = d.inverted ? -n : n;
    const auto& range = parameter->getNormalisableRange();
    const auto cur = parameter->getValue();
    const auto plain = parameter->convertFrom0to1 (cur);
    auto next = cur;

    // The count's sign and size do not matter here: two detents toggle once, like one.
    if (d.kind == ControlKind::Switch)
    {
        if (n == 0)
            return;

        next = cur >= 0.5f ? 0.0f : 1.0f;
    }
    else if (d.kind == ControlKind::Steps && ! d.stepValues.empty())
    {
        const auto last = (int) d.stepValues.size() - 1;
        const auto i = juce::jlimit (0, last, (int) nearestStepIndex (d.stepValues, plain) + s);
        next = parameter->convertTo0to1 ((float) d.stepValues[(size_t) i]);
    }
    else if (d.kind == ControlKind::Steps && d.stepCount >= 2)
    {
        // The index counts from the range's start, so a range of 1..10 steps as 1..10.
        const auto start = (int) range.start;
        // In a range of 1..10, a plain 10 has index 9; one more step is clamped to 9, so the value
        // stays and nothing is written.
        const auto i = juce::jlimit (0, d.stepCount - 1, (int) std::lround (plain) - start + s);
        next = parameter->convertTo0to1 ((float) (start + i));
    }
    else
    {
        const auto step = nudgeStep * (fine ? 0.25 : 1.0);

        if (! d.mapValues.empty())
        {
            const auto count = std::min (d.mapValues.size(), d.mapPositions.size());
            const auto p = mapPosition (d, count, plain);
            const auto moved = (float) juce::jlimit (0.0, 1.0, (double) p + step * n); // the map carries the direction

            // At an end stop the move ends here, before the conversion back could shift the value
            // by rounding or the interval rule below could push it on.
            if (moved == p)
                return;

            next = parameter->convertTo0to1 ((float) mapValue (d, count, moved));
        }
        else if (d.hasRange)
        {
            const auto v = juce::jlimit (d.rangeMin, d.rangeMax, (double) plain);
            // The logarithmic form needs a positive rangeMin, and both forms need two different
            // ends. For 20..20000, a plain 200 sits at 1/3; a step of 0.05 moves it to 0.383,
            // which converts back to about 282.5.
            const auto p = d.logRange ? std::log (v / d.rangeMin) / std::log (d.rangeMax / d.rangeMin)
                                      : (v - d.rangeMin) / (d.rangeMax - d.rangeMin);
            const auto moved = juce::jlimit (0.0, 1.0, p + step * s);

            if (moved == p)
                return;

            const auto value = d.logRange ? d.rangeMin * std::pow (d.rangeMax / d.rangeMin, moved)
                                          : d.rangeMin + moved * (d.rangeMax - d.rangeMin);
            next = parameter->convertTo0to1 ((float) value);
        }
        else
        {
            next = (float) juce::jlimit (0.0, 1.0, (double) cur + step * s);
        }

        // A move smaller than the parameter's interval still moves one interval.
        if (n != 0 && range.interval > 0.0f)
        {
            const auto a = range.snapToLegalValue (plain);
            const auto b = range.snapToLegalValue (range.convertFrom0to1 (next));

            // With an interval of 1, a move from 10 to 10.3 snaps back to 10, so for a positive s
            // the value becomes 11, held inside the range.
            if (a == b)
            {
                const auto x = juce::jlimit (range.start, range.end, s > 0 ? a + range.interval : a - range.interval);
                next = juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (x));
            }
        }
    }

    // The finite check comes first because NaN compares unequal to the current value and would
    // otherwise be written.
    if (! std::isfinite (next) || next == cur)
        return;

    writeParameter (*parameter, next);
}
