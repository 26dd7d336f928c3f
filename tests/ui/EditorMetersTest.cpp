// The editor's meter views on a real processor: tabs, sidechain panel, value texts, and
// the needle, graph, history and rails following a loud tone.
#include "circuits/CircuitCapabilities.h"
#include "processor/FerrowCompressorProcessor.h"
#include "support/ImageMeasures.h"
#include "support/ProcessorHarness.h"
#include "support/UiHarness.h"
#include "ui/editor/FerrowCompressorEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using bv3ntest::changedPixels;

// A prepared processor that a host feeds, with its editor in a window.
struct LiveEditor
{
    // The parameters go in before the editor is created, so it opens on the wanted circuit instead
    // of switching to it later. The threshold of -30 dB lies far below the loud tone of the tests:
    // amplitude 0.9 is about -0.9 dBFS, some 29 dB above it.
    explicit LiveEditor (int circuitType = 0)
    {
        harness.set ("circuitType", (float) circuitType);
        harness.set ("threshold", -30.0f);
        ed = dynamic_cast<FerrowCompressorEditor*> (harness.processor.createEditorIfNeeded());
        win = std::make_unique<bv3ntest::TestWindow> (*ed);
        bv3ntest::pumpMessages (50);
    }

    ~LiveEditor()
    {
        // The order matters. The window refers to the editor, so it goes first; the processor must
        // then drop its pointer to the active editor, and only after that is the editor, which
        // this struct owns, deleted.
        win.reset();
        harness.processor.editorBeingDeleted (ed);
        delete ed;
    }

    // Audio and editor ticks taking turns, as a host's threads would.
    void play (float amplitude, int chunks)
    {
        // 960 samples last 20 ms at 48 kHz, so chunk counts read as time: 50 chunks are one second
        // of audio.
        const int n = 960; // 20 ms
        for (int i = 0; i < chunks; ++i)
        {
            const auto tone = bv3ntest::monoSine (n, 997.0, harness.sampleRate, amplitude);
            harness.run (tone, tone);
            // The ticks by hand: a loaded machine may not run the real timers in time.
            ed->timerCallback();
            ed->vuMeter.timerCallback();
            ed->railMeter.timerCallback();
            ed->historyPanel.timerCallback();
            bv3ntest::pumpMessages (12);
        }
    }

    void click (juce::Button& b) { win->click (b, b.getLocalBounds().toFloat().getCentre()); }

    // The result is in the editor's own unscaled coordinates; changedPixels gets the image scale
    // as a separate argument.
    juce::Rectangle<int> areaOf (juce::Component& c) const { return ed->getLocalArea (&c, c.getLocalBounds()); }

    // Declared first and so destroyed last: the editor and the window both work on the processor
    // inside it.
    bv3ntest::ProcessorHarness harness;
    FerrowCompressorEditor* ed = nullptr;
    std::unique_ptr<bv3ntest::TestWindow> win;
};
} // namespace

TEST (EditorMetersWindow, TabsSwitchViewsAndExpandSetsTheSidechainPanelAside)
{
    ASSERT_TRUE (bv3ntest::haveDisplay()) << "no display: run the tests under xvfb-run";
    LiveEditor live;
    auto& ed = *live.ed;
    // The low-pass knob is not in this list, as its visibility also depends on the circuit; it is
    // checked on its own.
    const std::array<juce::Component*, 5> sidechain { &ed.scHpfKnob, &ed.scInternalButton, &ed.scExternalButton,
                                                      &ed.scListenButton, &ed.scOffButton };

    EXPECT_TRUE (ed.meterViewButton.getToggleState());
    EXPECT_TRUE (ed.vuMeter.isVisible());
    EXPECT_FALSE (ed.historyPanel.isVisible());
    EXPECT_FALSE (ed.railMeter.isVisible());

    live.click (ed.graphViewButton);
    // Needle and graph are two modes of one component, so the tab shows in curveMode and not in
    // the visibility.
    EXPECT_TRUE (ed.vuMeter.curveMode);
    EXPECT_TRUE (ed.graphViewButton.getToggleState());
    EXPECT_FALSE (ed.meterViewButton.getToggleState());

    // The panel is opened before expanding, so the later checks can tell controls set aside by the
    // expanded view from a panel that was closed.
    live.click (ed.sidechainButton);
    ASSERT_TRUE (ed.sidechainOpen);
    for (auto* c : sidechain)
        EXPECT_TRUE (c->isVisible()) << c->getComponentID();
    EXPECT_EQ (ed.scLpfKnob.isVisible(), ed.focusedCapabilities().hasSidechainLpf);

    live.click (ed.expandButton);
    EXPECT_TRUE (ed.historyExpanded);
    EXPECT_TRUE (ed.historyPanel.isVisible());
    EXPECT_TRUE (ed.historyPanel.expanded);
    EXPECT_TRUE (ed.historyPanel.pauseButton.isVisible());
    EXPECT_TRUE (ed.railMeter.isVisible());
    EXPECT_FALSE (ed.vuMeter.isVisible());
    EXPECT_FALSE (ed.meterViewButton.getToggleState());
    EXPECT_FALSE (ed.graphViewButton.getToggleState());
    EXPECT_FALSE (ed.sidechainButton.isVisible());
    for (auto* c : sidechain)
        EXPECT_FALSE (c->isVisible()) << c->getComponentID();
    EXPECT_FALSE (ed.scLpfKnob.isVisible());

    // METER while expanded leaves the expanded view.
    live.click (ed.expandButton);
    live.click (ed.expandButton);
    ASSERT_TRUE (ed.historyExpanded);
    live.click (ed.meterViewButton);
    EXPECT_FALSE (ed.historyExpanded);
    EXPECT_FALSE (ed.expandButton.getToggleState());
    EXPECT_TRUE (ed.vuMeter.isVisible());
    // The graph tab was the last one chosen before expanding. METER selects the needle and does
    // not return to that earlier view.
    EXPECT_FALSE (ed.vuMeter.curveMode);
    EXPECT_TRUE (ed.meterViewButton.getToggleState());
    EXPECT_FALSE (ed.historyPanel.isVisible());
    EXPECT_FALSE (ed.railMeter.isVisible());
    EXPECT_TRUE (ed.sidechainButton.isVisible());
    EXPECT_TRUE (ed.sidechainOpen); // the panel comes back as it was
    for (auto* c : sidechain)
        EXPECT_TRUE (c->isVisible()) << c->getComponentID();

    live.click (ed.sidechainButton);
    for (auto* c : sidechain)
        EXPECT_FALSE (c->isVisible()) << c->getComponentID();
}

