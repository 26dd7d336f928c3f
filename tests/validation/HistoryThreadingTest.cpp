// The editor's history graph reads the processor's history ring without a lock while the
// audio thread writes it: the live picture, the pause copy of the whole ring (which takes
// the record being written) and the resumed picture. The thread sanitizer build runs this.
#include "processor/FerrowCompressorProcessor.h"
#include "ui/editor/FerrowCompressorEditor.h"
#include "validation/AudioThread.h"

#include <gtest/gtest.h>

#include <memory>

TEST (Threading, HistoryGraphReadsTheRingWhileTheAudioThreadWritesIt)
{
    FerrowCompressorProcessor p;
    auto buses = p.getBusesLayout();
    buses.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    p.setBusesLayout (buses);
    p.setRateAndBufferSizeDetails (48000.0, 64);
    p.prepareToPlay (48000.0, 64);

    bv3ntest::AudioThread audio (p, 64);
    std::unique_ptr<FerrowCompressorEditor> editor (dynamic_cast<FerrowCompressorEditor*> (p.createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);

    // No window: the expanded view's graph, painted by hand over the longest span.
    editor->expandButton.setToggleState (true, juce::sendNotificationSync);
    auto& graph = editor->historyPanel;
    ASSERT_EQ (graph.getWidth(), 1008);
    graph.zoomTargetSeconds = graph.zoomShownSeconds = HistoryPanel::maxSeconds;
    juce::Image image (juce::Image::ARGB, graph.getWidth(), graph.getHeight(), true);
    const auto paintGraph = [&]
    {
        juce::Graphics g (image);
        graph.paint (g);
    };

    for (int round = 0; round < 40; ++round)
    {
        audio.waitForNextBlock();
        paintGraph();

        graph.setPaused (true); // copies the whole ring, the record being written included
        const int columns = (int) graph.columnInDb.size();
        graph.reduceColumns (columns);
        const auto frozen = graph.columnInDb;
        audio.waitForNextBlock();
        paintGraph();
        graph.reduceColumns (columns);
        EXPECT_EQ (graph.columnInDb, frozen) << "round " << round;
        graph.setPaused (false);
    }

    audio.waitForNextBlock();
    paintGraph();
    EXPECT_GT (graph.columnInDb.back(), -60.0f); // the programme shows at the right edge

    EXPECT_EQ (audio.stop(), 0) << "samples that were not clean";
    p.editorBeingDeleted (editor.get());
}
