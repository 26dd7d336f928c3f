#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class FerrowCompressorEditor;

// Feeds the editor's hover help with the mouse events of the editor and all its children.
class HelpRelay : public juce::MouseListener
{
public:
    explicit HelpRelay (FerrowCompressorEditor* owner) : editor (owner) {}

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;

    // A press, drag or wheel turn means the user is working the control: no card for it.
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    // Only leaving the described component hides the card: exits from its children or
    // from other controls arrive here too and must not.
    void mouseExit (const juce::MouseEvent& e) override;

private:
    FerrowCompressorEditor* editor;
};