TEST (EditorMetersWindow, SteppedKnobTextsAndSettingsIcon)
{
    ASSERT_TRUE (bv3ntest::haveDisplay()) << "no display: run the tests under xvfb-run";
    LiveEditor live;
    auto& ed = *live.ed;

    struct Case { LabeledKnob& knob; double value; const char* text; };
    // The value is rounded to an index from 0, and the index is held inside the list of texts: 2.6
    // becomes 3 and reads TC 4, 5.0 on the three-text selector becomes 2 and reads MANUAL, -1.0
    // becomes 0 and reads FIXED. Rounding halves to even would fail here, giving TC 1 for 0.5 and
    // TC 3 for 2.5.
    const Case cases[] = {
        { ed.timeConstantKnob, 2.6, "TC 4" }, { ed.timeConstantKnob, -0.4, "TC 1" }, { ed.timeConstantBKnob, 5.0, "TC 6" },
        { ed.arSelectKnob, 5.0, "MANUAL" },   { ed.arSelectKnob, 1.2, "FIX./MAN." }, { ed.arSelectKnob, -1.0, "FIXED" },
        // halves round away from zero
        { ed.timeConstantKnob, 0.5, "TC 2" }, { ed.timeConstantKnob, 2.5, "TC 4" }, { ed.timeConstantBKnob, 1.5, "TC 3" },
        { ed.arSelectKnob, 0.5, "FIX./MAN." }, { ed.arSelectKnob, 1.5, "MANUAL" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.knob.valueToText (c.value), juce::String (c.text)) << c.value;

    EXPECT_EQ (ed.settingsButton.iconColour(), juce::Colour (0xffa9a7a2u));
}

TEST (EditorMetersWindow, NeedleAndRailsFallBackWhileTheFocusedSlotIsBypassed)
{
    ASSERT_TRUE (bv3ntest::haveDisplay()) << "no display: run the tests under xvfb-run";
    LiveEditor live;
    auto& ed = *live.ed;

    live.play (0.9f, 20);
    // Reduction has opposite signs in the two meters: the needle reads it as a negative number,
    // the rails as a positive one.
    EXPECT_LT (ed.vuMeter.valueSource(), -1.0f);
    float a = 0, b = 0, pa = 0, pb = 0;
    ed.railMeter.valueSource (a, b, pa, pb);
    EXPECT_GT (a, 1.0f);
    EXPECT_GE (pa, a);

    // The tone stays as loud as before, so the return to zero comes from the bypass and not from a
    // fading input.
    live.harness.set ("slotBypass", 1.0f);
    live.play (0.9f, 25); // half a second: the blend has glided out
    EXPECT_NEAR (ed.vuMeter.valueSource(), 0.0f, 0.05f);
    ed.railMeter.valueSource (a, b, pa, pb);
    EXPECT_NEAR (a, 0.0f, 0.05f);
    EXPECT_NEAR (pa, 0.0f, 0.05f);
}

TEST (EditorMetersWindow, RenderNeedleGraphAndHistoryFollowALoudTone)
{
    ASSERT_TRUE (bv3ntest::haveDisplay()) << "no display: run the tests under xvfb-run";
    LiveEditor live;
    auto& ed = *live.ed;
    const float scales[] = { 1.0f, 2.0f };

    // Each view at silence and after a second of a loud tone.
    struct Shots { juce::Image needle[2], graph[2], expanded[2]; };
    // This serves the silent round only. It plays silence before each picture, which would let the
    // meters fall in the loud round, so that one repeats the steps with the tone running.
    auto shoot = [&] (Shots& s)
    {
        live.click (ed.meterViewButton);
        live.play (0.0f, 4);
        for (int i = 0; i < 2; ++i)
            s.needle[i] = live.win->snapshot (scales[i]);
        live.click (ed.graphViewButton);
        live.play (0.0f, 4);
        for (int i = 0; i < 2; ++i)
            s.graph[i] = live.win->snapshot (scales[i]);
        live.click (ed.expandButton);
        live.play (0.0f, 4);
        for (int i = 0; i < 2; ++i)
            s.expanded[i] = live.win->snapshot (scales[i]);
        // The second click collapses the view again, so the next round starts from the normal
        // layout.
        live.click (ed.expandButton);
    };

    live.play (0.0f, 30);
    Shots quiet;
    shoot (quiet);

    live.play (0.9f, 50);
    // Keep the meters up while shooting: short bursts between the views.
    Shots loud;
    live.click (ed.meterViewButton);
    live.play (0.9f, 10);
    for (int i = 0; i < 2; ++i)
        loud.needle[i] = live.win->snapshot (scales[i]);
    live.click (ed.graphViewButton);
    live.play (0.9f, 10);
    for (int i = 0; i < 2; ++i)
        loud.graph[i] = live.win->snapshot (scales[i]);
    live.click (ed.expandButton);
    live.play (0.9f, 10);
    for (int i = 0; i < 2; ++i)
        loud.expanded[i] = live.win->snapshot (scales[i]);
    live.click (ed.expandButton);

    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (scales[i]);
        // Pixel counts grow with the area, so the limits are multiplied by the square of the
        // scale: 100 changed pixels at scale 1 become 400 at scale 2.
        const float s2 = scales[i] * scales[i];
        // areaOf reads the present layout, not that of the pictures. The view has to be switched
        // back to the one that was shot before its area is asked for; the same holds for the
        // expanded view below.
        live.click (ed.meterViewButton);
        EXPECT_GT (changedPixels (quiet.needle[i], loud.needle[i], live.areaOf (ed.vuMeter), scales[i]), (int) (100 * s2));
        EXPECT_GT (changedPixels (quiet.graph[i], loud.graph[i], live.areaOf (ed.vuMeter), scales[i]), (int) (400 * s2));

        live.click (ed.expandButton);
        EXPECT_GT (changedPixels (quiet.expanded[i], loud.expanded[i], live.areaOf (ed.railMeter), scales[i]), (int) (500 * s2));
        EXPECT_GT (changedPixels (quiet.expanded[i], loud.expanded[i], live.areaOf (ed.historyPanel), scales[i]), (int) (1000 * s2));
        live.click (ed.expandButton);
    }
}

