/*
 * Shows the current step of one parameter and changes it by arrow or pop-up list. The parameter
 * holds the state: getSelectedIndex turns its normalised value into a step, setSelectedIndex
 * writes a step back, and refresh repaints only when the step differs from shownIndex. The
 * selector does not listen to the parameter, so its owner must call refresh after changes made
 * elsewhere. Arrow clicks and the menu's later result both end in setSelectedIndex.
 */
#include "ui/toolkit/StepSelector.h"

#include "processor/ParameterIds.h"
#include "ui/toolkit/Inks.h"
#include "ui/toolkit/Keycaps.h"
#include "ui/toolkit/UiFont.h"

namespace
{
using inks::white;
using inks::black;

const juce::Colour arrowInk (0xFFC9BFA6u);
} // namespace

StepSelector::StepSelector (juce::AudioProcessorValueTreeState& tree, const juce::String& id,
                            const juce::StringArray& stepLabels, const juce::String& caption,
                            const juce::Array<float>& stepPositions)
    : valueTree (tree), parameterId (id), title (caption), labels (stepLabels), positions (stepPositions)
{
    refresh();
}

int StepSelector::getSelectedIndex() const
{
    auto* parameter = valueTree.getParameter (parameterId);
    // An id the tree does not know reads as step 0.
    if (parameter == nullptr)
        return 0;

    const auto value = parameter->getValue();

    // Without exactly one position per label, steps count as evenly spaced: with 5 labels, 0.5
    // gives round(4 * 0.5) = 2.
    if (! usesPositions())
        return juce::jlimit (0, labels.size() - 1, juce::roundToInt ((float) (labels.size() - 1) * value));

    int best = 0;
    float bestDistance = 1.0e9f;
    for (int i = 0; i < positions.size(); ++i)
    {
        const auto distance = std::abs (positions[i] - value);
        // The strict comparison lets the earlier step win a tie: 0.25 between positions 0 and 0.5
        // gives step 0. Empty lists also give 0.
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

void StepSelector::setSelectedIndex (int index)
{
    // Clamps rather than wraps; mouseDown does the wrapping. The inner limit keeps the range valid
    // when there are no labels.
    index = juce::jlimit (0, juce::jmax (0, labels.size() - 1), index);

    float value = 0.0f;
    // The inverse of getSelectedIndex: with 5 evenly spaced labels, step 3 writes 0.75, which
    // reads back as 3. A single label writes 0 and so avoids dividing by zero.
    if (usesPositions())
        value = positions.isEmpty() ? 0.0f : positions[index];
    else if (labels.size() > 1)
        value = (float) index / (float) (labels.size() - 1);

    if (auto* parameter = valueTree.getParameter (parameterId))
        setParameterWithGesture (parameter, value);

    // Reads the step back, so the field shows what the parameter really holds, not what was asked
    // for.
    refresh();
}

void StepSelector::refresh()
{
    const auto index = getSelectedIndex();
    // shownIndex starts at -1, which no step has, so the constructor's call fills it in.
    if (index != shownIndex)
    {
        shownIndex = index;
        repaint();
    }
}

std::function<void (int)> StepSelector::makeMenuCallback (StepSelector& selector)
{
    return [safe = juce::Component::SafePointer<StepSelector> (&selector)] (int result)
    {
        if (result > 0 && safe != nullptr)
            safe->setSelectedIndex (result - 1);
    };
}

juce::PopupMenu StepSelector::buildMenu() const
{
    juce::PopupMenu menu;
    // The menu is not a child of this component, so it is handed the look in use here.
    menu.setLookAndFeel (&getLookAndFeel());
    const auto selected = getSelectedIndex();
    for (int i = 0; i < labels.size(); ++i)
        menu.addItem (i + 1, labels[i], true, i == selected);
    return menu;
}

void StepSelector::mouseDown (const juce::MouseEvent& e)
{
    const auto x = e.position.x;
    const auto y = e.position.y;
    const auto width = (float) getWidth();
    const auto count = labels.size();

    // Only the row painted from y = 16 to 38 reacts, not the caption. The count test also keeps
    // the modulo below from dividing by zero.
    if (x < 0.0f || x >= width || y < 16.0f || y >= 38.0f || count == 0)
        return;

    const auto current = getSelectedIndex();

    // Each arrow is 17 wide and its click zone 19. Adding count first keeps a step back from 0
    // positive: with 5 steps, (0 + 5 - 1) % 5 = 4.
    if (x < 19.0f)
        setSelectedIndex ((current + count - 1) % count);
    else if (x > width - 19.0f)
        setSelectedIndex ((current + 1) % count);
    else
        buildMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), makeMenuCallback (*this));
}

