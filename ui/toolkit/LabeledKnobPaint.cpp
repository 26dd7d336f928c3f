// How a knob draws itself: label line, scale, cached layers, cap and the few details on top.
#include "ui/toolkit/LabeledKnob.h"

#include "ui/toolkit/KnobCap.h"
#include "ui/toolkit/KnobImages.h"
#include "ui/toolkit/KnobLayers.h"
#include "ui/toolkit/UiFont.h"

#include <algorithm>
#include <cmath>

namespace
{
// A label counts as text as soon as one character falls outside signs, digits, the dot and k, so
// "OFF" and "10 dB" are text while "2.5k" and "-" are not. An empty label is neither text nor
// numeric.
bool isTextLabel (const juce::String& label)
{
    return label.isNotEmpty() && ! label.containsOnly ("+-0123456789.k");
}

bool isNumericLabel (const juce::String& label)
{
    return label.isNotEmpty() && label.containsOnly ("+-0123456789.k");
}

// Plate legends: a dark copy above and a faint light one below on dark plates, a light
// copy below on light plates, then the ink.
void drawEngraved (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, const ModelPalette& look)
{
    // The order of the calls below matters: each copy covers the one before it, so the ink must
    // come last.
    const auto draw = [&] (juce::Colour colour, float dy)
    {
        g.setColour (colour);
        g.drawText (text, box.translated (0.0f, dy), juce::Justification::centred, true);
    };
    if (look.lightPlate)
        draw (juce::Colours::white.withAlpha ((juce::uint8) 0x8C), 1.0f);
    else
    {
        draw (juce::Colours::black.withAlpha ((juce::uint8) 0xE6), -1.0f);
        draw (juce::Colours::white.withAlpha ((juce::uint8) 0x0F), 1.0f);
    }
    draw (juce::Colour (look.legendInk), 0.0f);
}

// Zero degrees points straight up and angles grow clockwise, hence sine for x and a subtracted
// cosine for y, which grows downwards. 90 degrees gives (cx + radius, cy).
juce::Point<float> onDial (float cx, float cy, float radius, float degrees)
{
    const auto a = juce::degreesToRadians (degrees);
    return { cx + radius * std::sin (a), cy - radius * std::cos (a) };
}

// Spreads count marks over 0..1 with both ends used: mark 3 of 11 stands at 0.3. A lone mark goes
// to the middle, which also avoids dividing by zero.
float evenPosition (int i, int count) { return count < 2 ? 0.5f : (float) i / (float) (count - 1); }

// The pictures the two layers of the pictured skins use.
const juce::Image* layerPicture (int skin, KnobPicture picture)
{
    // Other skins get a null pointer, which tells the layer drawing that there is no picture.
    return skin == 14 || skin == 15 ? &loadKnobImage (picture) : nullptr;
}
} // namespace

//==============================================================================
int LabeledKnob::resolveKnobSkin (const ModelPalette& look) const
{
    // Each case tries the variant picture first, then the skin's own picture, then a skin number
    // that needs no check here. Numbers without a case pass through unchanged.
    switch (look.knobSkin)
    {
        case 11:
            // The flag alone is not enough: without strip12 the knob goes on to strip11, and
            // without that to skin 10.
            if (altCapA && isKnobImageAvailable (KnobPicture::strip12))
                return 12;
            return isKnobImageAvailable (KnobPicture::strip11) ? 11 : 10;
        case 14:
            // Here the choice hangs on detents: a knob without steps keeps 14 unchecked, a stepped
            // one becomes 15, or 13 when cap15 is unavailable.
            if (stepPositions.isEmpty())
                return 14;
            return isKnobImageAvailable (KnobPicture::cap15) ? 15 : 13;
        case 7:
            return isKnobImageAvailable (KnobPicture::strip7) ? 7 : 6;
        case 16:
            if (altCapB && isKnobImageAvailable (KnobPicture::strip17))
                return 17;
            return isKnobImageAvailable (KnobPicture::strip16) ? 16 : 3;
        case 5:
            return isKnobImageAvailable (KnobPicture::strip5) ? 5 : 4;
        case 1:
            if (altCapC && isKnobImageAvailable (KnobPicture::strip2))
                return 2;
            return isKnobImageAvailable (KnobPicture::strip1) ? 1 : 0;
        default:
            return look.knobSkin;
    }
}

