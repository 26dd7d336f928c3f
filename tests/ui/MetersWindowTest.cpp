// The meters on screen: when their timers repaint, what clicks and the wheel do, and
// renders of every face for a person to look at.
#include "support/ImageMeasures.h"
#include "support/UiHarness.h"
#include "ui/toolkit/BrevokLookAndFeel.h"
#include "ui/toolkit/GrRailMeter.h"
#include "ui/toolkit/HistoryPanel.h"
#include "ui/toolkit/VUMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using bv3ntest::changedPixels;

// Checks the meters in a real window: which timer ticks lead to a repaint, what clicks and the
// wheel do to the history panel, and whether a new reading changes the rendered pixels. Counted
// wraps a meter and counts its paint calls; the repaint tests wait for the window's first
// exposures, call timerCallback by hand and then pump messages while counting. RingFeed supplies
// history records through a callback, and MeterGallery lays out needle and curve views of nine
// faces with a history panel and a rail for the render test. There the meters poll shared readings
// on running timers, so the test waits until the values have arrived before it takes a snapshot.
template <typename Meter>
struct Counted : Meter
{
    int paints = 0;
    void paint (juce::Graphics& g) override
    {
        ++paints;
        Meter::paint (g);
    }
};

// Paints that arrive within the given time, counted from now.
template <typename Meter>
int paintsWithin (Counted<Meter>& meter, int milliseconds)
{
    // Clears earlier paints, but a repaint requested before this call and not yet delivered still
    // counts. The tests rely on that: they tick first and count afterwards.
    meter.paints = 0;
    bv3ntest::pumpMessages (milliseconds);
    return meter.paints;
}

// Waits out the window's first exposures, which a loaded X server can deliver late.
template <typename Meter>
void waitForFirstExposures (Counted<Meter>& meter)
{
    // Stops at the first 200 ms without a paint and gives up after 20 rounds, about 4 seconds,
    // without failing. A meter that keeps repainting on its own would use up all the rounds.
    for (int i = 0; i < 20 && paintsWithin (meter, 200) > 0; ++i) {}
}

// Sends a wheel event through the window's peer, so it takes the normal route to the component
// under the point. The position is converted from the target's coordinates to those of the peer's
// component.
void wheel (juce::Component& target, juce::Point<float> local, float deltaY, juce::ModifierKeys mods)
{
    auto* peer = target.getPeer();
    ASSERT_NE (peer, nullptr);
    // The wheel call takes no modifiers, so they are set globally for its duration. They are
    // cleared afterwards, or later clicks would count as ctrl-clicks.
    juce::ModifierKeys::currentModifiers = mods;
    juce::MouseWheelDetails details { 0.0f, deltaY, false, false, false };
    peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse,
                            peer->getComponent().getLocalPoint (&target, local), juce::Time::currentTimeMillis(), details);
    juce::ModifierKeys::currentModifiers = {};
}

// A ring of 32768 records, written at 1000 per second, so it holds a little under 33 seconds
// before the oldest are overwritten.
struct RingFeed
{
    std::vector<HistoryRecord> records = std::vector<HistoryRecord> (32768);
    int writeIndex = 0;

    // Seconds of a slow swell of reduction with matching levels.
    void fill (float seconds)
    {
        // One swell lasts about 3 seconds (2 pi / 2.1). At its peak a record is { 0.9, 0.5, 14 },
        // at its lowest { 0.1, 0.1, 0 }. Each call starts again at t = 0 but goes on writing where
        // the last one ended.
        for (int i = 0; i < (int) (seconds * 1000.0f); ++i)
        {
            const float t = (float) i / 1000.0f;
            const float swell = 0.5f + 0.5f * std::sin (t * 2.1f);
            records[(size_t) writeIndex] = { 0.1f + 0.8f * swell, 0.1f + 0.4f * swell, 14.0f * swell * swell };
            writeIndex = (writeIndex + 1) % 32768;
        }
    }

    std::function<HistoryRingView()> source()
    {
        // The view points into records and the lambda keeps this, so the feed must stay alive and
        // in place while a panel can still call it. The write index is read afresh on each call.
        return [this] { return HistoryRingView { records.data(), 32768, writeIndex }; };
    }
};

// Needle and curve views of every face, the history panel and the rail meter.
struct MeterGallery : juce::Component
{
    static constexpr int faces = 9;

