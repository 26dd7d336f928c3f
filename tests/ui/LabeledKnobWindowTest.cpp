// The knob in a real window, driven by real mouse and key events.
#include "bridge/ControllerBridge.h"
#include "support/KnobPlate.h"
#include "support/UiHarness.h"
#include "ui/toolkit/LabeledKnob.h"

#include <gtest/gtest.h>

namespace
{
using bv3ntest::KnobLook;
using bv3ntest::Plate;

// Drives a knob in a real window with mouse and key events and checks its value, its in-place
// editor and the switch between caption and value text. SetUp puts the knob and a second button on
// a plate, so each test starts with a fresh knob over 0 to 5000. The tests set the knob's fields
// directly, send input and read the state back. Mouse points are local to the component passed
// with them: onLabelLine goes with the knob, dialCentre with its slider. Messages are pumped
// before a test checks that an editor has closed or the value text has timed out.
class KnobWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failure here leaves SetUp with window still null. The test body is then skipped but
        // TearDown still runs, where resetting a null pointer does nothing.
        ASSERT_TRUE (bv3ntest::haveDisplay()) << "no display: run the tests under xvfb-run";
        plate.setLookAndFeel (&look);
        plate.setSize (260, 240);
        knob.setComponentID ("releaseKnob");
        knob.setBounds (10, 10, 160, 220);
        knob.typedEntryEnabled = true;
        knob.slider.setRange (0.0, 5000.0);
        elsewhere.setComponentID ("elsewhere");
        elsewhere.setBounds (180, 200, 70, 30);
        plate.addAndMakeVisible (knob);
        plate.addAndMakeVisible (elsewhere);
        window = std::make_unique<bv3ntest::TestWindow> (plate);
    }

    void TearDown() override
    {
        // The window goes first, while the plate and its children still exist.
        window.reset();
        plate.setLookAndFeel (nullptr);
    }

    // x = 80 is the middle of the 160 pixel wide knob; the line's top is asked for on each call.
    juce::Point<float> onLabelLine (float below = 5.0f) { return { 80.0f, knob.labelLineTop() + below }; }
    juce::Point<float> dialCentre() { return knob.slider.getLocalBounds().getCentre().toFloat(); }

    bool openEditor()
    {
        window->doubleClick (knob, onLabelLine());
        return knob.valueEditor != nullptr;
    }

    KnobLook look;
    Plate plate { juce::Colour (0xFF303236) };
    LabeledKnob knob { "Release", " ms" };
    juce::TextButton elsewhere { "Other" };
    std::unique_ptr<bv3ntest::TestWindow> window;
};
} // namespace

TEST_F (KnobWindow, DragToSeventyPercentLandsOnTheStepTheMapNames)
{
    knob.slider.setRange (1.0, 20.0);
    knob.setSteppedValues ({ 1.0, 2.0, 4.0 }, {});
    knob.slider.setValue (1.0);
    ASSERT_EQ (window->find ("releaseKnob"), &knob);

    // 190 pixels make the full sweep; rightward and upward movement add up.
    const auto start = dialCentre();
    // From step 1 at position 0, 133 pixels reach 0.7, just short of 0.735, the midpoint between
    // steps 2 and 4.
    window->drag (knob.slider, start, start + juce::Point<float> (0.7f * 190.0f, 0.0f));
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), 2.0); // 0.7 is nearer 0.49 than 0.98

    // Starts from step 2 at 0.49. One axis alone would reach only 0.59 or 0.69, both under 0.735,
    // so landing on 4 needs the sum.
    window->drag (knob.slider, start, start + juce::Point<float> (0.1f * 190.0f, -0.2f * 190.0f));
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), 4.0); // 0.49 + 0.3 = 0.79: nearer 0.98
}

TEST_F (KnobWindow, SnapFunctionShapesDragsButNotValuesSetByCode)
{
    knob.slider.setRange (0.0, 100.0);
    knob.slider.setValue (0.0);
    // A drag over 0.33 of the sweep means 33 on this range, and 10 x round (3.3) makes it 30. The
    // 33 set by code below must stay as it is.
    knob.slider.snapFunction = [] (double v) { return 10.0 * std::round (v / 10.0); };

    const auto start = dialCentre();
    window->drag (knob.slider, start, start + juce::Point<float> (0.33f * 190.0f, 0.0f));
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), 30.0);

    knob.slider.setValue (33.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), 33.0);
}

