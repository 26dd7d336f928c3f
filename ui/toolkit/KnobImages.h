#pragma once

#include <juce_graphics/juce_graphics.h>

// The embedded knob pictures: cap filmstrips, whole cap pictures and the layers of the
// pictured caps. Each is decoded on first use into one process-wide image.
enum class KnobPicture
{
    strip1, strip2, strip5, strip7, strip9, strip11, strip12, strip16, strip17,
    cap14, cap15, cap6, overlay6, layerUnder, layerOver,
    count
};

// Decodes bytes into the cache when it is still null; a failed decode leaves it null,
// so the next call tries again. Returns the cache.
const juce::Image& decodeOnce (juce::Image& cache, const void* data, size_t size);

// The picture, decoded on its first use; a null image when it cannot be decoded.
// Message thread.
const juce::Image& loadKnobImage (KnobPicture picture);

// True when the picture decodes (decoding it if needed).
bool isKnobImageAvailable (KnobPicture picture);

// How many decodes have run in this process, successful or not.
int knobImageDecodeCount();

// The cap picture of a resolved skin: skins 9 and 6 only when the palette itself names
// them; null for skins drawn without a picture.
const juce::Image* knobCapImage (int skin, int paletteSkin);
