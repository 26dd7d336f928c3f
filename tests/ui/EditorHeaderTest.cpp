// The editor's header and chassis in a real window: preset display, memory keys, the
// update chip by checker state, the header's two layouts, and every model's plate.
#include "processor/FerrowCompressorProcessor.h"
#include "processor/ParameterIds.h"
#include "support/UiHarness.h"
#include "ui/editor/FerrowCompressorEditor.h"
#include "update/UpdateChecker.h"

#include <gtest/gtest.h>

namespace
{
using bv3ntest::OpenEditor;

// Opens at scale 1 with slot 1 on the given circuit.
std::function<void (FerrowCompressorProcessor&)> atCircuit (int circuit)
{
    return [circuit] (FerrowCompressorProcessor& p)
    {
        p.editorScale = 1.0f;
        auto* type = p.parameters.getParameter (makeSlotParamId ("circuitType", 0));
        type->setValueNotifyingHost (type->convertTo0to1 ((float) circuit));
    };
}

// The checker is shared by the process: tests leave it idle.
struct CheckerState
{
    explicit CheckerState (fwc::upd::UpdateChecker& c) : checker (c) {}
    ~CheckerState()
    {
        checker.state = fwc::upd::UpdateChecker::Idle;
        checker.userInitiated = false;
        const juce::ScopedLock hold (checker.lock);
        checker.latestVersion = {};
        checker.message = {};
    }
    fwc::upd::UpdateChecker& checker;
};

void expand (FerrowCompressorEditor& ed, bool expanded)
{
    // Through the EXPAND tab's own handler, which lays the header out again.
    ed.expandButton.setToggleState (expanded, juce::sendNotificationSync);
    ASSERT_EQ (ed.historyExpanded, expanded);
}

int firstEntryWithZone (const PresetLibrary& library)
{
    for (int i = 0; i < library.entries.size(); ++i)
        if (library.entries.getReference (i).grHi > 0.0f)
            return i;
    return -1;
}

bool near (juce::Colour c, juce::uint32 argb, int tolerance)
{
    const juce::Colour e (argb);
    return std::abs (c.getRed() - e.getRed()) <= tolerance && std::abs (c.getGreen() - e.getGreen()) <= tolerance
           && std::abs (c.getBlue() - e.getBlue()) <= tolerance;
}
} // namespace

TEST (EditorHeaderWindow, PresetGroupCentresCollapsedAndSitsByBypassExpanded)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open (atCircuit (3));
    auto& ed = *open.ed;

    struct Case
    {
        bool expanded;
        int prev, name, nameWidth, next;
    };
    for (const auto& c : { Case { false, 419, 445, 230, 681 }, Case { true, 705, 731, 170, 907 }, Case { false, 419, 445, 230, 681 } })
    {
        SCOPED_TRACE (c.expanded ? "expanded" : "collapsed");
        expand (ed, c.expanded);
        EXPECT_EQ (ed.presetPrevButton.getBounds(), juce::Rectangle<int> (c.prev, 8, 20, 26));
        EXPECT_EQ (ed.presetNameButton.getBounds(), juce::Rectangle<int> (c.name, 8, c.nameWidth, 26));
        EXPECT_EQ (ed.presetNextButton.getBounds(), juce::Rectangle<int> (c.next, 8, 20, 26));
        EXPECT_EQ (ed.bypassButton.getBounds(), juce::Rectangle<int> (949, 8, 22, 26));
        EXPECT_EQ (ed.abButtonA.getBounds(), juce::Rectangle<int> (985, 8, 28, 26));
        EXPECT_EQ (ed.abButtonB.getBounds(), juce::Rectangle<int> (1010, 8, 16, 26));
        EXPECT_EQ (ed.saveButton.getBounds(), juce::Rectangle<int> (1044, 8, 22, 26));
        EXPECT_EQ (ed.settingsButton.getBounds(), juce::Rectangle<int> (1082, 8, 22, 26));
        EXPECT_EQ (ed.updateChip.getBounds(), juce::Rectangle<int> (208, 11, 112, 20));
    }
}

TEST (EditorHeaderWindow, UpdateChipShowsTheCheckerState)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open (atCircuit (3));
    auto& ed = *open.ed;
    ASSERT_NE (ed.updateChecker, nullptr);
    CheckerState restore (*ed.updateChecker);
    {
        const juce::ScopedLock hold (ed.updateChecker->lock);
        ed.updateChecker->latestVersion = "1.4.2";
        ed.updateChecker->message = "The server did not answer.";
    }
    ed.updateChecker->downloadPercent = 37;

    using S = fwc::upd::UpdateChecker;
    struct Case
    {
        int state;
        bool asked;
        const char* text;
        bool lit;
        const char* tooltip;
        bool visible;
    };
    const Case cases[] = {
        { S::Checking, false, "CHECKING...", false, "", false },
        { S::Checking, true, "CHECKING...", false, "", true },
        { S::UpToDate, false, "UP TO DATE", false, "", false },
        { S::UpToDate, true, "UP TO DATE", false, "", true },
        { S::UpdateAvailable, false, "UPDATE 1.4.2", true, "Click to download and install", true },
        { S::Downloading, false, "DOWNLOADING 37%", false, "", true },
        { S::Installing, false, "INSTALLING...", false, "", true },
        { S::RestartNeeded, false, "RESTART DAW", true, "Installed. Restart your DAW to use 1.4.2", true },
        { S::UpdateFailed, false, "UPDATE FAILED", false, "The server did not answer.", true },
        { S::CheckFailed, false, "CHECK FAILED", false, "The server did not answer.", false },
        { S::CheckFailed, true, "CHECK FAILED", false, "The server did not answer.", true },
        { 42, true, "", false, "", false },
        { S::Idle, true, "", false, "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.state) + (c.asked ? " asked" : ""));
        ed.updateChecker->state = c.state;
        ed.updateChecker->userInitiated = c.asked;
        ed.updateUpdateChip();
        EXPECT_EQ (ed.updateChip.getButtonText(), c.text);
        EXPECT_EQ (ed.updateChip.getToggleState(), c.lit);
        EXPECT_EQ (ed.updateChip.getTooltip(), c.tooltip);
        EXPECT_EQ (ed.updateChip.isVisible(), c.visible);
        EXPECT_EQ (ed.updateChipShown, c.visible);
        EXPECT_EQ (ed.updateChip.getBounds(), juce::Rectangle<int> (208, 11, 112, 20));
    }

    // A negative percent keeps its sign.
    ed.updateChecker->state = S::Downloading;
    ed.updateChecker->downloadPercent = -3;
    ed.updateUpdateChip();
    EXPECT_EQ (ed.updateChip.getButtonText(), "DOWNLOADING -3%");
}

