/*
 * Builds the compressor editor's controls, binds them to the parameters of one chain slot and
 * arranges them in a normal or an expanded view. The constructor creates the controls first, then
 * binds, themes and finally sizes them, since the later steps use the earlier ones' objects.
 * Changing slots means releasing the attachments and binding them again, with boundSlot
 * remembering whose gestures are open. Layout works in fixed design coordinates, and a single
 * transform on plateView scales them to the window. selectedSlot, modelIndex, palette and
 * editorScale are the state these steps share with the timer, which corrects the controls between
 * user actions.
 */
#include "ui/editor/FerrowCompressorEditor.h"

#include "bridge/ControllerBridge.h"
#include "circuits/CircuitTable.h"
#include "circuits/CompressorSlotEngine.h"
#include "circuits/ICompressorCircuit.h"
#include "processor/FerrowCompressorProcessor.h"
#include "ui/editor/MixerWindow.h"
#include "ui/toolkit/UiFont.h"
#include "update/UpdateChecker.h"

#include <cmath>

namespace
{
constexpr float minScale = 0.5f;
constexpr float maxScale = 2.0f;
constexpr double aspectRatio = 1120.0 / 782.0;
constexpr int settleDelayMs = 150;

// The design size times the scale, each product in single precision, halves to even.
int scaledSize (int design, float scale)
{
    // At a scale of 0.75, a design of 1120 by 782 gives 840 by 586, the height being 586.5 before
    // rounding.
    return (int) std::nearbyint ((float) design * scale);
}

void setProperties (juce::Component& c, std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    for (const auto& [name, value] : properties)
        c.getProperties().set (name, value);
}
} // namespace

// The position in this table is the circuit index used by the circuitType parameter, the model
// buttons and characterNames: index 3 pairs BV-76 with BITE. A reordering has to be made in all of
// them.
const char* const FerrowCompressorEditor::modelDisplayNames[numModels] = {
    "BV-D1", "BV-160", "BV-4K", "BV-76", "BV-76B", "BV-2A", "BV-670", "VA-DOV", "VO-1D"
};

const char* const FerrowCompressorEditor::characterNames[numModels] = {
    "CRYSTAL", "PUNCH", "DRIVE", "BITE", "GRIT", "SILK", "GLOW", "CRUSH", "VELVET"
};

// The order of the steps matters. buildControls creates the selectors and the mixer panel that
// binding and theming dereference, and the size is set near the end because setSize runs resized,
// which places nearly all of them. The timer starts last, so its first tick finds a complete
// editor.
FerrowCompressorEditor::FerrowCompressorEditor (FerrowCompressorProcessor& p)
    : juce::AudioProcessorEditor (p),
      processorRef (p),
      bridgeMouseRelay (p),
      helpRelay (this),
      presetLibrary (p),
      updateChecker (p.updateChecker.get())
{
    // The menus draw with the default look's sans-serif face.
    installUiDefaultTypeface();

    mainLookAndFeel.setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff14120eu));
    mainLookAndFeel.setColour (juce::PopupMenu::textColourId, juce::Colour (0xffc9bfa6u));
    mainLookAndFeel.setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff34301fu));
    mainLookAndFeel.setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xfff2e6c6u));

    // A focus beyond the present chain is limited and then written back, so that the editor and
    // the processor start out on the same slot.
    selectedSlot = juce::jlimit (0, chainSlotCount() - 1, processorRef.focusedSlot.load());
    processorRef.focusedSlot.exchange (selectedSlot);

    setLookAndFeel (&mainLookAndFeel);
    // The second argument makes the relay hear the mouse events of all nested children as well.
    // Both relays are taken off again in the destructor.
    addMouseListener (&bridgeMouseRelay, true);
    addMouseListener (&helpRelay, true);
    setWantsKeyboardFocus (true);

    helpCard.setComponentID ("helpCard");
    // The card lies above the other controls, so it must let clicks through to what it covers.
    helpCard.setInterceptsMouseClicks (false, false);
    helpCard.setAlwaysOnTop (true);
    addChildComponent (helpCard);

    if (auto* bridge = processorRef.bridge.get())
    {
        bridge->editorOpen.exchange (true);
        bridge->sendFocus ("open");
    }

    buildControls();
    installSlotSwitches();
    plateView.onPaint = [this] (juce::Graphics& g) { drawChassis (g); };
    installHeaderActions();

    // The automatic check waits until the editor is on screen (startUpdateCheckOnceShown).
    if (updateChecker != nullptr)
        updateChecker->addListener (&updateRelay);

    // Both settings are stored as "off" flags: a state that lacks the property reads as false and
    // leaves the feature switched on.
    const auto& root = processorRef.parameters.state;
    grZoneEnabled = ! (bool) root.getProperty ("grZoneOff", false);
    helpEnabled = ! (bool) root.getProperty ("helpOff", false);

    refreshPresetDisplay();
    updateUpdateChip();
    layoutHeader();

    bindSlotAttachments();
    installDoubleClickValues();
    applyCircuitTheme();
    updateControlVisibility();

    setResizable (true, true);

    // With no primary display a null pointer is passed on, and initialScale then falls back to the
    // stored scale or to 1.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    juce::Rectangle<int> userArea;
    if (display != nullptr)
        userArea = display->userArea;
    editorScale = initialScale (processorRef.editorScale.load(), display != nullptr ? &userArea : nullptr);

    if (auto* constrainer = getConstrainer())
    {
        constrainer->setFixedAspectRatio (aspectRatio);
        // Half to double size, with the smallest height rounded up: a design of 1120 by 782 may
        // range from 560 by 391 to 2240 by 1564. applyCircuitTheme sets the same limits and has to
        // be changed along with these.
        constrainer->setSizeLimits (designWidth / 2, (designHeight + 1) / 2, designWidth * 2, designHeight * 2);
    }
    // Runs resized, which works editorScale out again from the whole-pixel width and stores it in
    // the processor.
    setSize (juce::roundToInt (designWidth * editorScale), juce::roundToInt (designHeight * editorScale));

    startTimer (33);
}

FerrowCompressorEditor::~FerrowCompressorEditor()
{
    // First everything that ties the editor to objects outliving it; then the members go
    // in reverse order of declaration.
    stopTimer();

    // The checker belongs to the processor and outlives the editor, so a relay left on its list
    // would be called after its destruction.
    if (updateChecker != nullptr)
        updateChecker->removeListener (&updateRelay);

    removeMouseListener (&bridgeMouseRelay);
    removeMouseListener (&helpRelay);

    if (auto* bridge = processorRef.bridge.get())
    {
        // Mirrors the constructor: the flag changes before the message goes out, so the bridge
        // already holds the new state when it sends.
        bridge->editorOpen.exchange (false);
        bridge->sendFocus ("close");
    }

    // The floating mixer goes with the editor, its panel with it.
    if (windowMixerPanel != nullptr)
        windowMixerPanel->setLookAndFeel (nullptr);
    // The window is moved into a local and the raw panel pointer is cleared before the window is
    // destroyed. Code that runs during its destruction then finds both members empty instead of a
    // half-destroyed window or a dangling panel.
    auto closingMixerWindow = std::move (mixerWindow);
    windowMixerPanel = nullptr;
    closingMixerWindow.reset();

    // Open menus (the settings menu, a selector's list) draw with this editor's looks.
    juce::PopupMenu::dismissAllActiveMenus();
    savePrompt.reset();

    // A knob held while the host closes the window never sees its drag end: its gesture
    // (the attachment's or the compensated output's) is closed here.
    releaseSlotAttachments();
    outputGestureOpen = false;

    // mainLookAndFeel is a member and dies with the editor, so the component lets go of it while
    // it still exists.
    setLookAndFeel (nullptr);
}

