/*
 * Declares a preset window that keeps view state, such as geometry, hover, the keyboard row and an
 * armed delete, next to a reference to the library it works on. A nested list component, shown
 * through a viewport, draws the rows and shares that state through its owner. Two callbacks hand
 * closing and saving to whoever sets them.
 */
#pragma once

#include "presets/PresetLibrary.h"
#include "ui/toolkit/OneShotTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace brevok
{
// The floating window that lists, filters, applies, marks, renames, deletes and saves
// presets. It holds no preset data: everything lives in the editor's library.
class PresetBrowser : public juce::Component,
                      public juce::TextEditor::Listener
{
public:
    // Keeps a reference, so the library has to outlive the browser.
    explicit PresetBrowser (PresetLibrary& library);
    ~PresetBrowser() override;

    // One filter chip: kind 0 circuit (value -2 for User), 1 instrument, 2 goal.
    struct Box
    {
        juce::String label;
        int kind = 0;
        int value = 0;
        juce::Rectangle<int> bounds;
    };

    class ListComp : public juce::Component
    {
    public:
        explicit ListComp (PresetBrowser& browser);

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        PresetBrowser& owner;
        // Row whose star is under the mouse, or -1; hoveredRow in the owner covers the row as a
        // whole.
        int hoveredStar = -1;

    private:
        juce::Rectangle<int> starZone (int row) const;
    };

    void layoutPresetList();
    void layoutBoxes();
    juce::Point<int> clearBoxPosition() const;
    void toggleFilter (int kind, int value);
    void boxButton (int b);
    void commitRename (bool apply);
    // Painting, hit tests and scrolling all work from this height, so a change of expanded needs
    // the list resized.
    int rowHeight() const { return expanded ? 50 : 26; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

    // May be empty; it is tested before each call, and closing then does nothing.
    std::function<void()> onClose;
    std::function<void()> onSave;
    juce::Colour backgroundColour { 0xff1f1f1f };
    juce::Colour headerColour { 0xff262626 };
    juce::Colour searchColour { 0xff151515 };
    juce::Colour chipColour { 0xff2d2d2d };
    juce::Colour panelColour { 0xff272727 };
    int tagsTop = 0;
    // Lower edge of the chip area, set by layoutBoxes(); the panel, its buttons and the viewport
    // are placed from it.
    int boxesBottom = 0;
    // Open tab: 0 goals, 1 instruments, 2 circuits. Chip kinds number these the other way round.
    int tagGroup = 0;
    std::vector<Box> boxes;
    int hoveredBox = -1;
    int hoveredTab = -1;
    int hoveredButton = -1;
    int hoveredRow = -1;
    // Row in library.visible, not an index into entries; -1 until an arrow key or a click sets
    // one.
    int keyboardRow = -1;
    bool expanded = false;
    bool toggleHovered = false;
    bool clearHovered = false;
    bool starHovered = false;
    bool deleteArmed = false;

    // The preset DELETE was armed for: CONFIRM deletes this file only, and any other
    // current preset disarms it.
    juce::File armedFile;
    juce::String armedName;

    // Disarms DELETE after its 3 s; owned, so it ends with the browser.
    OneShotTimer deleteDisarm;
    // Index into library.entries taken when the rename box opens, so the commit goes there even if
    // another preset becomes current; -1 otherwise.
    int renamingIndex = -1;
    PresetLibrary& library;
    juce::TextEditor searchBox;
    juce::TextEditor renameBox;
    juce::Viewport viewport;
    ListComp list { *this };
    juce::ComponentDragger dragger;
    juce::ComponentBoundsConstrainer constrainer;
    bool dragging = false;

private:
    bool anyChipFilter() const;
    bool hasCurrent() const;
    bool currentIsUser() const;
    juce::Rectangle<int> buttonBounds (int b) const;
    juce::Rectangle<int> closeBounds() const;
    juce::Rectangle<int> toggleBounds() const;
    juce::Rectangle<int> currentStarBounds() const;
    juce::Rectangle<int> viewportBounds() const;
    void sizeList();
    void armDelete();
    void disarmDelete();
    void disarmIfRetargeted();
    void paintChips (juce::Graphics&);
    void paintPanel (juce::Graphics&);

    JUCE_DECLARE_NON_COPYABLE (PresetBrowser)
};
} // namespace brevok
