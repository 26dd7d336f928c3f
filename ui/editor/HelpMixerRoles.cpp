// Help roles of the docked mixer panel, found by hit-testing the panel at the mouse.
#include "ui/editor/FerrowCompressorEditor.h"

namespace
{
// p must be in the coordinates of c's parent, as getBounds is.
bool shownAndContains (const juce::Component& c, juce::Point<float> p)
{
    return c.isVisible() && c.getBounds().toFloat().contains (p);
}

// The most specific area wins: the button, then a branch's header, then the strip's kind. A header
// on another kind of strip falls through to that kind's role.
juce::String stripRole (const MixerStrip& strip, juce::Point<float> p)
{
    const bool branch = strip.kind == MixerStripKind::branch;
    if (strip.buttonBounds.contains (p))
        return branch ? "mix_mute" : "slot_bypass";
    if (branch && strip.headerBounds.contains (p))
        return "mix_chip";

    switch (strip.kind)
    {
        case MixerStripKind::drive: return "mix_drive";
        // A branch strip in lane 0 is described as a series slot, one in another lane as a return.
        case MixerStripKind::branch: return strip.lane != 0 ? "mix_return" : "mix_series";
        case MixerStripKind::dry: return "mix_dry";
        case MixerStripKind::add: return "mix_add";
        case MixerStripKind::master: return "mix_master";
    }
    return {};
}
} // namespace

// Returns true once c is the docked panel, even with an empty role, so that the caller stops
// walking up the parents.
bool FerrowCompressorEditor::dockedMixerHelpRole (juce::Component& c, const juce::MouseEvent& e, juce::String& role) const
{
    // The panel in the mixer window has no cards: only the one over the editor counts.
    auto* panel = dynamic_cast<MixerPanel*> (&c);
    if (panel == nullptr || panel->getTopLevelComponent() != getTopLevelComponent())
        return false;

    const auto p = panel->getLocalPoint (e.eventComponent, e.position);
    role = {};

    // Knobs come before the strips, so a knob lying inside a strip's bounds keeps its own role.
    for (auto* knob : panel->sendKnobs)
        if (shownAndContains (*knob, p))
        {
            role = "mix_send";
            return true;
        }

    if (shownAndContains (panel->detachButton, p))
        role = "mix_detach";
    else if (shownAndContains (panel->closeButton, p))
        role = "mix_close";
    else
        for (const auto& strip : panel->strips)
            if (strip.bounds.contains (p))
            {
                role = stripRole (strip, p);
                break;
            }

    return true;
}
