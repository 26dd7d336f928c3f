#include "ui/editor/HelpRelay.h"

#include "ui/editor/FerrowCompressorEditor.h"

void HelpRelay::mouseExit (const juce::MouseEvent& e)
{
    if (editor == nullptr || e.eventComponent != editor->helpTarget)
        return;

    editor->helpTarget = nullptr;
    editor->helpRole = {};
    editor->helpCard.setVisible (false);
}
