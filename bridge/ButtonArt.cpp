// One keycap of a circuit model's look, as the controller shows its buttons.

#include "bridge/BridgeImages.h"
#include "bridge/ControllerBridge.h"
#include "ui/toolkit/Keycaps.h"
#include "ui/toolkit/ModelPalette.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
// Face styles 0, 3, 5, 7 and 8 stay dark even when the palette asks for light keycaps, and 4 and 6
// are light without being asked. The remaining styles follow the palette's flag.
bool usesLightKeycap (const ModelPalette& palette)
{
    const int fs = palette.faceStyle;
    if (fs == 0 || fs == 3 || fs == 5 || fs == 7 || fs == 8)
        return false;
    return palette.lightKeycaps || fs == 4 || fs == 6;
}
} // namespace

// Limits the request's numbers first, then returns a job with one drawing step and a closing
// function that encodes the picture and builds the reply. Both capture by value, as they run after
// this method has returned; the palette is held as a pointer, so the table entry behind it must
// outlive the job.
std::unique_ptr<PictureJob> ControllerBridge::buildButtonArt (const juce::String& label, int width, int height,
                                                              bool alpha, int circuit, int arrow,
                                                              const juce::String& state, int pad)
{
    // Other state texts draw a plain, unlit key and are answered with an empty state.
    const bool down = state == "down";
    const bool on = state == "on";
    pad = juce::jlimit (0, 40, pad);
    arrow = juce::jlimit (-2, 2, arrow);
    const int w = juce::jlimit (32, 512, width);
    const int h = juce::jlimit (32, 512, height);

    const int type = imageRequestCircuit (processor, circuit);
    const auto* palette = &getModelPalette (type);
    const auto ink = inkText (palette->legendInk);
    // Shared by both lambdas: the drawing step fills it and the reply function reads it, so the
    // step must run first.
    const auto image = std::make_shared<juce::Image>();

    const auto draw = [image, palette, label, w, h, alpha, arrow, pad, down, on] {
        *image = juce::Image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (*image);
        const int fs = palette->faceStyle;

        if (! alpha)
            g.fillAll (juce::Colour (0xFF1A1A1Au));

        // A pad wider than half the picture leaves no keycap rather than an inside-out one.
        const int side = std::max (std::min (w, h) - 2 * pad, 0);
        // A 100 x 60 picture with a pad of 5 gets a side of 50, placed at x 25 and y 5.
        const juce::Rectangle<float> square ((float) (w / 2 - side / 2), (float) (h / 2 - side / 2), (float) side,
                                             (float) side);
        const float fontSize = juce::jlimit (12.0f, 24.0f, 0.19f * (float) side);

        // Bold labels and the arrow for this one picture; back to the editor's look after.
        const KeycapExportScope exportLook (arrow);
        // The light keycap draws pressed and lit separately; the dark one takes a single flag for
        // both.
        if (usesLightKeycap (*palette))
            drawLightKeycap (g, label, on, down, fs == 2, fs == 4, square, fontSize);
        else
            drawDarkKeycap (g, label, down || on, *palette, square, fontSize);
    };

    return std::make_unique<PictureJob> (std::vector<PictureJob::Step> { draw },
                                         [image, ink, label, w, h, arrow, pad, down, on, type] {
        const auto text = encodePngBase64 (*image);

        auto* reply = new juce::DynamicObject();
        const juce::var result (reply);
        reply->setProperty ("t", "button");

        if (text.isEmpty())
        {
            reply->setProperty ("ok", false);
            reply->setProperty ("error", "image encoding failed");
            return result;
        }

        reply->setProperty ("ok", true);
        // The arrow, pad and size sent back are the limited values actually drawn, which may
        // differ from those requested.
        reply->setProperty ("label", label);
        reply->setProperty ("arrow", arrow);
        reply->setProperty ("state", down ? "down" : on ? "on" : "");
        reply->setProperty ("pad", pad);
        reply->setProperty ("circuit", type);
        reply->setProperty ("w", w);
        reply->setProperty ("h", h);
        reply->setProperty ("format", "png");
        reply->setProperty ("ink", ink);
        reply->setProperty ("image", text);
        return result;
    });
}
