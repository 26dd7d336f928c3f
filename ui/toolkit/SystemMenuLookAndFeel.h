#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brevok
{
// Pop-up menus drawn as a light system menu: rounded translucent panel, blue highlight
// bar, check marks and sub-menu chevrons, text in the plain 13 px sans-serif face.
class SystemMenuLookAndFeel : public juce::LookAndFeel_V4
{
public:
    SystemMenuLookAndFeel();

    void drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                             const juce::PopupMenu::Options&) override;

    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;

    juce::Font getPopupMenuFont() override;

    void getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                               int& idealWidth, int& idealHeight,
                                               const juce::PopupMenu::Options&) override;

    int getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&) override;
};
} // namespace brevok
