// A mixer fader as a filmstrip, drawn with the mixer panel's own painter.

#include "bridge/BridgeImages.h"
#include "bridge/ControllerBridge.h"
#include "ui/editor/MixerFader.h"
#include "ui/toolkit/ModelPalette.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

std::unique_ptr<PictureJob> ControllerBridge::buildFaderArt (int frames, int width, int height, bool bipolar,
                                                             bool alpha, double pos)
{
    const bool exact = pos >= 0.0;
    const int n = exact ? 1 : juce::jlimit (2, 128, frames);
    const int w = juce::jlimit (32, 512, width);
    const int h = juce::jlimit (32, 512, height);

    if (! imageFitsBudget (n, w, h, false))
    {
        auto* reply = new juce::DynamicObject();
        reply->setProperty ("t", "fader");
        reply->setProperty ("ok", false);
        reply->setProperty ("error", imageTooLargeError);
        return PictureJob::ready (juce::var (reply));
    }

    // The mixer always draws in circuit type 0's look, whatever the slots run.
    const auto* palette = &getModelPalette (0);
    const auto ink = inkText (palette->legendInk);
    const auto strip = std::make_shared<juce::Image>();
    std::vector<PictureJob::Step> steps;

    steps.push_back ([strip, w, n, h] { *strip = juce::Image (juce::Image::ARGB, w, n * h, true); });

    for (int i = 0; i < n; ++i)
    {
        // Each frame is drawn alone, as the picture of its one position is, then put in its
        // place: a cap taller than the frame's margin reaches no neighbour, and the painter's
        // clip paths span one frame rather than the whole strip.
        steps.push_back ([strip, palette, i, n, w, h, alpha, bipolar, exact, pos] {
            juce::Image frame (juce::Image::ARGB, w, h, true);
            {
                juce::Graphics g (frame);

                if (! alpha)
                {
                    g.setColour (juce::Colour (0xFF1A1A1Au));
                    g.fillRect (0, 0, w, h);
                }

                const juce::Point<float> track ((float) w / 2.0f - 7.0f, 8.0f);
                const juce::Point<float> trackSize (14.0f, (float) h - 16.0f);
                const double position = exact ? std::min (pos, 1.0) : (double) i / (double) (n - 1);
                drawMixerFader (g, *palette, bipolar, track, trackSize, (float) position);
            }

            const juce::Image::BitmapData from (frame, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData to (*strip, 0, i * h, w, h, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < h; ++y)
                std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (w * from.pixelStride));
        });
    }

    return std::make_unique<PictureJob> (std::move (steps), [strip, ink, n, w, h, bipolar, exact, pos] {
        auto* reply = new juce::DynamicObject();
        const juce::var result (reply);
        reply->setProperty ("t", "fader");

        const auto text = encodePngBase64 (*strip);
        if (text.isEmpty())
        {
            reply->setProperty ("ok", false);
            reply->setProperty ("error", "image encoding failed");
            return result;
        }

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
        reply->setProperty ("ink", ink);
        reply->setProperty ("strip", text);
        return result;
    });
}
