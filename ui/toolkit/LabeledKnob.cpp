/*
 * Joins a rotary slider to a caption line that can show the value or open an editor for typing it.
 * A stepped or continuous map replaces the slider's range with one built from conversion
 * functions; the plain range is saved before the first map and put back when the map is cleared.
 * Slider callbacks, typed entry and a timer share the dragging flag and the valueShownUntil time,
 * which decide when the line shows the value. Because that line paints slightly outside the
 * component, its changes are repainted through the parent as well.
 */
#include "ui/toolkit/LabeledKnob.h"

#include "bridge/ControllerBridge.h"
#include "ui/toolkit/UiFont.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// One corner of a dial curve: a slider value and its place on the sweep, from 0 to 1.
struct MapPoint
{
    double value;
    double position;
};

using PointList = std::vector<MapPoint>;

// Straight segments through the points, searched by one coordinate and answering the
// other. Inputs past either end give the end point's answer; a gap below 1e-9 is
// treated as 1e-9, so repeated points never divide by zero.
double walk (const PointList& points, double x, bool byValue)
{
    // Needs at least two points whose searched coordinate does not fall. With (0, 0), (10, 0.5)
    // and (20, 1) as value and position, searching value 15 stops at k = 2, gives t = 0.5 and
    // answers 0.75.
    const auto key = [byValue] (const MapPoint& p) { return byValue ? p.value : p.position; };
    const auto result = [byValue] (const MapPoint& p) { return byValue ? p.position : p.value; };
    const size_t last = points.size() - 1;

    size_t k = 1;
    while (k < last && x > key (points[k]))
        ++k;

    const auto& a = points[k - 1];
    const auto& b = points[k];
    const auto t = juce::jlimit (0.0, 1.0, (x - key (a)) / std::max (key (b) - key (a), 1e-9));
    return result (a) + (result (b) - result (a)) * t;
}

// The lambdas share ownership of the points and steps, so they stay valid for as long as any copy
// of the range exists. They ignore the start and end handed to them, since the points already
// carry the limits.
juce::NormalisableRange<double> steppedRange (double start, double end, std::shared_ptr<const PointList> points,
                                              std::shared_ptr<const std::vector<double>> steps)
{
    auto from0To1 = [points] (double, double, double q)
    {
        return points->size() < 2 ? points->back().value : walk (*points, q, false);
    };

    auto to0To1 = [points] (double, double, double v)
    {
        return points->size() < 2 ? 1.0 : walk (*points, v, true);
    };

    // The step whose dial position is nearest to the value's, the first one on a tie.
    auto snap = [points, steps] (double, double, double v)
    {
        if (steps->empty())
            return 0.0;
        if (points->size() < 2)
            return steps->front();

        // Distances are compared on the dial, not in value units. With points (0, 0) and (2, 0.02)
        // and a first step of 2, a value of 1 sits at 0.01 and snaps to 2.
        const auto target = walk (*points, v, true);
        double best = steps->front();
        double bestDistance = std::numeric_limits<double>::max();
        for (auto step : *steps)
        {
            const auto distance = std::abs (walk (*points, step, true) - target);
            if (distance < bestDistance)
            {
                best = step;
                bestDistance = distance;
            }
        }
        return best;
    };

    return { start, end, std::move (from0To1), std::move (to0To1), std::move (snap) };
}

// Takes the same points sorted in two ways, because each direction of the conversion searches a
// different coordinate. This lets a value fall as the dial turns up: 10, 5, 0 at 0, 0.5, 1 makes a
// range of 0 to 10 with 10 at the start of the sweep.
juce::NormalisableRange<double> continuousRange (std::shared_ptr<const PointList> byPosition,
                                                 std::shared_ptr<const PointList> byValue)
{
    auto from0To1 = [byPosition] (double, double, double q)
    {
        const auto& first = byPosition->front();
        return q <= first.position ? first.value : walk (*byPosition, q, false);
    };

    auto to0To1 = [byValue] (double, double, double v)
    {
        const auto& first = byValue->front();
        return v <= first.value ? first.position : walk (*byValue, v, true);
    };

    auto snap = [] (double, double, double v) { return v; };

    return { byValue->front().value, byValue->back().value, std::move (from0To1), std::move (to0To1), std::move (snap) };
}

juce::String oneDecimal (double v) { return juce::String (v, 1); }
} // namespace

//==============================================================================
double LabeledKnob::SnapSlider::snapValue (double attemptedValue, DragMode dragMode)
{
    // Only a drag goes through snapFunction; a value offered outside one passes unchanged.
    if (snapFunction == nullptr || dragMode == notDragging)
        return attemptedValue;
    return snapFunction (attemptedValue);
}

