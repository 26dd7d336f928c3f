/*
 * Passes mouse events to the editor's trackHelpHover, with false for plain movement and true for
 * use of a control, while an exit clears the editor's hover state directly.
 */
#include "ui/editor/HelpRelay.h"

#include "ui/editor/FerrowCompressorEditor.h"

void HelpRelay::mouseMove (const juce::MouseEvent& e)
{
    if (editor != nullptr)
        editor->trackHelpHover (e, false);
}

void HelpRelay::mouseEnter (const juce::MouseEvent& e)
{
    if (editor != nullptr)
        editor->trackHelpHover (e, false);
}

void HelpRelay::mouseDown (const juce::MouseEvent& e)
{
    if (editor != nullptr)
        editor->trackHelpHover (e, true);
}

void HelpRelay::mouseDrag (const juce::MouseEvent& e)
{
    if (editor != nullptr)
        editor->trackHelpHover (e, true);
}

void HelpRelay::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails&)
{
    if (editor != nullptr)
        editor->trackHelpHover (e, true);
}

void HelpRelay::mouseExit (const juce::MouseEvent& e)
{
    if (editor == nullptr || e.eventComponent != editor->helpTarget)
        return;

    // With the target cleared, entering the same control again counts as a new hover, even after a
    // dismissal.
    editor->helpTarget = nullptr;
    editor->helpRole = {};
    editor->helpCard.setVisible (false);
}