void StepSelector::drawStepArrow (juce::Graphics& g, bool pointsLeft, juce::Colour arrowColour, float xIn, float yIn)
{
    // Whole coordinates keep the one-unit highlight lines sharp.
    const auto x = (float) juce::roundToInt (xIn);
    const auto y = (float) juce::roundToInt (yIn);

    g.setColour (white (0x0F));
    g.fillRect (x + 3.0f, y + 21.0f, 11.0f, 1.0f);
    g.setColour (juce::Colour (0xFF0A0A0Bu));
    g.fillRoundedRectangle (x, y, 17.0f, 21.0f, 3.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF333337u), 0.0f, y + 1.5f, juce::Colour (0xFF1D1D1Fu), 0.0f,
                                             y + 19.5f, false));
    g.fillRoundedRectangle (x + 1.5f, y + 1.5f, 14.0f, 18.0f, 2.0f);
    g.setColour (white (0x21));
    g.fillRect (x + 3.5f, y + 1.5f, 10.0f, 1.0f);

    const auto cx = x + 8.5f;
    const auto cy = y + 10.5f;
    // Mirrors the triangle about cx: 1 puts the tip on the left, -1 on the right.
    const auto d = pointsLeft ? 1.0f : -1.0f;
    juce::Path p;
    p.addTriangle (cx - 3.2f * d, cy, cx + 2.24f * d, cy - 3.2f, cx + 2.24f * d, cy + 3.2f);
    g.setColour (arrowColour);
    g.fillPath (p);
}

void StepSelector::paint (juce::Graphics& g)
{
    // Without a palette the record of circuit 0 is used.
    const auto& pal = palette != nullptr ? *palette : getModelPalette (0);
    const auto w = (float) getWidth();

    const juce::Rectangle<float> captionBox (0.0f, 0.0f, w, 12.0f);
    const auto caption = title.toUpperCase();
    g.setFont (makeUiFont (400, 8.196721f, 0.1f));
    // Shifted copies in light or dark make the caption look cut into the plate. The ink pass must
    // come last to stay on top.
    auto engrave = [&] (juce::Colour c, float dy)
    {
        g.setColour (c);
        g.drawText (caption, captionBox.translated (0.0f, dy), juce::Justification::centred, true);
    };

    if (flatTitle)
    {
        engrave (juce::Colour (0xFF1A1A1Au), 0.0f);
    }
    else if (pal.lightPlate)
    {
        engrave (white (0x8C), 1.0f);
        engrave (juce::Colour (pal.legendInk), 0.0f);
    }
    else
    {
        engrave (black (0xE6), -1.0f);
        engrave (white (0x0F), 1.0f);
        engrave (juce::Colour (pal.legendInk), 0.0f);
    }

    drawStepArrow (g, true, arrowInk, 0.0f, 16.0f);

    // The field gets what 21 units at each end leave, a 17-unit arrow and a gap of 4: w = 120
    // gives 78. A narrow component gives 0, not a negative width.
    const auto m = (float) juce::roundToInt (juce::jmax (0.0f, juce::jmax (0.0f, w - 21.0f) - 21.0f));
    // Paints the step refresh last saw; the clamp covers a label list changed since then.
    const auto label = labels.isEmpty() ? juce::String() : labels[juce::jlimit (0, labels.size() - 1, shownIndex)];

    g.setColour (white (0x0F));
    g.fillRect (24.0f, 37.0f, juce::jmax (0.0f, m - 6.0f), 1.0f);
    g.setColour (juce::Colour (0xFF0A0A0Bu));
    g.fillRoundedRectangle (21.0f, 16.0f, m, 21.0f, 3.0f);

    const juce::Rectangle<float> field (22.5f, 17.5f, juce::jmax (0.0f, m - 3.0f), 18.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF201F1Eu), 0.0f, 17.5f, juce::Colour (0xFF292827u), 0.0f, 35.5f, false));
    g.fillRoundedRectangle (field, 2.0f);
    g.setGradientFill (juce::ColourGradient (black (0x73), 0.0f, 17.5f, black (0), 0.0f, 20.5f, false));
    g.fillRoundedRectangle (field.withHeight (3.0f), 2.0f);

    g.setFont (makeUiFont (400, 8.606557f, 0.0f));
    // The dark copy goes first, then the ink one unit higher, which leaves a shadow below the
    // letters.
    g.setColour (black (0xD9));
    drawKeycapLabel (g, label, field);
    g.setColour (juce::Colour (pal.faceStyle == 5 ? 0xFFE8D9B4u : 0xFFD9D3C6u));
    drawKeycapLabel (g, label, field.translated (0.0f, -1.0f));

    drawStepArrow (g, false, arrowInk, w - 17.0f, 16.0f);
}
