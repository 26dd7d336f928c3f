// The history panel's zoom, pause and column reduction over a ring of the processor's size.
#include "processor/FerrowCompressorProcessor.h"
#include "support/ProcessorHarness.h"
#include "ui/toolkit/HistoryPanel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
constexpr int ringSize = 32768;

struct Ring
{
    std::vector<HistoryRecord> records = std::vector<HistoryRecord> ((size_t) ringSize);
    int writeIndex = 0;

    void write (const HistoryRecord& r)
    {
        records[(size_t) writeIndex] = r;
        writeIndex = (writeIndex + 1) % ringSize;
    }

    void attach (HistoryPanel& panel)
    {
        panel.historySource = [this] { return HistoryRingView { records.data(), ringSize, writeIndex }; };
    }
};
} // namespace

TEST (HistoryPanel, ZoomButtonsStayWithinHalfASecondAndThirtySeconds)
{
    struct Case { float from; bool zoomIn; float to; };
    const Case cases[] = {
        { 8.0f, true, 5.333333f }, { 0.6f, true, 0.5f }, { 0.5f, true, 0.5f },
        { 8.0f, false, 12.0f },    { 25.0f, false, 30.0f }, { 30.0f, false, 30.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + (c.zoomIn ? " +" : " -"));
        HistoryPanel panel;
        panel.zoomTargetSeconds = c.from;
        (c.zoomIn ? panel.zoomInButton : panel.zoomOutButton).onClick();
        EXPECT_NEAR (panel.zoomTargetSeconds, c.to, 1e-4f);
    }
}

TEST (HistoryPanel, ShownSpanGlidesInTheLogarithmAndSnaps)
{
    HistoryPanel panel;
    panel.zoomInButton.onClick();
    panel.timerCallback();
    EXPECT_NEAR (panel.zoomShownSeconds, std::exp (std::log (8.0f) + 0.18f * std::log (1.0f / 1.5f)), 1e-4f);

    int ticks = 1;
    while (panel.zoomShownSeconds != panel.zoomTargetSeconds && ticks < 100)
    {
        panel.timerCallback();
        ++ticks;
    }
    EXPECT_EQ (panel.zoomShownSeconds, panel.zoomTargetSeconds); // snapped, not crept up on
    EXPECT_GT (ticks, 20);
    EXPECT_LT (ticks, 40);
}

TEST (HistoryPanel, BurstShowsInTheColumnsOfItsTime)
{
    // One second of 10 dB reduction at input peak 0.5, from 3 s to 2 s before the newest
    // record; 8 s over 801 columns make 10 records a column.
    Ring ring;
    for (int i = 0; i < ringSize + 20000; ++i) // wrapped once
    {
        const int age = ringSize + 20000 - 1 - i;
        const bool burst = age >= 2000 && age < 3000;
        ring.write ({ burst ? 0.5f : 0.001f, burst ? 0.16f : 0.001f, burst ? 10.0f : 0.0f });
    }

    HistoryPanel panel;
    ring.attach (panel);
    panel.reduceColumns (801);

    for (int c = 0; c < 801; ++c)
    {
        SCOPED_TRACE (c);
        const bool inside = c > 500 && c < 600;  // 3 s .. 2 s back
        const bool outside = c < 499 || c > 601; // a window's width away from its edges
        if (inside)
        {
            EXPECT_FLOAT_EQ (panel.columnGrDb[(size_t) c], 10.0f);
            EXPECT_NEAR (panel.columnInDb[(size_t) c], -6.02f, 0.01f);
            EXPECT_NEAR (panel.columnOutDb[(size_t) c], -15.92f, 0.01f);
        }
        else if (outside)
        {
            EXPECT_FLOAT_EQ (panel.columnGrDb[(size_t) c], 0.0f);
            EXPECT_FLOAT_EQ (panel.columnInDb[(size_t) c], -60.0f);
        }
    }
}

TEST (HistoryPanel, NarrowWindowsInterpolateAndTheNewestRecordIsTheLastColumn)
{
    // 0.5 s over 1001 columns: half a record a column, so columns fall between records.
    Ring ring;
    for (int i = 0; i < 600; ++i)
        ring.write ({ 0.0f, 0.0f, (float) (i % 2) * 4.0f }); // 0, 4, 0, 4 ... newest is 4

    HistoryPanel panel;
    panel.zoomShownSeconds = 0.5f;
    ring.attach (panel);
    panel.reduceColumns (1001);

    EXPECT_FLOAT_EQ (panel.columnGrDb[1000], 4.0f);
    EXPECT_FLOAT_EQ (panel.columnGrDb[999], 2.0f); // halfway between the last two records
    EXPECT_FLOAT_EQ (panel.columnGrDb[998], 0.0f);
}

