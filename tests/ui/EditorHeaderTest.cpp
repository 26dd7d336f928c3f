// The editor's header and chassis in a real window: preset display, memory keys, the
// update chip by checker state, the header's two layouts, and every model's plate.
#include "presets/PresetTestSupport.h"
#include "processor/FerrowCompressorProcessor.h"
#include "processor/ParameterIds.h"
#include "support/UiHarness.h"
#include "ui/editor/FerrowCompressorEditor.h"
#include "update/UpdateChecker.h"
#include "ui/SharedCheckerScope.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

namespace
{
using bv3ntest::firstEntryWithZone;
using bv3ntest::LoopbackServer;
using bv3ntest::OpenEditor;

// Opens at scale 1 with slot 1 on the given circuit.
std::function<void (FerrowCompressorProcessor&)> atCircuit (int circuit)
{
    // The returned function runs after this call has ended, so it captures circuit by value; a
    // reference would dangle.
    return [circuit] (FerrowCompressorProcessor& p)
    {
        p.editorScale = 1.0f;
        // makeSlotParamId counts from 0, so index 0 is the slot called 1 above.
        auto* type = p.parameters.getParameter (makeSlotParamId ("circuitType", 0));
        // setValueNotifyingHost takes a normalised value from 0 to 1, so the circuit index goes
        // through the parameter's own range first; a raw 3 would lie outside it.
        type->setValueNotifyingHost (type->convertTo0to1 ((float) circuit));
    };
}

// The checker is shared by the process: tests leave it idle.
struct CheckerState
{
    explicit CheckerState (fwc::upd::UpdateChecker& c) : checker (c) {}
    // Runs on every way out of a test, including the early return of a failed ASSERT, so a state
    // forced by one test does not leak into the next. Declare the guard after the OpenEditor:
    // locals are destroyed in reverse order, so the reset then happens while that editor still
    // exists.
    ~CheckerState()
    {
        checker.state = fwc::upd::UpdateChecker::Idle;
        checker.userInitiated = false;
        // The two strings are written under the checker's lock. The state and the user flag are
        // set before it is taken, as single values that the tests also access without the lock.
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
    // ASSERT needs a function returning void, and on failure it leaves only this helper; the
    // calling test carries on.
    ASSERT_EQ (ed.historyExpanded, expanded);
}

// Compares red, green and blue separately and ignores alpha. With 0xFF3A3A40 and tolerance 3, a
// red of 55 to 61 passes, since 0x3A is 58.
bool near (juce::Colour c, juce::uint32 argb, int tolerance)
{
    const juce::Colour e (argb);
    return std::abs (c.getRed() - e.getRed()) <= tolerance && std::abs (c.getGreen() - e.getGreen()) <= tolerance
           && std::abs (c.getBlue() - e.getBlue()) <= tolerance;
}
} // namespace

// Pins the header in pixels in both layouts. Only the preset group moves and changes width; the
// keys to its right and the update chip must keep the same bounds in each pass.
TEST (EditorHeaderWindow, PresetGroupCentresCollapsedAndSitsByBypassExpanded)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open (atCircuit (3));
    auto& ed = *open.ed;

