#pragma once

#include "presets/PresetBrowser.h"
#include "presets/PresetLibrary.h"
#include "ui/editor/BridgeMouseRelay.h"
#include "ui/editor/ChainContent.h"
#include "ui/editor/HelpCard.h"
#include "ui/editor/HelpRelay.h"
#include "ui/editor/MixerPanel.h"
#include "ui/editor/NativeMenu.h"
#include "ui/editor/PlateView.h"
#include "ui/editor/RatioBlock.h"
#include "ui/editor/UpdateRelay.h"
#include "ui/editor/WrenchButton.h"
#include "ui/toolkit/OneShotTimer.h"
#include "presets/PresetLibrary.h"
#include "ui/toolkit/BrevokLookAndFeel.h"
#include "ui/toolkit/GrRailMeter.h"
#include "ui/toolkit/HistoryPanel.h"
#include "ui/toolkit/LabeledKnob.h"
#include "ui/toolkit/ScrewTrim.h"
#include "ui/toolkit/StepSelector.h"
#include "ui/toolkit/SystemMenuLookAndFeel.h"
#include "ui/toolkit/VUMeter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <map>
#include <memory>
#include <vector>

class FerrowCompressorProcessor;
class PictureJob;
struct CircuitCapabilities;

// The plug-in's window: one plate of controls at design size 1120 x 782, scaled as a
// whole, showing the controls of the selected slot dressed in its circuit's look.
class FerrowCompressorEditor : public juce::AudioProcessorEditor,
                               public juce::Timer
{
public:
    static constexpr int designWidth = 1120;
    static constexpr int designHeight = 782;
    static constexpr int numModels = 9;
    static constexpr int numChips = 10;

    explicit FerrowCompressorEditor (FerrowCompressorProcessor& processor);
    ~FerrowCompressorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // Binds every slot control to the selected slot's parameters; none may be bound.
    void bindSlotAttachments();
    // Releases the slot attachments, ending the gestures of knobs held meanwhile.
    void releaseSlotAttachments();
    // Pushes the shown circuit's look into the controls and re-asserts the size.
    void applyCircuitTheme();
    // Copies the selected slot's parameter `from` to its parameter `to` in one gesture.
    void copySlotParameter (const juce::String& from, const juce::String& to);

    // The chassis: faceplate, header bar, logo, grooves; the plate view's paint hook.
    void drawChassis (juce::Graphics& g);
    // The process-wide decoded faceplate of the current palette's face style.
    const juce::Image& getFaceplateImage() const;

    // Header: the update chip from the checker's state, the preset name, A/B and target
    // zone, and the header controls' places (collapsed or expanded view).
    void updateUpdateChip();
    void refreshPresetDisplay();
    void layoutHeader();

    // Header callbacks and the settings menu (EditorHeaderActions.cpp).
    void selectMemoryAAction();
    void selectMemoryBAction();
    // The update chip's click, by the checker's state at the moment of the click.
    void updateChipAction();
    // Hides a quiet user-check result again unless the checker moved on meanwhile.
    void hideUpdateChipLater();
    OneShotTimer updateChipHide; // runs hideUpdateChipLater 5 s after a quiet answer was shown

    struct SettingsMenuItem
    {
        juce::String text;
        int id = 0;
        bool enabled = true, ticked = false, separator = false;
    };
    std::vector<SettingsMenuItem> settingsMenuItems() const;
    // The menu's width: its widest preference text in the menu font, plus room.
    int settingsMenuWidth();
    void showSettingsPanel();
    // Acts on the chosen item's id; 0 (dismissed) and unknown ids do nothing.
    void settingsMenuResult (int itemId);
    void installHeaderActions();
    bool settingsMenuOpen = false; // a pop-up drawn with menuLookAndFeel is showing
    // Shows the settings menu natively where the window allows it; tests put their own here.
    NativeMenu* nativeMenu = &NativeMenu::system();

    // The target gain-reduction zone the VU meter shows for the current preset.
    struct TargetZone
    {
        bool show = false;
        float low = 0.0f, high = 0.0f;
    };
    TargetZone targetZone() const;
    // Asks for a name and saves the current settings as a user preset.
    void showSavePresetDialog();
    // Opens the preset browser beside the editor on first use, then shows or hides it.
    void togglePresetBrowser();

    // The number of slots in the chain, 1..10.
    int chainSlotCount() const;
    // The circuit type of a slot, 0..8, from its cached value or else its engine.
    int slotCircuitType (int slot) const;
    CircuitCapabilities focusedCapabilities() const;

    // The opening scale: the stored scale limited to 0.5..2, else the largest that fits
    // the user area (at most 1), else 1.
    static float initialScale (float storedScale, const juce::Rectangle<int>* userArea);

    static const char* const modelDisplayNames[numModels];
    static const char* const characterNames[numModels];

    // Chain structure, read from the parameters.
    int slotLane (int slot) const;
    int slotCode (int slot) const;
    juce::int64 laneSignature() const;
    bool isParallelRouting() const;

    // Chain edits; each structural edit is one undo step.
    void focusSlot (int slot);
    void selectSlotAction (int chip);
    void addSlotAction();
    void removeSlot (int slot);
    void setParallelLanes (bool parallel);
    void toggleRoutingAction();
    void toggleMixerPanelAction();
    void toggleSlotBypass (int slot);
    void moveSlot (int from, int to);
    void swapSlotParameters (int slotA, int slotB);
    void selectModelAction (int type);
    void updateControlVisibility();

    // The chain strip: layout from the parameters, redone only when they changed.
    void refreshChainStrip();
    void paintChainConnectors (juce::Graphics& g);
    void installChainActions();
    static juce::String chipCaption (int slot, int circuitType);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    // Hover help: the role registry, mouse tracking from the help relay, the card, and the
    // timer's share (registry upkeep, then showing or hiding the card).
    void registerHelpRole (juce::Component* component, const juce::String& role);
    void rebuildHelpRoles();
    void trackHelpHover (const juce::MouseEvent& e, bool interaction);
    void showHelpCard();
    void updateHelpCard();
    // True when c is the docked mixer panel; role is then what lies under the mouse there.
    bool dockedMixerHelpRole (juce::Component& c, const juce::MouseEvent& e, juce::String& role) const;

    // Parallel mixer (MixerWiring.cpp): the floating window, the handlers both panels share
    // and the timer's share for the mixers and the floating windows.
    class MixerWindow;
    class MixerHost;
    void showMixerWindow (bool show);
    void wireMixer (MixerPanel& panel);
    void followWithFloatingWindows();
    void refreshMixerPanels();

    // The seventeen slot knobs in binding order.
    std::array<LabeledKnob*, 17> slotKnobs();

    //=======================================================================    // Members in declaration order.
    FerrowCompressorProcessor& processorRef;
    BridgeMouseRelay bridgeMouseRelay;
    HelpRelay helpRelay;
    std::map<juce::Component*, juce::String> helpRoles;

    // Hover help state.
    bool helpRolesReady = false;
    int helpRolesChipCount = -1;
    juce::Component* helpTarget = nullptr;
    juce::String helpRole;
    juce::Rectangle<int> helpAnchor;
    juce::Point<int> helpLastMouse;
    juce::uint32 helpHoverStart = 0;
    bool helpDismissed = false;

    HelpCard helpCard;

    BrevokLookAndFeel mainLookAndFeel;
    brevok::SystemMenuLookAndFeel menuLookAndFeel;
    const ModelPalette* palette = nullptr;
    int selectedSlot = 0;
    bool suppressControlCallbacks = false;
    std::unique_ptr<juce::AlertWindow> savePrompt;

    juce::OwnedArray<juce::TextButton> slotChips;
    juce::TextButton addSlotButton { "+" };
    juce::TextButton removeSlotButton { "-" };
    juce::TextButton mixerButton { "MIXER" };
    juce::TextButton routingButton { "SERIES" };

    int chipDragIndex = -1;
    juce::Point<int> chipDragStart;
    juce::Point<int> chipDragOrigin;
    bool chipDragMoved = false;
    int chipDropIndex = -1;

    std::unique_ptr<MixerPanel> mixerPanel;
    std::unique_ptr<MixerWindow> mixerWindow;
    MixerPanel* windowMixerPanel = nullptr; // owned by the window's host

    int shownSelectedSlot = -1;
    std::array<int, numChips> shownSlotCodes { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 };
    int shownChainSize = -1;
    juce::int64 shownLaneSignature = -1;
    int chipOriginX = 108;

    ChainContent chainContent;
    juce::Viewport chainViewport;
    int scrolledChip = -1;
    PlateView plateView;
    float editorScale = 1.0f;

    int lastLayoutWidth = 0;
    juce::uint32 resizeSettleTime = 0;
    juce::Point<int> lastScreenPosition;
    bool floatingWindowsHidden = false;
    bool browserWasVisible = false;
    bool mixerWindowWasVisible = false;

    bool ratioKeyEditing = false;
    bool outputGestureOpen = false;
    int boundSlot = -1;

    juce::OwnedArray<juce::TextButton> modelButtons;
    juce::TextButton meterViewButton { "METER" };
    juce::TextButton graphViewButton { "GRAPH" };
    juce::TextButton expandButton { "EXPAND" };
    bool showNeedle = true;
    bool historyExpanded = false;
    HistoryPanel historyPanel;
    VUMeter vuMeter;
    PresetLibrary presetLibrary { processorRef };
    std::unique_ptr<brevok::PresetBrowser> presetBrowser;

    juce::TextButton undoButton;
    juce::TextButton redoButton;
    juce::TextButton presetPrevButton { "<" };
    juce::TextButton presetNextButton { ">" };
    juce::TextButton presetNameButton;
    juce::TextButton saveButton { "SAVE" };
    juce::TextButton abButtonA { "A" };
    juce::TextButton abButtonB { "B" };
    WrenchButton settingsButton;
    juce::TextButton updateChip;
    fwc::upd::UpdateChecker* updateChecker = nullptr; // the process's shared checker
    UpdateRelay updateRelay;

    bool updateChipShown = false;
    bool updateCheckStarted = false; // the automatic check of this editor's opening

    // Message thread. Starts the automatic check the first time the editor is on screen.
    void startUpdateCheckOnceShown();

    bool grZoneEnabled = true;
    bool helpEnabled = true;
    int shownAllButtonsIn = -1;
    GrRailMeter railMeter;

    LabeledKnob thresholdKnob { "THRESHOLD", " dB" };
    LabeledKnob ratioKnob { "RATIO", ":1" };
    LabeledKnob makeupKnob { "MAKE UP", " dB" };
    LabeledKnob kneeKnob { "KNEE", "" };
    LabeledKnob attackKnob { "ATTACK", " ms" };
    LabeledKnob releaseKnob { "RELEASE", " ms" };
    LabeledKnob characterKnob { "CHARACTER", "%" };
    LabeledKnob mixKnob { "MIX", "%" };
    LabeledKnob inputKnob { "INPUT GAIN", " dB" };
    LabeledKnob outputKnob { "OUTPUT GAIN", " dB" };
    LabeledKnob scHpfKnob { "SC HPF", " Hz" };
    LabeledKnob scLpfKnob { "SC LPF", " Hz" };
    LabeledKnob timeConstantKnob { "TIME CONSTANT", "" };
    ScrewTrim dcThresholdTrim;
    ScrewTrim dcThresholdBTrim;
    LabeledKnob arSelectKnob { "", "" };
    LabeledKnob thresholdBKnob { "THRESHOLD", " dB" };
    LabeledKnob timeConstantBKnob { "TIME CONSTANT", "" };
    LabeledKnob makeupBKnob { "MAKE UP", " dB" };

    juce::TextButton linkButton { "LINK" };
    juce::TextButton autoGainButton { "AUTO" };
    juce::TextButton bypassButton;
    juce::TextButton autoReleaseButton { "AUTO" };
    juce::TextButton outCompButton { "-MAKEUP" };
    juce::TextButton sidechainButton { "SIDECHAIN" };
    bool sidechainOpen = false;
    juce::TextButton scInternalButton { "INT" };
    juce::TextButton scExternalButton { "EXT" };
    juce::TextButton scListenButton { "LISTEN" };
    juce::TextButton scOffButton { "OFF" };
    std::unique_ptr<StepSelector> stereoLinkSelector;
    juce::TextButton optoCompButton { "COMP" };
    juce::TextButton optoLimitButton { "LIMIT" };
    juce::TextButton allButtonsButton { "ALL IN" };
    RatioBlock ratioBlock;
    bool ratioBlockCompact = false;
    std::array<juce::TextButton, 4> ratioKeys;
    std::unique_ptr<StepSelector> stereoModeSelector;
    std::unique_ptr<StepSelector> audioModeSelector;

    using Attachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    struct SlotAttachments
    {
        std::unique_ptr<Attachment> inputGain, outputGain, threshold, ratio, makeup, knee, attack, release,
            character, mix, scHpf, scLpf, timeConstant, arSelect, thresholdB, timeConstantB, makeupB,
            dcThreshold, dcThresholdB;
    };
    SlotAttachments slotAttachments;

    // Chassis painter caches.
    juce::Image chassisCache;
    int chassisCacheFaceStyle = -1;
    int chassisCacheWidth = 0;
    int chassisCacheHeight = 0;
    float chassisCacheScale = 0.0f;
    std::unique_ptr<juce::Drawable> logoDrawable;
    juce::Image logoImage;

    int modelIndex = 0;
    int shownAudioMode = -1;
    int shownStereoMode = -1;

    // Per-circuit controls (ControlConfig.cpp, RatioKeys.cpp, ChannelCaptions.cpp).
    void syncFetRatioButtons();
    void updateStereoLabels();
    void mirrorLinkedControls();
    void ratioKeyAction (int key);
    void ratioKnobValueChanged();
    void paintRatioBlock (juce::Graphics& g);
    void installRatioKeyActions();
    void configureRatioAttackRelease();
    void configureSidechainHpf (const CircuitCapabilities& caps);
    void configureThreshold (const CircuitCapabilities& caps);
    void configureMakeupLabels();
    juce::Array<float> parameterPositions (const char* baseId, std::initializer_list<double> values) const;
    bool ratioKeysStyled = false;

    // Meter views (EditorMeters.cpp): value sources and view tabs, and the meters' share
    // of each editor tick.
    void installMeterViews();
    void showMeterView();
    void showGraphView();
    void applyExpandedView();
    void applySidechainPanel();
    void applySidechainVisibility();
    void feedMeterViews();

    // Controller pictures (KnobExport.cpp): the job that makes the filmstrip reply for one knob role.
    std::unique_ptr<PictureJob> buildKnobArt (const juce::String& role, const juce::String& label, int frames,
                                              int width, int height, bool alpha, double pos);

    // Timer duties, keys and slot switches (EditorTimer.cpp, SlotSwitches.cpp).
    bool keyPressed (const juce::KeyPress& key) override;
    void installSlotSwitches();
    void outputCompensationAction();
    void linkChannelsAction();
    void outputKnobDragStarted();
    void outputKnobValueChanged();
    void outputKnobDragEnded();
    // While LINK is on, a drag of a channel-B control carries its channel-A partner along.
    void followLinkedControl (juce::Slider& a, const juce::Slider& b);

    // One selected-slot parameter: its object for normalised values and writes, its raw
    // value for plain reads; both null when the ID is missing.
    struct TimerParameter
    {
        juce::RangedAudioParameter* parameter = nullptr;
        std::atomic<float>* raw = nullptr;
        explicit operator bool() const { return parameter != nullptr; }
        float plain() const { return raw != nullptr ? raw->load() : parameter->convertFrom0to1 (parameter->getValue()); }
        float normalised() const { return parameter->getValue(); }
    };
    struct TimerParameters
    {
        int slot = -1;
        TimerParameter circuitType, threshold, ratio, makeupGain, outputGain, outCompRef, outComp, autoGain,
            autoRelease, stereoMode, ctrlLink, scListen, scOff, scExternal, el8Audio, allButtonsIn;
    };
    TimerParameters timerParameters;
    // The selected slot's parameters, looked up again only when the slot changed.
    const TimerParameters& selectedSlotParameters();

private:
    void refreshUndoKeys();
    void followProcessorFocus();
    void followShownCircuit();
    void refreshBypassKey();
    void refreshSwitchKeys();
    void refreshOutputCompensation();
    void refreshLinkKeys();
    void refreshSidechainKeys();
    void refreshStepSelectors();
    void refreshCharacterLabels();
    void applyAllButtonsRatio();
    void buildControls();
    void installDoubleClickValues();
    void setTickPositions (LabeledKnob& knob, const juce::String& parameterId, std::initializer_list<double> values);
    void layoutNormal();
    void layoutExpanded();
    void layoutSidechain();
    void setKnobDiameter (LabeledKnob& knob, float diameter);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FerrowCompressorEditor)
};
