/*
 * Handles input and layout for a preset window whose filters, search text, current preset and
 * favourites live in a PresetLibrary. Changing a filter writes to that library, calls
 * applyFilter() and then layoutPresetList(), which brings chips, viewport and list back in line.
 * Vertical layout hangs on boxesBottom, which layoutBoxes() works out from the number of chip
 * rows, so it has to run before the panel, buttons or viewport are placed. Deleting takes two
 * presses, and the first is remembered as a file and name until a timer, a stray click or a change
 * of preset cancels it.
 */
#include "presets/PresetBrowser.h"

#include "ui/toolkit/UiFont.h"

namespace brevok
{
namespace
{
// A label's position is the value kept in library.goalFilter, so reordering these changes what a
// stored filter shows, and numGoals has to match the length.
const char* const goalLabels[] = { "Punch", "Leveling", "Glue", "Crush & Parallel", "Color", "Aggression", "Utility" };
const char* const instrumentLabels[] = { "Vocals", "Drums", "Bass", "Guitar", "Bus", "Keys & Other" };
constexpr int numGoals = 7;
constexpr int numInstruments = 6;
// Stands for the User chip among circuit chips, whose values are indices from 0. It differs from
// -1, which means no circuit filter.
constexpr int userChipValue = -2;

// The circuit names as the circuit parameter lists them.
juce::StringArray circuitNames (PresetLibrary& library)
{
    // The cast gives null when the parameter is absent or not a choice; the empty list then yields
    // no circuit chips.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (library.parameters.getParameter ("circuitType")))
        return choice->choices;
    return {};
}

void styleTextBox (juce::TextEditor& box)
{
    box.setFont (makeUiFont (400, 12.0f, 0.0f));
    box.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    box.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    box.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    box.setColour (juce::TextEditor::textColourId, juce::Colour (0xffe4e4e4));
    box.setColour (juce::CaretComponent::caretColourId, juce::Colour (0xffe4e4e4));
    box.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff4a4a4a));
}
} // namespace

PresetBrowser::PresetBrowser (PresetLibrary& lib)
    : library (lib)
{
    searchBox.setComponentID ("searchBox");
    renameBox.setComponentID ("renameBox");
    viewport.setComponentID ("viewport");
    list.setComponentID ("list");

    styleTextBox (searchBox);
    styleTextBox (renameBox);
    searchBox.setBorder ({ 0, 26, 0, 3 });
    renameBox.setBorder ({ 0, 3, 0, 3 });
    renameBox.setJustification (juce::Justification::centred);
    renameBox.setSelectAllWhenFocused (true);
    // Restored silently and before the listener is added, so opening with an old search does not
    // run the filter again.
    searchBox.setText (library.searchText, juce::dontSendNotification);
    searchBox.addListener (this);
    renameBox.addListener (this);
    addAndMakeVisible (searchBox);
    addChildComponent (renameBox);

    // False keeps ownership here: list is a member, and the viewport must not delete it.
    viewport.setViewedComponent (&list, false);
    viewport.setScrollBarsShown (true, false);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff3a3a3a));
    addAndMakeVisible (viewport);

    setWantsKeyboardFocus (true);
    setOpaque (false);
    // Triggers resized(), so it comes last, once the list is in its viewport and the boxes are set
    // up.
    setSize (300, 728);
}

PresetBrowser::~PresetBrowser()
{
    searchBox.removeListener (this);
    renameBox.removeListener (this);
}

// Favourites and the search text don't count, so the clear cross neither appears for them nor
// resets them.
bool PresetBrowser::anyChipFilter() const
{
    return library.circuitFilter >= 0 || library.instrumentFilter >= 0 || library.goalFilter >= 0 || library.userOnly;
}

bool PresetBrowser::hasCurrent() const { return juce::isPositiveAndBelow (library.current, library.entries.size()); }

bool PresetBrowser::currentIsUser() const
{
    return hasCurrent() && library.entries.getReference (library.current).isUser;
}

juce::Rectangle<int> PresetBrowser::buttonBounds (int b) const
{
    const int w = (getWidth() - 48) / 3;
    return { 18 + b * (w + 6), boxesBottom + 44, w, 22 };
}

juce::Rectangle<int> PresetBrowser::closeBounds() const { return { getWidth() - 32, 7, 22, 22 }; }
juce::Rectangle<int> PresetBrowser::toggleBounds() const { return { getWidth() - 58, 7, 22, 22 }; }
juce::Rectangle<int> PresetBrowser::currentStarBounds() const { return { getWidth() - 40, boxesBottom + 14, 22, 24 }; }

