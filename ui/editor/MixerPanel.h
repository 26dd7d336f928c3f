#pragma once

#include "ui/editor/MixerStrip.h"
#include "ui/toolkit/LabeledKnob.h"
#include "ui/toolkit/ModelPalette.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

class FerrowCompressorProcessor;

// The SEND knobs' text: "-inf" at -59.5 dB and below, else signed with one decimal.
juce::String sendValueText (double decibels);

// The parallel mixer of section 1: a Drive column, one column per slot, an ADD column
// while there is room, Dry and Master. Docked over the editor or filling the mixer window.
class MixerPanel : public juce::Component,
                   public juce::Timer
{
public:
    // Design size of the window panel; the docked panel draws its content at this size.
    static constexpr int contentWidth = 1040;
    static constexpr int contentHeight = 560;

    explicit MixerPanel (FerrowCompressorProcessor& processor);
    ~MixerPanel() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void timerCallback() override;

    // Re-reads the chain; lays the strips out again when forced or when the structure
    // changed, repaints when a fader value changed.
    void rebuildMixer (bool force);

    // Writes a fader position as one change gesture and repaints.
    void writeStripPosition (const MixerStrip& strip, float position);

    // Typed value entry over a strip's value text.
    void beginEdit (int strip);
    void commitEdit (bool apply);

    // The content rectangle: the whole panel in the window, an inset docked.
    juce::Rectangle<float> contentBounds() const;

    //==============================================================================
    // Members in declaration order.
    std::function<void()> onClose;
    std::function<void()> onAddBranch;
    std::function<void()> onDetach;
    std::function<void (int)> onSelectSlot;
    std::function<void (int)> onRemoveSlot;

    bool floating = false;
    juce::TextButton detachButton { "DETACH" };
    FerrowCompressorProcessor& processor;
    juce::TextButton closeButton { "CLOSE" };
    const ModelPalette* palette = nullptr;
    juce::Image background;
    juce::Image grainImage;

    juce::OwnedArray<LabeledKnob> sendKnobs;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sendAttachments;

    juce::int64 structureHash = -1;
    juce::int64 valueHash = -1;
    std::vector<MixerStrip> strips;

    int slotCircuits[10] {};
    int slotLanes[10] {};
    bool slotBypassed[10] {};
    int shownChainSize = 0;

    int selectedSlot = 0;
    int hoverStrip = -1;
    int dragStrip = -1;
    float dragStartPosition = 0.0f;
    float dragStartY = 0.0f;
    int flashStrip = -1;
    juce::uint32 flashUntil = 0;

    float driveX = 0.0f;
    float branchX[6] {};
    float dryX = 0.0f;
    float masterX = 0.0f;
    float stripWidth = 96.0f;
    float stripTop = 0.0f;
    float stripHeight = 420.0f;

    std::unique_ptr<juce::TextEditor> valueEditor;
    int editStrip = -1;

private:
    void layoutStrips();
    void toggleBypass (int slot);
    void flash (int strip);
    int stripAt (juce::Point<float> point) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerPanel)
};