// Creates the browser on first use as a desktop window of its own and afterwards only shows or
// hides it. Its close action hides it too, so the object and its position last until the editor
// goes.
void FerrowCompressorEditor::togglePresetBrowser()
{
    presetLibrary.ensureLoaded();

    if (presetBrowser == nullptr)
    {
        auto browser = std::make_unique<brevok::PresetBrowser> (presetLibrary);
        // The callbacks hold a SafePointer, which turns null once the editor is deleted, rather
        // than a plain this.
        juce::Component::SafePointer<FerrowCompressorEditor> self (this);
        browser->onClose = [self]
        {
            if (self != nullptr && self->presetBrowser != nullptr)
                self->presetBrowser->setVisible (false);
        };
        browser->onSave = [self]
        {
            if (self != nullptr)
                self->saveButton.triggerClick();
        };
        browser->setSize (300, 728);
        browser->setOpaque (false);
        browser->setAlwaysOnTop (true);
        browser->addToDesktop (0);

        const auto editorBounds = getScreenBounds();
        if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (editorBounds))
        {
            const auto area = display->userArea;
            // Tries the right side with a gap of 8 and changes to the left when the 300 px browser
            // would not fit. On a display ending at 1920, an editor ending at 1500 puts it at
            // 1508; one ending at 1700 would need 2008, so it goes to 308 px left of the editor.
            int x = editorBounds.getRight() + 8;
            if (editorBounds.getRight() + 300 + 8 > area.getRight())
                x = editorBounds.getX() - 300 - 8;
            // The left side may lack room as well; the browser then starts at the display's edge
            // and overlaps the editor.
            x = juce::jmax (x, area.getX());
            // The inner maximum keeps the upper limit from falling below the lower one on a
            // display shorter than 728: with an area from 0 to 700 the limit is 0 rather than -28,
            // and the browser sits at the top.
            const int y = juce::jlimit (area.getY(), juce::jmax (area.getY(), area.getBottom() - 728), editorBounds.getY());
            browser->setTopLeftPosition (x, y);
        }

        presetBrowser = std::move (browser);
    }

    presetBrowser->setVisible (! presetBrowser->isVisible());
    if (presetBrowser->isVisible())
    {
        presetBrowser->toFront (true);
        presetBrowser->layoutPresetList();
    }
}

void FerrowCompressorEditor::showSavePresetDialog()
{
    savePrompt = std::make_unique<juce::AlertWindow> ("Save preset", "Name for the current settings:",
                                                      juce::MessageBoxIconType::NoIcon, nullptr);
    // With no current preset, or an index past the end of the list, the prompt offers the neutral
    // name instead of reading outside the entries.
    const bool hasCurrent = juce::isPositiveAndBelow (presetLibrary.current, presetLibrary.entries.size());
    savePrompt->addTextEditor ("name", hasCurrent ? presetLibrary.entries.getReference (presetLibrary.current).name
                                                  : juce::String ("My preset"));
    savePrompt->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    savePrompt->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<FerrowCompressorEditor> self (this);
    // Returns at once; the callback runs when the prompt is dismissed, with 1 for Save and 0 for
    // Cancel. The final false stops JUCE from deleting the prompt, which savePrompt owns.
    savePrompt->enterModalState (true, juce::ModalCallbackFunction::create ([self] (int result)
                                 {
                                     if (self == nullptr)
                                         return;

                                     if (result == 1 && self->savePrompt != nullptr)
                                     {
                                         const auto name = self->savePrompt->getTextEditorContents ("name").trim();
                                         // A refused name or failed write is reported by the library itself.
                                         if (name.isNotEmpty())
                                             self->presetLibrary.saveUserPreset (name);
                                     }

                                     // Tested again because the editor may have gone while the
                                     // preset was being saved; its prompt has then gone with it.
                                     if (self != nullptr)
                                         self->savePrompt.reset();
                                 }),
                                 false);
}

// A stored scale counts only above 0.05 and is limited to 0.5 to 2. Otherwise the design is fitted
// to the display, less 40 px in width and 130 in height, and never enlarged: for a 1120 by 782
// design, a 1280 by 720 area gives the smaller of 1.107 and 0.754, and a 1920 by 1080 area gives
// 1.
float FerrowCompressorEditor::initialScale (float storedScale, const juce::Rectangle<int>* userArea)
{
    float u = 1.0f;
    if (storedScale > 0.05f)
        u = juce::jlimit (minScale, maxScale, storedScale);
    else if (userArea != nullptr)
        u = juce::jlimit (minScale, 1.0f,
                          juce::jmin ((float) (userArea->getWidth() - 40) / (float) designWidth,
                                      (float) (userArea->getHeight() - 130) / (float) designHeight));

    return u > 0.05f ? u : 1.0f;
}

// The result lies between 1 and numSlots even without a size value, so callers may use the count
// less one as the last slot's index.
int FerrowCompressorEditor::chainSlotCount() const
{
    const auto* size = processorRef.chainSizeValue;
    if (size == nullptr)
        return 1;
    return juce::jlimit (1, numSlots, juce::roundToInt (size->load()));
}

// Prefers the cached parameter value, rounded to the nearest whole number, then the index held by
// the slot's engine, then 0. The result is limited to 0 to numModels - 1, which lets
// focusedCapabilities use it as an array index unchecked.
int FerrowCompressorEditor::slotCircuitType (int slot) const
{
    slot = juce::jlimit (0, numSlots - 1, slot);
    if (const auto* cached = processorRef.discreteValuePtrs[slot][0])
        return juce::jlimit (0, numModels - 1, (int) std::lround (cached->load()));

    const auto& engine = processorRef.slotEngines[(size_t) slot];
    return engine != nullptr ? juce::jlimit (0, numModels - 1, engine->circuitIndex.load()) : 0;
}

// Reads the processor's focused slot and not selectedSlot. Without an engine or a circuit it
// returns default capabilities, so the layout code needs no null test of its own.
CircuitCapabilities FerrowCompressorEditor::focusedCapabilities() const
{
    const int slot = juce::jlimit (0, numSlots - 1, processorRef.focusedSlot.load());
    const auto& engine = processorRef.slotEngines[(size_t) slot];
    if (engine == nullptr)
        return {};
    const auto& circuit = engine->circuits[(size_t) slotCircuitType (slot)];
    return circuit != nullptr ? circuit->getCapabilities() : CircuitCapabilities {};
}

// The order is a contract: bindSlotAttachments and releaseSlotAttachments pair entry i with entry
// i of their knobIds tables, as with 7, characterKnob and "distortion". A knob moved here alone
// would open and close gestures on another knob's parameter.
std::array<LabeledKnob*, 17> FerrowCompressorEditor::slotKnobs()
{
    return { &thresholdKnob, &ratioKnob,       &makeupKnob,        &kneeKnob,    &attackKnob, &releaseKnob,
             &mixKnob,       &characterKnob,   &inputKnob,         &outputKnob,  &scHpfKnob,  &scLpfKnob,
             &timeConstantKnob, &arSelectKnob, &thresholdBKnob,    &timeConstantBKnob, &makeupBKnob };
}

