/*
 * Turns images into base64 text for replies and holds the limits and the circuit choice that
 * picture requests share. Failure to encode shows as an empty string.
 */
#include "bridge/BridgeImages.h"

#include "bridge/ControlDescriptors.h"
#include "processor/FerrowCompressorProcessor.h"

#include <algorithm>

namespace
{
// A failed or empty write gives no text, so a partly written image is not passed on.
juce::String toBase64 (const juce::MemoryOutputStream& stream, bool written)
{
    if (! written || stream.getDataSize() == 0)
        return {};

    return juce::Base64::toBase64 (stream.getData(), stream.getDataSize());
}
} // namespace

juce::String encodePngBase64 (const juce::Image& image)
{
    if (! image.isValid())
        return {};

    juce::MemoryOutputStream stream;
    juce::PNGImageFormat png;
    const bool written = png.writeImageToStream (image, stream);
    return toBase64 (stream, written);
}

juce::String encodeJpegBase64 (const juce::Image& image)
{
    // The limit holds for both sides and is tested before encoding.
    if (! image.isValid() || image.getHeight() > maxJpegRows || image.getWidth() > maxJpegRows)
        return {};

    juce::MemoryOutputStream stream;
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (0.9f);
    const bool written = jpeg.writeImageToStream (image, stream);
    return toBase64 (stream, written);
}

juce::String inkText (juce::uint32 argb)
{
    // Without alpha: 0xff102030 gives "102030".
    return juce::Colour (argb).toDisplayString (false);
}

bool imageFitsBudget (int frames, int width, int height, bool jpeg)
{
    if (frames < 1 || width < 1 || height < 1)
        return false;

    // Frames are stacked in one column: 31 of 176 by 112 make 3472 rows and 611072 pixels. The
    // product is formed in 64 bits, since two ints could overflow.
    const auto rows = (long long) frames * height;
    if (jpeg && rows > maxJpegRows)
        return false;

    return rows * width <= maxImagePixels;
}

int imageRequestCircuit (const FerrowCompressorProcessor& processor, int requestedCircuit)
{
    // Capped at 8, the last model; a negative number selects the focused slot's circuit.
    if (requestedCircuit >= 0)
        return std::min (requestedCircuit, 8);

    return slotCircuitType (processor.parameters, processor.focusedSlot.load());
}