//==============================================================================
LabeledKnob::LabeledKnob (const juce::String& captionText, const juce::String& suffixText)
    : caption (captionText), suffix (suffixText)
{
    // Texts and their shadows reach a few pixels past the bounds (see repaintLabelStrip).
    setPaintingIsUnclipped (true);

    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // A sweep of 270 degrees: angles run clockwise from 12 o'clock, so it goes from 225 degrees,
    // lower left, over the top to 135, lower right.
    slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setMouseDragSensitivity (190);
    slider.setComponentID ("slider");

    slider.addListener (this);
    // Mouse events on the dial also arrive at this component's own handlers. That gives hover
    // repaints over the slider, and it is why mouseDoubleClick has to check where the event came
    // from.
    slider.addMouseListener (this, false);
    addAndMakeVisible (slider);
}

LabeledKnob::~LabeledKnob()
{
    slider.removeMouseListener (this);
    slider.removeListener (this);

    // An open value editor goes unapplied; nothing can reach it through the member meanwhile.
    const auto unapplied = std::move (valueEditor);
}

void LabeledKnob::resized()
{
    // The slider is wider than the drawn knob and centred by half of 1.85. For a width of 80 and a
    // diameter of 40 it is 74 square at x = 3, and the top 16 pixels are left for the label.
    const int side = juce::roundToInt (1.85f * knobDiameter);
    slider.setBounds (juce::roundToInt ((float) getWidth() / 2.0f - 0.925f * knobDiameter),
                      juce::roundToInt (16.0f + dialOffsetY), side, side);
}

//==============================================================================
void LabeledKnob::saveRangeOnce()
{
    // Once a map is installed, the slider's getters describe the map, so saving again would lose
    // the plain range.
    if (! savedRangeValid)
    {
        // The framework keeps the slider's range private: rebuilt from what it shows.
        savedRange = juce::NormalisableRange<double> (slider.getMinimum(), slider.getMaximum(), slider.getInterval(),
                                                      slider.getSkewFactor(), slider.isSymmetricSkew());
        savedRangeValid = true;
    }
}

// The arrays come by value because reapplyValueMap passes the very members that are assigned here.
// Fewer than two values leave the current map untouched. Values are expected in rising order.
void LabeledKnob::setSteppedValues (juce::Array<double> values, juce::Array<float> positions)
{
    const int n = values.size();
    if (n < 2)
        return;

    stepValues = values;
    givenStepPositions = positions;

    saveRangeOnce();
    const double start = savedRange.start;
    const double end = savedRange.end;
    // Only one kind of map is held at a time; reapplyValueMap chooses by which list is filled.
    mapValues.clear();
    mapPositions.clear();

    std::vector<double> at ((size_t) n);
    // Positions are used only when there is one for each value; a list of another length, or an
    // empty one, gives even spacing.
    if (positions.size() == n)
    {
        for (int i = 0; i < n; ++i)
            at[(size_t) i] = positions[i];
    }
    else
    {
        // Steps inside the range keep a small margin from the ends of the sweep.
        const double p0 = values[0] > start ? 0.02 : 0.0;
        // For a range of 0 to 10 and steps 2, 5, 8, the margins are 0.02 and 0.98 and the steps
        // land at 0.02, 0.5 and 0.98.
        const double p1 = values[n - 1] < end ? 0.98 : 1.0;
        for (int i = 0; i < n; ++i)
            at[(size_t) i] = p0 + i * (p1 - p0) / (n - 1);
    }

    auto points = std::make_shared<PointList>();
    if (values[0] > start)
        points->push_back ({ start, 0.0 });
    for (int i = 0; i < n; ++i)
        points->push_back ({ values[i], at[(size_t) i] });
    // The curve has to reach the end of the range. If the last step leaves room on the dial, an
    // end point is added; if it already sits at position 1, that point takes the end value
    // instead.
    if (values[n - 1] < end && points->back().position < 1.0)
        points->push_back ({ end, 1.0 });
    else if (end > values[n - 1])
        points->back().value = end;

    stepPositions.clearQuick();
    for (auto p : at)
        stepPositions.add ((float) p);

    auto steps = std::make_shared<std::vector<double>> (values.begin(), values.end());
    slider.setNormalisableRange (steppedRange (start, end, std::move (points), std::move (steps)));
    repaint();
}