    // Left edges and the name's width; heights and arrow widths are the same in both layouts.
    // Collapsed, the group runs from 419 to 681 + 20 = 701, so its middle is 560, half of the 1120
    // wide editor. Expanded, it runs from 705 to 927 and ends 22 short of the bypass key at 949.
    // Gaps inside the group are 6 in both: 419 + 20 + 6 = 445.
    struct Case
    {
        bool expanded;
        int prev, name, nameWidth, next;
    };
    // The collapsed case comes again at the end to prove that leaving the expanded view restores
    // the first layout in full.
    for (const auto& c : { Case { false, 419, 445, 230, 681 }, Case { true, 705, 731, 170, 907 }, Case { false, 419, 445, 230, 681 } })
    {
        SCOPED_TRACE (c.expanded ? "expanded" : "collapsed");
        expand (ed, c.expanded);
        EXPECT_EQ (ed.presetPrevButton.getBounds(), juce::Rectangle<int> (c.prev, 8, 20, 26));
        EXPECT_EQ (ed.presetNameButton.getBounds(), juce::Rectangle<int> (c.name, 8, c.nameWidth, 26));
        EXPECT_EQ (ed.presetNextButton.getBounds(), juce::Rectangle<int> (c.next, 8, 20, 26));
        EXPECT_EQ (ed.bypassButton.getBounds(), juce::Rectangle<int> (949, 8, 22, 26));
        // A reaches to 985 + 28 = 1013 and B starts at 1010, so the two keys overlap by 3 pixels;
        // changing either one's bounds affects that shared strip.
        EXPECT_EQ (ed.abButtonA.getBounds(), juce::Rectangle<int> (985, 8, 28, 26));
        EXPECT_EQ (ed.abButtonB.getBounds(), juce::Rectangle<int> (1010, 8, 16, 26));
        EXPECT_EQ (ed.saveButton.getBounds(), juce::Rectangle<int> (1044, 8, 22, 26));
        EXPECT_EQ (ed.settingsButton.getBounds(), juce::Rectangle<int> (1082, 8, 22, 26));
        EXPECT_EQ (ed.updateChip.getBounds(), juce::Rectangle<int> (208, 11, 112, 20));
    }
}

