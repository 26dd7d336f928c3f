// The header row: the update chip, the preset display and the header controls' places.
#include "ui/editor/FerrowCompressorEditor.h"

#include "processor/FerrowCompressorProcessor.h"
#include "update/UpdateChecker.h"

// An editor made and dropped unseen (a build's description writer, a host that only asks
// for the size) asks no server and writes no record: the window has not opened. The
// framework tells an editor nothing when the window it sits in appears, so the timer asks.
void FerrowCompressorEditor::startUpdateCheckOnceShown()
{
    // Called repeatedly, this does nothing until the editor is on screen, and nothing again once
    // the check has been handed over.
    if (updateCheckStarted || updateChecker == nullptr || ! isShowing())
        return;

    // Set before the call, so each editor asks for at most one automatic check.
    updateCheckStarted = true;
    updateChecker->checkIfDue();
}

// Brings the chip in line with the checker: text, lit state, tooltip, visibility and the timer
// that hides quiet answers. Without a checker the state counts as Idle and the chip is hidden.
void FerrowCompressorEditor::updateUpdateChip()
{
    using Checker = fwc::upd::UpdateChecker;
    // The state is read once, so the text, the lit state and the hide timer below all follow the
    // same value even if the checker moves on meanwhile.
    const int state = updateChecker != nullptr ? updateChecker->state.load() : (int) Checker::Idle;
    const bool asked = updateChecker != nullptr && updateChecker->userInitiated.load();

    juce::String latestVersion, message;
    if (updateChecker != nullptr)
    {
        // The two strings are shared with the checker and are copied under its lock. The lock ends
        // with this block, before any component is touched.
        const juce::ScopedLock hold (updateChecker->lock);
        latestVersion = updateChecker->latestVersion;
        message = updateChecker->message;
    }

    juce::String text, tooltip;
    bool visible = false;
    switch (state)
    {
        // Checking, UpToDate and CheckFailed show only when the user asked, so an automatic check
        // that finds nothing or fails stays silent. The states from UpdateAvailable to
        // UpdateFailed show either way.
        case Checker::Checking:        text = "CHECKING..."; visible = asked; break;
        case Checker::UpToDate:        text = "UP TO DATE"; visible = asked; break;
        case Checker::UpdateAvailable:
            text = "UPDATE " + latestVersion;
            tooltip = "Click to download and install";
            visible = true;
            break;
        case Checker::Downloading:
            // The pointer needs no test here: without a checker the state is Idle, which can't
            // reach this case.
            text = "DOWNLOADING " + juce::String (updateChecker->downloadPercent.load()) + "%";
            visible = true;
            break;
        case Checker::Verifying:       text = "VERIFYING..."; visible = true; break;
        case Checker::Installing:      text = "INSTALLING..."; visible = true; break;
        case Checker::RestartNeeded:
            text = "RESTART DAW";
            tooltip = "Installed. Restart your DAW to use " + latestVersion;
            visible = true;
            break;
        case Checker::UpdateFailed:    text = "UPDATE FAILED"; tooltip = message; visible = true; break;
        case Checker::CheckFailed:     text = "CHECK FAILED"; tooltip = message; visible = asked; break;
        default:                       break;
    }

    if (updateChip.getButtonText() != text)
        updateChip.setButtonText (text);
    updateChip.setToggleState (state == Checker::UpdateAvailable || state == Checker::RestartNeeded,
                               juce::dontSendNotification);
    updateChip.setTooltip (tooltip);

    if (visible != updateChipShown)
    {
        updateChipShown = visible;
        updateChip.setVisible (visible);
        layoutHeader();
    }

    // A quiet answer to the user's own check goes away again 5 s after it was shown. The
    // timer is the editor's own (not a process-wide delayed call), so closing the editor
    // leaves nothing pending.
    if (visible && asked && (state == Checker::UpToDate || state == Checker::CheckFailed))
    {
        // Each further call in a quiet state starts the 5 seconds afresh. A new check may begin
        // before the timer fires, so hideUpdateChipLater looks at the state again before hiding
        // anything.
        updateChipHide.onFire = [this] { hideUpdateChipLater(); };
        updateChipHide.startTimer (5000);
    }
}

FerrowCompressorEditor::TargetZone FerrowCompressorEditor::targetZone() const
{
    // The current index may point at no entry, so it is checked before use. A preset whose upper
    // bound is 0 or less has no zone, and the user's switch can turn the zone off for all presets.
    if (! presetLibrary.entries.isEmpty() && juce::isPositiveAndBelow (presetLibrary.current, presetLibrary.entries.size()))
    {
        const auto& entry = presetLibrary.entries.getReference (presetLibrary.current);
        if (entry.grHi > 0.0f && grZoneEnabled)
            return { true, entry.grLo, entry.grHi };
    }
    return {};
}

void FerrowCompressorEditor::refreshPresetDisplay()
{
    juce::String name ("Default");
    if (juce::isPositiveAndBelow (presetLibrary.current, presetLibrary.entries.size()))
        name = presetLibrary.entries.getReference (presetLibrary.current).name;
    if (presetNameButton.getButtonText() != name)
        presetNameButton.setButtonText (name);

    // The keys are set without notification because a notified toggle counts as a click, which
    // would select the memory again and come back here.
    abButtonA.setToggleState (! processorRef.memoryBActive, juce::dontSendNotification);
    abButtonB.setToggleState (processorRef.memoryBActive, juce::dontSendNotification);

    const auto zone = targetZone();
    vuMeter.zoneLow = zone.low;
    vuMeter.zoneHigh = zone.high;
    vuMeter.showZone = zone.show;
    vuMeter.repaint();

    if (presetBrowser != nullptr)
        presetBrowser->layoutPresetList();

    plateView.repaint();
}

// Reads historyExpanded, so it must run after that flag changes.
void FerrowCompressorEditor::layoutHeader()
{
    const int settingsX = 1082;
    const int nameWidth = historyExpanded ? 170 : 230;
    const int abX = settingsX - 97;
    const int bypassX = abX - 36;
    // The preset group is name width + 52 wide: two 20 px arrows and two 6 px gaps. Collapsed it
    // is centred on 560, from 419 to 701. Expanded it moves right, from 705 to 927, which leaves
    // 22 px before the bypass button at 949.
    const int prevX = historyExpanded ? bypassX - nameWidth - 74 : 560 - (nameWidth + 52) / 2;

    settingsButton.setBounds (settingsX, 8, 22, 26);
    saveButton.setBounds (settingsX - 38, 8, 22, 26);
    abButtonB.setBounds (settingsX - 72, 8, 16, 26);
    abButtonA.setBounds (abX, 8, 28, 26);
    bypassButton.setBounds (bypassX, 8, 22, 26);
    presetPrevButton.setBounds (prevX, 8, 20, 26);
    presetNameButton.setBounds (prevX + 26, 8, nameWidth, 26);
    presetNextButton.setBounds (prevX + nameWidth + 32, 8, 20, 26);
    undoButton.setBounds (59, 8, 22, 26);
    redoButton.setBounds (83, 8, 22, 26);
    updateChip.setBounds (208, 11, 112, 20);
}