juce::String LabeledKnob::scaleNumberText (double v)
{
    juce::String text;
    // The limit is 999.5 and not 1000 because a value from there on would round to "1000" below;
    // this way 999.5 reads "1k".
    if (std::abs (v) >= 999.5)
    {
        const double thousands = v / 1000.0;
        const double whole = std::round (thousands);
        // A value within 0.05 thousand of a whole number drops its decimal: 2040 gives "2k", 1500
        // gives "1.5k".
        text = (std::abs (thousands - whole) <= 0.05 ? juce::String ((juce::int64) whole) : juce::String (thousands, 1)) + "k";
    }
    else
    {
        // Pushes the value a hair away from zero, so that a half which arithmetic left slightly
        // short still rounds outwards: 2.4999995 becomes 3, as 2.5 does.
        const double nudged = v + (v < 0.0 ? -1e-6 : 1e-6);
        text = juce::String ((juce::int64) std::round (nudged)); // std::round: halves away from zero
    }
    return text == "-0" ? juce::String ("0") : text;
}

//==============================================================================
void LabeledKnob::paint (juce::Graphics& g)
{
    // A knob without a palette draws with model palette 0. What follows is painted back to front:
    // label line, scale, under layer, cap, over layer, then the details that turn with the value.
    const auto& look = palette != nullptr ? *palette : getModelPalette (0);
    const float k = knobDiameter;
    const float width = (float) getWidth();
    const float d = 1.85f * k;
    // The dial square starts 16 pixels down, leaving room for the label line. A diameter of 86
    // gives a side of 159.1 and, without an offset, a centre at y = 95.55.
    const DialGeometry dial { width / 2.0f, 16.0f + d / 2.0f + dialOffsetY, d, look };
    const float cx = dial.cx, cy = dial.cy;
    const juce::Rectangle<float> dialSquare (cx - d / 2.0f, cy - d / 2.0f, d, d);

    // Label line.
    {
        // While the editor is open the line is drawn empty, so that no caption or value shows
        // beneath the typed text.
        const auto text = valueEditor != nullptr ? juce::String() : isShowingValue() ? getValueText() : caption.toUpperCase();
        auto font = makeUiFont (400, k >= 80.0f ? 13.114754f : 11.065574f, 0.07f);
        // Three pixels stay free on each side. The smaller font is not measured again; a text
        // still too long is shortened with an ellipsis by the drawing call.
        if (font.getStringWidthFloat (text) > width - 6.0f)
            font = makeUiFont (400, 10.655738f, 0.04f);

        float top = 10.0f + labelNudge;
        if (labelBelow && ! captionPinned)
        {
            top = cy + k / 2.0f + 9.0f + labelNudge;
            if (leaderLine && ! omitMarks)
            {
                g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xD1));
                // The line starts at the dial centre and ends 2 pixels above the label. It is
                // drawn this early so that the layers and the cap go over its inner end.
                g.fillRect (juce::Rectangle<float> (width / 2.0f - 0.75f, cy, 1.5f, top - 2.0f - cy));
            }
        }
        g.setFont (font);
        drawEngraved (g, text, { 0.0f, top, width, 16.0f }, look);
    }

    const int skin = resolveKnobSkin (look);
    if (! omitScale)
    {
        // Skin 14 takes precedence over the face style. A face style 4 knob with steps, or with
        // fewer than two labels, uses the standard scale instead of its own.
        if (skin == 14)
        {
            const auto font = makeUiFont (400, k >= 74.0f ? 9.836065f : 8.196721f, 0.0f);
            drawScaleTextLabels (g, dial, font, true, fitScaleLabelRadius (font, true, 0.35f * d, 0.0f));
        }
        else if (look.faceStyle == 4 && stepPositions.isEmpty() && tickLabels.size() > 1)
            drawBV2AScale (g, dial);
        else if (look.faceStyle == 5)
            drawBV670Scale (g, dial);
        else
            drawStandardScale (g, dial, look.faceStyle == 7 && skin == 3);
    }

    // The layers do not depend on the knob's value, so turning the knob reuses them. Anything new
    // that influences their drawing has to be compared here and recorded in rebuildLayers, or set
    // layersDirty.
    if (layersDirty || underLayer.isNull() || skin != layerSkin || k != layerDiameter || omitMarks != layerOmitMarks)
        rebuildLayers (skin);

    // Images are composited at the current colour's alpha, and the scale may have left a faint ink.
    g.setOpacity (1.0f);

    // Tests the resolved skin, so a palette with skin 7 whose strip is unavailable gets this
    // overlay too.
    if (skin == 6)
        if (const auto& overlay = loadKnobImage (KnobPicture::overlay6); overlay.isValid())
        {
            // The offsets put the picture's point at 49.97 % across and 48.93 % down on the dial
            // centre, since its pivot is not its exact middle.
            const float s = 1.5f * d;
            g.drawImage (overlay, { cx - 0.4997f * s, cy - 0.4893f * s, s, s });
        }

    if (! g.isClipEmpty())
        g.drawImage (underLayer, dialSquare);

    const float p = (float) slider.valueToProportionOfLength (slider.getValue());
    // Maps the slider's proportion to an angle around the top: with a half sweep of 135, 0 gives
    // -135, 0.25 gives -67.5 and 1 gives 135. The proportion already includes the slider's skew or
    // value map.
    const float angleDegrees = (2.0f * p - 1.0f) * halfSweep;
    // The cap goes between the two cached layers. It receives the resolved skin for its drawing
    // and the palette's own number as well for choosing the image.
    drawKnobCap (g, skin, skin == 3 ? 0 : capVariant, knobCapImage (skin, look.knobSkin), dialSquare,
                 skin == 1 ? k * skinOneCapScale : k, juce::degreesToRadians (angleDegrees), capDetailScale);

    // The cap drawing may leave a translucent colour behind, which would fade the over layer.
    g.setOpacity (1.0f);
    g.drawImage (overLayer, dialSquare);

    if (skin == 14)
        drawGrips (g, dial, angleDegrees);

    const auto turned = juce::AffineTransform::rotation (juce::degreesToRadians (angleDegrees), cx, cy);
    // These details follow the palette's own skin number, not the resolved one: a knob that fell
    // back from skin 5 to 4, or from 1 to 0, does not get them.
    if (look.knobSkin == 4)
    {
        // Limits the rotation to this block. The mark is laid out as if pointing straight up, and
        // the transform turns it to the value.
        const juce::Graphics::ScopedSaveState state (g);
        g.addTransform (turned);
        const float w = std::max (0.032f * k, 2.0f);
        // The bar runs from 0.3382 to 0.0646 of the diameter above the centre; the width never
        // drops below 2 pixels, so it stays visible on small knobs.
        const juce::Rectangle<float> bar (cx - w / 2.0f, cy - 0.3382f * k, w, 0.2736f * k);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x59));
        g.fillRoundedRectangle (bar.translated (0.8f, 0.8f), 1.2f);
        g.setColour (juce::Colour (0xFF161616));
        g.fillRoundedRectangle (bar, 1.2f);
    }
    else if (look.knobSkin == 0 && capVariant == 1)
    {
        const juce::Graphics::ScopedSaveState state (g);
        g.addTransform (turned);
        // The minimum takes over below a diameter of 60, where 0.075 of the diameter would be less
        // than 4.5 pixels.
        const float dot = std::max (0.075f * k, 4.5f);
        const juce::Rectangle<float> box (cx - dot / 2.0f, cy - 0.1976f * k, dot, dot);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x99));
        g.fillEllipse (box.expanded (0.8f));
        const juce::Point<float> light (box.getX() + 0.4f * dot, box.getY() + 0.32f * dot);
        // A radial gradient whose bright point sits up and left of the dot's middle. It lies
        // inside the rotation, so the highlight turns along with the dot.
        g.setGradientFill ({ juce::Colour (0xFFF2F0EC), light, juce::Colour (0xFFB4AFA8), light.translated (0.9f * dot, 0.0f), true });
        g.fillEllipse (box);
    }
}