// Sets the checker's fields by hand and calls updateUpdateChip directly, so the mapping from state
// to chip is tested without a thread, a server or a notification.
TEST (EditorHeaderWindow, UpdateChipShowsTheCheckerState)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open (atCircuit (3));
    auto& ed = *open.ed;
    ASSERT_NE (ed.updateChecker, nullptr);
    CheckerState restore (*ed.updateChecker);
    {
        // The inner block ends the hold on the lock before the chip is updated below.
        const juce::ScopedLock hold (ed.updateChecker->lock);
        ed.updateChecker->latestVersion = "1.4.2";
        ed.updateChecker->message = "The server did not answer.";
    }
    ed.updateChecker->downloadPercent = 37;

    using S = fwc::upd::UpdateChecker;
    // "asked" goes into userInitiated, "lit" is the chip's toggle state, and the rest is what the
    // chip must then show.
    struct Case
    {
        int state;
        bool asked;
        const char* text;
        bool lit;
        const char* tooltip;
        bool visible;
    };
    // Checking, UpToDate and CheckFailed are shown only if the user asked, yet their text is set
    // even while the chip is hidden. An available update, a download, an install, a needed restart
    // and a failed update show without being asked for. The value 42 must give the same blank,
    // hidden chip as Idle, even with the user flag set.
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
    // One editor goes through all the cases, so each also proves that the last one's leftovers are
    // gone: Downloading follows UpdateAvailable and must clear both its light and its tooltip.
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
        // updateChipShown has to agree with the real visibility, and the bounds below stay put
        // even while the chip is hidden.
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

    // With no preset chosen the name falls back to "Default", memory A is lit and there is no
    // target zone.
    EXPECT_EQ (ed.presetNameButton.getButtonText(), "Default");
    EXPECT_TRUE (ed.abButtonA.getToggleState());
    EXPECT_FALSE (ed.abButtonB.getToggleState());
    EXPECT_FALSE (ed.targetZone().show);

    const int zoned = firstEntryWithZone (ed.presetLibrary);
    // A negative index would mean that no entry has a zone, and the lookup on the next line needs
    // a real one.
    ASSERT_GE (zoned, 0);
    const auto& entry = ed.presetLibrary.entries.getReference (zoned);
    // These two fields are written directly, without applying the preset or switching memories, so
    // the checks below depend on refreshPresetDisplay alone.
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
    // The refresh also hands the zone on to the meter, which keeps its own copy of the limits;
    // both must match the entry.
    EXPECT_TRUE (ed.vuMeter.showZone);
    EXPECT_EQ (ed.vuMeter.zoneLow, entry.grLo);
    EXPECT_EQ (ed.vuMeter.zoneHigh, entry.grHi);

    // The zone switched off in the settings, then an index past the entries.
    ed.grZoneEnabled = false;
    // targetZone looks at the setting when called, so no refresh is needed in between.
    EXPECT_FALSE (ed.targetZone().show);
    // Switched back on first, so that the missing zone below can only come from the index.
    ed.grZoneEnabled = true;
    // size() is one past the last entry. Such an index must act like no preset at all, and the
    // refresh must also take the old zone off the meter.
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
        // Compares addresses, not colours: the editor has to point at the very palette object that
        // getModelPalette returns for this circuit.
        ASSERT_EQ (ed.palette, &getModelPalette (circuit));
        EXPECT_EQ (ed.presetNameButton.getButtonText(), "Default");
        EXPECT_TRUE (ed.getFaceplateImage().isValid());

        for (const bool expanded : { false, true })
        {
            expand (ed, expanded);
            const auto name = juce::String ("chassis-") + FerrowCompressorEditor::modelDisplayNames[circuit]
                              + (expanded ? "-expanded" : "");
            const auto views = bv3ntest::renderView (*open.win, name); // at 1, 1.5 and 2
            // An ASSERT, because views 0 and 2 are read below.
            ASSERT_EQ (views.size(), 3);

            // Views 0 and 2 are the renders at scale 1 and 2; the one at 1.5 is only counted.
            for (const int i : { 0, 2 })
            {
                const float scale = i == 0 ? 1.0f : 2.0f;
                SCOPED_TRACE (name + " @" + juce::String (scale));
                const auto& image = views.getReference (i);
                ASSERT_EQ (image.getWidth(), juce::roundToInt (1120 * scale));
                // Takes a point in unscaled editor coordinates and reads the matching pixel of the
                // scaled image. For the header's bottom line, y = 41.2 reads row 41 at scale 1 and
                // row 82 at scale 2; y = 0.2 reads row 0 at both.
                const auto at = [&] (float x, float y)
                { return image.getPixelAt (juce::roundToInt (x * scale), juce::roundToInt (y * scale)); };

                // Header: top line, gradient, bottom line, in a gap between the header's keys.
                EXPECT_TRUE (near (at (150, 0.2f), 0xFF3A3A40, 3));
                EXPECT_TRUE (near (at (150, 4), 0xFF28282D, 4));
                EXPECT_TRUE (near (at (150, 41.2f), 0xFF060607, 3));

                // The plate shows, not the plain body, where no control covers it.
                const auto plate = at (860, 745);
                // The plate has no single expected colour here, so the check is only that the
                // pixel is not the body's grey. The colour found is printed on failure.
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
    // Equal pointers mean that both images refer to one block of pixel data; two separate decodes
    // would look alike but fail here. Both editors are open at the same time, so the data is
    // shared while in use.
    EXPECT_EQ (plate.getPixelData(), second.ed->getFaceplateImage().getPixelData());

    // BV-76 and BV-76B share a knob skin but not a plate.
    OpenEditor other (atCircuit (3));
    EXPECT_NE (plate.getPixelData(), other.ed->getFaceplateImage().getPixelData());
}

namespace
{
using bv3ntest::SharedCheckerScope;
using Checker = fwc::upd::UpdateChecker;

// Waits in the message loop until a delay scheduled now has run; hides scheduled
// just before with a shorter delay have run by then too.
void waitOutDelay (int milliseconds)
{
    bool done = false;
    // The timer fires from the message loop, so the loop below has to keep pumping messages; a
    // plain sleep would never let it run.
    juce::Timer::callAfterDelay (milliseconds, [&done] { done = true; });
    // Allows 20 seconds beyond the delay for a slow machine: a wait of 5100 ms gives up after 25.1
    // s.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds + 20000;
    while (! done && juce::Time::getMillisecondCounter() < end)
        bv3ntest::pumpMessages (20);
    ASSERT_TRUE (done);
}
} // namespace

// Clicks the chip in ten checker states and follows the outcome three ways: the state right after
// the click, what reached the local server or the file opener, and the chip's final text.
TEST (EditorHeaderWindow, UpdateChipClickActsOnTheStateAtClickTime)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open (atCircuit (3));
    auto& ed = *open.ed;
    ASSERT_NE (ed.updateChecker, nullptr);
    SharedCheckerScope scope (open.proc->updateChecker);
    ASSERT_TRUE (scope.server.isRunning());
    auto& checker = scope.checker;

    const auto feed = SharedCheckerScope::feedPath();
    const juce::String package ("/dl/bv3n/mac/9.0?via=plugin");
    // The feed offers 9.0, so a check that runs to its end settles on UpdateAvailable.
    LoopbackServer::Reply answer;
    answer.body = "{\"version\": \"9.0\"}";
    scope.server.reply (feed, answer);
    // The package itself is answered with 404, so a download started by the click ends in
    // UpdateFailed and goes no further.
    LoopbackServer::Reply missing;
    missing.status = 404;
    scope.server.reply (package, missing);

    // What the installer hand-over may open: the very file it verified.
    const auto installer = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("chip-BV-3N-9.0.pkg");
    // The full address the opener must receive when the chip is clicked after a failed update.
    const auto download = checker.settings.releaseServerBase + package;

    struct Case
    {
        int state;
        int afterClick;      // read before the thread or the notification runs
        const char* request; // the server's next request, or none
        juce::String opened; // the opener's argument, or none
        int settled;
        const char* chip;    // the chip's text once the notification arrived
    };
    // Idle, UpToDate and CheckFailed start a check, and UpdateAvailable starts the download.
    // Installing hands the package to the opener and asks for a restart, while UpdateFailed opens
    // the download address and keeps its state. In the busy states and in RestartNeeded a click
    // must change nothing, send nothing and open nothing.
    const Case cases[] = {
        { Checker::Idle, Checker::Checking, "feed", {}, Checker::UpdateAvailable, "UPDATE 9.0" },
        { Checker::UpToDate, Checker::Checking, "feed", {}, Checker::UpdateAvailable, "UPDATE 9.0" },
        { Checker::CheckFailed, Checker::Checking, "feed", {}, Checker::UpdateAvailable, "UPDATE 9.0" },
        { Checker::UpdateAvailable, Checker::Downloading, "package", {}, Checker::UpdateFailed, "UPDATE FAILED" },
        { Checker::Installing, Checker::RestartNeeded, nullptr, installer.getFullPathName(), Checker::RestartNeeded,
          "RESTART DAW" },
        { Checker::UpdateFailed, Checker::UpdateFailed, nullptr, download, Checker::UpdateFailed, "UPDATE FAILED" },
        { Checker::Checking, Checker::Checking, nullptr, {}, Checker::Checking, "CHECKING..." },
        { Checker::Downloading, Checker::Downloading, nullptr, {}, Checker::Downloading, "DOWNLOADING 0%" },
        { Checker::Verifying, Checker::Verifying, nullptr, {}, Checker::Verifying, "VERIFYING..." },
        { Checker::RestartNeeded, Checker::RestartNeeded, nullptr, {}, Checker::RestartNeeded, "RESTART DAW" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.state);
        installer.replaceWithText ("package");
        scope.setState (c.state, true, "9.0");
        {
            // The message is emptied here so that the text checked at the end of the UpdateFailed
            // case can only come from the click.
            const juce::ScopedLock hold (checker.lock);
            checker.message = {};
            checker.destination = installer;
            bv3ntest::markVerified (checker, installer);
        }
        // The Downloading case expects exactly "DOWNLOADING 0%", whatever an earlier case's
        // download left behind.
        checker.downloadPercent = 0;
        // Brings the editor up to date with the forced state before the click.
        scope.notify();
        // The server's and the opener's records grow over the whole loop, so each case compares
        // against the counts from just before its click.
        const auto requestsBefore = scope.server.requests().size();
        const auto openerBefore = scope.tools.openerCalls().size();

        ASSERT_TRUE (ed.updateChip.onClick != nullptr);
        // Calls the handler directly and not through the window, so no message is handled before
        // the state is read on the next line. From Idle that reads Checking; after settle() it is
        // UpdateAvailable.
        ed.updateChip.onClick();
        EXPECT_EQ (checker.state.load(), c.afterClick);
        scope.settle();
        EXPECT_EQ (checker.state.load(), c.settled);

        const auto requests = scope.server.requests();
        if (c.request != nullptr)
        {
            // An ASSERT, since the last element is read next; on an empty list that index would be
            // -1.
            ASSERT_EQ (requests.size(), requestsBefore + 1);
            // The table's short words stand for the real paths, which are not known until the test
            // runs.
            EXPECT_EQ (requests[requests.size() - 1], juce::String (c.request) == "feed" ? feed : package);
        }
        else
        {
            EXPECT_EQ (requests.size(), requestsBefore);
        }

        // The opener is started and not waited for.
        if (c.opened.isNotEmpty())
            bv3ntest::waitFor ([&] { return scope.tools.openerCalls().size() > openerBefore; });

        // Read after the wait above. If no opening is expected there is no wait, and the count
        // must simply be unchanged.
        const auto calls = scope.tools.openerCalls();
        if (c.opened.isNotEmpty())
        {
            ASSERT_EQ (calls.size(), openerBefore + 1);
            EXPECT_EQ (calls[calls.size() - 1], c.opened);
        }
        else
        {
            EXPECT_EQ (calls.size(), openerBefore);
        }

        // The chip follows whatever the click led to.
        EXPECT_EQ (ed.updateChip.getButtonText(), c.chip);
        EXPECT_TRUE (ed.updateChip.isVisible());
        if (c.state == Checker::UpdateFailed)
        {
            EXPECT_EQ (scope.message(), Checker::opensInBrowserMessage);
        }
    }
    installer.deleteFile();
}