TEST_F (KnobWindow, TypedEntryReadsUnitsAndClampsToTheRange)
{
    // The rows cover a unit that scales (1.5s is 1500 ms, 2k is 2000 Hz), a decimal comma, a
    // percentage stored as a fraction, clamping at the top, and -INF as the bottom of the range.
    // Text without a number, "-" or "abc", leaves the value at 7.
    const struct { const char* suffix; double start, end; const char* typed; double expected; } rows[] = {
        { " ms", 0.0, 5000.0, "1.5s", 1500.0 }, { " ms", 0.0, 5000.0, "150ms", 150.0 },
        { " ms", 0.0, 5000.0, "2,5", 2.5 },     { " ms", 0.0, 5000.0, "99999", 5000.0 },
        { " Hz", 20.0, 20000.0, "2k", 2000.0 }, { "%", 0.0, 1.0, "50", 0.5 },
        { " dB", -60.0, 12.0, "-INF", -60.0 },  { " dB", -60.0, 12.0, "-", 7.0 },
        { " dB", -60.0, 12.0, "abc", 7.0 },     { " dB", -60.0, 12.0, "-12.5 dB", -12.5 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.typed) + " on '" + row.suffix + "'");
        knob.suffix = row.suffix;
        knob.slider.setRange (row.start, row.end);
        // Starting at 7, or the nearest value in range (20 for Hz, 1 for %), keeps the start
        // different from each accepted row's result, so an entry that was ignored cannot pass.
        knob.slider.setValue (juce::jlimit (row.start, row.end, 7.0));

        ASSERT_TRUE (openEditor());
        EXPECT_TRUE (knob.valueEditor->hasKeyboardFocus (false));
        // The editor opens with its text selected, so the typed text replaces it.
        window->typeText (row.typed);
        window->pressKey (juce::KeyPress (juce::KeyPress::returnKey));
        bv3ntest::pumpMessages (20);

        EXPECT_EQ (knob.valueEditor, nullptr);
        // The one child left is the slider; an editor still attached would make it two.
        EXPECT_EQ (knob.getNumChildComponents(), 1);
        EXPECT_DOUBLE_EQ (knob.slider.getValue(), row.expected);
    }
}

TEST_F (KnobWindow, EditorOpensWithTheNumberOfTheValueText)
{
    knob.suffix = " dB";
    knob.slider.setRange (-60.0, 12.0);
    knob.slider.setValue (-12.0);
    ASSERT_TRUE (openEditor());
    EXPECT_EQ (knob.valueEditor->getText(), "-12.0");
    // The editor is 4 pixels wider than the knob on each side: 160 + 2 x 4 = 168.
    EXPECT_EQ (knob.valueEditor->getBounds(), juce::Rectangle<int> (-4, 9, 168, 18));
    EXPECT_EQ (knob.valueEditor->getHighlightedText(), "-12.0");

    // A second double-click replaces the open editor.
    window->doubleClick (knob, onLabelLine());
    // The slider and one editor. If the first editor had stayed, there would be three.
    EXPECT_EQ (knob.getNumChildComponents(), 2);
}

TEST_F (KnobWindow, EscapeDiscardsAndFocusLossApplies)
{
    knob.slider.setValue (100.0);

    ASSERT_TRUE (openEditor());
    window->typeText ("900");
    // Escape has to drop the 900, so the value set before the editor opened is still there.
    window->pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
    bv3ntest::pumpMessages (20);
    EXPECT_EQ (knob.valueEditor, nullptr);
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), 100.0);

    ASSERT_TRUE (openEditor());
    window->typeText ("300");
    // Clicking the other button takes the keyboard focus from the editor, which applies the 300
    // without a return key.
    window->click (elsewhere, { 10.0f, 10.0f });
    bv3ntest::pumpMessages (20);
    EXPECT_EQ (knob.valueEditor, nullptr);
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), 300.0);
    EXPECT_TRUE (knob.isShowingValue());
}

TEST_F (KnobWindow, OnlyADoubleClickOnTheLabelLineOpensTheEditor)
{
    window->doubleClick (knob.slider, dialCentre());
    EXPECT_EQ (knob.valueEditor, nullptr);

    // 20 pixels under the line's top is already past the label line.
    window->doubleClick (knob, onLabelLine (20.0f));
    EXPECT_EQ (knob.valueEditor, nullptr);

    knob.labelBelow = true; // the line moves under the cap
    window->doubleClick (knob, { 80.0f, 12.0f });
    EXPECT_EQ (knob.valueEditor, nullptr);

    // With the label back on top the click hits the line again, so only the disabled flag can keep
    // the editor shut.
    knob.labelBelow = false;
    knob.typedEntryEnabled = false;
    EXPECT_FALSE (openEditor());
}