void LabeledKnob::rebuildLayers (int skin)
{
    // The images have twice the dial square's side, to stay sharp on dense displays: a diameter of
    // 86 gives 3.7 * 86 = 318.2, rounded up to 319. The minimum of 8 keeps them valid when the
    // diameter is zero.
    const int side = std::max ((int) std::ceil (3.7f * knobDiameter), 8);
    const float d = 1.85f * knobDiameter;
    underLayer = juce::Image (juce::Image::ARGB, side, side, true);
    overLayer = juce::Image (juce::Image::ARGB, side, side, true);
    {
        // The scale of 2 lets the layer drawing work in the dial's own units. The enclosing block
        // ends this context before the image is used.
        juce::Graphics g (underLayer);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        drawKnobUnderLayer (g, skin, layerPicture (skin, KnobPicture::layerUnder), { d, d }, knobDiameter);
    }
    {
        juce::Graphics g (overLayer);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        drawKnobOverLayer (g, skin, layerPicture (skin, KnobPicture::layerOver), ! omitMarks, { d, d }, knobDiameter);
    }
    layersDirty = false;
    // From here on the recorded values describe the fresh images, and paint compares against them
    // to decide on the next rebuild.
    layerSkin = skin;
    layerDiameter = knobDiameter;
    layerOmitMarks = omitMarks;
}

