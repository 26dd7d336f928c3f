// Help roles of the docked mixer panel, found by hit-testing the panel at the mouse.
#include "ui/editor/FerrowCompressorEditor.h"

bool FerrowCompressorEditor::dockedMixerHelpRole (juce::Component&, const juce::MouseEvent&, juce::String&) const
{
    return false;
}
