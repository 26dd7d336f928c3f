// A mixer fader as a filmstrip, drawn with the mixer panel's own painter.

#include "bridge/BridgeImages.h"
#include "bridge/ControllerBridge.h"
#include "ui/editor/MixerFader.h"
#include "ui/toolkit/ModelPalette.h"

#include <algorithm>

juce::var ControllerBridge::buildFaderArt (int frames, int width, int height, bool bipolar, bool alpha, double pos)
{
    const bool exact = pos >= 0.0;
    const int n = exact ? 1 : juce::jlimit (2, 128, frames);
    const int w = juce::jlimit (32, 512, width);
    const int h = juce::jlimit (32, 512, height);

    auto* reply = new juce::DynamicObject();
    const juce::var result (reply);
    reply->setProperty ("t", "fader");

    const auto fail = [&] (const char* error)
    {
        reply->setProperty ("ok", false);
        reply->setProperty ("error", error);
        return result;
    };

    if (! imageFitsBudget (n, w, h, false))
        return fail (imageTooLargeError);

    // The mixer always draws in circuit type 0's look, whatever the slots run.
    const auto& palette = getModelPalette (0);
    juce::Image strip (juce::Image::ARGB, w, n * h, true);
    {
        juce::Graphics g (strip);
        const juce::Point<float> track ((float) w / 2.0f - 7.0f, 8.0f);
        const juce::Point<float> trackSize (14.0f, (float) h - 16.0f);

        for (int i = 0; i < n; ++i)
        {
            const int top = i * h;
            if (! alpha)
            {
                g.setColour (juce::Colour (0xFF1A1A1Au));
                g.fillRect (0, top, w, h);
            }

            const juce::Graphics::ScopedSaveState state (g);
            g.addTransform (juce::AffineTransform::translation (0.0f, (float) top));
            const double position = exact ? std::min (pos, 1.0) : (double) i / (double) (n - 1);
            drawMixerFader (g, palette, bipolar, track, trackSize, (float) position);
        }
    }

    const auto text = encodePngBase64 (strip);
    if (text.isEmpty())
        return fail ("image encoding failed");

    reply->setProperty ("ok", true);
    if (exact)
    {
        reply->setProperty ("exact", true);
        reply->setProperty ("pos", pos);
    }
    reply->setProperty ("bipolar", bipolar);
    reply->setProperty ("frames", n);
    reply->setProperty ("w", w);
    reply->setProperty ("h", h);
    reply->setProperty ("format", "png");
    reply->setProperty ("ink", inkText (palette.legendInk));
    reply->setProperty ("strip", text);
    return result;
}