TEST_F (KnobWindow, ValueShowsWhileDraggingAndForASecondAfter)
{
    const auto start = dialCentre();
    window->moveTo (knob.slider, start);
    window->press (knob.slider, start);
    window->dragTo (knob.slider, start + juce::Point<float> (20.0f, 0.0f));
    EXPECT_TRUE (knob.dragging);
    EXPECT_TRUE (knob.isShowingValue());

    window->release (knob.slider, start + juce::Point<float> (20.0f, 0.0f));
    EXPECT_FALSE (knob.dragging);
    EXPECT_TRUE (knob.isShowingValue());
    EXPECT_TRUE (knob.isTimerRunning());

    // Longer than the second the value stays up, so the timer has run out and must have stopped
    // itself.
    bv3ntest::pumpMessages (1200);
    EXPECT_FALSE (knob.isShowingValue());
    EXPECT_FALSE (knob.isTimerRunning());
}

TEST_F (KnobWindow, ChangesFromElsewhereShowOnlyWhenTheControllerMakesThem)
{
    // Parks the pointer off the knob, because hovering alone is enough to make a change show.
    window->moveTo (elsewhere, { 5.0f, 5.0f });

    knob.slider.setValue (250.0, juce::sendNotificationSync); // host automation
    EXPECT_FALSE (knob.isShowingValue());

    // The depth counts as a controller edit only while it is raised. The synchronous notification
    // reaches the knob before it drops again.
    bridgeEditDepth += 1;
    knob.slider.setValue (260.0, juce::sendNotificationSync);
    bridgeEditDepth -= 1;
    EXPECT_TRUE (knob.isShowingValue());

    knob.valueShownUntil = 0;
    window->moveTo (knob.slider, dialCentre()); // the pointer over the knob
    knob.slider.setValue (270.0, juce::sendNotificationSync);
    EXPECT_TRUE (knob.isShowingValue());

    knob.valueShownUntil = 0;
    // The pointer is still over the knob, so this shows that the flag wins over hovering.
    knob.showValueOnChange = false;
    knob.slider.setValue (280.0, juce::sendNotificationSync);
    EXPECT_FALSE (knob.isShowingValue());
}

TEST_F (KnobWindow, RendersTheCaptionThenTheValueOnItsLabelLine)
{
    knob.slider.setRange (1.0, 20.0);
    knob.setSteppedValues ({ 1.0, 2.0, 4.0, 8.0, 20.0 }, {});
    knob.slider.setValue (4.0);

    const auto caption = bv3ntest::renderView (*window, "labeledKnob-caption");
    // A minute ahead, so the value text cannot expire during the render.
    knob.valueShownUntil = juce::Time::getMillisecondCounter() + 60000;
    const auto value = bv3ntest::renderView (*window, "labeledKnob-value");
    ASSERT_EQ (caption.size(), 3);
    ASSERT_EQ (value.size(), 3);

    // The label line's pixels: lit by the text, and different for the two texts.
    const auto& a = caption.getReference (0);
    const auto& b = value.getReference (0);
    int lit = 0, differing = 0;
    // The knob sits at (10, 10), so this is its full width and its local rows 10 to 25. The
    // plate's brightness is about 0.21, well under the 0.5 that counts as lit.
    for (int y = 20; y < 36; ++y)
        for (int x = 10; x < 170; ++x)
        {
            lit += a.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        }
    EXPECT_GT (lit, 40);
    EXPECT_GT (differing, 40);
}

TEST_F (KnobWindow, AKnobDestroyedWithItsEditorOpenAppliesNothing)
{
    auto send = std::make_unique<LabeledKnob> ("Send", " dB");
    send->typedEntryEnabled = true;
    send->slider.setRange (-60.0, 0.0);
    send->setBounds (170, 0, 90, 120);
    plate.addAndMakeVisible (*send);

    int writes = 0;
    send->slider.onValueChange = [&writes] { ++writes; };
    window->doubleClick (*send, { 40.0f, send->labelLineTop() + 5.0f });
    ASSERT_NE (send->valueEditor, nullptr);
    // Left uncommitted: -6 is within the range, so applying it on the way out would show up in
    // writes.
    window->typeText ("-6");

    send.reset();
    // Gives messages queued during the destruction time to run before the count is read.
    bv3ntest::pumpMessages (50);
    EXPECT_EQ (writes, 0);
}