TEST (EditorMetersWindow, EveryLayoutResumesAPausedHistoryGraph)
{
    ASSERT_TRUE (bv3ntest::haveDisplay()) << "no display: run the tests under xvfb-run";

    struct Case
    {
        const char* name;
        std::function<void (LiveEditor&)> layout;
    };
    // Each layout has to end in the expanded view, with the graph showing. 1680 x 1173 is 1.5
    // times the design size of 1120 x 782.
    const Case cases[] = {
        { "collapse and expand", [] (LiveEditor& l) { l.click (l.ed->expandButton); l.click (l.ed->expandButton); } },
        { "host resize", [] (LiveEditor& l) { l.ed->setSize (1680, 1173); } },
        { "model switch", [] (LiveEditor& l) { l.click (*l.ed->modelButtons[2]); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LiveEditor live;
        auto& graph = live.ed->historyPanel;
        // The newest column of the graph as the window paints it.
        const auto newestInputDb = [&] {
            // The snapshot forces a paint, so the column read next belongs to the picture of this
            // moment.
            live.win->snapshot();
            return graph.columnInDb.back();
        };

        live.click (live.ed->expandButton);
        live.play (0.01f, 20); // -40 dBFS
        live.click (graph.pauseButton);
        ASSERT_TRUE (graph.paused);
        // The limit of -30 dB separates the two tones: the quiet one sits at -40 dBFS and the loud
        // one near -0.9, so a graph that kept moving would end above it.
        live.play (0.9f, 10);
        EXPECT_LT (newestInputDb(), -30.0f) << "paused: the picture stays as it was";

        c.layout (live);
        ASSERT_TRUE (live.ed->historyExpanded);
        EXPECT_FALSE (graph.paused);
        EXPECT_EQ (graph.pauseButton.getButtonText(), "||");
        EXPECT_FALSE (graph.pauseButton.getToggleState());
        EXPECT_TRUE (graph.pauseButton.isVisible());
        EXPECT_TRUE (graph.expanded);

        // Two chunks are only 40 ms, so the resumed graph has to show the tone almost at once.
        live.play (0.9f, 2);
        EXPECT_GT (newestInputDb(), -6.0f) << "the graph moves again";
    }
}

TEST (EditorMetersWindow, RenderMeterViewsOfSeveralFaces)
{
    ASSERT_TRUE (bv3ntest::haveDisplay()) << "no display: run the tests under xvfb-run";

    // BV-D1, BV-160, BV-4K, BV-2A and BV-670: five of the face families.
    for (int circuit : { 0, 1, 2, 5, 6 })
    {
        SCOPED_TRACE (circuit);
        LiveEditor live (circuit);
        auto& ed = *live.ed;
        const auto name = "editor-meters-circuit" + juce::String (circuit);

        live.play (0.9f, 40);
        // Only the presence of images is checked; how they look is not compared.
        EXPECT_FALSE (bv3ntest::renderView (*live.win, name + "-needle").isEmpty());
        live.click (ed.graphViewButton);
        live.play (0.9f, 10);
        EXPECT_FALSE (bv3ntest::renderView (*live.win, name + "-graph").isEmpty());
        live.click (ed.expandButton);
        live.play (0.9f, 10);
        EXPECT_FALSE (bv3ntest::renderView (*live.win, name + "-expanded").isEmpty());
    }
}

TEST (EditorMetersWindow, EachTickFeedsTheStripChartAndHoldsTheRailPeak)
{
    ASSERT_TRUE (bv3ntest::haveDisplay()) << "no display: run the tests under xvfb-run";
    LiveEditor live;
    auto& ed = *live.ed;
    auto& proc = live.harness.processor;
    live.click (ed.expandButton); // rail levels are fed only while the rails show

    // Strip chart: peaks since the last tick in dBFS (-60..3), reduction 0 or more.
    const int at = ed.vuMeter.historyWriteIndex;
    // The values are written straight into the processor, with no audio run and no messages pumped
    // from here on, so one call of feedMeterViews sees exactly these. 2.0 is about +6 dBFS and is
    // cut to 3, zero has no logarithm and lands on the floor of -60, and a negative reduction
    // becomes 0.
    proc.inputPeakMax = 2.0f;
    proc.outputPeakMax = 0.0f;
    proc.grMax = -1.0f;
    proc.outputMeterL = 1.0f;
    proc.outputMeterR = 0.0f;
    ed.feedMeterViews();
    EXPECT_FLOAT_EQ (ed.vuMeter.historyInDb[at], 3.0f);
    EXPECT_FLOAT_EQ (ed.vuMeter.historyOutDb[at], -60.0f);
    EXPECT_FLOAT_EQ (ed.vuMeter.historyGrDb[at], 0.0f);
    EXPECT_EQ (ed.vuMeter.historyWriteIndex, (at + 1) % VUMeter::historyLength);
    EXPECT_EQ (proc.inputPeakMax.load(), 0.0f); // taken, not just read
    EXPECT_FLOAT_EQ (ed.railMeter.levelLeftDb, 0.0f);
    // The rails have a floor of their own, -100 dB for a silent channel, where the strip chart
    // stops at -60.
    EXPECT_FLOAT_EQ (ed.railMeter.levelRightDb, -100.0f);
    EXPECT_FLOAT_EQ (ed.historyPanel.thresholdDb, -30.0f);
    EXPECT_TRUE (ed.vuMeter.curveTableValid);

    // The peak holds for 60 ticks, then falls 0.4 dB a tick.
    proc.outputMeterL = 0.1f;
    // The call above was tick 1, so this loop adds 59 more to complete the 60 held ticks. The 61st
    // is the first to fall, to -0.4 dB.
    for (int tick = 2; tick <= 60; ++tick)
        ed.feedMeterViews();
    EXPECT_FLOAT_EQ (ed.railMeter.levelPeakLeftDb, 0.0f);
    ed.feedMeterViews();
    EXPECT_FLOAT_EQ (ed.railMeter.levelPeakLeftDb, -0.4f);
    ed.feedMeterViews();
    EXPECT_FLOAT_EQ (ed.railMeter.levelPeakLeftDb, -0.8f);
    // The level itself is not held: 0.1 is -20 dB and shows at once, while the peak is still near
    // 0.
    EXPECT_FLOAT_EQ (ed.railMeter.levelLeftDb, -20.0f);
}