//==============================================================================
juce::Point<float> LabeledKnob::scaleLabelCentre (const DialGeometry& dial, float radius, float degrees, float textWidth) const
{
    auto at = onDial (dial.cx, dial.cy, radius, degrees);
    if (labelSideMargin <= 0.0f)
        return at;

    // Straight in, at the same height: a knob's two end labels stay level whatever their
    // widths, and a label does not climb onto the one above it, as it would along its circle.
    const float left = labelSideMargin + textWidth / 2.0f;
    const float right = (float) getWidth() - labelSideMargin - textWidth / 2.0f;
    // With a width of 100, a margin of 4 and a text 30 wide, the centre may lie from 19 to 81, so
    // a label at 10 moves to 19. When the text is too wide for both margins the limits cross, and
    // the label is centred on the dial.
    at.x = left <= right ? juce::jlimit (left, right, at.x) : dial.cx;
    return at;
}

void LabeledKnob::drawScaleTextLabels (juce::Graphics& g, const DialGeometry& dial, const juce::Font& font,
                                       bool includeEndNumbers, float radius) const
{
    const int n = tickLabels.size();
    g.setFont (font);
    for (int i = 0; i < n; ++i)
    {
        const auto& label = tickLabels[i];
        // Inner numbers are skipped; the first and last may stay on request. fitScaleLabelRadius
        // holds the same condition, and both must change together, or the radius is fitted to
        // other labels than those drawn.
        if (! isTextLabel (label) && ! (includeEndNumbers && isNumericLabel (label) && (i == 0 || i == n - 1)))
            continue;
        // Labels beyond the end of the position list fall back to even spacing.
        const float p = i < tickLabelPositions.size() ? tickLabelPositions[i] : evenPosition (i, n);
        const auto at = scaleLabelCentre (dial, radius, (2.0f * p - 1.0f) * halfSweep, font.getStringWidthFloat (label));
        drawEngraved (g, label, juce::Rectangle<float> (68.0f, 14.0f).withCentre (at), dial.look);
    }
}