void LabeledKnob::setContinuousMap (const juce::Array<double>& values, const juce::Array<float>& positions)
{
    if (values.size() < 2 || positions.size() != values.size())
        return;

    saveRangeOnce();
    stepValues.clear();
    stepPositions.clear();
    mapValues = values;
    mapPositions = positions;

    PointList points;
    for (int i = 0; i < values.size(); ++i)
        points.push_back ({ values[i], (double) positions[i] });

    auto byPosition = std::make_shared<PointList> (points);
    auto byValue = std::make_shared<PointList> (points);
    // A stable sort keeps points with equal positions in the order they were given.
    std::stable_sort (byPosition->begin(), byPosition->end(), [] (auto& a, auto& b) { return a.position < b.position; });
    std::stable_sort (byValue->begin(), byValue->end(), [] (auto& a, auto& b) { return a.value < b.value; });

    slider.setNormalisableRange (continuousRange (std::move (byPosition), std::move (byValue)));
    repaint();
}

void LabeledKnob::clearValueMap()
{
    // Read before the lists are emptied. Without a map the slider's range is left alone, so a
    // repeated call does nothing.
    const bool hadMap = ! stepPositions.isEmpty() || ! mapValues.isEmpty();

    stepValues.clear();
    mapValues.clear();
    mapPositions.clear();
    stepPositions.clear();

    if (hadMap)
    {
        if (savedRangeValid)
            slider.setNormalisableRange (savedRange);
        repaint();
    }
}

void LabeledKnob::reapplyValueMap()
{
    // Installs the current map on the slider again. It uses the positions as first given, not the
    // computed ones, so even spacing is worked out anew.
    if (stepValues.size() > 1)
        setSteppedValues (stepValues, givenStepPositions);
    else if (mapValues.size() > 1)
        setContinuousMap (juce::Array<double> (mapValues), juce::Array<float> (mapPositions));
}

//==============================================================================
juce::String LabeledKnob::getValueText() const
{
    const double v = slider.getValue();

    if (valueToText != nullptr)
        return valueToText (v);

    if (suffix == ":1")
        return oneDecimal (v) + ":1";

    if (suffix == "%")
        return juce::String ((int) (v * 100.0)) + "%";

    // Below 1000 the fraction is cut, not rounded: 999.9 gives 999 ms, while 1500 gives 1.5 s.
    if (suffix == " ms")
        return v >= 1000.0 ? oneDecimal (v / 1000.0) + " s" : juce::String ((int) v) + " ms";

    if (suffix == " Hz")
        return v >= 1000.0 ? oneDecimal (v / 1000.0) + " kHz" : juce::String ((int) v) + " Hz";

    if (suffix.isEmpty())
    {
        // The limits lie half a percent from each end, so 0.004 reads Hard instead of 0% and 0.996
        // reads Soft instead of 100%.
        if (v < 0.005)
            return "Hard";
        if (v > 0.995)
            return "Soft";
        return juce::String ((int) std::round (v * 100.0)) + "%";
    }

    return oneDecimal (v) + suffix;
}

bool LabeledKnob::isShowingValue() const
{
    return showValueOnChange && (dragging || juce::Time::getMillisecondCounter() < valueShownUntil);
}

float LabeledKnob::labelLineTop() const
{
    float top = 10.0f;
    // The dial's centre is 16 + dialOffsetY + 0.925 diameters down; half a diameter more reaches
    // the knob's lower edge, and 9 is the gap. A diameter of 40 without offset gives 82.
    if (labelBelow && ! captionPinned)
        top = knobDiameter / 2.0f + (1.85f * knobDiameter / 2.0f + 16.0f + dialOffsetY) + 9.0f;
    return top + labelNudge;
}

//==============================================================================
void LabeledKnob::mouseDoubleClick (const juce::MouseEvent& e)
{
    // A double-click on the dial belongs to the slider.
    if (! typedEntryEnabled || e.originalComponent != this)
        return;

    // Only a band of 22 pixels around the label line opens the editor, y from 7 up to 29 when the
    // line is at 10.
    const float top = labelLineTop();
    const auto at = e.position;
    if (at.x < 0.0f || at.x >= (float) getWidth() || at.y < top - 3.0f || at.y >= top + 19.0f)
        return;

    // Closes an editor that is still open and drops its text before a new one takes its place.
    commitValueEdit (false);

    valueEditor = std::make_unique<juce::TextEditor>();
    auto& ed = *valueEditor;
    ed.setJustification (juce::Justification::centred);
    ed.setFont (makeUiFont (400, 11.065574f, 0.04f));
    ed.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x8C000000u));
    ed.setColour (juce::TextEditor::outlineColourId, juce::Colour (0x40FFFFFFu));
    ed.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x73FFFFFFu));
    ed.setColour (juce::TextEditor::textColourId, juce::Colour (0xEBFFFFFFu));
    ed.setColour (juce::TextEditor::highlightColourId, juce::Colour (0x40FFFFFFu));
    ed.setColour (juce::CaretComponent::caretColourId, juce::Colour (0xFFFFFFFFu));
    ed.setIndents (2, 1);
    ed.setSelectAllWhenFocused (true);
    // Leaves out a unit that follows a space, so 250 ms opens as 250.
    ed.setText (getValueText().upToFirstOccurrenceOf (" ", false, false), false);
    ed.setComponentID ("valueEditor");

    ed.onReturnKey = [this] { commitValueEdit (true); };
    // Clicking elsewhere accepts the text just as Return does; only Escape discards it.
    ed.onFocusLost = [this] { commitValueEdit (true); };
    ed.onEscapeKey = [this] { commitValueEdit (false); };

    addAndMakeVisible (ed);
    ed.setBounds (-4, juce::roundToInt (top - 1.0f), juce::roundToInt (std::max ((float) getWidth() + 8.0f, 0.0f)), 18);
    ed.grabKeyboardFocus();
    ed.selectAll();
}