    MeterGallery()
    {
        setLookAndFeel (&lookAndFeel);
        // The first nine are needle views and the next nine curve views of the same faces: meter
        // 11 shows face 2 as a curve.
        for (int i = 0; i < faces * 2; ++i)
        {
            auto* m = needles.add (new VUMeter());
            m->setComponentID ("meters" + juce::String (i));
            m->palette = &getModelPalette (i % faces);
            m->caption = "BV-" + juce::String (i % faces);
            m->curveMode = i >= faces;
            m->showZone = i % 3 == 0;
            m->zoneLow = 3.0f;
            m->zoneHigh = 8.0f;
            // The needles all read one shared field, so changing reading moves them together.
            m->valueSource = [this] { return reading; };
            for (int k = 0; k < VUMeter::historyLength; ++k)
            {
                const float s = 0.5f + 0.5f * std::sin ((float) k * 0.05f);
                m->historyInDb[k] = -30.0f + 25.0f * s;
                m->historyOutDb[k] = -32.0f + 18.0f * s;
                m->historyGrDb[k] = 9.0f * s;
            }
            addAndMakeVisible (m);
        }

        history.setComponentID ("history");
        history.palette = &getModelPalette (5);
        history.expanded = true;
        history.thresholdDb = -18.0f;
        feed.fill (12.0f);
        history.historySource = feed.source();
        addAndMakeVisible (history);
        for (auto* b : { &history.zoomInButton, &history.zoomOutButton, &history.pauseButton })
            b->setVisible (true);

        rail.setComponentID ("rail");
        rail.levelLeftDb = -8.0f;
        rail.levelRightDb = -14.0f;
        // Above -0.1 dB, so the left peak tick is drawn lit; the right one at -6 is not.
        rail.levelPeakLeftDb = -0.05f;
        rail.levelPeakRightDb = -6.0f;
        // With a reduction of 9 this gives 9 and 5.4, with peaks of 13 and 9. At 0 the first peak
        // still reads 4.
        rail.valueSource = [this] (float& a, float& b, float& pa, float& pb) { a = railReduction; b = railReduction * 0.6f; pa = railReduction + 4.0f; pb = railReduction; };
        addAndMakeVisible (rail);
        rail.startTimer (16);

        // Setting the size calls resized, so it comes last, when the children it places exist. Six
        // rows of 214 plus 300 give a height of 1584.
        setSize (3 * 612, 6 * 214 + 300);
    }

    // The look is a member and goes before the Component base does, so the base has to drop its
    // pointer to it here.
    ~MeterGallery() override { setLookAndFeel (nullptr); }

    void resized() override
    {
        // Three columns, filled row by row: meter 4 lands at (612, 214).
        for (int i = 0; i < needles.size(); ++i)
            needles[i]->setBounds ((i % 3) * 612, (i / 3) * 214, 612, 214);
        history.setBounds (0, 6 * 214, 1100, 300);
        rail.setBounds (1120, 6 * 214, 88, 300);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFF1C1C1Eu)); }

    BrevokLookAndFeel lookAndFeel;
    float reading = -7.0f;
    float railReduction = 9.0f;
    juce::OwnedArray<VUMeter> needles;
    RingFeed feed;
    HistoryPanel history;
    GrRailMeter rail;
};
} // namespace

TEST (MetersWindow, NeedleRepaintsOnlyForAVisibleChange)
{
    ASSERT_TRUE (bv3ntest::haveDisplay()) << "no display: run the tests under xvfb-run";

    Counted<VUMeter> meter;
    meter.stopTimer(); // ticks by hand, so a busy machine cannot skip them
    float reading = 0.0f;
    meter.setSize (612, 214);
    bv3ntest::TestWindow window (meter);
    waitForFirstExposures (meter);

    auto tick = [&] (int ticks)
    {
        // A tick only asks for a repaint and the painting happens while messages are pumped.
        // Several requests can merge into one paint, so the checks compare with zero and not with
        // the number of ticks.
        for (int i = 0; i < ticks; ++i)
            meter.timerCallback();
        return paintsWithin (meter, 400);
    };

    meter.valueSource = [&] { return reading; };
    // Too small a move to see, so five ticks must not paint, though the value is taken over.
    reading = 0.004f;
    EXPECT_EQ (tick (5), 0);
    EXPECT_FLOAT_EQ (meter.shownValue, 0.004f); // stored, just not drawn

    reading = -3.0f;
    EXPECT_GT (tick (1), 0);
    EXPECT_FLOAT_EQ (meter.shownValue, -3.0f);

    meter.valueSource = nullptr; // the needle stays where it was
    EXPECT_EQ (tick (5), 0);
    EXPECT_FLOAT_EQ (meter.shownValue, -3.0f);

    // There is still no source and the value has not changed, so the paint can only come from the
    // curve view.
    meter.curveMode = true; // the curve view's strip chart moves every tick
    EXPECT_GT (tick (1), 0);
}

TEST (MetersWindow, RailRepaintsEveryTickOnlyWithASource)
{
    ASSERT_TRUE (bv3ntest::haveDisplay()) << "no display: run the tests under xvfb-run";

    Counted<GrRailMeter> rail;
    rail.setSize (88, 300);
    bv3ntest::TestWindow window (rail);
    waitForFirstExposures (rail);

    rail.timerCallback();
    EXPECT_EQ (paintsWithin (rail, 400), 0);

    rail.valueSource = [] (float& a, float&, float&, float&) { a = 4.0f; };
    rail.timerCallback();
    // Uses up the paint of the first tick, so that the next count belongs to the repeated values
    // alone.
    paintsWithin (rail, 400);
    rail.timerCallback(); // the same values again: no change test
    EXPECT_GT (paintsWithin (rail, 400), 0);
    EXPECT_EQ (rail.grA, 4.0f);
}