//==============================================================================
void FerrowCompressorEditor::buildControls()
{
    auto& tree = processorRef.parameters;

    plateView.setComponentID ("plateView");
    addAndMakeVisible (plateView);

    for (int i = 0; i < numModels; ++i)
    {
        auto* button = modelButtons.add (new juce::TextButton (modelDisplayNames[i]));
        button->setComponentID ("modelButtons" + juce::String (i));
        button->setClickingTogglesState (true);
        plateView.addAndMakeVisible (button);
    }

    modelIndex = 0;
    // The same mapping as in followShownCircuit: a normalised 0.875 times 8 gives model 7. Without
    // the parameter, model 0 stays selected.
    if (auto* type = tree.getParameter (makeSlotParamId ("circuitType", selectedSlot)))
        modelIndex = juce::jlimit (0, numModels - 1, juce::roundToInt (8.0f * type->getValue()));
    if (modelIndex < modelButtons.size())
        modelButtons[modelIndex]->setToggleState (true, juce::dontSendNotification);

    vuMeter.setComponentID ("vuMeter");
    plateView.addAndMakeVisible (vuMeter);

    meterViewButton.setComponentID ("meterViewButton");
    graphViewButton.setComponentID ("graphViewButton");
    expandButton.setComponentID ("expandButton");
    for (auto* tab : { &meterViewButton, &graphViewButton, &expandButton })
    {
        tab->setClickingTogglesState (true);
        tab->getProperties().set ("style", "tab");
        plateView.addAndMakeVisible (tab);
    }
    meterViewButton.setToggleState (true, juce::dontSendNotification);
    graphViewButton.getProperties().set ("sepLeft", true);
    expandButton.getProperties().set ("sepLeft", true);

    historyPanel.setComponentID ("historyPanel");
    // Added hidden, unlike the meter, because the meter is the view the tabs start with.
    plateView.addChildComponent (historyPanel);
    railMeter.setComponentID ("railMeter");
    plateView.addChildComponent (railMeter);
    installMeterViews();

    struct KnobSetup
    {
        LabeledKnob& knob;
        const char* id;
        float diameter;
        int capVariant;
        int tickCount;
        float capDetailScale;
    };
    // The row for arSelectKnob hands the knob's own capDetailScale back to it, so the loop's
    // assignment leaves that value as it was.
    const KnobSetup knobs[] = {
        { thresholdKnob, "thresholdKnob", 86.0f, 0, 13, 1.08f },
        { ratioKnob, "ratioKnob", 86.0f, 0, 13, 1.08f },
        { makeupKnob, "makeupKnob", 86.0f, 0, 15, 1.08f },
        { attackKnob, "attackKnob", 86.0f, 1, 11, 1.08f },
        { kneeKnob, "kneeKnob", 86.0f, 1, 11, 1.08f },
        { releaseKnob, "releaseKnob", 86.0f, 1, 11, 1.08f },
        { characterKnob, "characterKnob", 86.0f, 1, 11, 1.08f },
        { mixKnob, "mixKnob", 62.0f, 1, 11, 0.92f },
        { inputKnob, "inputKnob", 62.0f, 1, 13, 0.92f },
        { outputKnob, "outputKnob", 62.0f, 1, 13, 0.92f },
        { scHpfKnob, "scHpfKnob", 56.0f, 1, 9, 0.92f },
        { scLpfKnob, "scLpfKnob", 56.0f, 1, 9, 0.92f },
        { timeConstantKnob, "timeConstantKnob", 86.0f, 0, 6, 1.08f },
        { thresholdBKnob, "thresholdBKnob", 86.0f, 0, 13, 1.08f },
        { timeConstantBKnob, "timeConstantBKnob", 86.0f, 0, 6, 1.08f },
        { makeupBKnob, "makeupBKnob", 86.0f, 0, 15, 1.08f },
        { arSelectKnob, "arSelectKnob", 62.0f, 0, 0, arSelectKnob.capDetailScale },
    };
    for (const auto& k : knobs)
    {
        k.knob.setComponentID (k.id);
        k.knob.capVariant = k.capVariant;
        k.knob.tickCount = k.tickCount;
        k.knob.capDetailScale = k.capDetailScale;
        setKnobDiameter (k.knob, k.diameter);
        plateView.addAndMakeVisible (k.knob);
    }
    attackKnob.altCapC = true;
    releaseKnob.altCapC = true;
    inputKnob.useTickLabels = true;
    outputKnob.useTickLabels = true;
    for (auto* tc : { &timeConstantKnob, &timeConstantBKnob })
    {
        tc->altCapA = true;
        tc->halfSweep = 75.0f;
    }
    arSelectKnob.altCapB = true;
    arSelectKnob.halfSweep = 45.0f;
    // The same 22.2 appears in layoutNormal, which compares with it to see whether the expanded
    // view moved the dial; change both together.
    arSelectKnob.dialOffsetY = 22.2f;
    arSelectKnob.numberRadiusScale = 1.55f;
    arSelectKnob.showValueOnChange = false;
    arSelectKnob.numberFontSize = 12.5f;
    // The diameter was set in the loop above, before these fields were changed, so the knob has to
    // work out its geometry once more.
    arSelectKnob.resized();

    // Scale labels; the threshold and make-up positions come from slot 1, the others
    // from the selected slot: every slot has the same ranges.
    setTickPositions (thresholdKnob, "threshold", { -60, -50, -40, -30, -20, -10, 0 });
    thresholdKnob.tickLabels = { "-60", "-50", "-40", "-30", "-20", "-10", "0" };
    setTickPositions (ratioKnob, makeSlotParamId ("ratio", selectedSlot), { 1, 2, 4, 8, 20, 40 });
    ratioKnob.tickLabels = { "1", "2", "4", "8", "20", "40" };
    setTickPositions (makeupKnob, "makeupGain", { -20, 0, 50 });
    makeupKnob.tickLabels = { "-20", "0", "50" };
    kneeKnob.tickLabels = { "Hard", "", "", "", "Soft" };
    setTickPositions (attackKnob, makeSlotParamId ("attack", selectedSlot), { 0, 1, 10, 50, 200 });
    attackKnob.tickLabels = { "0", "1", "10", "50", "200" };
    setTickPositions (releaseKnob, makeSlotParamId ("release", selectedSlot), { 5, 100, 500, 2000, 5000 });
    releaseKnob.tickLabels = { "5", "100", "500", "2k", "5k" };
    // Holds only until applyCircuitTheme, later in the constructor, puts the shown model's name in
    // the last place.
    characterKnob.tickLabels = { "CLEAN", "", "CRYSTAL" };
    mixKnob.tickLabels = { "DRY", "50", "WET" };
    inputKnob.tickLabels = { "-20", "0", "+20" };
    outputKnob.tickLabels = { "-50", "0", "+50" };
    setTickPositions (scHpfKnob, makeSlotParamId ("scHPF", selectedSlot), { 20, 100, 500, 2000 });
    scHpfKnob.tickLabels = { "20", "100", "500", "2k" };
    setTickPositions (scLpfKnob, makeSlotParamId ("scLPF", selectedSlot), { 500, 2000, 8000, 20000 });
    scLpfKnob.tickLabels = { "500", "2k", "8k", "20k" };
    timeConstantKnob.tickLabels = { "1", "2", "3", "4", "5", "6" };
    timeConstantBKnob.tickLabels = { "1", "2", "3", "4", "5", "6" };
    arSelectKnob.tickLabels = { "FIXED", "FIX/MAN", "MANUAL" };

    // Halves round away from zero (std::round); roundToInt would round them to even.
    const auto timeConstantText = [] (double value) { return "TC " + juce::String ((int) std::round (value) + 1); };
    // The parameter counts from 0 and the dial from 1, so a value of 4 reads "TC 5".
    timeConstantKnob.valueToText = timeConstantText;
    timeConstantBKnob.valueToText = timeConstantText;
    arSelectKnob.valueToText = [] (double value)
    {
        // The index is limited to 0 to 2, so a value outside the three positions still picks a
        // valid name.
        static const char* const names[] = { "FIXED", "FIX./MAN.", "MANUAL" };
        return juce::String (names[juce::jlimit (0, 2, (int) std::round (value))]);
    };

    for (auto* knob : slotKnobs())
        knob->repaint();

    autoGainButton.setComponentID ("autoGainButton");
    outCompButton.setComponentID ("outCompButton");
    autoReleaseButton.setComponentID ("autoReleaseButton");
    sidechainButton.setComponentID ("sidechainButton");
    for (auto* b : { &autoGainButton, &outCompButton, &autoReleaseButton, &sidechainButton })
    {
        b->setClickingTogglesState (true);
        if (b != &sidechainButton)
            b->getProperties().set ("style", "cap");
        plateView.addAndMakeVisible (b);
    }

    chainContent.setComponentID ("chainContent");
    for (int i = 0; i < numChips; ++i)
    {
        auto* chip = slotChips.add (new juce::TextButton (juce::String (i + 1)));
        chip->setComponentID ("slotChips" + juce::String (i));
        // The editor itself listens to each chip, so it receives the chips' mouse events in
        // addition to the buttons' own clicks.
        chip->addMouseListener (this, false);
        chainContent.addAndMakeVisible (chip);
    }
    // The strip's empty areas let clicks pass through, while the chips and buttons on it still
    // receive theirs.
    chainContent.setInterceptsMouseClicks (false, true);

    chainViewport.setComponentID ("chainViewport");
    // The viewport must not delete its content: chainContent is a member of the editor.
    chainViewport.setViewedComponent (&chainContent, false);
    // Shows a horizontal bar only, and still allows sideways scrolling when that bar is not
    // showing.
    chainViewport.setScrollBarsShown (false, true, false, true);
    chainViewport.setScrollBarThickness (6);
    plateView.addAndMakeVisible (chainViewport);

    addSlotButton.setComponentID ("addSlotButton");
    removeSlotButton.setComponentID ("removeSlotButton");
    chainContent.addAndMakeVisible (addSlotButton);
    chainContent.addAndMakeVisible (removeSlotButton);

    mixerPanel = std::make_unique<MixerPanel> (processorRef);
    mixerPanel->setComponentID ("mixerPanel");
    wireMixer (*mixerPanel);
    mixerPanel->onClose = [this] { mixerPanel->setVisible (false); };
    // The docked panel is hidden rather than destroyed, so mixerPanel stays valid for
    // applyCircuitTheme while the window is open.
    mixerPanel->onDetach = [this] {
        mixerPanel->setVisible (false);
        showMixerWindow (true);
    };
    plateView.addChildComponent (*mixerPanel);

    mixerButton.setComponentID ("mixerButton");
    routingButton.setComponentID ("routingButton");
    mixerButton.setClickingTogglesState (false);
    routingButton.setClickingTogglesState (false);
    chainContent.addAndMakeVisible (routingButton);
    chainContent.addAndMakeVisible (mixerButton);
    installChainActions();
    installRatioKeyActions();

    scInternalButton.setComponentID ("scInternalButton");
    scExternalButton.setComponentID ("scExternalButton");
    scListenButton.setComponentID ("scListenButton");
    scOffButton.setComponentID ("scOffButton");
    for (auto* b : { &scInternalButton, &scExternalButton, &scListenButton, &scOffButton })
    {
        b->setClickingTogglesState (true);
        plateView.addAndMakeVisible (b);
    }
    scInternalButton.setToggleState (true, juce::dontSendNotification);

    // Drives the same stereoMode parameter as stereoModeSelector below, but offers two of its four
    // steps. Four steps lie 1/3 apart, so Link writes 0.333, the step named "Linked L/R" there,
    // and Dual writes 0, "Dual Mono".
    stereoLinkSelector = std::make_unique<StepSelector> (tree, makeSlotParamId ("stereoMode", selectedSlot),
                                                         juce::StringArray { "Link", "Dual" }, "Stereo Mode",
                                                         juce::Array<float> { 0.33333334f, 0.0f });
    stereoLinkSelector->setComponentID ("stereoLinkSelector");
    plateView.addChildComponent (*stereoLinkSelector);

    optoCompButton.setComponentID ("optoCompButton");
    optoLimitButton.setComponentID ("optoLimitButton");
    linkButton.setComponentID ("linkButton");
    for (auto* b : { &optoCompButton, &optoLimitButton, &linkButton })
    {
        b->setClickingTogglesState (true);
        plateView.addAndMakeVisible (b);
    }
    optoCompButton.setToggleState (true, juce::dontSendNotification);
    linkButton.setToggleState (true, juce::dontSendNotification);
    linkButton.getProperties().set ("style", "cap");

    dcThresholdTrim.setComponentID ("dcThresholdTrim");
    dcThresholdBTrim.setComponentID ("dcThresholdBTrim");
    plateView.addAndMakeVisible (dcThresholdTrim);
    plateView.addAndMakeVisible (dcThresholdBTrim);
    dcThresholdTrim.leftText = "HARD";
    dcThresholdTrim.rightText = {};
    dcThresholdBTrim.leftText = {};
    dcThresholdBTrim.rightText = "SOFT";
    dcThresholdTrim.repaint();
    dcThresholdBTrim.repaint();

    allButtonsButton.setComponentID ("allButtonsButton");
    plateView.addChildComponent (allButtonsButton);

    for (int k = 0; k < (int) ratioKeys.size(); ++k)
    {
        auto& key = ratioKeys[(size_t) k];
        key.setComponentID ("ratioKeys" + juce::String (k));
        key.setButtonText ({});
        // The rounded bottom is tied to index 3, so a different number of keys needs this literal
        // changed as well.
        setProperties (key, { { "style", "capstack" }, { "roundTop", k == 0 }, { "roundBottom", k == 3 } });
        key.setClickingTogglesState (false);
        ratioBlock.addAndMakeVisible (key);
    }
    ratioBlock.setComponentID ("ratioBlock");
    plateView.addChildComponent (ratioBlock);

    stereoModeSelector = std::make_unique<StepSelector> (
        tree, makeSlotParamId ("stereoMode", selectedSlot),
        juce::StringArray { "Dual Mono", "Linked L/R", "Dual M/S", "Linked M/S" }, "Stereo Mode", juce::Array<float>());
    stereoModeSelector->setComponentID ("stereoModeSelector");
    plateView.addAndMakeVisible (*stereoModeSelector);

    audioModeSelector = std::make_unique<StepSelector> (tree, makeSlotParamId ("el8Audio", selectedSlot),
                                                        juce::StringArray { "Off", "Dist 2", "Dist 3" }, "Audio Mode",
                                                        juce::Array<float>());
    audioModeSelector->setComponentID ("audioModeSelector");
    plateView.addAndMakeVisible (*audioModeSelector);

    presetPrevButton.setComponentID ("presetPrevButton");
    presetNextButton.setComponentID ("presetNextButton");
    presetNameButton.setComponentID ("presetNameButton");
    saveButton.setComponentID ("saveButton");
    abButtonA.setComponentID ("abButtonA");
    abButtonB.setComponentID ("abButtonB");
    bypassButton.setComponentID ("bypassButton");
    for (auto* b : { &presetPrevButton, &presetNextButton, &presetNameButton, &saveButton, &abButtonA, &abButtonB,
                     &bypassButton })
    {
        b->getProperties().set ("style", "capsule");
        plateView.addAndMakeVisible (b);
    }
    setProperties (bypassButton, { { "icon", "bypass" }, { "flat", true } });
    // The button doesn't toggle itself on a click; refreshBypassKey sets its state from the
    // processor's bypass value.
    bypassButton.setClickingTogglesState (false);
    setProperties (presetPrevButton, { { "icon", "prev" }, { "flat", true } });
    setProperties (presetNextButton, { { "icon", "next" }, { "flat", true } });
    setProperties (saveButton, { { "icon", "save" }, { "flat", true } });
    saveButton.onClick = [this] { showSavePresetDialog(); };
    presetNameButton.onClick = [this] { togglePresetBrowser(); };
    presetPrevButton.onClick = [this] { presetLibrary.stepPreset (-1); };
    presetNextButton.onClick = [this] { presetLibrary.stepPreset (1); };
    presetNameButton.getProperties().set ("icon", "name");
    setProperties (abButtonA, { { "icon", "ab" }, { "flat", true }, { "slash", true } });
    setProperties (abButtonB, { { "icon", "ab" }, { "flat", true } });

    settingsButton.setComponentID ("settingsButton");
    setProperties (settingsButton, { { "style", "capsule" }, { "flat", true }, { "icon", "dots" } });
    settingsButton.drawIcon = false;
    settingsButton.iconColour = [this]
    { return juce::Colour (settingsButton.isOver() ? 0xffe6e4dfu : 0xffa9a7a2u); };

    undoButton.setComponentID ("undoButton");
    redoButton.setComponentID ("redoButton");
    setProperties (undoButton, { { "style", "capsule" }, { "flat", true }, { "icon", "undo" } });
    setProperties (redoButton, { { "style", "capsule" }, { "flat", true }, { "icon", "redo" } });
    for (auto* b : { &undoButton, &redoButton })
    {
        // Disabled until refreshUndoKeys finds something on the matching stack.
        b->setEnabled (false);
        plateView.addAndMakeVisible (b);
    }
    plateView.addAndMakeVisible (settingsButton);

    updateChip.setComponentID ("updateChip");
    updateChip.getProperties().set ("style", "capsule");
    plateView.addChildComponent (updateChip);
}