// The panel and its buttons take the 82 pixels under the chips, and 22 stay free at the bottom for
// the count line. With boxesBottom 230 and height 728 the list gets y 312 and height 394.
juce::Rectangle<int> PresetBrowser::viewportBounds() const
{
    return { 10, boxesBottom + 82, getWidth() - 20, getHeight() - boxesBottom - 104 };
}

// Measured in the font paint() uses for TAGS, so the cross stays just right of the word and its
// triangle. Painting, hover and clicks take the position from here.
juce::Point<int> PresetBrowser::clearBoxPosition() const
{
    const auto tagsWidth = makeUiFont (700, 10.0f, 0.12f).getStringWidthFloat ("TAGS");
    return { juce::roundToInt (tagsWidth) + 32, tagsTop - 2 };
}

// Rebuilds the chips: active filters of every group first, then the unselected choices of the open
// tab, each block in rows of three. Needs the current width. With no filter and the first tab
// open, seven goals make three rows from y 142, so boxesBottom is 142 + 90 - 2 = 230.
void PresetBrowser::layoutBoxes()
{
    boxes.clear();
    tagsTop = 88;
    const int c = (getWidth() - 36) / 3;
    const auto circuits = circuitNames (library);

    std::vector<Box> active;
    if (juce::isPositiveAndBelow (library.circuitFilter, circuits.size()))
        active.push_back ({ circuits[library.circuitFilter], 0, library.circuitFilter, {} });
    if (library.userOnly)
        active.push_back ({ "User", 0, userChipValue, {} });
    if (juce::isPositiveAndBelow (library.instrumentFilter, numInstruments))
        active.push_back ({ instrumentLabels[library.instrumentFilter], 1, library.instrumentFilter, {} });
    if (juce::isPositiveAndBelow (library.goalFilter, numGoals))
        active.push_back ({ goalLabels[library.goalFilter], 2, library.goalFilter, {} });

    std::vector<Box> choice;
    if (tagGroup == 0)
    {
        for (int g = 0; g < numGoals; ++g)
            if (g != library.goalFilter)
                choice.push_back ({ goalLabels[g], 2, g, {} });
    }
    else if (tagGroup == 1)
    {
        for (int i = 0; i < numInstruments; ++i)
            if (i != library.instrumentFilter)
                choice.push_back ({ instrumentLabels[i], 1, i, {} });
    }
    else
    {
        for (int k = 0; k < circuits.size(); ++k)
            if (k != library.circuitFilter)
                choice.push_back ({ circuits[k], 0, k, {} });
        if (! library.userOnly)
            choice.push_back ({ "User", 0, userChipValue, {} });
    }

    auto place = [c] (std::vector<Box>& run, int y0)
    {
        for (int i = 0; i < (int) run.size(); ++i)
            run[(size_t) i].bounds = { 12 + (c + 6) * (i % 3), y0 + 30 * (i / 3), c, 24 };
    };
    // Rounds up to whole rows of three: 7 chips give 9 / 3 = 3 rows, 6 give 8 / 3 = 2.
    const auto rows = [] (size_t n) { return ((int) n + 2) / 3; };

    const int activeTop = tagsTop + 54;
    // Active chips push the choices down by their rows plus a gap of 6; one active chip moves them
    // from 142 to 178.
    const int choiceTop = active.empty() ? activeTop : activeTop + 30 * rows (active.size()) + 6;
    place (active, activeTop);
    place (choice, choiceTop);
    boxesBottom = choice.empty() ? choiceTop - 2 : choiceTop + 30 * rows (choice.size()) - 2;

    boxes = std::move (active);
    boxes.insert (boxes.end(), choice.begin(), choice.end());
}

void PresetBrowser::sizeList()
{
    // Leaves 8 pixels for the scroll bar and keeps the size at least 1, even when no preset is
    // visible.
    const int width = viewport.getWidth() < 10 ? 1 : viewport.getWidth() - 8;
    list.setSize (width, juce::jmax (1, rowHeight() * library.visible.size()));
}

// Needs a valid current index, which boxButton() checks before calling. File and name are copied
// so that later checks compare against the preset the user saw.
void PresetBrowser::armDelete()
{
    const auto& entry = library.entries.getReference (library.current);
    deleteArmed = true;
    armedFile = entry.file;
    armedName = entry.name;
    deleteDisarm.onFire = [this] { disarmDelete(); };
    deleteDisarm.startTimer (3000);
    repaint();
}

void PresetBrowser::disarmDelete()
{
    deleteDisarm.stopTimer();
    deleteArmed = false;
    armedFile = juce::File();
    armedName.clear();
    repaint();
}