// The automatic check starts when the editor is first on screen. One made and dropped
// unseen (a build's LV2 description writer does that) asks no server and writes no record.
TEST (EditorHeaderWindow, AutomaticCheckWaitsUntilTheEditorIsOnScreen)
{
    // Uses a bare processor instead of OpenEditor, because the first editor must never get a
    // window.
    ASSERT_TRUE (bv3ntest::haveDisplay());
    FerrowCompressorProcessor proc;
    SharedCheckerScope scope (proc.updateChecker);
    ASSERT_TRUE (scope.server.isRunning());
    LoopbackServer::Reply current;
    // The feed reports the running version itself, so the one check that does happen ends in
    // UpToDate.
    current.body = juce::String ("{\"version\": \"") + fwc::upd::kPluginVersion + "\"}";
    scope.server.reply (SharedCheckerScope::feedPath(), current);

    // Due, as on a machine that never checked.
    const auto record = appSupportFolder().getChildFile ("update.json");
    record.deleteFile();
    // With no record on disk and both times at zero a check is due, so the silence that follows is
    // down to the editor not being on screen.
    scope.checker.lastCheck = 0;
    scope.checker.lastAttempt = 0;

    auto* unseen = proc.createEditorIfNeeded();
    ASSERT_NE (unseen, nullptr);
    // Gives a check that started too early the time to show itself before the editor goes.
    bv3ntest::pumpMessages (300);
    // The processor must be told before the editor is deleted. Until then it counts it as its
    // active editor, and createEditorIfNeeded below would return the deleted one.
    proc.editorBeingDeleted (unseen);
    delete unseen;
    EXPECT_FALSE (scope.checker.isThreadRunning());
    EXPECT_EQ (scope.checker.state.load(), Checker::Idle);
    EXPECT_EQ (scope.checker.lastAttempt.load(), 0);
    EXPECT_FALSE (record.exists());
    EXPECT_TRUE (scope.server.requests().isEmpty());

    auto* shown = proc.createEditorIfNeeded();
    {
        // The window only borrows the editor, so it gets its own block: it closes first, and the
        // test deletes the editor afterwards.
        bv3ntest::TestWindow window (*shown);
        ASSERT_TRUE (scope.server.waitForRequests (1, 10000));
        scope.settle();
        EXPECT_EQ (scope.server.requests(), juce::StringArray (SharedCheckerScope::feedPath()));
        EXPECT_EQ (scope.checker.state.load(), Checker::UpToDate);
        EXPECT_TRUE (record.existsAsFile());

        // More time in the message loop, in which a second check for the same opening would turn
        // up.
        bv3ntest::pumpMessages (200);
        EXPECT_EQ (scope.server.requests().size(), 1) << "once for the editor's opening";
    }
    proc.editorBeingDeleted (shown);
    delete shown;
}