void LabeledKnob::commitValueEdit (bool apply)
{
    if (valueEditor == nullptr)
        return;

    // Taken out first: the focus loss while it is removed finds nothing open.
    auto editor = std::move (valueEditor);
    const auto text = editor->getText().trim().toLowerCase();
    removeChildComponent (editor.get());

    if (apply && text.isNotEmpty())
    {
        bool changed = false;

        // Typed infinity, with or without a minus sign, stands for the bottom of the range.
        if (text.contains ("inf") || text.containsChar (juce::juce_wchar (0x221E)))
        {
            slider.setValue (slider.getMinimum(), juce::sendNotificationSync);
            changed = true;
        }
        else
        {
            // A decimal comma counts as a point: on a Hz knob "1,5 kHz" becomes 1.5 and then 1500.
            // Text without digits leaves the value as it was.
            auto number = text.retainCharacters ("0123456789-.,").replaceCharacter (',', '.');
            if (number.isNotEmpty() && number != "-" && number != ".")
            {
                double v = number.getDoubleValue();
                if (suffix == " ms" && text.endsWith ("s") && ! text.endsWith ("ms"))
                    v *= 1000.0; // seconds typed into a milliseconds knob
                else if (suffix == " Hz" && text.containsChar ('k'))
                    v *= 1000.0;
                else if (suffix == "%")
                    v *= 0.01;

                // A number outside the range lands on the nearer end.
                slider.setValue (juce::jlimit (slider.getMinimum(), slider.getMaximum(), v), juce::sendNotificationSync);
                changed = true;
            }
        }

        if (changed)
        {
            valueShownUntil = juce::Time::getMillisecondCounter() + 1000;
            startTimer (1050);
        }
    }

    repaintLabelStrip();
}

//==============================================================================
void LabeledKnob::showValueForAWhile()
{
    valueShownUntil = juce::Time::getMillisecondCounter() + 1000;
    // The timer runs 50 ms longer than the value is shown, so when it fires the time has passed
    // and the caption can return. Another change restarts both.
    startTimer (1050);
}

void LabeledKnob::sliderDragStarted (juce::Slider*)
{
    dragging = true;
    repaintLabelStrip();
}

void LabeledKnob::sliderDragEnded (juce::Slider*)
{
    dragging = false;
    showValueForAWhile();
    repaintLabelStrip();
}

void LabeledKnob::sliderValueChanged (juce::Slider*)
{
    // Changes by the user's hand or the controller application show the value; the host's
    // automation with the pointer elsewhere only turns the dial.
    if (! dragging && (isMouseOverOrDragging (true) || bridgeEditDepth.load() > 0))
        showValueForAWhile();

    if (isShowingValue())
        repaintLabelStrip();
    repaint();
}

void LabeledKnob::timerCallback()
{
    // While a drag or a later change still shows the value, the timer keeps running and checks
    // again at its next tick.
    if (isShowingValue())
        return;

    stopTimer();
    repaintLabelStrip();
}

void LabeledKnob::mouseEnter (const juce::MouseEvent&) { repaint(); }
void LabeledKnob::mouseExit (const juce::MouseEvent&) { repaint(); }

void LabeledKnob::repaintLabelStrip()
{
    // Repainting this component alone would leave old text pixels in the parent, since painting is
    // not clipped to the bounds.
    repaint();

    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;

    const auto b = getBounds();
    // The strip reaches 4 pixels to each side, 10 above and 20 below the top edge, cut to the
    // parent. A knob at y = 5 starts it at 0, and one lying outside the parent leaves nothing to
    // repaint.
    const int x0 = std::max (0, b.getX() - 4);
    const int x1 = std::min (parent->getWidth(), b.getRight() + 4);
    const int y0 = std::max (0, b.getY() - 10);
    const int y1 = std::min (parent->getHeight(), b.getY() + 20);
    if (x1 > x0 && y1 > y0)
        parent->repaint (x0, y0, x1 - x0, y1 - y0);
}