// Finds one radius for the whole scale: each label is moved outwards until its box clears a circle
// around the dial centre, and the largest radius wins, so the labels share one circle. With no
// label to place, startRadius is returned.
float LabeledKnob::fitScaleLabelRadius (const juce::Font& font, bool includeEndNumbers, float startRadius, float clearance) const
{
    const int n = tickLabels.size();
    // The circle reaches at least 2 pixels past 0.64 of the diameter, which is 57.04 for 86; a
    // larger clearance replaces it.
    const float keepOut = std::max (clearance, 0.64f * knobDiameter + 2.0f);
    float result = startRadius;
    for (int i = 0; i < n; ++i)
    {
        const auto& label = tickLabels[i];
        if (! isTextLabel (label) && ! (includeEndNumbers && isNumericLabel (label) && (i == 0 || i == n - 1)))
            continue;
        const float p = i < tickLabelPositions.size() ? tickLabelPositions[i] : evenPosition (i, n);
        const float a = juce::degreesToRadians ((2.0f * p - 1.0f) * halfSweep);
        const float halfWidth = font.getStringWidthFloat (label) / 2.0f;
        float r = startRadius;
        // The search goes in half pixels and gives up after 40, so a label that cannot clear the
        // circle does not run away.
        while (r < startRadius + 40.0f)
        {
            // Together with dy this is the distance from the centre to the nearest point of the
            // label's box, 7 being half its height of 14. For a label at the top, a clear distance
            // of 57.04 needs a radius of 64.04; starting at 55.685 the loop stops at 64.185.
            const float dx = std::max (std::abs (r * std::sin (a)) - halfWidth, 0.0f);
            const float dy = std::max (std::abs (r * std::cos (a)) - 7.0f, 0.0f);
            if (std::sqrt (dx * dx + dy * dy) >= keepOut)
                break;
            r += 0.5f;
        }
        result = std::max (result, r);
    }
    return result;
}

void LabeledKnob::drawRadialLabel (juce::Graphics& g, const DialGeometry& dial, const juce::String& text, float position,
                                   float textRadius, const juce::Font& font) const
{
    const bool text_ = isTextLabel (text);
    const float degrees = (2.0f * position - 1.0f) * halfSweep;
    // Words go to the fitted radius, numbers to the fixed circle at 0.345 of the dial side.
    const auto at = scaleLabelCentre (dial, text_ ? textRadius : 0.345f * dial.dialSide, degrees, font.getStringWidthFloat (text));

    const juce::Graphics::ScopedSaveState state (g);
    // Numbers lean along the circle in the upper half. In the lower half they stay upright, since
    // turning them would tip them past sideways; words are never turned.
    if (! text_ && std::cos (juce::degreesToRadians (degrees)) >= 0.0f)
        g.addTransform (juce::AffineTransform::rotation (juce::degreesToRadians (degrees), at.x, at.y));
    g.setFont (font);
    drawEngraved (g, text, juce::Rectangle<float> (48.0f, 14.0f).withCentre (at), dial.look);
}

