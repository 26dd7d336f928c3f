#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class FerrowCompressorEditor;

// Feeds the editor's hover help with the mouse events of the editor and all its children.
class HelpRelay : public juce::MouseListener
{
public:
    explicit HelpRelay (FerrowCompressorEditor* owner) : editor (owner) {}

    // Only leaving the described component hides the card: exits from its children or
    // from other controls arrive here too and must not.
    void mouseExit (const juce::MouseEvent& e) override;

private:
    FerrowCompressorEditor* editor;
};
