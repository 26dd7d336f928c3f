// Value maps, drag snapping and value texts of the knob, without a window.
#include "ui/toolkit/LabeledKnob.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// These two helpers go through the slider's own conversions, so the tests see a map as the slider
// applies it, with positions from 0 to 1.
double positionOf (LabeledKnob& knob, double value) { return knob.slider.valueToProportionOfLength (value); }
double valueAt (LabeledKnob& knob, double position) { return knob.slider.proportionOfLengthToValue (position); }

// Sets the value as the host or code does (not dragging): the map's own snap applies.
double setAndReadBack (LabeledKnob& knob, double value)
{
    // The result is read back from the slider because setValue may store a snapped or clamped
    // value instead of the one passed in.
    knob.slider.setValue (value, juce::dontSendNotification);
    return knob.slider.getValue();
}
} // namespace

// A map with given positions is piecewise linear through its steps, with the range ends added as
// outer points. The range itself stays 1 to 20, although the steps only cover 2 to 10.
TEST (LabeledKnobMap, SteppedMapWithGivenPositionsSnapsByDialPosition)
{
    LabeledKnob knob ("Ratio", ":1");
    knob.slider.setRange (1.0, 20.0);
    knob.setSteppedValues ({ 2.0, 4.0, 10.0 }, { 0.3889f, 0.5f, 0.6111f });

    EXPECT_EQ (knob.stepPositions, juce::Array<float> ({ 0.3889f, 0.5f, 0.6111f }));
    EXPECT_DOUBLE_EQ (knob.slider.getMinimum(), 1.0);
    EXPECT_DOUBLE_EQ (knob.slider.getMaximum(), 20.0);

    // Points (1, 0), (2, 0.3889), (4, 0.5), (10, 0.6111), (20, 1).
    EXPECT_NEAR (valueAt (knob, 0.8), 14.857, 0.001);
    EXPECT_NEAR (valueAt (knob, 0.0), 1.0, 1e-12);
    EXPECT_NEAR (positionOf (knob, 20.0), 1.0, 1e-12);
    // 3 is halfway between the steps 2 and 4, so its position is halfway between theirs, 0.44445.
    EXPECT_NEAR (positionOf (knob, 3.0), (0.3889f + 0.5f) / 2.0, 1e-6);

    // The nearest step is chosen on the dial. 6.9 lies at about 0.5537 and 7.1 at about 0.5574,
    // either side of the midpoint 0.55555 between 4 and 10. Range ends that are not steps snap
    // inwards: 1 becomes 2 and 20 becomes 10.
    const struct { double in, out; } snaps[] = { { 6.9, 4.0 }, { 7.1, 10.0 }, { 15.0, 10.0 }, { 1.2, 2.0 }, { 1.0, 2.0 }, { 20.0, 10.0 } };
    for (const auto& s : snaps)
        EXPECT_DOUBLE_EQ (setAndReadBack (knob, s.in), s.out) << s.in;
}

