// The needle meter's layers and needle law as the controller draws its own meter.

#include "bridge/BridgeImages.h"
#include "bridge/ControllerBridge.h"
#include "ui/toolkit/ModelPalette.h"
#include "ui/toolkit/VuPainters.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
juce::Image cropped (const juce::Image& layer, int x, int width)
{
    // getClippedImage shares the layer's pixels; the copy gives the encoder a separate image of
    // just the cropped columns.
    return layer.getClippedImage ({ x, 0, width, layer.getHeight() }).createCopy();
}
} // namespace

// Settles sizes, circuit type and geometry at once, then returns a job of two drawing steps and a
// finishing function that crops, encodes and measures. The needle is in neither picture: the reply
// carries its pivot, length and angles instead. No lambda captures this, so the job does not reach
// back into the bridge.
std::unique_ptr<PictureJob> ControllerBridge::buildMeterArt (int boxW, int boxH, int outW, bool fillFace, int circuit,
                                                             float stroke, float font)
{
    const int bw = juce::jlimit (64, 2048, boxW);
    const int bh = juce::jlimit (32, 1024, boxH);
    // Never wider than the box: with boxW 600, an outW of 5000 becomes 600 and nothing is cropped,
    // while zero or less becomes 32.
    const int ow = outW < 32 ? 32 : std::min (outW, bw);
    stroke = juce::jlimit (0.5f, 4.0f, stroke);
    font = juce::jlimit (0.5f, 3.0f, font);

    const int type = imageRequestCircuit (processor, circuit);
    const int fs = getModelPalette (type).faceStyle;
    // Goes into both the painted scale and the angle table, so that the needle agrees with the
    // printed marks.
    const bool linear = fs == 1;

    // The editor's meter places its scale and pivot the same way.
    const auto geometry = vuFaceGeometry ((float) bw, (float) bh);
    const auto scale = geometry.face.toNearestInt();
    const juce::Rectangle<int> inner (16, 16, std::max (bw - 32, 0), std::max (bh - 32, 0));
    // Only the face and the glass grow with fillFace; the scale and the needle's numbers stay tied
    // to the scale rectangle.
    const auto face = fillFace ? inner : scale;

    struct Layers
    {
        juce::Image base, overlay;
    };

    // Shared because the steps and the finishing function run after this function has returned and
    // hand the images on through it.
    const auto layers = std::make_shared<Layers>();

    const auto drawBase = [layers, bw, bh, fs, face, scale, linear, stroke, font] {
        layers->base = juce::Image (juce::Image::ARGB, bw, bh, true);
        juce::Graphics g (layers->base);
        drawMeterWell (g, fs, { 0.0f, 0.0f }, { (float) bw, (float) bh });
        g.setColour (juce::Colour (0xFF0B0B0Bu));
        // Leaves a dark edge one pixel wide around the face; it has to come before the clip, which
        // would cut it off.
        g.fillRect (face.getX() - 1, face.getY() - 1, std::max (face.getWidth() + 2, 0), std::max (face.getHeight() + 2, 0));
        g.reduceClipRegion (face);
        drawVuFace (g, fs, face.getPosition().toFloat(), { (float) face.getWidth(), (float) face.getHeight() });
        drawVuScale (g, vuScaleInk (fs), linear, scale.getPosition().toFloat(),
                     { (float) scale.getWidth(), (float) scale.getHeight() }, stroke, font);
    };

    const auto drawOverlay = [layers, bw, bh, face] {
        layers->overlay = juce::Image (juce::Image::ARGB, bw, bh, true);
        juce::Graphics g (layers->overlay);
        g.reduceClipRegion (face);
        drawVuGlass (g, face.getPosition().toFloat(), { (float) face.getWidth(), (float) face.getHeight() });
    };

    const float k = geometry.unit;

    return std::make_unique<PictureJob> (std::vector<PictureJob::Step> { drawBase, drawOverlay },
                                         [layers, type, fs, linear, bw, bh, ow, scale, k, fillFace, stroke, font] {
        // The crop is centred: bw 600 and ow 400 give 100, which pivotX and faceX subtract to
        // match the cropped pictures.
        const int cropX = (bw - ow) / 2;
        const auto baseText = encodePngBase64 (cropped (layers->base, cropX, ow));
        const auto overlayText = encodePngBase64 (cropped (layers->overlay, cropX, ow));

        auto* reply = new juce::DynamicObject();
        const juce::var result (reply);
        reply->setProperty ("t", "art");
        reply->setProperty ("circuit", type);

        if (baseText.isEmpty() || overlayText.isEmpty())
        {
            reply->setProperty ("ok", false);
            reply->setProperty ("error", "image encoding failed");
            return result;
        }

        const float sw = (float) scale.getWidth(), sh = (float) scale.getHeight();
        juce::Array<juce::var> angles;
        // Gives 101 angles, for 0 down to -50 in steps of a half: entry 7 is for -3.5.
        for (int i = 0; i <= 100; ++i)
            angles.add (needleAngle (needleDeflection (-(float) i / 2.0f, linear)));

        reply->setProperty ("w", ow);
        reply->setProperty ("h", bh);
        reply->setProperty ("pivotX", (float) scale.getX() + sw / 2.0f - (float) cropX);
        reply->setProperty ("pivotY", (float) scale.getY() + 1003.0f * k);
        reply->setProperty ("needleLen", 846.0f * k);
        reply->setProperty ("needleW", std::max (0.0032f * sw, 1.5f));
        reply->setProperty ("needleLight", fs == 2);
        // Negative when the crop starts to the right of the face's left edge; faceW still gives
        // the full, uncropped width.
        reply->setProperty ("faceX", (float) (scale.getX() - cropX));
        reply->setProperty ("faceY", (float) scale.getY());
        reply->setProperty ("faceW", sw);
        reply->setProperty ("faceH", sh);
        reply->setProperty ("fillFace", fillFace);
        reply->setProperty ("stroke", stroke);
        reply->setProperty ("font", font);
        reply->setProperty ("ink", inkText (fs == 2 ? 0xFFB9BBBEu : 0xFF5A4321u));
        reply->setProperty ("angles", angles);
        reply->setProperty ("base", baseText);
        reply->setProperty ("overlay", overlayText);
        return result;
    });
}
