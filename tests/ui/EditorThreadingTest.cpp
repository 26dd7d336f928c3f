// The host creates and deletes the editor on the message thread while its audio thread runs.
#include "processor/FerrowCompressorProcessor.h"
#include "support/UiHarness.h"
#include "validation/AudioThread.h"

#include <gtest/gtest.h>

TEST (Threading, EditorOpensAndClosesWhileAudioRuns)
{
    FerrowCompressorProcessor p;
    auto buses = p.getBusesLayout();
    buses.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    p.setBusesLayout (buses);
    p.setRateAndBufferSizeDetails (48000.0, 256);
    p.prepareToPlay (48000.0, 256);

    bv3ntest::AudioThread audio (p, 256);
    for (int round = 0; round < 4; ++round)
    {
        auto* editor = p.createEditorIfNeeded();
        ASSERT_NE (editor, nullptr);
        // No window: these tests run beside the window tests and must not take the focus.
        audio.waitForNextBlock();
        bv3ntest::pumpMessages (60); // a few editor timer ticks
        editor->setSize (560 + 200 * round, juce::roundToInt ((560 + 200 * round) * 782.0 / 1120.0));
        audio.waitForNextBlock();
        p.editorBeingDeleted (editor);
        delete editor;
    }
    EXPECT_EQ (audio.stop(), 0);
    EXPECT_EQ (p.getActiveEditor(), nullptr);
}