void LabeledKnob::drawBV2AScale (juce::Graphics& g, const DialGeometry& dial)
{
    const float k = knobDiameter, d = dial.dialSide;
    for (int i = 0; i <= 50; ++i)
    {
        const bool major = i % 5 == 0;
        // Fifty steps of 5.4 degrees, with a long tick each 27 degrees. The sweep is fixed at 270
        // degrees, which agrees with halfSweep at its default of 135.
        const float degrees = (float) i * 270.0f / 50.0f - 135.0f;
        g.setColour (juce::Colour (dial.look.tickInk).withAlpha ((juce::uint8) (major ? 0xEB : 0x9E)));
        g.drawLine ({ onDial (dial.cx, dial.cy, 0.302f * d, degrees), onDial (dial.cx, dial.cy, (major ? 0.398f : 0.378f) * d, degrees) },
                    major ? std::max (0.017f * k, 1.5f) : std::max (0.01f * k, 1.0f));
    }

    const int n = tickLabels.size();
    // Labels containing 25, 75 and 100 mark a percent scale, whose numbers are then counted in
    // tens instead of being read from the slider.
    const bool percent = tickLabels.contains ("25") && tickLabels.contains ("75") && tickLabels.contains ("100");
    const bool anyText = std::any_of (tickLabels.begin(), tickLabels.end(), [] (const juce::String& l) { return isTextLabel (l); });
    // One word among the labels switches the scale to words alone, numbers at the ends included in
    // what is dropped. The clearance keeps them 3 pixels beyond the tips of the long ticks.
    if (anyText)
    {
        const auto font = makeUiFont (400, k >= 74.0f ? 9.836065f : 8.196721f, 0.0f);
        drawScaleTextLabels (g, dial, font, false, fitScaleLabelRadius (font, false, 0.35f * d, 0.398f * d + 3.0f));
        return;
    }

    g.setFont (makeUiFont (400, k >= 74.0f ? 10.655738f : 9.016394f, 0.0f));
    const float radius = 0.455f * d;
    const bool stepped = ! stepPositions.isEmpty();
    if (useTickLabels)
    {
        for (int i = 0; i < n; ++i)
        {
            // The two ends are drawn in any case; an inner number needs a stepped knob.
            if (i > 0 && ! (i == n - 1 || stepped || isTextLabel (tickLabels[i])))
                continue;
            const float p = i < tickLabelPositions.size() ? tickLabelPositions[i] : evenPosition (i, n);
            const auto at = scaleLabelCentre (dial, radius, p * 270.0f - 135.0f, g.getCurrentFont().getStringWidthFloat (tickLabels[i]));
            drawEngraved (g, tickLabels[i], juce::Rectangle<float> (48.0f, 12.0f).withCentre (at), dial.look);
        }
        return;
    }

    for (int i = 0; i <= 10; ++i)
    {
        if (! (i == 0 || i == 10 || stepped || (i < n && isTextLabel (tickLabels[i]))))
            continue;
        // Without percent labels the number is the slider's value at that tenth of the sweep, so a
        // skewed range still labels its ticks correctly.
        const double value = percent ? 10.0 * i : slider.proportionOfLengthToValue (i / 10.0);
        const float degrees = 27.0f * (float) i - 135.0f;
        const auto text = scaleNumberText (value);
        const auto at = scaleLabelCentre (dial, radius, degrees, g.getCurrentFont().getStringWidthFloat (text));
        const juce::Graphics::ScopedSaveState state (g);
        // These numbers are turned along the circle even at the lower ends, unlike those of
        // drawRadialLabel.
        g.addTransform (juce::AffineTransform::rotation (juce::degreesToRadians (degrees), at.x, at.y));
        drawEngraved (g, text, juce::Rectangle<float> (48.0f, 12.0f).withCentre (at), dial.look);
    }
}

