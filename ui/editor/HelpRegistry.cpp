// Hover help: which control is under the mouse, how long it has rested there, and the card.
#include "ui/editor/FerrowCompressorEditor.h"
#include "ui/editor/HelpTexts.h"

#include <cmath>

namespace
{
constexpr juce::uint32 restBeforeCardMs = 2000;
constexpr int rearmDistance = 4;
} // namespace

// A null component is skipped, so callers can pass a selector that may not exist. Registering a
// component again replaces its role.
void FerrowCompressorEditor::registerHelpRole (juce::Component* component, const juce::String& role)
{
    if (component != nullptr)
        helpRoles[component] = role;
}

// Starts from an empty map so that no pointer to a chip of an earlier chain stays behind as a key.
void FerrowCompressorEditor::rebuildHelpRoles()
{
    helpRoles.clear();

    const std::pair<LabeledKnob*, const char*> knobs[] = {
        { &thresholdKnob, "threshold" }, { &ratioKnob, "ratio" }, { &makeupKnob, "makeup" }, { &kneeKnob, "knee" },
        { &attackKnob, "attack" }, { &releaseKnob, "release" }, { &characterKnob, "character" }, { &mixKnob, "mix" },
        { &inputKnob, "input" }, { &outputKnob, "output" }, { &scHpfKnob, "sc_hpf" }, { &scLpfKnob, "sc_lpf" },
        { &timeConstantKnob, "time_constant" },
    };
    for (const auto& [knob, role] : knobs)
        registerHelpRole (knob, role);

    registerHelpRole (&dcThresholdTrim, "dc_threshold");
    registerHelpRole (&dcThresholdBTrim, "dc_threshold");
    registerHelpRole (&arSelectKnob, "ar_select");
    registerHelpRole (&thresholdBKnob, "threshold_b");
    registerHelpRole (&timeConstantBKnob, "time_constant_b");
    registerHelpRole (&makeupBKnob, "makeup_b");

    const std::pair<juce::Component*, const char*> buttons[] = {
        { &linkButton, "ctrl_link" }, { &autoGainButton, "auto_gain" }, { &autoReleaseButton, "auto_release" },
        { &outCompButton, "out_comp" }, { &sidechainButton, "sc_panel" }, { &scInternalButton, "sc_internal" },
        { &scExternalButton, "sc_external" }, { &scListenButton, "sc_listen" }, { &scOffButton, "sc_off" },
        { &optoCompButton, "opto_comp" }, { &optoLimitButton, "opto_limit" }, { &allButtonsButton, "all_in" },
    };
    for (const auto& [button, role] : buttons)
        registerHelpRole (button, role);

    // The block and its keys share a role but are separate targets, so moving from key to key
    // restarts the rest time.
    registerHelpRole (&ratioBlock, "ratio_btn");
    for (auto& key : ratioKeys)
        registerHelpRole (&key, "ratio_btn");

    registerHelpRole (stereoModeSelector.get(), "stereo_mode");
    registerHelpRole (audioModeSelector.get(), "audio_mode");
    registerHelpRole (stereoLinkSelector.get(), "stereo_mode");

    for (auto* button : modelButtons)
        registerHelpRole (button, "circuit");
    for (auto* chip : slotChips)
        registerHelpRole (chip, "chain_chip");

    const std::pair<juce::Component*, const char*> others[] = {
        { &addSlotButton, "chain_add" }, { &removeSlotButton, "chain_remove" }, { &routingButton, "chain_mode" },
        { &mixerButton, "chain_router" }, { &meterViewButton, "meter" }, { &graphViewButton, "graph" },
        { &expandButton, "expand" }, { &historyPanel.zoomInButton, "hist_zoom" },
        { &historyPanel.zoomOutButton, "hist_zoom" }, { &historyPanel.pauseButton, "hist_pause" },
        { &historyPanel, "history" }, { &presetPrevButton, "preset_prev" }, { &presetNextButton, "preset_next" },
        { &presetNameButton, "preset_name" }, { &abButtonA, "preset_a" }, { &abButtonB, "preset_b" },
        { &settingsButton, "settings" }, { &bypassButton, "bypass" }, { &undoButton, "undo" }, { &redoButton, "redo" },
    };
    for (const auto& [component, role] : others)
        registerHelpRole (component, role);

    helpRolesReady = true;
    // updateHelpCard compares this with the current slot count and rebuilds the map when they
    // differ.
    helpRolesChipCount = chainSlotCount();
}

