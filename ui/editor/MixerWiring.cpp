/*
 * Connects the mixer panels to the editor and runs the floating mixer window. The window is built
 * on its first show and afterwards only hidden and shown, so its panel and size survive. The
 * docked and the window panel share the same wiring, and a chain edit from either one rebuilds
 * both. The remaining functions are meant to be called repeatedly: one moves and hides the
 * floating windows along with the editor, the other refreshes whichever panels are visible.
 */
#include "ui/editor/FerrowCompressorEditor.h"

#include "bridge/ControllerBridge.h"
#include "processor/FerrowCompressorProcessor.h"
#include "ui/editor/HostActivity.h"
#include "ui/editor/MixerHost.h"
#include "ui/editor/MixerWindow.h"

namespace
{
constexpr float minMixerScale = 0.5f;
constexpr float maxMixerScale = 2.0f;
constexpr int titleBarAllowance = 28;

// Only raises an atomic flag on the bridge, and does nothing when the processor has no bridge.
void markMixerDirty (FerrowCompressorProcessor& processor)
{
    if (auto* bridge = processor.bridge.get())
        bridge->mixerDirty.store (true);
}

// The window's content keeps the panel's proportion and the 0.5..2 scale range; the
// constrainer works on the whole window, so the native frame is added to every figure.
void constrainMixerWindow (juce::ComponentBoundsConstrainer& constrainer, juce::BorderSize<int> frame)
{
    const int fw = frame.getLeftAndRight();
    const int fh = frame.getTopAndBottom();
    const int w = MixerPanel::contentWidth;
    const int h = MixerPanel::contentHeight;
    // With a frame of 28 above and nothing elsewhere, the ratio is 1040 / 588 and the limits run
    // from 520 x 308 to 2080 x 1148. Without the frame in these figures the content itself would
    // drift from its proportion.
    constrainer.setFixedAspectRatio ((double) (w + fw) / (double) (h + fh));
    constrainer.setSizeLimits (w / 2 + fw, h / 2 + fh, w * 2 + fw, h * 2 + fh);
}
} // namespace

void FerrowCompressorEditor::wireMixer (MixerPanel& panel)
{
    // The panel stores just this pointer, so the palette has to outlive it.
    panel.palette = &getModelPalette (0);

    panel.onSelectSlot = [this] (int slot) { focusSlot (slot); };

    panel.onRemoveSlot = [this] (int slot) {
        removeSlot (slot);
        // Both panels show the same chain, and either may not exist yet, hence the separate null
        // checks.
        if (mixerPanel != nullptr)
            mixerPanel->rebuildMixer (true);
        if (windowMixerPanel != nullptr)
            windowMixerPanel->rebuildMixer (true);
    };

    panel.onAddBranch = [this] {
        // Goes through the add button's own handler, so a slot added from the mixer takes the same
        // path as one added there.
        if (addSlotButton.onClick != nullptr)
            addSlotButton.onClick();
        if (mixerPanel != nullptr)
            mixerPanel->rebuildMixer (true);
        if (windowMixerPanel != nullptr)
            windowMixerPanel->rebuildMixer (true);
    };
}

