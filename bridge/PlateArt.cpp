// A circuit model's blank faceplate, cut to the controller's proportions.

#include "bridge/BridgeImages.h"
#include "bridge/ControllerBridge.h"
#include "ui/toolkit/FaceplateImages.h"
#include "ui/toolkit/ModelPalette.h"

#include <BV3NResources.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// The plate of a face style, decoded anew: face style 7 is the mixer's plate, the others
// are the editor's faceplates.
juce::Image decodePlate (int faceStyle)
{
    if (faceStyle == 7)
        return juce::ImageFileFormat::loadFrom (BV3NResources::mixerbackground_jpg,
                                                (size_t) BV3NResources::mixerbackground_jpgSize);
    return decodeFaceplateImage (faceStyle);
}

// Every pixel's red, green and blue times factor, rounded and limited to 255; opaque.
void brighten (juce::Image& image, float factor)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    const auto scaled = [factor] (juce::uint8 v) { return (juce::uint8) std::min (255L, std::lround (v * factor)); };

    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
        {
            const auto c = pixels.getPixelColour (x, y);
            pixels.setPixelColour (x, y, juce::Colour (scaled (c.getRed()), scaled (c.getGreen()), scaled (c.getBlue())));
        }
}
} // namespace

std::unique_ptr<PictureJob> ControllerBridge::buildPlateArt (int width, int height, int circuit)
{
    const int w = juce::jlimit (64, 2400, width);
    const int h = juce::jlimit (32, 1600, height);

    const int type = imageRequestCircuit (processor, circuit);
    const auto& palette = getModelPalette (type);
    const int fs = palette.faceStyle;
    const auto ink = inkText (palette.legendInk);

    // Nothing here is the editor's, so decoding, scaling and encoding all happen off the
    // message thread.
    return std::make_unique<PictureJob> (std::vector<PictureJob::Step>(), [w, h, type, fs, ink] {
        auto* reply = new juce::DynamicObject();
        const juce::var result (reply);
        reply->setProperty ("t", "plate");
        reply->setProperty ("circuit", type);

        const auto plate = decodePlate (fs);
        if (! plate.isValid())
        {
            reply->setProperty ("ok", false);
            return result;
        }

        // The largest centred cut of the requested proportions.
        const double r = (double) w / (double) h;
        const int iw = plate.getWidth(), ih = plate.getHeight();
        int cutW = iw, cutH = ih;
        if ((double) iw / (double) ih > r)
            cutW = (int) std::lround (r * ih);
        else
            cutH = (int) std::lround (iw / r);

        juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImage (plate, 0, 0, w, h, (iw - cutW) / 2, (ih - cutH) / 2, cutW, cutH);
        }

        if (fs == 0)
            brighten (image, 1.07f);

        const auto text = encodeJpegBase64 (image);
        if (text.isEmpty())
        {
            reply->setProperty ("ok", false);
            reply->setProperty ("error", "image encoding failed");
            return result;
        }

        reply->setProperty ("ok", true);
        reply->setProperty ("w", w);
        reply->setProperty ("h", h);
        reply->setProperty ("ink", ink);
        reply->setProperty ("image", text);
        return result;
    });
}