TEST (EditorHeaderWindow, QuietUserCheckResultHidesAfterFiveSecondsUnlessTheCheckerMovedOn)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open (atCircuit (3));
    // Held by pointer so that it can be closed in the middle of the test, while its delayed hide
    // is still pending.
    auto closing = std::make_unique<OpenEditor> (atCircuit (3));
    auto& ed = *open.ed;
    ASSERT_NE (ed.updateChecker, nullptr);
    SharedCheckerScope scope (open.proc->updateChecker);

    // An automatic check that ended quietly shows nothing and schedules nothing.
    scope.setState (Checker::UpToDate, false);
    scope.notify();
    EXPECT_FALSE (ed.updateChip.isVisible());

    // Both editors hear of the user's check through their relays; one closes before its hide runs.
    for (const int result : { (int) Checker::UpToDate, (int) Checker::CheckFailed })
    {
        SCOPED_TRACE (result);
        scope.setState (result, true);
        scope.notify();
        ASSERT_TRUE (ed.updateChip.isVisible());
        // The second editor exists only in the first pass; in the second, closing is null and the
        // reset below does nothing.
        ASSERT_TRUE (closing == nullptr || closing->ed->updateChip.isVisible());
        closing.reset();

        // Scheduled after the five-second hide and 100 ms longer, so the hide has run by the time
        // this returns.
        waitOutDelay (5100);
        EXPECT_FALSE (ed.updateChip.isVisible());
        EXPECT_FALSE (ed.updateChipShown);
        EXPECT_EQ (ed.updateChip.getBounds(), juce::Rectangle<int> (208, 11, 112, 20));
    }

    // A click on "UP TO DATE" starts a new check, which still runs when the hide comes due.
    LoopbackServer::Reply slow;
    slow.body = "{\"version\": \"9.0\"}";
    // The answer is held back longer than the five seconds of the pending hide, so the new check
    // is normally still running when that hide fires.
    slow.stallSeconds = 5.5;
    scope.server.reply (SharedCheckerScope::feedPath(), slow);
    scope.setState (Checker::UpToDate, true);
    scope.notify();
    ASSERT_TRUE (ed.updateChip.isVisible());
    // triggerClick only posts the click, so the loop below pumps messages for about 5 seconds at
    // most until the checker has left UpToDate.
    ed.updateChip.triggerClick();
    for (int i = 0; i < 500 && scope.checker.state.load() == Checker::UpToDate; ++i)
        bv3ntest::pumpMessages (10);
    ASSERT_EQ (scope.checker.state.load(), Checker::Checking);
    EXPECT_TRUE (scope.checker.userInitiated.load());
    // Delivers the checker's pending change notification now, so the chip's text can be read at
    // once.
    scope.checker.handleUpdateNowIfNeeded();
    EXPECT_EQ (ed.updateChip.getButtonText(), "CHECKING...");

    waitOutDelay (5100);
    EXPECT_TRUE (ed.updateChip.isVisible());
    EXPECT_TRUE (ed.updateChipShown);
    // The stalled reply is due only shortly after this wait, so on a slow machine it may already
    // be in; both states prove that the old hide left the chip alone.
    const int moved = scope.checker.state.load();
    EXPECT_TRUE (moved == Checker::Checking || moved == Checker::UpdateAvailable) << moved;
    scope.settle();
    // The states forced earlier made no request of their own, so the click accounts for the single
    // one.
    EXPECT_EQ (scope.server.requests(), juce::StringArray (SharedCheckerScope::feedPath()));
    EXPECT_EQ (ed.updateChip.getButtonText(), "UPDATE 9.0");
    EXPECT_TRUE (ed.updateChip.isVisible());
}