void LabeledKnob::drawBV670Scale (juce::Graphics& g, const DialGeometry& dial)
{
    const float k = knobDiameter, d = dial.dialSide;
    // Falls back to the default sans-serif face where the system lacks this family.
    const auto font = makeSystemFont ("Arial Rounded MT Bold", k >= 74.0f ? 12.6f : 10.5f, juce::Font::plain);
    // Words alone push this radius outwards; numbers keep to the circle of the dots.
    const float textRadius = fitScaleLabelRadius (font, false, 0.345f * d, 0.0f);

    const auto dot = [&] (float position)
    {
        const float size = std::max (0.037f * k, 3.0f);
        const float thickness = std::max (0.012f * k, 1.1f);
        const auto box = juce::Rectangle<float> (size, size).withCentre (onDial (dial.cx, dial.cy, 0.345f * d, (2.0f * position - 1.0f) * halfSweep));
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x8C));
        g.drawEllipse (box.translated (0.0f, 0.8f), thickness);
        g.setColour (juce::Colour (dial.look.secondaryInk));
        g.drawEllipse (box, thickness);
    };

    const int steps = stepPositions.size();
    const int n = tickLabels.size();
    // Without steps and without a list of 2 to 11 labels, the scale makes its own: eleven slider
    // values with a dot halfway between neighbours, such as 0.35 between 0.3 and 0.4.
    if (steps == 0 && ! (n >= 2 && n <= 11))
    {
        for (int i = 0; i <= 10; ++i)
        {
            drawRadialLabel (g, dial, scaleNumberText (slider.proportionOfLengthToValue (i / 10.0)), (float) i / 10.0f, textRadius, font);
            if (i < 10)
                dot (((float) i + 0.5f) / 10.0f);
        }
        return;
    }

    // Steps decide the number of marks when there are any; labels missing for later steps are then
    // blank.
    const int m = steps > 0 ? steps : n;
    const auto positionOf = [&] (int i)
    {
        if (steps > 0)
            return stepPositions[i];
        return i < tickLabelPositions.size() ? tickLabelPositions[i] : evenPosition (i, m);
    };
    const auto labelOf = [&] (int i) { return i < n ? tickLabels[i] : juce::String(); };

    if (labelOf (0).isNotEmpty())
        drawRadialLabel (g, dial, labelOf (0), positionOf (0), textRadius, font);
    // A single mark has no neighbour, so there is no position to place a dot against.
    if (m < 2)
        return;
    if (! altCapA)
        dot (0.5f * (positionOf (0) + positionOf (1)));
    for (int i = 1; i < m; ++i)
    {
        const auto label = labelOf (i);
        // With fewer than six plain marks the inner numbers are left out: for 0, 5 and 10 evenly
        // spread, the 5 is missing but the dots at 0.25 and 0.75 stay.
        if (i == m - 1 || steps > 0 || m >= 6 || altCapA || isTextLabel (label))
            drawRadialLabel (g, dial, label, positionOf (i), textRadius, font);
        if (! altCapA && i + 1 < m)
            dot (0.5f * (positionOf (i) + positionOf (i + 1)));
    }
}

void LabeledKnob::drawStandardScale (juce::Graphics& g, const DialGeometry& dial, bool plainDigitalScale) const
{
    const float k = knobDiameter, d = dial.dialSide;
    const auto& look = dial.look;
    const int steps = stepPositions.size();

    if (! plainDigitalScale && ! omitMarks)
    {
        const bool wideFace = look.faceStyle == 2;
        const float radius = (wideFace ? 0.305f : 0.328f) * d * tickRadiusScale;
        const float size = wideFace ? std::max (0.057f * k, 3.0f) : std::max (0.028f * k, 2.6f);
        // A stepped knob gets one dot per detent at the detent's own position; otherwise tickCount
        // dots are spread evenly.
        const int count = steps > 0 ? steps : tickCount;
        for (int i = 0; i < count; ++i)
        {
            const float p = steps > 0 ? stepPositions[i] : evenPosition (i, tickCount);
            const auto box = juce::Rectangle<float> (size, size).withCentre (onDial (dial.cx, dial.cy, radius, (2.0f * p - 1.0f) * halfSweep));
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xB2));
            g.fillEllipse (box.translated (0.0f, 1.0f));
            g.setColour (juce::Colour (look.tickInk));
            g.fillEllipse (box);
        }
    }

    // The sizes are divided by 1.22 before use, so numberFontSize is given in the same larger unit
    // as 12 and 10: 12 becomes 9.836. The plain digital scale ignores that field.
    const float size = plainDigitalScale ? 9.836065f
                                         : (numberFontSize > 0.0f ? numberFontSize : (k >= 74.0f ? 12.0f : 10.0f)) / 1.22f;
    g.setFont (makeUiFont (400, size, 0.0f));
    const int n = tickLabels.size();
    const float radius = 0.415f * d * numberRadiusScale;
    for (int i = 0; i < n; ++i)
    {
        const auto& label = tickLabels[i];
        if (label.isEmpty() || ! (i == 0 || i == n - 1 || steps > 0 || isTextLabel (label)))
            continue;
        float p = evenPosition (i, n);
        // Explicit label positions win. Without them, one label per step sits at its detent, and
        // other label counts stay evenly spread.
        if (tickLabelPositions.isEmpty() && n == steps)
            p = stepPositions[i];
        else if (i < tickLabelPositions.size())
            p = tickLabelPositions[i];

        // The width is capped at the box's 48 because the drawn text is shortened to that; a
        // longer measure would move the label in further than its visible part needs.
        const auto at = scaleLabelCentre (dial, radius, (2.0f * p - 1.0f) * halfSweep,
                                          std::min (48.0f, g.getCurrentFont().getStringWidthFloat (label)));
        const auto box = juce::Rectangle<float> (48.0f, 12.0f).withCentre (at);
        // This scale uses fixed colours instead of the palette's ink.
        if (plainDigitalScale)
        {
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xE6));
            g.drawText (label, box.translated (0.0f, -1.0f), juce::Justification::centred, true);
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0F));
            g.drawText (label, box.translated (0.0f, 1.0f), juce::Justification::centred, true);
            g.setColour (juce::Colour (0xFF9AA1A9));
            g.drawText (label, box, juce::Justification::centred, true);
        }
        else
            drawEngraved (g, label, box, look);
    }
}