void FerrowCompressorEditor::setTickPositions (LabeledKnob& knob, const juce::String& parameterId,
                                               std::initializer_list<double> values)
{
    // The old positions go first, so an unknown parameter leaves the list empty. Positions come
    // from the parameter's own conversion, which puts a label where that value lies even on a
    // skewed range; on a linear range from -60 to 0, -30 lands at 0.5.
    knob.tickLabelPositions.clear();
    if (auto* parameter = processorRef.parameters.getParameter (parameterId))
        for (auto v : values)
            knob.tickLabelPositions.add (parameter->convertTo0to1 ((float) v));
}

void FerrowCompressorEditor::installDoubleClickValues()
{
    const std::pair<juce::Slider*, double> values[] = {
        { &thresholdKnob.slider, -30.0 }, { &ratioKnob.slider, 4.0 },      { &makeupKnob.slider, 0.0 },
        { &kneeKnob.slider, 0.3 },        { &dcThresholdTrim.slider, 0.861 }, { &dcThresholdBTrim.slider, 0.861 },
        { &attackKnob.slider, 10.0 },     { &releaseKnob.slider, 100.0 },  { &characterKnob.slider, 0.0 },
        { &mixKnob.slider, 1.0 },         { &inputKnob.slider, 0.0 },      { &outputKnob.slider, 0.0 },
        { &scHpfKnob.slider, 20.0 },      { &scLpfKnob.slider, 20000.0 },
    };
    // The modifier argument makes an Alt-click return to the same value as a double-click. Values
    // are in the slider's own units, not normalised.
    for (const auto& [slider, value] : values)
        slider->setDoubleClickReturnValue (true, value, juce::ModifierKeys::altModifier);
}

