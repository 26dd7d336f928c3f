// The rail meter's empty and full pictures and, for gain reduction, its fill law.

#include "bridge/BridgeImages.h"
#include "bridge/ControllerBridge.h"
#include "ui/toolkit/GrRailMeter.h"

#include <memory>
#include <vector>

// One drawing step renders both pictures; encoding and the reply are left to the finishing
// function, which touches only captured values and the shared pictures.
std::unique_ptr<PictureJob> ControllerBridge::buildRailArt (const juce::String& kind, int width, int height)
{
    // Sizes out of range are clamped, not refused, so the size that counts is the one in the
    // reply.
    const int w = juce::jlimit (6, 200, width);
    const int h = juce::jlimit (20, 600, height);
    const bool level = kind != "gr";

    struct Pictures
    {
        juce::Image empty, full;
    };

    // Shared by the drawing step and the finishing function: the job clears its steps after
    // drawing, and the pictures must live on until they are encoded.
    const auto pictures = std::make_shared<Pictures>();

    // One pixel taller than the rail: the groove's highlight sits under it.
    const auto draw = [pictures, w, h, level] {
        const auto render = [w, h, level] (float fill) {
            juce::Image image (juce::Image::ARGB, w, h + 1, true);
            juce::Graphics g (image);
            drawRailBar (g, level, false, { 0.0f, 0.0f }, { (float) w, (float) h }, fill, -1.0f);
            return image;
        };

        // A level rail's fill runs the other way: 1 draws its empty picture and 0 its full one.
        pictures->empty = render (level ? 1.0f : 0.0f);
        pictures->full = render (level ? 0.0f : 1.0f);
    };

    return std::make_unique<PictureJob> (std::vector<PictureJob::Step> { draw }, [pictures, w, h, level] {
        const auto empty = encodePngBase64 (pictures->empty);
        const auto full = encodePngBase64 (pictures->full);

        auto* reply = new juce::DynamicObject();
        // The var takes ownership of the object here, so the early return below neither leaks nor
        // deletes it by hand.
        const juce::var result (reply);
        reply->setProperty ("t", "rail");

        if (empty.isEmpty() || full.isEmpty())
        {
            reply->setProperty ("ok", false);
            reply->setProperty ("error", "image encoding failed");
            return result;
        }

        reply->setProperty ("ok", true);
        reply->setProperty ("kind", level ? "level" : "gr");
        reply->setProperty ("w", w);
        reply->setProperty ("h", h + 1);
        reply->setProperty ("empty", empty);
        reply->setProperty ("full", full);

        if (! level)
        {
            // 61 entries in half steps: index 25 holds the fill for 12.5, the last one the fill
            // for 30.
            juce::Array<juce::var> table;
            for (int i = 0; i <= 60; ++i)
                table.add (railReductionFill ((float) i / 2.0f));
            reply->setProperty ("table", table);
        }

        return result;
    });
}