TEST (EditorHeaderWindow, PresetNameMemoryKeysAndTargetZone)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open (atCircuit (3));
    auto& ed = *open.ed;

    EXPECT_EQ (ed.presetNameButton.getButtonText(), "Default");
    EXPECT_TRUE (ed.abButtonA.getToggleState());
    EXPECT_FALSE (ed.abButtonB.getToggleState());
    EXPECT_FALSE (ed.targetZone().show);

    const int zoned = firstEntryWithZone (ed.presetLibrary);
    ASSERT_GE (zoned, 0);
    const auto& entry = ed.presetLibrary.entries.getReference (zoned);
    ed.presetLibrary.current = zoned;
    ed.processorRef.memoryBActive = true;
    ed.refreshPresetDisplay();
    EXPECT_EQ (ed.presetNameButton.getButtonText(), entry.name);
    EXPECT_FALSE (ed.abButtonA.getToggleState());
    EXPECT_TRUE (ed.abButtonB.getToggleState());
    const auto zone = ed.targetZone();
    EXPECT_TRUE (zone.show);
    EXPECT_EQ (zone.low, entry.grLo);
    EXPECT_EQ (zone.high, entry.grHi);
    EXPECT_TRUE (ed.vuMeter.showZone);
    EXPECT_EQ (ed.vuMeter.zoneLow, entry.grLo);
    EXPECT_EQ (ed.vuMeter.zoneHigh, entry.grHi);

    // The zone switched off in the settings, then an index past the entries.
    ed.grZoneEnabled = false;
    EXPECT_FALSE (ed.targetZone().show);
    ed.grZoneEnabled = true;
    ed.presetLibrary.current = ed.presetLibrary.entries.size();
    ed.refreshPresetDisplay();
    EXPECT_EQ (ed.presetNameButton.getButtonText(), "Default");
    EXPECT_FALSE (ed.targetZone().show);
    EXPECT_FALSE (ed.vuMeter.showZone);
}

TEST (EditorHeaderWindow, RendersEveryModelOnItsPlateCollapsedAndExpanded)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    for (int circuit = 0; circuit < 9; ++circuit)
    {
        OpenEditor open (atCircuit (circuit));
        auto& ed = *open.ed;
        ASSERT_EQ (ed.palette, &getModelPalette (circuit));
        EXPECT_EQ (ed.presetNameButton.getButtonText(), "Default");
        EXPECT_TRUE (ed.getFaceplateImage().isValid());

        for (const bool expanded : { false, true })
        {
            expand (ed, expanded);
            const auto name = juce::String ("chassis-") + FerrowCompressorEditor::modelDisplayNames[circuit]
                              + (expanded ? "-expanded" : "");
            const auto files = bv3ntest::renderView (*open.win, name); // at 1, 1.5 and 2
            ASSERT_EQ (files.size(), 3);

            for (const int i : { 0, 2 })
            {
                const float scale = i == 0 ? 1.0f : 2.0f;
                SCOPED_TRACE (name + " @" + juce::String (scale));
                const auto image = juce::ImageFileFormat::loadFrom (files[i]);
                ASSERT_EQ (image.getWidth(), juce::roundToInt (1120 * scale));
                const auto at = [&] (float x, float y)
                { return image.getPixelAt (juce::roundToInt (x * scale), juce::roundToInt (y * scale)); };

                // Header: top line, gradient, bottom line, in a gap between the header's keys.
                EXPECT_TRUE (near (at (150, 0.2f), 0xFF3A3A40, 3));
                EXPECT_TRUE (near (at (150, 4), 0xFF28282D, 4));
                EXPECT_TRUE (near (at (150, 41.2f), 0xFF060607, 3));

                // The plate shows, not the plain body, where no control covers it.
                const auto plate = at (860, 745);
                EXPECT_FALSE (near (plate, 0xFF1A1A1A, 2)) << plate.toDisplayString (true);

                if (! expanded)
                {
                    // The groove is darker than the plate just beside it.
                    EXPECT_LT (at (208.5f, 345).getBrightness(), at (204, 345).getBrightness());
                }
            }
        }
    }
}

TEST (EditorHeaderWindow, TwoEditorsShareOneDecodedPlate)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor first (atCircuit (4)), second (atCircuit (4));
    const auto& plate = first.ed->getFaceplateImage();
    ASSERT_TRUE (plate.isValid());
    EXPECT_EQ (plate.getPixelData(), second.ed->getFaceplateImage().getPixelData());

    // BV-76 and BV-76B share a knob skin but not a plate.
    OpenEditor other (atCircuit (3));
    EXPECT_NE (plate.getPixelData(), other.ed->getFaceplateImage().getPixelData());
}
