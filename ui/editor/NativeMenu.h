#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// Shows a menu through the operating system's own menus where the window allows it.
// The system presenter uses AppKit on macOS and is never available elsewhere.
class NativeMenu
{
public:
    struct Item
    {
        juce::String text;
        int id = 0;
        bool enabled = true, ticked = false, separator = false;
    };

    virtual ~NativeMenu() = default;

    // Whether the anchor's window has a native view this presenter can show a menu in.
    virtual bool isAvailableFor (juce::Component& anchor) = 0;

    // Shows the items hanging 2 points below the anchor, right-aligned with it. A choice
    // calls onChoice with the item's id; a dismissal calls nothing.
    virtual void show (juce::Component& anchor, const std::vector<Item>& items, std::function<void (int)> onChoice) = 0;

    // The presenter of this platform; it lives as long as the process.
    static NativeMenu& system();
};
