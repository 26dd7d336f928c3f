// What the header's A/B keys, update chip and settings menu do.
#include "ui/editor/FerrowCompressorEditor.h"

#include "processor/FerrowCompressorProcessor.h"
#include "update/UpdateChecker.h"

namespace
{
// The ids start at 1 because a popup menu reports 0 when it is dismissed without a choice;
// settingsMenuResult lets that fall to its default.
enum SettingsItem
{
    openManualItem = 1,
    targetZoneItem = 2,
    infoBoxesItem = 3,
    updateItem = 6
};
} // namespace

// Connects the controls to the actions below. The callbacks hold a bare this, so none of them may
// run once the editor is gone.
void FerrowCompressorEditor::installHeaderActions()
{
    abButtonA.onClick = [this] { selectMemoryAAction(); };
    abButtonB.onClick = [this] { selectMemoryBAction(); };
    updateChip.onClick = [this] { updateChipAction(); };
    settingsButton.onClick = [this] { showSettingsPanel(); };
    updateRelay.onUpdate = [this] { updateUpdateChip(); };
    presetLibrary.onPresetChanged = [this] { refreshPresetDisplay(); };
}

void FerrowCompressorEditor::selectMemoryAAction()
{
    // The processor switches first, because refreshPresetDisplay reads the active memory from it
    // to light the A or B key.
    processorRef.selectABMemory (false);
    refreshPresetDisplay();
}

void FerrowCompressorEditor::selectMemoryBAction()
{
    processorRef.selectABMemory (true);
    refreshPresetDisplay();
}

// What a click does depends on the state at that moment. From a resting or failed check it starts
// a new one, and during installation it opens the installer. While checking, downloading,
// verifying or waiting for a restart, a click does nothing.
void FerrowCompressorEditor::updateChipAction()
{
    if (updateChecker == nullptr)
        return;

    using Checker = fwc::upd::UpdateChecker;
    switch (updateChecker->state.load())
    {
        case Checker::Idle:
        case Checker::UpToDate:
        case Checker::CheckFailed:     updateChecker->startCheck (true); break;
        case Checker::UpdateAvailable: updateChecker->startDownload(); break;
        case Checker::Installing:      updateChecker->openInstaller(); break;
        case Checker::UpdateFailed:    updateChecker->openDownloadInBrowser(); break;
        default:                       break;
    }
}

void FerrowCompressorEditor::hideUpdateChipLater()
{
    using Checker = fwc::upd::UpdateChecker;
    const int state = updateChecker != nullptr ? updateChecker->state.load() : (int) Checker::Idle;
    // Fires 5 s after a quiet answer. If the state has moved on, for example to an available
    // update, the chip now shows something else and must stay.
    if (state != Checker::UpToDate && state != Checker::CheckFailed)
        return;

    updateChipShown = false;
    updateChip.setVisible (false);
    layoutHeader();
}

//==============================================================================
std::vector<FerrowCompressorEditor::SettingsMenuItem> FerrowCompressorEditor::settingsMenuItems() const
{
    juce::String updateText ("Check for Updates");
    // With an update available the entry names the version, copied under the checker's lock.
    // settingsMenuResult makes the same distinction, so the entry downloads or checks as its text
    // says.
    if (updateChecker != nullptr && updateChecker->state.load() == fwc::upd::UpdateChecker::UpdateAvailable)
    {
        const juce::ScopedLock hold (updateChecker->lock);
        updateText = "Update to " + updateChecker->latestVersion + "...";
    }

    std::vector<SettingsMenuItem> items;
    items.push_back ({ "Open Manual", openManualItem, true, false, false });
    items.push_back ({ "Show Target Gain Reduction", targetZoneItem, true, grZoneEnabled, false });
    items.push_back ({ "Show Info Boxes", infoBoxesItem, true, helpEnabled, false });
    items.push_back ({ {}, 0, true, false, true });
    items.push_back ({ updateText, updateItem, true, false, false });
    return items;
}

int FerrowCompressorEditor::settingsMenuWidth()
{
    const auto font = menuLookAndFeel.getPopupMenuFont();
    float widest = 0.0f;
    // Only the three fixed texts are measured. The result is used as a minimum width, so a longer
    // update text may still widen the menu. With a widest text of 170.6 px the width is 170 + 62 =
    // 232.
    for (const char* text : { "Open Manual", "Show Target Gain Reduction", "Show Info Boxes" })
        widest = juce::jmax (widest, font.getStringWidthFloat (text));
    return (int) widest + 52 + 10;
}

void FerrowCompressorEditor::showSettingsPanel()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&menuLookAndFeel);
    for (const auto& item : settingsMenuItems())
    {
        if (item.separator)
            menu.addSeparator();
        else
            menu.addItem (item.id, item.text, item.enabled, item.ticked);
    }

    // Hangs below the button, right-aligned with it.
    const int width = settingsMenuWidth();
    const auto button = settingsButton.getScreenBounds();
    // The target starts one menu width left of the button's right edge and 2 px below it. With the
    // right edge at 1104 and a width of 232 it starts at x = 872.
    const juce::Rectangle<int> target (button.getRight() - width, button.getBottom() + 2, width, 1);

    // The menu runs asynchronously and the editor may be closed while it is open. The safe pointer
    // then turns null and the callback leaves without touching the editor.
    juce::Component::SafePointer<FerrowCompressorEditor> self (this);
    settingsMenuOpen = true;
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (target).withMinimumWidth (width),
                        [self] (int result)
                        {
                            if (self == nullptr)
                                return;
                            self->settingsMenuOpen = false;
                            self->settingsMenuResult (result);
                        });
}

void FerrowCompressorEditor::settingsMenuResult (int itemId)
{
    // A reference to the live state tree, so the switches below are stored with the plug-in's
    // state. Passing nullptr as undo manager keeps them out of the undo history.
    auto& root = processorRef.parameters.state;
    switch (itemId)
    {
        case openManualItem:
            // Nothing to report when no browser opens.
            if (updateChecker != nullptr && updateChecker->opener != nullptr)
                updateChecker->opener->openAddress (updateChecker->settings.manualAddress);
            break;

        case targetZoneItem:
            grZoneEnabled = ! grZoneEnabled;
            // The property records the off state, the inverse of the member, so both must be
            // written together. The refresh then recomputes the meter's zone from the new flag.
            root.setProperty ("grZoneOff", ! grZoneEnabled, nullptr);
            refreshPresetDisplay();
            break;

        case infoBoxesItem:
            helpEnabled = ! helpEnabled;
            root.setProperty ("helpOff", ! helpEnabled, nullptr);
            // A card already on display goes at once; turning the boxes on shows nothing by
            // itself.
            if (! helpEnabled)
                helpCard.setVisible (false);
            break;

        case updateItem:
            if (updateChecker == nullptr)
                break;
            // The state is read again because it may have changed while the menu was open.
            if (updateChecker->state.load() == fwc::upd::UpdateChecker::UpdateAvailable)
                updateChecker->startDownload();
            else
                updateChecker->startCheck (true);
            break;

        default:
            break;
    }
}