// With no positions given the steps are spread evenly. A first or last step equal to its range end
// sits at 0 or 1; one inside the range keeps a margin of 0.02, which leaves the range end a place
// of its own.
TEST (LabeledKnobMap, EvenlySpreadStepsKeepAMarginOnlyInsideTheRange)
{
    struct Case { double start, end; std::vector<float> positions; double atZero, atOne; };
    // In the second case both ends have a margin, so the spacing is (0.98 - 0.02) / 3 = 0.32.
    const Case cases[] = { { 4.0, 20.0, { 0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f }, 4.0, 20.0 },
                           { 1.0, 25.0, { 0.02f, 0.34f, 0.66f, 0.98f }, 1.0, 25.0 } };

    for (const auto& c : cases)
    {
        LabeledKnob knob ("Ratio", ":1");
        knob.slider.setRange (c.start, c.end);
        knob.setSteppedValues ({ 4.0, 8.0, 12.0, 20.0 }, {});

        ASSERT_EQ (knob.stepPositions.size(), 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR (knob.stepPositions[i], c.positions[(size_t) i], 1e-6) << c.end << " step " << i;
        EXPECT_NEAR (valueAt (knob, 0.0), c.atZero, 1e-9);
        EXPECT_NEAR (valueAt (knob, 1.0), c.atOne, 1e-9);
        EXPECT_NEAR (positionOf (knob, 8.0), c.positions[1], 1e-6);
    }

    // A last step at position 1 below the range end: that point takes the range end.
    LabeledKnob knob ("Ratio", ":1");
    // The points become (1, 0), (2, 0.5) and (30, 1), so position 0.75 gives 2 + 0.5 * 28 = 16,
    // and the full range stays reachable.
    knob.slider.setRange (1.0, 30.0);
    knob.setSteppedValues ({ 2.0, 4.0 }, { 0.5f, 1.0f });
    EXPECT_NEAR (valueAt (knob, 1.0), 30.0, 1e-9);
    EXPECT_NEAR (valueAt (knob, 0.75), 16.0, 1e-9);
}

// Repeated values and shared positions make segments of zero length in both directions of the map,
// where plain interpolation would divide by zero.
TEST (LabeledKnobMap, CoincidingPointsNeverDivideByZero)
{
    LabeledKnob knob ("Knee", "");
    knob.slider.setRange (0.0, 10.0);
    knob.setSteppedValues ({ 2.0, 2.0, 5.0 }, { 0.5f, 0.5f, 0.5f });

    // Includes 0.5, the position all three steps share; the next loop includes the repeated value
    // 2.
    for (double q : { 0.0, 0.25, 0.5, 0.75, 1.0 })
        EXPECT_TRUE (std::isfinite (valueAt (knob, q))) << q;
    for (double v : { 0.0, 2.0, 3.0, 5.0, 10.0 })
        EXPECT_TRUE (std::isfinite (positionOf (knob, v))) << v;
    EXPECT_DOUBLE_EQ (setAndReadBack (knob, 9.0), 2.0); // all steps share one position: the first wins
}

// Unlike a stepped map, a continuous one replaces the slider's range with its first and last
// values, and it leaves no step positions behind.
TEST (LabeledKnobMap, ContinuousMapsSetTheirOwnRangeAndMayRunBackwards)
{
    LabeledKnob knob ("Mix", "%");
    knob.slider.setRange (-10.0, 10.0);
    knob.setContinuousMap ({ 0.0, 50.0, 100.0 }, { 0.0f, 0.8f, 1.0f });
    EXPECT_DOUBLE_EQ (knob.slider.getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ (knob.slider.getMaximum(), 100.0);
    EXPECT_NEAR (positionOf (knob, 50.0), 0.8, 1e-6);
    EXPECT_TRUE (knob.stepPositions.isEmpty());

    LabeledKnob reversed ("Threshold", " dB");
    reversed.setContinuousMap ({ -60.0, 0.0 }, { 1.0f, 0.0f });
    // Values fall as positions rise here: -15 is a quarter of the way from 0 to -60, hence 0.25.
    // Values beyond the map, -80 and 12, are held at the nearest end.
    const struct { double value, position; } rows[] = { { -60.0, 1.0 }, { 0.0, 0.0 }, { -15.0, 0.25 }, { -80.0, 1.0 }, { 12.0, 0.0 } };
    for (const auto& r : rows)
        EXPECT_NEAR (positionOf (reversed, r.value), r.position, 1e-9) << r.value;
    EXPECT_NEAR (valueAt (reversed, 0.75), -45.0, 1e-9);
    // Positions outside 0 to 1 are held as well, so -0.5 reads as position 0, whose value is 0.
    EXPECT_NEAR (valueAt (reversed, -0.5), 0.0, 1e-9);
    EXPECT_DOUBLE_EQ (setAndReadBack (reversed, -33.3), -33.3); // the continuous snap is the identity
}

// The range is saved when the first map is installed and not again when a second replaces it.
// Saving again would bring back a range already changed by a map.
TEST (LabeledKnobMap, ClearingRestoresTheRangeFromBeforeTheFirstMap)
{
    LabeledKnob knob ("Ratio", ":1");
    knob.slider.setRange (1.0, 20.0, 0.5);
    knob.setSteppedValues ({ 2.0, 4.0, 10.0 }, {});
    knob.setContinuousMap ({ 0.0, 100.0 }, { 0.0f, 1.0f });
    knob.clearValueMap();

    EXPECT_DOUBLE_EQ (knob.slider.getMinimum(), 1.0);
    EXPECT_DOUBLE_EQ (knob.slider.getMaximum(), 20.0);
    EXPECT_DOUBLE_EQ (knob.slider.getInterval(), 0.5);
    // Without a map the position is linear again: (10.5 - 1) / 19 = 0.5.
    EXPECT_NEAR (positionOf (knob, 10.5), 0.5, 1e-9);
    EXPECT_TRUE (knob.stepValues.isEmpty() && knob.mapValues.isEmpty() && knob.stepPositions.isEmpty());

    // With no map it leaves the range alone.
    knob.slider.setRange (0.0, 5.0);
    // Restoring regardless would bring back the 1 to 20 saved earlier and overwrite the range just
    // set.
    knob.clearValueMap();
    EXPECT_DOUBLE_EQ (knob.slider.getMaximum(), 5.0);
}

TEST (LabeledKnobMap, MapsWithTooFewPointsAreIgnoredAndReapplyReinstallsTheCurrentOne)
{
    LabeledKnob knob ("Ratio", ":1");
    knob.slider.setRange (1.0, 20.0);
    // Three calls that must leave no trace: a single step, two values with only one position, and
    // a single point. The saved range stays invalid, since none of them installed a map.
    knob.setSteppedValues ({ 4.0 }, {});
    knob.setContinuousMap ({ 0.0, 100.0 }, { 0.0f });
    knob.setContinuousMap ({ 0.0 }, { 0.0f });
    EXPECT_FALSE (knob.savedRangeValid);
    EXPECT_NEAR (positionOf (knob, 10.5), 0.5, 1e-9);

    knob.setSteppedValues ({ 1.0, 2.0, 4.0 }, {});
    knob.slider.setRange (0.0, 1.0); // what a new attachment does
    // Reapplying puts back the range the map was built on as well as the map, so the 0 to 1 set
    // from outside is dropped and the maximum is 20 again.
    knob.reapplyValueMap();
    EXPECT_DOUBLE_EQ (knob.slider.getMaximum(), 20.0);
    // The margin is decided for each end separately: step 1 is the range start and sits at 0, step
    // 4 is inside the range and sits at 0.98, so step 2 is at 0.49.
    EXPECT_NEAR (positionOf (knob, 2.0), 0.49, 1e-6);

    knob.setContinuousMap ({ -60.0, 0.0 }, { 1.0f, 0.0f });
    knob.slider.setRange (0.0, 1.0);
    knob.reapplyValueMap();
    EXPECT_NEAR (positionOf (knob, -15.0), 0.25, 1e-9);
}

// Values set by code must arrive unrounded, so the function is used for both drag modes tested and
// passed over when nothing is dragged. With no function set, a drag leaves the value as it is.
TEST (LabeledKnobMap, SnapFunctionActsOnlyWhileDragging)
{
    LabeledKnob knob ("Attack", " ms");
    auto& slider = knob.slider;
    EXPECT_DOUBLE_EQ (slider.snapValue (3.3, juce::Slider::absoluteDrag), 3.3);

    slider.snapFunction = [] (double v) { return std::round (v); };
    EXPECT_DOUBLE_EQ (slider.snapValue (3.3, juce::Slider::notDragging), 3.3);
    EXPECT_DOUBLE_EQ (slider.snapValue (3.3, juce::Slider::absoluteDrag), 3.0);
    EXPECT_DOUBLE_EQ (slider.snapValue (3.6, juce::Slider::velocityDrag), 4.0);
}

TEST (LabeledKnobText, ValueTextFollowsTheSuffixOrTheFormatter)
{
    // The suffix chooses the format. "%", " ms" and " Hz" cut off decimals (99.9 gives 99), while
    // an empty suffix rounds (12.5 gives 13%) and names values close to its ends. From 1000 on, "
    // ms" changes to seconds.
    const struct { const char* suffix; double value; const char* text; } rows[] = {
        { ":1", 4.0, "4.0:1" },     { "%", 0.999, "99%" },        { "%", 0.5, "50%" },
        { " ms", 999.9, "999 ms" }, { " ms", 1000.0, "1.0 s" },   { " ms", 1200.0, "1.2 s" },
        { " Hz", 1500.0, "1.5 kHz" }, { " Hz", 80.6, "80 Hz" },   { "", 0.004, "Hard" },
        { "", 0.5, "50%" },         { "", 0.996, "Soft" },        { "", 0.125, "13%" },
        { " dB", -12.04, "-12.0 dB" }, { " dB", 3.0, "3.0 dB" },
    };

    for (const auto& row : rows)
    {
        LabeledKnob knob ("Knob", row.suffix);
        // Wide enough for every row, so the slider clamps none of the values before they are
        // formatted.
        knob.slider.setRange (-100.0, 5000.0);
        knob.slider.setValue (row.value, juce::dontSendNotification);
        EXPECT_EQ (knob.getValueText(), juce::String (row.text)) << "'" << row.suffix << "' " << row.value;
    }

    LabeledKnob knob ("Send", " dB");
    knob.slider.setRange (-60.0, 0.0);
    knob.slider.setValue (-60.0, juce::dontSendNotification);
    // A formatter replaces the whole text, suffix included: the result is "-inf" without " dB".
    knob.valueToText = [] (double v) { return v <= -60.0 ? juce::String ("-inf") : juce::String (v); };
    EXPECT_EQ (knob.getValueText(), "-inf");
}

TEST (LabeledKnobLayout, DialSquareIsCentredUnderTheLabelLine)
{
    LabeledKnob knob ("Threshold", " dB");
    knob.knobDiameter = 62.0f;
    knob.dialOffsetY = 4.6f;
    // The diameter and offset are set first because setting the size triggers the layout that
    // reads them.
    knob.setSize (140, 180);
    // The square's side is 1.85 * 62 = 114.7, rounded to 115. Its left edge is 70 - 57.35 = 12.65,
    // rounded to 13, and its top 16 + 4.6 = 20.6, rounded to 21.
    EXPECT_EQ (knob.slider.getBounds(), juce::Rectangle<int> (juce::roundToInt (70 - 0.925 * 62), 21, 115, 115));
    EXPECT_FLOAT_EQ (knob.labelLineTop(), 10.0f);

    knob.labelBelow = true;
    knob.labelNudge = 2.0f;
    // Below the dial the line starts half a diameter (31) under the dial centre at 77.95, plus a
    // gap of 9 and the nudge of 2.
    EXPECT_FLOAT_EQ (knob.labelLineTop(), 31.0f + (57.35f + 16.0f + 4.6f) + 9.0f + 2.0f);
    knob.captionPinned = true;
    // Pinning wins over labelBelow, which is still set: the line returns to the top at 10, and the
    // nudge still applies.
    EXPECT_FLOAT_EQ (knob.labelLineTop(), 12.0f);
}