void LabeledKnob::drawGrips (juce::Graphics& g, const DialGeometry& dial, float angleDegrees) const
{
    const float k = knobDiameter;
    const float t = (angleDegrees + 135.0f) / 270.0f;
    // The ring of grips turns 302.4 degrees while the dial's angle covers 270, and stands at zero
    // where t is 0.422.
    const float turn = 30.24f * (10.0f * t - 4.22f);
    const float ring = 0.3642f * k;
    const float grip = 0.0228f * k;

    for (int i = 0; i < 6; ++i)
    {
        // Theta runs anticlockwise from the right, because its sine is subtracted from y.
        // Subtracting the turn therefore moves the grips clockwise as the value rises.
        const float theta = juce::degreesToRadians (60.0f * (float) i - 7.5f - turn);
        const juce::Point<float> c (dial.cx + ring * std::cos (theta), dial.cy - ring * std::sin (theta));
        // The light comes from the upper left: 1 for a grip on that side, -1 for the opposite one.
        // It depends on where the grip stands now, so the shading stays put while the ring turns.
        const float light = std::cos (theta - juce::degreesToRadians (130.6f));
        const float lit = std::max (light, 0.0f);
        const float v = (73.0f * light + 154.0f) / 255.0f;
        const auto box = juce::Rectangle<float> (2.0f * grip, 2.0f * grip).withCentre (c);

        // Must be saved anew for each grip: clip regions intersect, so without the restore the
        // next circle would be clipped away by this one.
        const juce::Graphics::ScopedSaveState state (g);
        juce::Path circle;
        circle.addEllipse (box);
        g.reduceClipRegion (circle);
        const auto channel = [] (float x) { return (juce::uint8) juce::jlimit (0, 255, (int) (x * 255.0f)); };
        g.setColour (juce::Colour (channel (v), channel (v), channel (v - 0.016f), (juce::uint8) 0xEB));
        g.fillEllipse (box);
        // Darkens the upper left edge, at 0.38 on the shaded side but about 0.08 where the light
        // falls fully; the white gradient below brightens the opposite edge.
        g.setGradientFill ({ juce::Colours::black.withAlpha ((1.0f - 0.78f * lit) * 0.38f), c.translated (-0.72f * grip, -0.72f * grip),
                             juce::Colours::transparentBlack, c.translated (0.45f * grip, 0.45f * grip), false });
        g.fillEllipse (box);
        g.setGradientFill ({ juce::Colours::white.withAlpha (0.2f * lit + 0.1f), c.translated (0.75f * grip, 0.75f * grip),
                             juce::Colours::white.withAlpha (0.0f), c.translated (-0.15f * grip, -0.15f * grip), false });
        g.fillEllipse (box);
        g.setColour (juce::Colours::black.withAlpha ((1.0f - 0.85f * lit) * 0.2f));
        // Shrinks the outline so that most of its stroke lies inside the clip. The limit of zero
        // prevents a negative size on very small knobs.
        const float inset = std::max (2.0f * grip - 0.6f, 0.0f);
        g.drawEllipse (juce::Rectangle<float> (inset, inset).withCentre (c), std::max (0.1f * grip, 0.8f));
    }
}