// The current preset can change under an armed DELETE (a row, the header's arrows,
// a save); the confirmation then no longer names what the user armed.
void PresetBrowser::disarmIfRetargeted()
{
    // currentIsUser() also rejects an out-of-range current before getReference() is reached. Both
    // file and name have to match, so an index that now points at another preset counts as a
    // change.
    if (deleteArmed
        && ! (currentIsUser() && library.entries.getReference (library.current).file == armedFile
              && library.entries.getReference (library.current).name == armedName))
        disarmDelete();
}

// The order matters: layoutBoxes() sets boxesBottom, viewportBounds() reads it, and sizeList()
// takes its width from the viewport just placed.
void PresetBrowser::layoutPresetList()
{
    disarmIfRetargeted();
    layoutBoxes();
    viewport.setBounds (viewportBounds());
    sizeList();
    list.repaint();
    repaint();
}

void PresetBrowser::resized()
{
    layoutBoxes();
    searchBox.setBounds (12, 46, getWidth() - 24, 28);
    viewport.setBounds (viewportBounds());
    if (renameBox.isVisible())
        renameBox.setBounds (34, boxesBottom + 14, juce::jmax (getWidth() - 68, 0), 24);
    sizeList();
    list.repaint();
}

// The library may have changed while the window was hidden, so showing it lays everything out
// again. Focus is taken only when really on screen, since a component that isn't showing can't
// hold it.
void PresetBrowser::visibilityChanged()
{
    if (isVisible())
    {
        layoutPresetList();
        if (isShowing())
            grabKeyboardFocus();
    }
}

// Clicking the value already set clears it to -1 and another value replaces it: with goal 2 set, 2
// gives -1 and 4 gives 4. User and a circuit exclude each other, so choosing either resets the
// other.
void PresetBrowser::toggleFilter (int kind, int value)
{
    if (kind == 1)
        library.instrumentFilter = library.instrumentFilter == value ? -1 : value;
    else if (kind == 2)
        library.goalFilter = library.goalFilter == value ? -1 : value;
    else if (value == userChipValue)
    {
        library.userOnly = ! library.userOnly;
        library.circuitFilter = -1;
    }
    else
    {
        library.circuitFilter = library.circuitFilter == value ? -1 : value;
        library.userOnly = false;
    }

    library.applyFilter();
    // Row numbers refer to the filtered list, so the keyboard position is dropped when the filter
    // changes.
    keyboardRow = -1;
    layoutPresetList();
}

// Button 0 deletes, 1 renames and 2 saves. The first two work only on a current user preset;
// saving needs none.
void PresetBrowser::boxButton (int b)
{
    if (hasCurrent())
    {
        if (b != 2 && ! currentIsUser())
            return;
    }
    else if (b != 2)
        return;

    if (b == 1)
    {
        renamingIndex = library.current;
        renameBox.setText (library.entries.getReference (library.current).name, juce::dontSendNotification);
        renameBox.setBounds (34, boxesBottom + 14, juce::jmax (getWidth() - 68, 0), 24);
        renameBox.setVisible (true);
        renameBox.grabKeyboardFocus();
        repaint();
    }
    else if (b == 0)
    {
        // Runs before the armed test, so a press after the preset changed arms again instead of
        // deleting.
        disarmIfRetargeted();

        if (! deleteArmed)
        {
            armDelete();
        }
        else
        {
            // Copies are needed because disarmDelete() clears both members before the library
            // call.
            const auto file = armedFile;
            const auto name = armedName;
            disarmDelete();
            library.deleteUserPresetFile (file, name);
            keyboardRow = -1;
            layoutPresetList();
        }
    }
    else if (b == 2 && onSave)
    {
        onSave();
    }
}

// Ends a rename on Return, Escape or loss of focus. Hiding the box itself costs it the focus,
// which calls this again with apply true; the visibility test stops that second call, so a
// cancelled rename is not saved after all.
void PresetBrowser::commitRename (bool apply)
{
    if (! renameBox.isVisible())
        return;

    const auto newName = renameBox.getText().trim();
    renameBox.setVisible (false);

    if (apply)
        library.renameUserPreset (renamingIndex, newName);

    renamingIndex = -1;
    layoutPresetList();
    if (isShowing())
        grabKeyboardFocus();
}