TEST (MetersWindow, HistoryClicksAndWheelActOnlyWhenExpanded)
{
    ASSERT_TRUE (bv3ntest::haveDisplay()) << "no display: run the tests under xvfb-run";

    HistoryPanel panel;
    panel.setSize (900, 400);
    RingFeed feed;
    feed.fill (2.0f);
    panel.historySource = feed.source();
    bv3ntest::TestWindow window (panel);
    bv3ntest::pumpMessages (60);
    // This comes to x 16 to 860 and y 45 to 384. The clicks below depend on it: (300, 200) is
    // inside, (870, 200) is 10 pixels past the right edge.
    ASSERT_EQ (panel.pauseArea, juce::Rectangle<float> (16.0f, 45.0f, 900.0f - 32.0f - 24.0f, 400.0f - 32.0f - 29.0f));

    const juce::Point<float> inPlot (300.0f, 200.0f);
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);

    // Collapsed, the panel must ignore both the click and the ctrl-wheel and keep its 8 second
    // zoom.
    window.click (panel, inPlot);
    wheel (panel, inPlot, 0.25f, ctrl);
    EXPECT_FALSE (panel.paused);
    EXPECT_EQ (panel.zoomTargetSeconds, 8.0f);

    panel.expanded = true;
    wheel (panel, inPlot, 0.25f, {}); // the wheel zooms only with ctrl/cmd
    EXPECT_EQ (panel.zoomTargetSeconds, 8.0f);
    wheel (panel, inPlot, 0.25f, ctrl);
    // The divisor is exp (2 x 0.25), about 1.65, so 8 seconds become about 4.85.
    EXPECT_NEAR (panel.zoomTargetSeconds, 8.0f / std::exp (0.5f), 1e-4f);
    wheel (panel, inPlot, -5.0f, ctrl); // exp(-10) is below 0.01: divides by 0.01, then the cap
    EXPECT_EQ (panel.zoomTargetSeconds, 30.0f);

    window.click (panel, { 870.0f, 200.0f }); // right of the pause area, under the labels
    EXPECT_FALSE (panel.paused);
    window.click (panel, inPlot);
    EXPECT_TRUE (panel.paused);
    window.click (panel, inPlot);
    EXPECT_FALSE (panel.paused);
}

TEST (MetersWindow, RenderMetersOfEveryFace)
{
    ASSERT_TRUE (bv3ntest::haveDisplay()) << "no display: run the tests under xvfb-run";

    MeterGallery gallery;
    bv3ntest::TestWindow window (gallery);
    bv3ntest::pumpMessages (80);
    EXPECT_FALSE (bv3ntest::renderView (window, "toolkit-meters").isEmpty());

    // The meters poll on their timers; a loaded machine may take longer than a frame or two.
    const auto showReading = [&gallery] (float reading, float reduction)
    {
        gallery.reading = reading;
        gallery.railReduction = reduction;
        // Waits until all 18 needles and the rail hold the new values, since each polls on its own
        // timer. Exact comparison works because the values are stored unchanged; after 10 seconds
        // it returns false and the caller's assertion fails.
        return bv3ntest::pumpUntil ([&gallery, reading, reduction] {
            for (auto* needle : gallery.needles)
                if (needle->shownValue != reading)
                    return false;
            return gallery.rail.grA == reduction;
        }, 10000);
    };

    for (float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        // The previous scale ended at rest, so the needles have to be moved out again first.
        ASSERT_TRUE (showReading (-7.0f, 9.0f));
        const auto moved = window.snapshot (scale);

        ASSERT_TRUE (showReading (0.0f, 0.0f));
        const auto rest = window.snapshot (scale);

        // Compares the nine needle views only. The limit grows with the area: 100 pixels at scale
        // 1, 400 at scale 2.
        for (int i = 0; i < MeterGallery::faces; ++i)
        {
            SCOPED_TRACE (i);
            // Only the needle moves: its old and its new place.
            EXPECT_GT (changedPixels (moved, rest, gallery.needles[i]->getBounds(), scale), (int) (100 * scale * scale));
        }

        EXPECT_GT (changedPixels (moved, rest, gallery.rail.getBounds(), scale), (int) (100 * scale * scale));
    }

    // The history shows its traces: the plot differs from an empty ring's.
    const auto withTraces = window.snapshot (2.0f);
    RingFeed empty;
    gallery.history.historySource = empty.source();
    const auto bare = window.snapshot (2.0f);
    // Trimming 40 from each side leaves 1020 x 220, or 2040 x 440 pixels at this scale, so 5000 is
    // about 0.6 percent of them.
    EXPECT_GT (changedPixels (withTraces, bare, gallery.history.getBounds().reduced (40), 2.0f), 5000);
}
