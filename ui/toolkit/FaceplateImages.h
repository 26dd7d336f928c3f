#pragma once

#include <juce_graphics/juce_graphics.h>

// The faceplate picture of a face style (0..8), 2240 x 1504 pixels. Decoded from the
// embedded resources on the first request and kept for the life of the process, shared
// by every editor and the picture export; a slot whose decoding failed stays empty and is
// decoded again at the next request. Invalid for a face style outside 0..8.
// Message thread.
const juce::Image& getFaceplateImage (int faceStyle);

// The same picture decoded anew from the embedded resources on every call, for callers
// that must not share the cached one. Invalid outside 0..8 or when decoding fails.
juce::Image decodeFaceplateImage (int faceStyle);
