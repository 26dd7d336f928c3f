#pragma once

#include <juce_graphics/juce_graphics.h>

// The two embedded typefaces, made once and kept for the life of the process.
juce::Typeface::Ptr uiRegularTypeface();
juce::Typeface::Ptr uiBoldTypeface();

// A font of the embedded family: weight is CSS-style (below 600 regular, else bold);
// the height is size x 1.22 x 1.2.
juce::Font makeUiFont (int weight, float size, float extraKerning);

// A font of a system family (empty: the framework's default sans-serif family, which is
// also used when the system has no family of that name); styleFlags are juce::Font's.
juce::Font makeSystemFont (const juce::String& familyName, float height, int styleFlags);

// Makes the embedded regular face the default sans-serif face of the default
// look-and-feel, so texts render on machines without any system font. Message thread.
void installUiDefaultTypeface();