void PresetBrowser::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // Tab width, 92 at window width 300. The x test below keeps the index in 0 to 2: x 110 gives
    // 98 / 92 = 1.
    const int t = (getWidth() - 24) / 3;

    int box = -1;
    for (int i = 0; i < (int) boxes.size(); ++i)
        if (boxes[(size_t) i].bounds.contains (p))
        {
            box = i;
            break;
        }

    int tab = -1;
    if (p.y >= tagsTop + 22 && p.y < tagsTop + 44 && p.x >= 12 && p.x < 12 + 3 * t)
        tab = (p.x - 12) / t;

    int button = -1;
    for (int b = 0; b < 3; ++b)
        if (buttonBounds (b).contains (p))
            button = b;

    const bool toggle = toggleBounds().contains (p);
    const bool clear = anyChipFilter() && juce::Rectangle<int> (clearBoxPosition(), clearBoxPosition() + juce::Point<int> (20, 20)).contains (p);
    const bool star = currentStarBounds().contains (p);

    if (box != hoveredBox || tab != hoveredTab || button != hoveredButton || toggle != toggleHovered
        || clear != clearHovered || star != starHovered)
    {
        hoveredBox = box;
        hoveredTab = tab;
        hoveredButton = button;
        toggleHovered = toggle;
        clearHovered = clear;
        starHovered = star;
        repaint();
    }
}

void PresetBrowser::mouseExit (const juce::MouseEvent&)
{
    hoveredBox = -1;
    hoveredButton = -1;
    toggleHovered = clearHovered = starHovered = false;
    repaint();
}

void PresetBrowser::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    if (p.y < 36 && ! closeBounds().contains (p) && ! toggleBounds().contains (p))
    {
        dragging = true;
        // Minimums larger than the window keep the whole of it within the limits while dragging.
        constrainer.setMinimumOnscreenAmounts (0xffff, 0xffff, 0xffff, 0xffff);
        dragger.startDraggingComponent (this, e);
    }
}

void PresetBrowser::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging)
        dragger.dragComponent (this, e, &constrainer);
}

// Hit zones are tested in order and the first match ends the handling. A release that ends a drag
// is swallowed first, so letting go over a button then does nothing.
void PresetBrowser::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const int W = getWidth();
    const int t = (W - 24) / 3;

    if (dragging)
    {
        dragging = false;
        return;
    }

    if (closeBounds().contains (p))
    {
        if (onClose)
            onClose();
        return;
    }

    if (toggleBounds().contains (p))
    {
        expanded = ! expanded;
        const int newWidth = expanded ? 364 : 300;
        auto bounds = getBounds().withWidth (newWidth);

        if (auto* parent = getParentComponent())
        {
            // Widening keeps the left edge unless the right one would pass the parent's edge less
            // 4. With a parent 1000 wide and x 680, 680 + 364 = 1044 exceeds 996, so x becomes
            // 632.
            if (bounds.getRight() > parent->getWidth() - 4)
                bounds.setX (juce::jmax (parent->getWidth() - 4 - newWidth, 0));
        }
        else if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
        {
            const auto area = display->userArea;
            if (bounds.getRight() > area.getRight())
                bounds.setX (juce::jmax (area.getRight() - newWidth, area.getX()));
        }

        setBounds (bounds);
        layoutPresetList();
        return;
    }

    if (p.x >= W - 74 && p.y >= tagsTop - 7 && p.y < tagsTop + 23)
    {
        library.favoritesOnly = ! library.favoritesOnly;
        library.applyFilter();
        keyboardRow = -1;
        layoutPresetList();
        return;
    }

    if (anyChipFilter() && juce::Rectangle<int> (clearBoxPosition(), clearBoxPosition() + juce::Point<int> (20, 20)).contains (p))
    {
        library.circuitFilter = library.instrumentFilter = library.goalFilter = -1;
        library.userOnly = false;
        library.applyFilter();
        keyboardRow = -1;
        layoutPresetList();
        return;
    }

    if (p.y >= tagsTop + 22 && p.y < tagsTop + 44 && p.x >= 12 && p.x < 12 + 3 * t)
    {
        tagGroup = (p.x - 12) / t;
        layoutPresetList();
        return;
    }

    for (const auto& box : boxes)
        if (box.bounds.contains (p))
        {
            // The loop has to end here: toggleFilter() rebuilds boxes, which invalidates both box
            // and the loop itself.
            toggleFilter (box.kind, box.value);
            return;
        }

    if (currentStarBounds().contains (p) && hasCurrent())
    {
        library.toggleFavorite (library.entries.getReference (library.current).name);
        if (library.favoritesOnly)
        {
            library.applyFilter();
            layoutPresetList();
        }
        repaint();
        return;
    }

    for (int b = 0; b < 3; ++b)
        if (buttonBounds (b).contains (p))
        {
            boxButton (b);
            return;
        }

    // A click on none of the zones above cancels an armed delete.
    if (deleteArmed)
        disarmDelete();
}

