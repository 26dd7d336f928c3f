#pragma once

#include <juce_graphics/juce_graphics.h>

class FerrowCompressorProcessor;

// What every picture sent to the controller shares: its encoding as Base64 text, the
// colour text of "ink" fields, the size limit of one request and the circuit a request
// means.

// PNG, then Base64; empty when the image is invalid or the encoder fails.
juce::String encodePngBase64 (const juce::Image& image);

// JPEG at quality 0.9, then Base64; empty on failure. Only for opaque pictures.
juce::String encodeJpegBase64 (const juce::Image& image);

// Six upper-case hexadecimal digits of red, green and blue.
juce::String inkText (juce::uint32 argb);

// One request renders at most this many pixels in all its pictures, so a request can
// neither exhaust memory nor hold the message thread for long.
constexpr long long maxImagePixels = 8LL * 1024 * 1024;

// The JPEG format cannot hold a picture with more rows than this.
constexpr long long maxJpegRows = 65500;

// True when a strip of frames of width x height stays inside the limits above.
bool imageFitsBudget (int frames, int width, int height, bool jpeg);

// The error text of a request over the limits.
inline constexpr const char* imageTooLargeError = "image too large";

// The circuit type a picture request is for: the requested one limited to 8, or, when
// the request names none (negative), the focused slot's circuit type.
int imageRequestCircuit (const FerrowCompressorProcessor& processor, int requestedCircuit);