void FerrowCompressorEditor::showMixerWindow (bool show)
{
    if (! show)
    {
        if (mixerWindow != nullptr)
            mixerWindow->setVisible (false);
        markMixerDirty (processorRef);
        return;
    }

    if (mixerWindow == nullptr)
    {
        mixerWindow = std::make_unique<MixerWindow>();

        auto panel = std::make_unique<MixerPanel> (processorRef);
        panel->setComponentID ("windowMixerPanel");
        // The raw pointer is taken before ownership moves on to the host and then to the window;
        // it is valid only while they hold the panel.
        windowMixerPanel = panel.get();
        panel->setLookAndFeel (&mainLookAndFeel);
        wireMixer (*panel);
        panel->floating = true;
        if (panel->detachButton.getButtonText() != "DOCK")
        {
            panel->detachButton.setButtonText ("DOCK");
            panel->detachButton.repaint();
        }
        panel->rebuildMixer (true);

        // Shared by the close button, the panel's CLOSE and its DOCK action. It captures the
        // editor, so the editor must outlive these callbacks.
        const auto hideWindow = [this] {
            if (mixerWindow != nullptr)
                mixerWindow->setVisible (false);
            markMixerDirty (processorRef);
        };
        panel->onClose = hideWindow;
        // Docking hides the window first, then triggers the mixer button, provided the docked
        // panel exists.
        panel->onDetach = [this, hideWindow] {
            hideWindow();
            if (mixerPanel != nullptr && mixerButton.onClick != nullptr)
                mixerButton.onClick();
        };
        panel->setBounds (panel->getX(), panel->getY(), MixerPanel::contentWidth, MixerPanel::contentHeight);

        auto host = std::make_unique<MixerHost> (std::move (panel));

        float scale = processorRef.mixerScale.load();
        // Written as a negated comparison so that NaN is rejected as well as values near zero. The
        // mixer's own scale comes first, then the editor's, then 1; an editor scale of 3 is
        // limited to 2 and gives a 2080 x 1120 host.
        if (! (scale > 0.05f))
            scale = processorRef.editorScale.load();
        if (! (scale > 0.05f))
            scale = 1.0f;
        scale = juce::jlimit (minMixerScale, maxMixerScale, scale);
        host->setSize (juce::roundToInt ((float) MixerPanel::contentWidth * scale),
                       juce::roundToInt ((float) MixerPanel::contentHeight * scale));
        host->onScaleChanged = [this] (float s) { processorRef.mixerScale.exchange (s); };

        // The size is read now because the next step gives the host away.
        const int hostWidth = host->getWidth();
        const int hostHeight = host->getHeight();
        mixerWindow->setContentOwned (host.release(), true);

        mixerWindow->setUsingNativeTitleBar (true);
        mixerWindow->setResizable (true, false);
        // The framework's window has no constrainer until limits are given: install the
        // default one, then hold it to the panel's proportion.
        mixerWindow->setResizeLimits (MixerPanel::contentWidth / 2, MixerPanel::contentHeight / 2,
                                      MixerPanel::contentWidth * 2, MixerPanel::contentHeight * 2);
        // No native frame has been measured at this point, so the limits start with an empty one
        // and are corrected after the window is shown.
        if (auto* constrainer = mixerWindow->getConstrainer())
            constrainMixerWindow (*constrainer, {});

        mixerWindow->setAlwaysOnTop (true);
        mixerWindow->onCloseButton = hideWindow;

        // Centred with room for a title bar above the content; the content keeps its size.
        mixerWindow->centreAroundComponent (this, hostWidth, hostHeight + titleBarAllowance);
        mixerWindow->setSize (hostWidth, hostHeight);
    }

    mixerWindow->setVisible (true);

    // The native peer reports its frame only where it is known, so this runs on every show and
    // otherwise leaves the earlier limits in place.
    if (auto* constrainer = mixerWindow->getConstrainer())
        if (auto* peer = mixerWindow->getPeer())
            if (const auto frame = peer->getFrameSizeIfPresent())
                constrainMixerWindow (*constrainer, *frame);

    mixerWindow->toFront (true);

    // The periodic refresh skips a hidden window, so its panel may have missed chain changes and
    // is rebuilt by force.
    if (windowMixerPanel != nullptr)
        windowMixerPanel->rebuildMixer (true);

    markMixerDirty (processorRef);
}

void FerrowCompressorEditor::followWithFloatingWindows()
{
    // Floating windows move with the editor; the first tick only records where it is.
    const auto position = localPointToGlobal (juce::Point<int>());
    // The screen origin doubles as the mark for "nothing recorded yet". A move from (100, 100) to
    // (130, 90) shifts each window by (30, -10).
    if (position != lastScreenPosition && lastScreenPosition != juce::Point<int>())
    {
        const auto delta = position - lastScreenPosition;
        if (presetBrowser != nullptr)
            presetBrowser->setTopLeftPosition (presetBrowser->getPosition() + delta);
        if (mixerWindow != nullptr)
            mixerWindow->setTopLeftPosition (mixerWindow->getPosition() + delta);
    }
    lastScreenPosition = position;

    // They step aside while the host is in the background and come back as they were.
    const bool active = (runsInAppExtension() || hostIsActive()) && isShowing();
    // The flag lets each branch run only on a change of state. Without it, a second inactive pass
    // would record the already hidden windows as not visible and they would stay hidden.
    if (active && floatingWindowsHidden)
    {
        floatingWindowsHidden = false;
        if (browserWasVisible && presetBrowser != nullptr)
            presetBrowser->setVisible (true);
        if (mixerWindowWasVisible && mixerWindow != nullptr)
            mixerWindow->setVisible (true);
    }
    else if (! active && ! floatingWindowsHidden)
    {
        floatingWindowsHidden = true;
        browserWasVisible = presetBrowser != nullptr && presetBrowser->isVisible();
        mixerWindowWasVisible = mixerWindow != nullptr && mixerWindow->isVisible();
        if (presetBrowser != nullptr)
            presetBrowser->setVisible (false);
        if (mixerWindow != nullptr)
            mixerWindow->setVisible (false);
    }
}

void FerrowCompressorEditor::refreshMixerPanels()
{
    const auto refresh = [this] (MixerPanel& panel) {
        // The selection is copied and repainted separately, because an unforced rebuild reacts to
        // structure and fader values.
        if (panel.selectedSlot != selectedSlot)
        {
            panel.selectedSlot = selectedSlot;
            panel.repaint();
        }
        panel.rebuildMixer (false);
    };

    if (mixerPanel != nullptr && mixerPanel->isVisible())
        refresh (*mixerPanel);
    if (windowMixerPanel != nullptr && mixerWindow != nullptr && mixerWindow->isVisible())
        refresh (*windowMixerPanel);
}
