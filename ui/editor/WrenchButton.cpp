/*
 * Paints a button through the current look-and-feel and lays a wrench, built from a ring and a
 * rotated bar, over its right end.
 */
#include "ui/editor/WrenchButton.h"

void WrenchButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    getLookAndFeel().drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId),
                                           shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
    if (! drawIcon)
        return;

    const auto base = iconColour ? iconColour() : juce::Colour (0xffd8d2c4);
    g.setColour (base.withAlpha ((juce::uint8) (isEnabled() ? 0xff : 0x80)));
    g.fillPath (wrenchPath (getWidth(), getHeight()));
}

juce::Path WrenchButton::wrenchPath (int width, int height)
{
    const auto w = (float) width;
    const auto h = (float) height;
    // The icon leaves 4 units free above and below; a button under 8 units high gets a size of
    // zero, not a negative one.
    const auto s = juce::jmax (h - 8.0f, 0.0f);
    const auto r = 0.32f * s;
    const auto cx = juce::jmax (w - 10.0f, 0.0f) + 5.0f - 1.15f * r;
    const auto cy = 1.1f * r + 4.0f;

    // The head is a ring open towards the upper right: the jaw.
    juce::Path path;
    // Angles run clockwise from the top. The end lies 0.235 past a full turn, so the gap spans
    // 0.235 to 1.335 radians, centred on 45 degrees.
    path.addPieSegment (cx - r, cy - r, 2.0f * r, 2.0f * r, 1.3353982f, 6.5185833f, 0.42f);

    const auto m = 0.62f * r;
    juce::Path handle;
    handle.addRoundedRectangle (-0.5f * m, 0.0f, m, 0.72f * s, 0.4f * m, 0.4f * m, true, true, true, true);
    // The bar is built hanging down from the origin; this 45 degree turn points it to the lower
    // left, opposite the jaw, before it moves to the head's centre.
    handle.applyTransform (juce::AffineTransform (0.70710677f, -0.70710677f, 0.0f, 0.70710677f, 0.70710677f, 0.0f)
                               .translated (cx, cy));
    path.addPath (handle);
    return path;
}