TEST (HistoryPanel, PauseFreezesACopyOfTheWholeRing)
{
    Ring ring;
    HistoryPanel panel;
    panel.setPaused (true); // no source yet: nothing to copy
    EXPECT_TRUE (panel.snapshot.empty());
    EXPECT_EQ (panel.pauseButton.getButtonText(), ">");

    ring.attach (panel);
    ring.write ({ 0.5f, 0.5f, 6.0f });
    panel.reduceColumns (100); // paused with an empty copy: the live ring shows
    EXPECT_FLOAT_EQ (panel.columnGrDb[99], 6.0f);

    panel.setPaused (false);
    EXPECT_EQ (panel.pauseButton.getButtonText(), "||");
    panel.pauseButton.onClick();
    ASSERT_TRUE (panel.paused);
    EXPECT_TRUE (panel.pauseButton.getToggleState());
    EXPECT_EQ (panel.snapshot.size(), (size_t) ringSize);
    EXPECT_EQ (panel.snapshotWriteIndex, 1);

    panel.reduceColumns (100);
    const auto frozen = panel.columnGrDb;
    for (int i = 0; i < 3000; ++i)
        ring.write ({ 1.0f, 1.0f, 20.0f });
    panel.reduceColumns (100);
    EXPECT_EQ (panel.columnGrDb, frozen);

    panel.pauseButton.onClick(); // running again: the live ring
    panel.reduceColumns (100);
    EXPECT_FLOAT_EQ (panel.columnGrDb[99], 20.0f);
}

TEST (HistoryPanel, SmoothingKeepsAPeakTallWithSoftShoulders)
{
    std::vector<float> v (21, 0.0f), scratch;
    v[10] = 1.0f;
    smoothColumns (2, v, scratch);
    EXPECT_FLOAT_EQ (v[10], 1.0f);
    EXPECT_FLOAT_EQ (v[11], 8.0f / 9.0f);
    EXPECT_FLOAT_EQ (v[12], 6.0f / 9.0f);
    EXPECT_FLOAT_EQ (v[13], 3.0f / 9.0f);
    EXPECT_FLOAT_EQ (v[15], 0.0f);
    EXPECT_EQ (v[7], v[13]);

    std::vector<float> edge { 5.0f, 0.0f, 0.0f };
    smoothColumns (1, edge, scratch); // indices clamp at the ends
    EXPECT_FLOAT_EQ (edge[0], 5.0f);
    EXPECT_FLOAT_EQ (edge[2], 1.25f);
}

// The pause copies records the audio thread may be writing; a torn record shows for one
// frame. Threading.HistoryGraphReadsTheRingWhileTheAudioThreadWritesIt runs the same reads
// under the thread sanitizer.
TEST (HistoryPanelLive, ReadsAndFreezesTheRingWhileAudioRuns)
{
    bv3ntest::ProcessorHarness harness;
    harness.set ("threshold", -30.0f);
    auto& proc = harness.processor;

    HistoryPanel panel;
    panel.setSize (1008, 512);
    panel.historySource = [&proc]
    {
        return HistoryRingView { proc.historyRing.data(), (int) proc.historyRing.size(),
                                 proc.historyWritePos.load (std::memory_order_acquire) };
    };

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        const auto tone = bv3ntest::monoSine (512, 997.0, harness.sampleRate, 0.9f);
        while (! stop.load())
        {
            harness.run (tone, tone);
            ++blocks;
        }
    });

    while (blocks.load() < 200) // about two seconds of audio
        std::this_thread::yield();

    juce::Image image (juce::Image::ARGB, 1008, 512, true);
    const int before = blocks.load();
    for (int frame = 0; frame < 10; ++frame)
    {
        juce::Graphics g (image);
        panel.paint (g);
    }
    EXPECT_GT (blocks.load(), before); // the audio thread never waited for the reader
    EXPECT_GT (panel.columnGrDb.back(), 1.0f);
    EXPECT_GT (panel.columnInDb.back(), -3.0f);

    panel.setPaused (true);
    panel.reduceColumns (500);
    const auto frozen = panel.columnGrDb;
    const int pausedAt = blocks.load();
    while (blocks.load() < pausedAt + 50)
        std::this_thread::yield();
    panel.reduceColumns (500);
    EXPECT_EQ (panel.columnGrDb, frozen);

    stop = true;
    audio.join();
}