//==============================================================================
void FerrowCompressorEditor::bindSlotAttachments()
{
    // Creating an attachment moves its slider to the parameter's value. The flag marks these moves
    // as not coming from the user and returns to its former value on every way out. Release the
    // old attachments before calling this: an assignment builds the new attachment while an old
    // one would still be listening to the slider.
    const juce::ScopedValueSetter<bool> quiet (suppressControlCallbacks, true);
    auto& tree = processorRef.parameters;

    // The key must match the new slot by the next tick, when refreshOutputCompensation decides
    // from it whether the output attachment made below stays.
    if (auto* outComp = tree.getParameter (makeSlotParamId ("outComp", selectedSlot)))
        outCompButton.setToggleState (outComp->getValue() > 0.5f, juce::dontSendNotification);

    const auto attach = [&] (std::unique_ptr<Attachment>& attachment, const char* baseId, juce::Slider& slider)
    {
        // An ID the tree lacks leaves the control unbound.
        const auto id = makeSlotParamId (baseId, selectedSlot);
        if (tree.getParameter (id) != nullptr)
            attachment = std::make_unique<Attachment> (tree, id, slider);
    };

    auto& a = slotAttachments;
    attach (a.threshold, "threshold", thresholdKnob.slider);
    attach (a.ratio, "ratio", ratioKnob.slider);
    attach (a.makeup, "makeupGain", makeupKnob.slider);
    attach (a.knee, "knee", kneeKnob.slider);
    attach (a.attack, "attack", attackKnob.slider);
    attach (a.release, "release", releaseKnob.slider);
    attach (a.mix, "mix", mixKnob.slider);
    attach (a.character, "distortion", characterKnob.slider);
    attach (a.inputGain, "inputGain", inputKnob.slider);
    attach (a.outputGain, "outputGain", outputKnob.slider);
    attach (a.scHpf, "scHPF", scHpfKnob.slider);
    attach (a.scLpf, "scLPF", scLpfKnob.slider);
    attach (a.timeConstant, "timeConstant", timeConstantKnob.slider);
    attach (a.dcThreshold, "dcThreshold", dcThresholdTrim.slider);
    attach (a.dcThresholdB, "dcThresholdB", dcThresholdBTrim.slider);
    attach (a.arSelect, "arSelect", arSelectKnob.slider);
    attach (a.thresholdB, "thresholdB", thresholdBKnob.slider);
    attach (a.timeConstantB, "timeConstantB", timeConstantBKnob.slider);
    attach (a.makeupB, "makeupGainB", makeupBKnob.slider);

    // The selectors have no attachment. They are pointed at the new slot by ID, and the refresh
    // below makes them show its value at once.
    stereoModeSelector->parameterId = makeSlotParamId ("stereoMode", selectedSlot);
    stereoLinkSelector->parameterId = makeSlotParamId ("stereoMode", selectedSlot);
    audioModeSelector->parameterId = makeSlotParamId ("el8Audio", selectedSlot);
    for (auto* selector : { stereoModeSelector.get(), stereoLinkSelector.get(), audioModeSelector.get() })
        selector->refresh();

    // Comes after the attaching, because a JUCE slider attachment installs its own range and text
    // conversion on the slider. refreshOutputCompensation keeps the same order.
    for (auto* knob : slotKnobs())
        knob->reapplyValueMap();

    // Kept apart from selectedSlot, which may already name the next slot when
    // releaseSlotAttachments needs the one the gestures began on.
    boundSlot = selectedSlot;

    // A knob held through the rebinding: the new attachment ends its gesture when the
    // drag ends, so the new parameter's gesture starts here.
    static const char* const knobIds[] = { "threshold", "ratio",      "makeupGain", "knee",         "attack",
                                           "release",   "mix",        "distortion", "inputGain",    "outputGain",
                                           "scHPF",     "scLPF",      "timeConstant", "arSelect",   "thresholdB",
                                           "timeConstantB", "makeupGainB" };
    const auto knobs = slotKnobs();
    for (size_t i = 0; i < knobs.size(); ++i)
        if (knobs[i]->slider.isMouseButtonDown())
            if (auto* parameter = tree.getParameter (makeSlotParamId (knobIds[i], selectedSlot)))
                parameter->beginChangeGesture();
}

