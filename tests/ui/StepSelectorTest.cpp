#include "ui/toolkit/StepSelector.h"

#include "support/GestureCounter.h"
#include "support/SharedProcessor.h"
#include "support/UiHarness.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using bv3ntest::GestureCounter;

juce::MouseEvent pressAt (juce::Component& c, float x, float y)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), { x, y }, juce::ModifierKeys::leftButtonModifier,
             1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, { x, y }, now, 1, false };
}

const juce::StringArray fourModes { "Dual Mono", "Linked L/R", "Dual M/S", "Linked M/S" };
} // namespace

class StepSelectorTest : public bv3ntest::SharedProcessorSuite
{
protected:
    juce::RangedAudioParameter& mode = param ("stereoMode");

    void SetUp() override { mode.setValueNotifyingHost (0.0f); }
    void TearDown() override { mode.setValueNotifyingHost (0.0f); }

    std::unique_ptr<StepSelector> makeSelector (const juce::StringArray& labels, const juce::Array<float>& positions = {},
                                                const juce::String& id = "stereoMode")
    {
        auto selector = std::make_unique<StepSelector> (processor().parameters, id, labels, "Stereo Mode", positions);
        selector->setSize (150, 38);
        return selector;
    }
};

TEST_F (StepSelectorTest, IndexFromParameterValue)
{
    struct Case { float value; int evenIndex, linkDualIndex; };
    // The stored value is the choice's own (quarters of 0..1 snapped to 0, 1/3, 2/3, 1).
    const Case cases[] = { { 0.0f, 0, 1 }, { 0.1f, 0, 1 }, { 0.34f, 1, 0 }, { 0.5f, 2, 0 }, { 0.66f, 2, 0 }, { 1.0f, 3, 0 } };

    auto even = makeSelector (fourModes);
    auto linkDual = makeSelector ({ "Link", "Dual" }, { 1.0f / 3.0f, 0.0f });
    // Positions whose count differs from the labels are not used: the steps are even.
    auto mismatched = makeSelector ({ "Link", "Dual" }, { 1.0f / 3.0f });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        mode.setValueNotifyingHost (c.value);
        EXPECT_EQ (even->getSelectedIndex(), c.evenIndex);
        EXPECT_EQ (linkDual->getSelectedIndex(), c.linkDualIndex);
        EXPECT_EQ (mismatched->getSelectedIndex(), mode.getValue() >= 0.5f ? 1 : 0);
    }

    // Equal distances: the first position wins.
    mode.setValueNotifyingHost (1.0f / 3.0f);
    EXPECT_EQ (makeSelector ({ "A", "B" }, { 0.0f, 2.0f / 3.0f })->getSelectedIndex(), 0);
    EXPECT_EQ (makeSelector ({ "A", "B" }, { 2.0f / 3.0f, 0.0f })->getSelectedIndex(), 0);
}

TEST_F (StepSelectorTest, SelectingWritesOneGesture)
{
    GestureCounter counter;
    mode.addListener (&counter);

    auto selector = makeSelector ({ "Link", "Dual" }, { 1.0f / 3.0f, 0.0f });
    selector->setSelectedIndex (0);
    EXPECT_FLOAT_EQ (mode.getValue(), 1.0f / 3.0f);
    EXPECT_EQ (selector->shownIndex, 0);
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);

    // Out-of-range indexes are limited to the steps.
    auto even = makeSelector (fourModes);
    even->setSelectedIndex (9);
    EXPECT_FLOAT_EQ (mode.getValue(), 1.0f);
    even->setSelectedIndex (-4);
    EXPECT_FLOAT_EQ (mode.getValue(), 0.0f);
    EXPECT_EQ (counter.begins, 3);
    EXPECT_EQ (counter.ends, 3);
    mode.removeListener (&counter);

    // An unknown parameter shows step 0 and writes nothing.
    auto missing = makeSelector (fourModes, {}, "noSuchParameter");
    EXPECT_EQ (missing->getSelectedIndex(), 0);
    missing->setSelectedIndex (2);
    EXPECT_EQ (missing->shownIndex, 0);
}

TEST_F (StepSelectorTest, PressZonesStepAndWrap)
{
    struct Case { float x, y; int from, to; };
    const Case cases[] = {
        { 10.0f, 15.0f, 1, 1 },   // above the field row
        { 10.0f, 38.0f, 1, 1 },   // below it
        { -1.0f, 20.0f, 1, 1 },
        { 150.0f, 20.0f, 1, 1 },
        { 18.9f, 20.0f, 1, 0 },   // left arrow steps back
        { 0.0f, 16.0f, 0, 3 },    // and wraps from the first to the last
        { 131.1f, 37.9f, 2, 3 },  // right arrow steps forward
        { 149.0f, 20.0f, 3, 0 },  // and wraps from the last to the first
    };

    GestureCounter counter;
    mode.addListener (&counter);
    auto selector = makeSelector (fourModes);
    int writes = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.x) + ", " + juce::String (c.y));
        selector->setSelectedIndex (c.from);
        ++writes;
        selector->mouseDown (pressAt (*selector, c.x, c.y));
        writes += c.from != c.to;
        EXPECT_EQ (selector->getSelectedIndex(), c.to);
        EXPECT_EQ (selector->shownIndex, c.to);
        EXPECT_EQ (counter.begins, writes);
    }
    mode.removeListener (&counter);
}

TEST_F (StepSelectorTest, MenuResultSelectsOnlyWhileTheSelectorLives)
{
    GestureCounter counter;
    mode.addListener (&counter);

    auto selector = makeSelector (fourModes);
    const auto callback = StepSelector::makeMenuCallback (*selector);

    callback (0); // dismissed
    EXPECT_EQ (counter.begins + counter.ends + counter.changes, 0);
    EXPECT_EQ (selector->getSelectedIndex(), 0);

    callback (3);
    EXPECT_EQ (selector->getSelectedIndex(), 2);
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);

    selector.reset();
    callback (4); // the menu outlived its selector
    EXPECT_EQ (counter.begins, 1);
    EXPECT_FLOAT_EQ (mode.getValue(), 2.0f / 3.0f);
    mode.removeListener (&counter);
}

// Opens a real pop-up window: the window suites take turns on the display.
class StepSelectorWindow : public StepSelectorTest {};

TEST_F (StepSelectorWindow, PressOnTheFieldOpensTheListAndDismissingWritesNothing)
{
    ASSERT_TRUE (bv3ntest::haveDisplay()) << "no display: run the tests under xvfb-run";

    auto selector = makeSelector (fourModes);
    bv3ntest::TestWindow window (*selector);
    GestureCounter counter;
    mode.addListener (&counter);

    // x = width - 19 still belongs to the field. The list opens within the press itself;
    // it is dismissed before the message loop runs, so no timing decides the outcome.
    selector->mouseDown (pressAt (*selector, 131.0f, 20.0f));
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    bv3ntest::pumpMessages (100);

    EXPECT_EQ (counter.begins + counter.ends + counter.changes, 0);
    EXPECT_EQ (selector->getSelectedIndex(), 0);
    mode.removeListener (&counter);
}