TEST (EditorHeaderWindow, MemoryKeysSwitchThroughTheProcessorAndAlwaysRefresh)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open (atCircuit (3));
    auto& ed = *open.ed;
    auto& p = *open.proc;
    auto* threshold = p.parameters.getParameter ("threshold");
    ASSERT_NE (threshold, nullptr);
    const auto click = [&] (juce::Button& key)
    {
        open.win->click (key, key.getLocalBounds().getCentre().toFloat());
        bv3ntest::pumpMessages (20);
    };
    // A snapshot of every parameter's normalised value, so that a whole memory can be compared at
    // once.
    const auto values = [&]
    {
        std::vector<float> v;
        for (auto* parameter : p.getParameters())
            v.push_back (parameter->getValue());
        return v;
    };

    // "A" while A is active: nothing written, no undo step, and the keys are lit again.
    const auto before = values();
    const auto steps = p.undoStack.size();
    // Both lights are put wrong on purpose, without calling the handlers. Nothing is switched by
    // the click on A, so right lights afterwards prove that the refresh happens anyway.
    ed.abButtonA.setToggleState (false, juce::dontSendNotification);
    ed.abButtonB.setToggleState (true, juce::dontSendNotification);
    click (ed.abButtonA);
    EXPECT_EQ (values(), before);
    EXPECT_EQ (p.undoStack.size(), steps);
    EXPECT_FALSE (p.memoryBActive);
    EXPECT_TRUE (ed.abButtonA.getToggleState());
    EXPECT_FALSE (ed.abButtonB.getToggleState());

    // B starts as a copy; an edit there is kept apart from A, each switch one undo step.
    click (ed.abButtonB);
    EXPECT_TRUE (p.memoryBActive);
    EXPECT_FALSE (ed.abButtonA.getToggleState());
    EXPECT_TRUE (ed.abButtonB.getToggleState());
    EXPECT_EQ (values(), before);

    // Memory A's threshold, read while B is active but still an exact copy; the return to A must
    // bring it back.
    const float original = threshold->getValue();
    setParameterWithGesture (threshold, threshold->convertTo0to1 (-20.0f));
    // Counted after the edit, so that the edit's own undo step is not mistaken for that of the
    // switch.
    const auto afterEdit = p.undoStack.size();
    click (ed.abButtonA);
    EXPECT_FLOAT_EQ (threshold->getValue(), original);
    EXPECT_EQ (p.undoStack.size(), afterEdit + 1);
    EXPECT_TRUE (ed.abButtonA.getToggleState());

    click (ed.abButtonB);
    // The value went through the normalised range and back, hence a tolerance and not an exact
    // match.
    EXPECT_NEAR (threshold->convertFrom0to1 (threshold->getValue()), -20.0f, 1.0e-3f);
    EXPECT_TRUE (ed.abButtonB.getToggleState());
}