// Closes the gestures of knobs still held and then drops the attachments. With boundSlot at -1
// there is no gesture to close, so a second call in a row does nothing more. Pairs with
// bindSlotAttachments, which opens gestures on the new slot for knobs that are still held.
void FerrowCompressorEditor::releaseSlotAttachments()
{
    static const char* const knobIds[] = { "threshold", "ratio",      "makeupGain", "knee",         "attack",
                                           "release",   "mix",        "distortion", "inputGain",    "outputGain",
                                           "scHPF",     "scLPF",      "timeConstant", "arSelect",   "thresholdB",
                                           "timeConstantB", "makeupGainB" };

    // The old attachment would end the gesture only at the drag's end, on the new
    // parameter: end it here on the one it began on.
    if (boundSlot >= 0)
    {
        // The output knob opened a gesture only through its attachment or its own drag.
        const bool outputGesture = slotAttachments.outputGain != nullptr || outputGestureOpen;
        // When compensation removed the output attachment in the middle of a drag,
        // outputGestureOpen is the remaining sign that a gesture is open. With neither sign,
        // ending one would have no matching begin.
        const auto knobs = slotKnobs();
        for (size_t i = 0; i < knobs.size(); ++i)
            if (knobs[i]->slider.isMouseButtonDown() && (knobs[i] != &outputKnob || outputGesture))
                if (auto* parameter = processorRef.parameters.getParameter (makeSlotParamId (knobIds[i], boundSlot)))
                    parameter->endChangeGesture();
    }

    // Destroys the attachments only after the loop above, whose test for the output knob reads one
    // of them.
    slotAttachments = {};
    boundSlot = -1;
}

// Copies the normalised value within the selected slot, so the two parameters show equal plain
// values only if their ranges agree. If either ID is missing, nothing is written.
void FerrowCompressorEditor::copySlotParameter (const juce::String& from, const juce::String& to)
{
    auto& tree = processorRef.parameters;
    auto* source = tree.getParameter (makeSlotParamId (from, selectedSlot));
    auto* target = tree.getParameter (makeSlotParamId (to, selectedSlot));
    if (source == nullptr || target == nullptr)
        return;

    setParameterWithGesture (target, source->getValue());
}

void FerrowCompressorEditor::applyCircuitTheme()
{
    // The limited index is for the name tables below, which must not be read outside their nine
    // entries.
    const int shown = juce::jlimit (0, numModels - 1, modelIndex);
    palette = &getModelPalette (modelIndex);

    // The constructor calls this before setSize, when the width is still 0; correcting the size
    // then would apply bounds too early.
    if (getWidth() > 0)
    {
        if (getWidth() != scaledSize (designWidth, editorScale) || getHeight() != scaledSize (designHeight, editorScale))
        {
            // Written as a negated comparison so that a scale that is not a number is replaced
            // too, not just a tiny one.
            if (! (editorScale > 0.05f))
                editorScale = 1.0f;
            if (auto* constrainer = getConstrainer())
            {
                constrainer->setFixedAspectRatio (aspectRatio);
                constrainer->setSizeLimits (designWidth / 2, (designHeight + 1) / 2, designWidth * 2,
                                            designHeight * 2);
            }
            // Restores the size that belongs to the scale if the window has drifted from it. This
            // runs resized, so the layout is done again before the theme goes on.
            setBounds (getX(), getY(), scaledSize (designWidth, editorScale), scaledSize (designHeight, editorScale));
        }
    }

    // The mixers keep the first model's look whatever circuit is shown.
    for (auto* mixer : { mixerPanel.get(), windowMixerPanel })
        if (mixer != nullptr)
        {
            mixer->palette = &getModelPalette (0);
            mixer->repaint();
        }

    // The new model's plate is decoded here, on its first use.
    getFaceplateImage();

    characterKnob.tickLabels = { "CLEAN", "", characterNames[shown] };
    characterKnob.tickLabelPositions.clear();
    characterKnob.repaint();
    shownAudioMode = -1; // the timer puts an audio mode's labels back over these

    mainLookAndFeel.palette = palette;
    layoutHeader();

    for (auto* knob : slotKnobs())
    {
        knob->palette = palette;
        // A new palette changes the knob's look as much as a new diameter does, so the flag is
        // raised before the repaint, as in setKnobDiameter.
        knob->layersDirty = true;
        knob->repaint();
    }

    vuMeter.palette = palette;
    // Model 4 has a longer caption on the meter than the "BV-76B" on its button.
    vuMeter.caption = modelIndex == 4 ? juce::String ("BV-76 BLUE") : juce::String (modelDisplayNames[shown]);
    vuMeter.repaint();
    historyPanel.palette = palette;
    historyPanel.repaint();
    railMeter.palette = palette;
    railMeter.repaint();

    for (auto* selector : { stereoModeSelector.get(), audioModeSelector.get(), stereoLinkSelector.get() })
    {
        selector->palette = palette;
        selector->repaint();
    }

    plateView.repaint();
    for (auto* button : modelButtons)
        button->repaint();
}

//==============================================================================
void FerrowCompressorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0a0a0au));
}

void FerrowCompressorEditor::setKnobDiameter (LabeledKnob& knob, float diameter)
{
    // Every layout calls this for its knobs, so an unchanged diameter must cost nothing. Exact
    // comparison works because the same literals are passed again.
    if (knob.knobDiameter == diameter)
        return;
    knob.knobDiameter = diameter;
    knob.layersDirty = true;
    knob.resized();
    knob.repaint();
}