// Records what is hovered and since when; updateHelpCard reads that later and opens the card. An
// interaction hides the card and blocks it until the target or role changes.
void FerrowCompressorEditor::trackHelpHover (const juce::MouseEvent& e, bool interaction)
{
    juce::Component* target = nullptr;
    juce::String role;
    juce::Rectangle<int> anchor;

    // Walks from the component under the mouse outwards and takes the first match, so a button
    // wins over the panel around it. The editor itself is not looked up.
    for (auto* c = e.eventComponent; c != nullptr && c != this; c = c->getParentComponent())
    {
        if (const auto found = helpRoles.find (c); found != helpRoles.end())
        {
            target = c;
            role = found->second;
            // The bounds are relative to the parent, so the conversion starts from the parent and
            // not from c.
            anchor = getLocalArea (c->getParentComponent(), c->getBounds());
            break;
        }

        if (dockedMixerHelpRole (*c, e, role))
        {
            if (role.isNotEmpty())
            {
                target = c;
                const auto mouse = getLocalPoint (e.eventComponent, e.position).roundToInt();
                // Mixer roles cover areas rather than components, so a 25 pixel square around the
                // mouse serves as anchor: a mouse at (100, 200) gives x 88 to 113 and y 188 to
                // 213.
                anchor = { mouse.x - 12, mouse.y - 12, 25, 25 };
            }
            break;
        }
    }

    auto* top = getTopLevelComponent();
    // Window coordinates keep the distance comparable when successive events come from different
    // child components.
    const auto m = top->getLocalPoint (e.eventComponent, e.position).roundToInt();

    if (interaction)
    {
        helpCard.setVisible (false);
        helpDismissed = true;
    }
    else if (target != helpTarget || role != helpRole)
    {
        helpTarget = target;
        helpRole = role;
        helpAnchor = anchor;
        helpHoverStart = juce::Time::getMillisecondCounter();
        helpDismissed = false;
        // The distance is taken from the previous event, since helpLastMouse is updated each time.
        // A step of (3, 3) is 4.24 pixels, floored to 4, and restarts the wait; helpDismissed
        // stays as it is.
        helpCard.setVisible (false);
    }
    else if ((int) std::floor (m.toDouble().getDistanceFrom (helpLastMouse.toDouble())) >= rearmDistance)
    {
        helpHoverStart = juce::Time::getMillisecondCounter();
        helpCard.setVisible (false);
    }

    helpLastMouse = m;
}

void FerrowCompressorEditor::showHelpCard()
{
    const auto help = helpTextFor (helpRole, modelIndex);
    if (help.text.isEmpty())
        return;

    auto title = help.title;
    // Only registered controls are asked: a registered control lives as long as the editor.
    if (helpRoles.count (helpTarget) != 0)
        if (auto* knob = dynamic_cast<LabeledKnob*> (helpTarget); knob != nullptr && knob->caption.isNotEmpty())
            title = knob->caption;

    // Must come before the placement below, which reads the scale and size set here.
    helpCard.setContent (title, help.text, editorScale);

    const float s = helpCard.scale;
    const int margin = helpCard.margin;
    const int p = helpCard.bodyWidth();
    const int v = helpCard.bodyHeight();
    const int w = getWidth();
    const int h = getHeight();
    const int gap = juce::roundToInt (8.0f * s);
    const auto& a = helpAnchor;

    // Tries the right side first, then the left. With an editor 1000 wide, a body of 272, a gap of
    // 8 and an anchor from 900 to 940, the right side would end at 1220, so x becomes 900 - 272 -
    // 8 = 620.
    int x = a.getRight() + gap;
    int y = a.getY();
    if (x + p > w - 4)
        x = a.getX() - p - gap;
    if (x < 4)
    {
        // Neither side fits, so the card goes below, centred on the anchor and clamped to the
        // editor's width.
        x = juce::jmax (4, juce::jmin (a.getX() + a.getWidth() / 2 - p / 2, juce::jmax (w - p, 8) - 4));
        y = a.getBottom() + gap;
    }
    // The inner jmax keeps the upper limit at 4 or more, so a body taller than the editor starts
    // at 4.
    y = juce::jmax (4, juce::jmin (y, juce::jmax (h - v, 8) - 4));

    // x and y place the body; the component starts one margin further out to hold the shadow.
    helpCard.setBounds (x - margin, y - margin, helpCard.getWidth(), helpCard.getHeight());
    helpCard.setVisible (true);
    helpCard.toFront (false);
}

// A resting mouse sends no events, so the end of the wait is noticed only when this is called
// again.
void FerrowCompressorEditor::updateHelpCard()
{
    if (! helpRolesReady || helpRolesChipCount != chainSlotCount())
        rebuildHelpRoles();

    if (! helpEnabled)
    {
        helpCard.setVisible (false);
        return;
    }

    if (! isMouseOverOrDragging (true))
    {
        helpTarget = nullptr;
        helpRole = {};
        helpCard.setVisible (false);
        return;
    }

    // Unsigned subtraction stays correct when the millisecond counter wraps: from 0xffffff00 to
    // 0x00000700 gives 2048.
    if (helpTarget != nullptr && ! helpDismissed && ! helpCard.isVisible() && helpRole.isNotEmpty()
        && juce::Time::getMillisecondCounter() - helpHoverStart >= restBeforeCardMs)
        showHelpCard();
}
