/*
 * Lays out a fixed board of text buttons on three coloured bands, so that many button styles and
 * states can be rendered in one picture. The constructor places the buttons through add, which
 * attaches a look and stores the style hints as component properties, and then sets the toggled or
 * disabled state on the returned reference. The looks differ in their palettes and belong to the
 * gallery. Buttons refer to them without owning them, so the destructor has to detach them first.
 */
#include "ToolkitGallery.h"

namespace bv3ntest
{
ToolkitGallery::ToolkitGallery()
{
    // The bands are stacked without gaps and fill the height: 44 + 72 + 120 = 236. A change to one
    // height has to move the bands below it and the total.
    setSize (560, 236);
    headerArea = { 0, 0, 560, 44 };
    modelArea = { 0, 44, 560, 72 };
    keyArea = { 0, 116, 560, 120 };

    // A look holds a pointer to its palette, not a copy, so the palettes must outlive the gallery.
    // They are set before the first button is added.
    headerLook.palette = &getModelPalette (3);
    darkModelLook.palette = &getModelPalette (3);
    lightModelLook.palette = &getModelPalette (1);
    fetLook.palette = &getModelPalette (3);

    // Header capsules, left to right as on the plate.
    add ("<", { 8, 8, 28, 28 }, headerLook, { { "style", "capsule" }, { "icon", "prev" }, { "flat", true } });
    add ("Vocal Glue", { 36, 8, 180, 28 }, headerLook, { { "style", "capsule" }, { "icon", "name" } });
    add (">", { 216, 8, 28, 28 }, headerLook, { { "style", "capsule" }, { "icon", "next" }, { "flat", true } });
    add ("SAVE", { 248, 8, 28, 28 }, headerLook, { { "style", "capsule" }, { "icon", "save" }, { "flat", true } });
    // A and B touch, since 284 + 22 = 306, and read as one pair with A switched on. States are set
    // without notification, as the board shows them and should trigger no click handling.
    add ("A", { 284, 8, 22, 28 }, headerLook, { { "style", "capsule" }, { "icon", "ab" }, { "flat", true }, { "slash", true } })
        .setToggleState (true, juce::dontSendNotification);
    add ("B", { 306, 8, 22, 28 }, headerLook, { { "style", "capsule" }, { "icon", "ab" }, { "flat", true } });
    add ("", { 336, 8, 28, 28 }, headerLook, { { "style", "capsule" }, { "icon", "bypass" }, { "flat", true } })
        .setToggleState (true, juce::dontSendNotification);
    add ("", { 372, 8, 28, 28 }, headerLook, { { "style", "capsule" }, { "icon", "undo" }, { "flat", true } });
    // Disabled, so that the picture also holds a capsule in that state.
    add ("", { 400, 8, 28, 28 }, headerLook, { { "style", "capsule" }, { "icon", "redo" }, { "flat", true } })
        .setEnabled (false);
    add ("UPDATE", { 436, 8, 80, 28 }, headerLook, { { "style", "capsule" } });
    add ("", { 524, 8, 28, 28 }, headerLook, { { "style", "capsule" }, { "icon", "dots" }, { "flat", true } });

    // Model buttons: the editor's row, once with dark keys, once with light ones.
    const char* models[] = { "BV-D1", "BV-160", "BV-4K", "BV-76", "BV-76B", "BV-2A", "BV-670", "VA-DOV", "VO-1D" };
    // Keys are 53 wide at a pitch of 60, which leaves gaps of 7. The ninth starts at 8 + 60 * 8 =
    // 488 and ends at 541, inside the 560 of the board.
    for (int i = 0; i < 9; ++i)
    {
        // The lit key has the same index as the palette of its row: 3 for the dark keys and 1 for
        // the light ones.
        add (models[i], { 8 + 60 * i, 52, 53, 24 }, darkModelLook, {}).setToggleState (i == 3, juce::dontSendNotification);
        add (models[i], { 8 + 60 * i, 84, 53, 24 }, lightModelLook, {}).setToggleState (i == 1, juce::dontSendNotification);
    }

    // The FET key column: the four ratio keys with the second lit, the sidechain keys and the caps.
    for (int k = 0; k < 4; ++k)
        add ("", { 20, 124 + 24 * k, 28, 23 }, fetLook,
             { { "style", "capstack" }, { "roundTop", k == 0 }, { "roundBottom", k == 3 }, { "topShadow", k == 2 ? 0.6 : 0.0 } })
            .setToggleState (k == 1, juce::dontSendNotification);

    // The fourth key starts at 124 + 26 * 3 = 202 and ends at 226, still above the lower edge at
    // 236.
    const char* keys[] = { "INT", "EXT", "LISTEN", "OFF" };
    for (int k = 0; k < 4; ++k)
        add (keys[k], { 64, 124 + 26 * k, 70, 24 }, fetLook, {}).setToggleState (k == 0, juce::dontSendNotification);

    add ("AUTO", { 150, 124, 46, 28 }, fetLook, { { "style", "cap" } }).setToggleState (true, juce::dontSendNotification);
    add ("LINK", { 150, 160, 46, 28 }, fetLook, { { "style", "cap" } });
    add ("CLOSE", { 212, 124, 70, 23 }, fetLook, { { "style", "mixercap" } });
    add ("DETACH", { 212, 152, 70, 24 }, fetLook, { { "style", "mixercap" } }).setToggleState (true, juce::dontSendNotification);
    // The three tabs join without gaps at 364 and 428. The second and third carry sepLeft, so the
    // two joints are marked once and the outer left edge is not.
    add ("METER", { 300, 124, 64, 18 }, fetLook, { { "style", "tab" } }).setToggleState (true, juce::dontSendNotification);
    add ("GRAPH", { 364, 124, 64, 18 }, fetLook, { { "style", "tab" }, { "sepLeft", true } });
    add ("EXPAND", { 428, 124, 64, 18 }, fetLook, { { "style", "tab" }, { "sepLeft", true } });
    add ("||", { 300, 156, 22, 18 }, fetLook, { { "style", "ghost" } });
    add ("+", { 326, 156, 22, 18 }, fetLook, { { "style", "ghost" } }).setToggleState (true, juce::dontSendNotification);
    add ("DRAWER", { 360, 156, 90, 20 }, fetLook, { { "style", "drawer" } });
}

// Members are destroyed in reverse order of declaration, so the looks go before the buttons array.
// Without this loop the buttons would still point at looks that no longer exist.
ToolkitGallery::~ToolkitGallery()
{
    for (auto* b : buttons)
        b->setLookAndFeel (nullptr);
}

// The buttons array owns the new button. The returned reference lets the caller chain a state
// change and stays valid as long as the button remains in the array.
juce::TextButton& ToolkitGallery::add (const juce::String& text, juce::Rectangle<int> bounds, BrevokLookAndFeel& look,
                                       std::initializer_list<std::pair<const char*, juce::var>> props)
{
    auto* b = buttons.add (new juce::TextButton (text));
    // This runs after the button has joined the array, so size() - 1 is its own index: the first
    // one becomes "buttons0".
    b->setComponentID ("buttons" + juce::String (buttons.size() - 1));
    b->setLookAndFeel (&look);
    for (auto& p : props)
        b->getProperties().set (p.first, p.second);
    b->setBounds (bounds);
    addAndMakeVisible (b);
    return *b;
}

// A component paints before its children, so the bands end up behind the buttons.
void ToolkitGallery::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xFF161618u));
    g.fillRect (headerArea);
    g.setColour (juce::Colour (0xFF3A3A3Cu));
    g.fillRect (modelArea);
    g.setColour (juce::Colour (0xFF5A5A5Du));
    g.fillRect (keyArea);
}
} // namespace bv3ntest