namespace
{
// The expanded row's cells touch: each knob keeps its scale labels this far inside its
// own, so two neighbours' labels stay well apart.
constexpr float rowLabelMargin = 6.0f;

void setLabelSideMargin (LabeledKnob& knob, float margin)
{
    if (knob.labelSideMargin == margin)
        return;
    knob.labelSideMargin = margin;
    knob.repaint();
}
} // namespace

// Sets the normal arrangement in full first; layoutExpanded then overrides what differs. A control
// moved by the expanded view therefore needs its normal place set here, or it would stay where it
// was on the way back.
void FerrowCompressorEditor::resized()
{
    const int w = getWidth();
    if (w > 0)
    {
        // The scale comes from the width alone; the constrainer's fixed aspect ratio makes the
        // height follow. Storing it in the processor lets the next editor open at the same size.
        editorScale = (float) w / (float) designWidth;
        processorRef.editorScale.exchange (editorScale);
        // Each further change moves the deadline, so the timer repaints once, after the last one:
        // changes at 0, 100 and 200 ms lead to a repaint on the first tick from 350 ms on. The
        // first layout is not a resize and sets no deadline.
        if (lastLayoutWidth >= 1 && lastLayoutWidth != w)
            resizeSettleTime = juce::Time::getMillisecondCounter() + settleDelayMs;
        lastLayoutWidth = w;
    }

    // The children keep design coordinates whatever the window's size; at a scale of 0.5, a
    // control at x 254 appears at 127.
    plateView.setTransform (juce::AffineTransform::scale (editorScale));
    plateView.setBounds (0, 0, designWidth, designHeight);

    static const int modelX[numModels] = { 315, 370, 425, 479, 534, 589, 644, 698, 753 };
    for (int i = 0; i < modelButtons.size(); ++i)
        modelButtons[i]->setBounds (modelX[i], 731, 53, 24);

    vuMeter.setBounds (254, 120, 612, 214);
    historyPanel.setBounds (254, 120, 612, 214);
    meterViewButton.setBounds (464, 147, 64, 18);
    graphViewButton.setBounds (528, 147, 64, 18);
    expandButton.setBounds (592, 147, 64, 18);

    inputKnob.setBounds (21, 537, 159, 175);
    outputKnob.setBounds (940, 537, 159, 175);
    thresholdKnob.setBounds (297, 364, 159, 175);
    ratioKnob.setBounds (481, 364, 159, 175);
    makeupKnob.setBounds (665, 364, 159, 175);
    attackKnob.setBounds (297, 537, 159, 175);
    kneeKnob.setBounds (481, 537, 159, 175);
    releaseKnob.setBounds (665, 537, 159, 175);
    // Several knobs share a place: this one lies over ratioKnob, and the four below lie over
    // attack, knee, release and knee again. Which of them shows is a matter of visibility, so a
    // circuit must not show two from the same place.
    timeConstantKnob.setBounds (481, 364, 159, 175);
    thresholdBKnob.setBounds (297, 537, 159, 175);
    timeConstantBKnob.setBounds (481, 537, 159, 175);
    makeupBKnob.setBounds (665, 537, 159, 175);
    arSelectKnob.setBounds (481, 537, 159, 175);
    mixKnob.setBounds (940, 364, 159, 175);
    // Puts the point 0.925 diameters below the top at y 211: a diameter of 86 gives 131.45, so the
    // top is at 131. layoutNormal repeats this, because the diameter may still be the expanded
    // view's 64 here.
    characterKnob.setBounds (940, juce::roundToInt (211.0f - 1.85f * characterKnob.knobDiameter / 2.0f), 159, 175);

    ratioBlock.setBounds (504, 364, 114, 286);
    // A vertical stack with tops at 79, 127, 175 and so on; a height of 47 on a step of 48 leaves
    // a gap of one pixel.
    for (int k = 0; k < (int) ratioKeys.size(); ++k)
        ratioKeys[(size_t) k].setBounds (42, 79 + 48 * k, 28, 47);

    // The graph leaves its large view (the expanded arrangement gives it back), and a
    // layout never leaves it frozen: a change of view or size shows the live history.
    historyPanel.expanded = false;
    for (auto* b : { &historyPanel.zoomInButton, &historyPanel.zoomOutButton, &historyPanel.pauseButton })
        b->setVisible (false);
    historyPanel.setPaused (false);

    autoGainButton.setBounds (819, 446, 46, 28);
    autoReleaseButton.setBounds (819, 619, 46, 28);
    // Shares the place of autoReleaseButton, so it has to be set after that button's bounds.
    linkButton.setBounds (autoReleaseButton.getBounds());
    outCompButton.setBounds (984, 692, 70, 28);
    dcThresholdTrim.setBounds (18, 725, 84, 46);
    dcThresholdBTrim.setBounds (98, 725, 84, 46);
    stereoModeSelector->setBounds (944, 54, 150, 44);
    audioModeSelector->setBounds (944, 54, 150, 44);
    stereoLinkSelector->setBounds (25, 54, 150, 44);
    allButtonsButton.setBounds (976, 730, 86, 26);
    optoCompButton.setBounds (27, 730, 70, 26);
    optoLimitButton.setBounds (104, 730, 70, 26);

    // Trims: screws 26 px in from the facing edges, captions shown.
    dcThresholdTrim.centreX = -26;
    dcThresholdBTrim.centreX = 26;
    for (auto* trim : { &dcThresholdTrim, &dcThresholdBTrim })
    {
        trim->showCaption = true;
        trim->resized();
        trim->repaint();
    }

    for (auto* selector : { stereoModeSelector.get(), audioModeSelector.get(), stereoLinkSelector.get() })
        if (selector->flatTitle)
        {
            selector->flatTitle = false;
            selector->repaint();
        }

    if (historyExpanded)
        layoutExpanded();
    else
        layoutNormal();

    layoutSidechain();
}

void FerrowCompressorEditor::layoutNormal()
{
    // The knob table's diameters hold here: the sidechain dials keep their smaller size.
    const std::pair<LabeledKnob*, float> diameters[] = {
        { &thresholdKnob, 86.0f }, { &ratioKnob, 86.0f },        { &makeupKnob, 86.0f },     { &attackKnob, 86.0f },
        { &kneeKnob, 86.0f },      { &releaseKnob, 86.0f },      { &characterKnob, 86.0f },  { &mixKnob, 62.0f },
        { &inputKnob, 62.0f },     { &outputKnob, 62.0f },       { &scHpfKnob, 56.0f },      { &scLpfKnob, 56.0f },
        { &timeConstantKnob, 86.0f }, { &thresholdBKnob, 86.0f }, { &timeConstantBKnob, 86.0f },
        { &makeupBKnob, 86.0f },   { &arSelectKnob, 62.0f },
    };
    const bool fetFace = palette != nullptr && (palette->faceStyle == 0 || palette->faceStyle == 3);

    for (const auto& [knob, tableDiameter] : diameters)
    {
        // On face styles 0 and 3 the threshold and make-up knobs grow to 94, while attack and
        // release shrink to 80; the other knobs keep the table's value.
        float diameter = tableDiameter;
        if (fetFace && (knob == &thresholdKnob || knob == &makeupKnob))
            diameter = 94.0f;
        else if (fetFace && (knob == &attackKnob || knob == &releaseKnob))
            diameter = 80.0f;

        // These three settings undo what layoutExpanded puts on the knobs of its row.
        knob->labelNudge = 0.0f;
        knob->captionPinned = false;
        setLabelSideMargin (*knob, 0.0f);
        setKnobDiameter (*knob, diameter);
    }
    if (arSelectKnob.dialOffsetY != 22.2f)
    {
        arSelectKnob.dialOffsetY = 22.2f;
        arSelectKnob.resized();
        arSelectKnob.repaint();
    }

    // The character knob's place follows its diameter.
    characterKnob.setBounds (940, juce::roundToInt (211.0f - 1.85f * characterKnob.knobDiameter / 2.0f), 159, 175);
    ratioBlockCompact = false;
}