TEST (EditorHeaderWindow, PresetChangeRefreshesTheDisplay)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open (atCircuit (3));
    auto& ed = *open.ed;
    const int zoned = firstEntryWithZone (ed.presetLibrary);
    ASSERT_GE (zoned, 0);

    // No refreshPresetDisplay call here, unlike in the test of the name and zone: applying a
    // preset has to reach the editor's display by itself.
    ed.presetLibrary.applyPreset (zoned);
    EXPECT_EQ (ed.presetNameButton.getButtonText(), ed.presetLibrary.entries.getReference (zoned).name);
    EXPECT_TRUE (ed.vuMeter.showZone);
}

TEST (EditorHeaderWindow, PresetArrowsStepThroughTheListAndWrap)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    OpenEditor open (atCircuit (3));
    auto& ed = *open.ed;
    auto& library = ed.presetLibrary;
    const auto click = [&] (juce::Button& b) { open.win->click (b, b.getLocalBounds().toFloat().getCentre()); };
    // visible holds indices into entries, so a position in the visible list takes two lookups to
    // give a name.
    const auto shownName = [&] (int visibleIndex) { return library.entries.getReference (library.visible[visibleIndex]).name; };

    // From no preset, "<" takes the last one and ">" then wraps round to the first.
    click (ed.presetPrevButton);
    // The second ">" below reads visible[1], and with a single preset the wrap could not be told
    // from standing still.
    ASSERT_GT (library.visible.size(), 1);
    EXPECT_EQ (ed.presetNameButton.getButtonText(), shownName (library.visible.size() - 1));
    // Taken after the "<" click, so the two steps expected at the end are those of the two ">"
    // clicks, the one that wraps included.
    const auto undoDepth = open.proc->undoStack.size();

    click (ed.presetNextButton);
    EXPECT_EQ (ed.presetNameButton.getButtonText(), shownName (0));
    click (ed.presetNextButton);
    EXPECT_EQ (ed.presetNameButton.getButtonText(), shownName (1));
    EXPECT_EQ (open.proc->undoStack.size(), undoDepth + 2) << "one undo step per preset";
}