bool PresetBrowser::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    const int rows = library.visible.size();

    if (key.isKeyCode (juce::KeyPress::returnKey))
    {
        if (! juce::isPositiveAndBelow (keyboardRow, rows))
            return false;
        library.applyPreset (library.visible[keyboardRow]);
        disarmIfRetargeted();
        list.repaint();
        repaint();
        return true;
    }

    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        if (renameBox.isVisible())
            commitRename (false);
        else if (onClose)
            onClose();
        return true;
    }

    const bool up = key.isKeyCode (juce::KeyPress::upKey);
    if (! up && ! key.isKeyCode (juce::KeyPress::downKey))
        return false;

    int row = keyboardRow;
    // Without a keyboard row the move starts from the current preset, or from row 0 when that is
    // filtered out. With current in row 3, Down gives 4.
    if (row == -1)
        row = juce::jmax (0, library.visible.indexOf (library.current));

    // An empty list gives row 0, which Return still refuses because it checks against the row
    // count.
    keyboardRow = juce::jlimit (0, juce::jmax (0, rows - 1), row + (up ? -1 : 1));
    list.repaint();

    const int top = keyboardRow * rowHeight();
    const int viewTop = viewport.getViewPositionY();
    const int viewHeight = viewport.getViewHeight();
    // Scrolls just enough to show the whole row. Row 20 at height 26 ends at 546; in a view 394
    // high from 0 it scrolls to 152.
    if (top < viewTop)
        viewport.setViewPosition (viewport.getViewPositionX(), top);
    else if (top + rowHeight() > viewTop + viewHeight)
        viewport.setViewPosition (viewport.getViewPositionX(), top + rowHeight() - viewHeight);
    return true;
}

void PresetBrowser::textEditorTextChanged (juce::TextEditor& box)
{
    if (&box != &searchBox)
        return;

    library.searchText = searchBox.getText().trim();
    library.applyFilter();
    keyboardRow = -1;
    // The search changes no chips, so the list is resized without a full layout.
    sizeList();
    list.repaint();
    repaint();
}

void PresetBrowser::textEditorReturnKeyPressed (juce::TextEditor& box)
{
    if (&box == &renameBox)
        commitRename (true);
}

void PresetBrowser::textEditorEscapeKeyPressed (juce::TextEditor& box)
{
    if (&box == &renameBox)
        commitRename (false);
}

void PresetBrowser::textEditorFocusLost (juce::TextEditor& box)
{
    if (&box == &renameBox)
        commitRename (true);
}

PresetBrowser::ListComp::ListComp (PresetBrowser& browser) : owner (browser) {}

// Has to match the star rectangle in ListComp::paint(). The offsets centre 20 pixels in the row:
// (50 - 20) / 2 = 15 and (26 - 20) / 2 = 3.
juce::Rectangle<int> PresetBrowser::ListComp::starZone (int row) const
{
    const int top = row * owner.rowHeight() + (owner.expanded ? 15 : 3);
    return { getWidth() - 26, top, 20, 20 };
}

void PresetBrowser::ListComp::mouseMove (const juce::MouseEvent& e)
{
    const int row = e.y / owner.rowHeight();
    const int hovered = juce::isPositiveAndBelow (row, owner.library.visible.size()) ? row : -1;
    const int star = hovered >= 0 && starZone (row).contains (e.getPosition()) ? row : -1;

    if (hovered != owner.hoveredRow || star != hoveredStar)
    {
        owner.hoveredRow = hovered;
        hoveredStar = star;
        repaint();
    }
}

void PresetBrowser::ListComp::mouseExit (const juce::MouseEvent&)
{
    owner.hoveredRow = -1;
    hoveredStar = -1;
    repaint();
}

void PresetBrowser::ListComp::mouseUp (const juce::MouseEvent& e)
{
    const int row = e.y / owner.rowHeight();
    // A drag released above the list gives a negative y, and integer division turns -5 / 26 into
    // 0, so the sign is tested by itself.
    if (e.y < 0 || ! juce::isPositiveAndBelow (row, owner.library.visible.size()))
        return;

    const int entry = owner.library.visible[row];
    if (! starZone (row).contains (e.getPosition()))
    {
        owner.keyboardRow = row;
        owner.library.applyPreset (entry);
        owner.disarmIfRetargeted();
    }
    else
    {
        owner.library.toggleFavorite (owner.library.entries.getReference (entry).name);
        if (owner.library.favoritesOnly)
        {
            owner.library.applyFilter();
            owner.layoutPresetList();
        }
    }

    // The owner's panel shows the current name and star, so both components need repainting.
    repaint();
    owner.repaint();
}
} // namespace brevok