// Expects resized to have set the normal arrangement just before. The row is made from the knobs
// visible at this moment, so visibility has to be up to date before a layout.
void FerrowCompressorEditor::layoutExpanded()
{
    historyPanel.setBounds (8, 73, 1008, 512);
    historyPanel.expanded = true;
    for (auto* b : { &historyPanel.zoomInButton, &historyPanel.zoomOutButton, &historyPanel.pauseButton })
        b->setVisible (true);
    railMeter.setBounds (1022, 73, 88, 512);
    meterViewButton.setBounds (416, 100, 64, 18);
    graphViewButton.setBounds (480, 100, 64, 18);
    expandButton.setBounds (544, 100, 64, 18);
    static const int modelX[numModels] = { 235, 286, 336, 387, 438, 488, 539, 590, 640 };
    for (int i = 0; i < modelButtons.size(); ++i)
        modelButtons[i]->setBounds (modelX[i], 9, 49, 24);

    const bool fet = isFetType (modelIndex);
    LabeledKnob* const candidates[] = { &inputKnob,   &thresholdKnob, &ratioKnob,      &timeConstantKnob,
                                        &attackKnob,  &arSelectKnob,  &releaseKnob,    &kneeKnob,
                                        &makeupKnob,  &thresholdBKnob, &timeConstantBKnob, &makeupBKnob,
                                        &characterKnob, &mixKnob,     &outputKnob };
    std::vector<LabeledKnob*> row;
    // FET circuits keep a cell for the ratio knob even while it is hidden, because the ratio keys
    // are placed in that cell below.
    for (auto* knob : candidates)
        if (knob->isVisible() || (knob == &ratioKnob && fet))
            row.push_back (knob);

    const int n = (int) row.size();
    // Whole pixels, so the remainder stays free at the right: 11 knobs get 99 px each and leave 3.
    // An empty row divides by 1 instead of 0.
    const int pitch = 1092 / juce::jmax (n, 1);
    const float nudge = (palette != nullptr && palette->faceStyle == 2) ? -10.0f : -4.0f;
    for (int k = 0; k < n; ++k)
    {
        auto* knob = row[(size_t) k];
        knob->setBounds (14 + k * pitch, 616, pitch, 136);
        knob->captionPinned = true;
        knob->labelNudge = nudge;
        setLabelSideMargin (*knob, rowLabelMargin);
        if (knob == &arSelectKnob)
        {
            // This smaller dial shrinks by the same 64/86 as the large ones: its diameter goes
            // from 62 to 46.14 and its offset from 22.2 to 16.52. Change these numbers together.
            knob->dialOffsetY = 16.520931f;
            setKnobDiameter (*knob, 46.139534f);
            // The offset changed as well, and setKnobDiameter does nothing when the diameter is
            // already right, so the geometry is updated here in any case.
            knob->resized();
        }
        else
        {
            setKnobDiameter (*knob, 64.0f);
        }
    }

    // Gives the centre of a knob's cell, so that keys can be set below it: with a pitch of 109 the
    // third cell is centred at 14 + 218 + 54 = 286. A knob that is not in the row yields 560,
    // which still gives its keys valid bounds.
    const auto cx = [&] (const LabeledKnob& knob)
    {
        for (int k = 0; k < n; ++k)
            if (row[(size_t) k] == &knob)
                return 14 + k * pitch + pitch / 2;
        return 560;
    };

    autoGainButton.setBounds (cx (makeupKnob) - 30, 744, 60, 20);
    autoReleaseButton.setBounds (cx (releaseKnob) - 30, 744, 60, 20);
    outCompButton.setBounds (cx (outputKnob) - 30, 744, 60, 20);
    // The pair is symmetrical about the threshold knob: one key spans -64 to -4 and the other 4 to
    // 64.
    optoCompButton.setBounds (cx (thresholdKnob) - 64, 744, 60, 20);
    optoLimitButton.setBounds (cx (thresholdKnob) + 4, 744, 60, 20);
    linkButton.setBounds (cx (thresholdBKnob) - 35, 744, 70, 20);

    if (focusedCapabilities().hasDcThreshold)
    {
        dcThresholdTrim.showCaption = false;
        dcThresholdBTrim.showCaption = false;
        // With the screws 26 px in from the facing edges, as set in resized, these bounds put them
        // 24 px to either side of the threshold knob's centre: -82 + 84 - 26 = -24 and -2 + 26 =
        // 24.
        dcThresholdTrim.setBounds (cx (thresholdKnob) - 82, 742, 84, 34);
        dcThresholdBTrim.setBounds (cx (thresholdKnob) - 2, 742, 84, 34);
        for (auto* trim : { &dcThresholdTrim, &dcThresholdBTrim })
        {
            trim->resized();
            trim->repaint();
        }
    }

    ratioBlockCompact = fet;
    if (fet)
    {
        ratioBlock.setBounds (cx (ratioKnob) - 63, 616, 127, 114);
        // The keys change from a stack to a line, at x 10, 37, 64 and 91 for four of them, which
        // leaves 10 px free at both ends of the 127 px block.
        for (int k = 0; k < (int) ratioKeys.size(); ++k)
            ratioKeys[(size_t) k].setBounds (10 + 27 * k, 68, 26, 15);
        // The block can be wider than its cell, for example 127 against a pitch of 99, so it has
        // to lie above the neighbouring knobs. The false keeps it from taking the keyboard focus.
        ratioBlock.toFront (false);
        ratioBlock.repaint();
    }

    // The stereo and audio mode selectors share one place here, as they do in the normal view.
    stereoModeSelector->setBounds (840, 93, 150, 44);
    audioModeSelector->setBounds (840, 93, 150, 44);
    stereoLinkSelector->setBounds (34, 93, 150, 44);
    for (auto* selector : { stereoModeSelector.get(), audioModeSelector.get(), stereoLinkSelector.get() })
        if (! selector->flatTitle)
        {
            selector->flatTitle = true;
            selector->repaint();
        }
}

// Used by both views. The focused circuit's capabilities decide the dials' places, so a change of
// circuit needs a new layout and not just new visibility.
void FerrowCompressorEditor::layoutSidechain()
{
    sidechainButton.setBounds (30, 116, 140, 28);
    scLpfKnob.setBounds (40, 165, 120, 120);
    // With a low-pass dial the two are stacked; without one the high-pass dial moves up into the
    // first place, over the bounds just given to scLpfKnob.
    if (focusedCapabilities().hasSidechainLpf)
        scHpfKnob.setBounds (40, 306, 120, 120);
    else
        scHpfKnob.setBounds (40, 165, 120, 120);

    scInternalButton.setBounds (40, 456, 56, 24);
    scExternalButton.setBounds (104, 456, 56, 24);
    scListenButton.setBounds (40, 486, 56, 24);
    scOffButton.setBounds (104, 486, 56, 24);
}
