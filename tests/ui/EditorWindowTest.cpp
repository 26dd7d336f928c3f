// The editor from createEditor() in a real window on the desktop (under Xvfb in CI).
#include "processor/FerrowCompressorProcessor.h"
#include "support/UiHarness.h"
#include "ui/editor/FerrowCompressorEditor.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// How many distinct colours a picture holds, up to a limit: a blank picture has one.
int distinctColours (const juce::Image& image, int limit)
{
    std::set<juce::uint32> seen;
    for (int y = 0; y < image.getHeight() && (int) seen.size() < limit; y += 3)
        for (int x = 0; x < image.getWidth() && (int) seen.size() < limit; x += 3)
            seen.insert (image.getPixelAt (x, y).getARGB());
    return (int) seen.size();
}
} // namespace

TEST (EditorWindow, OpensOnTheDesktopAndRendersAtEachScale)
{
    ASSERT_TRUE (bv3ntest::haveDisplay()) << "no display: run the tests under xvfb-run";

    bv3ntest::OpenEditor harness;
    juce::AudioProcessorEditor& editor = *harness.ed;
    ASSERT_NE (editor.getPeer(), nullptr);
    EXPECT_TRUE (editor.isShowing());
    EXPECT_EQ (harness.proc->getActiveEditor(), &editor);

    const auto views = bv3ntest::renderView (*harness.win, "editor");
    ASSERT_EQ (views.size(), 3);
    const float scales[] = { 1.0f, 1.5f, 2.0f };
    for (int i = 0; i < views.size(); ++i)
    {
        const auto& image = views.getReference (i);
        EXPECT_EQ (image.getWidth(), juce::roundToInt (editor.getWidth() * scales[i]));
        EXPECT_EQ (image.getHeight(), juce::roundToInt (editor.getHeight() * scales[i]));
        EXPECT_GT (distinctColours (image, 8), 4) << "the snapshot is blank";
    }
}
