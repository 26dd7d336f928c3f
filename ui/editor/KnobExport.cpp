// A knob of the editor rendered as a filmstrip for the controller: the live knob is set to
// each position in turn, photographed and put back exactly as it was.

#include "bridge/BridgeImages.h"
#include "bridge/PictureJob.h"
#include "ui/editor/FerrowCompressorEditor.h"
#include "ui/toolkit/UiFont.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{
// Matches the role exactly, including case, and returns null for an unknown one. buildKnobArt
// turns that null into a failure reply before any step is queued, so the later lookup in withKnob
// can dereference the result.
LabeledKnob* knobOfRole (FerrowCompressorEditor& editor, const juce::String& role)
{
    // Built on every call because it holds addresses inside the editor passed in; a static table
    // would keep pointing into the first editor.
    const std::pair<const char*, LabeledKnob*> roles[] = {
        { "threshold", &editor.thresholdKnob },
        { "ratio", &editor.ratioKnob },
        { "makeup", &editor.makeupKnob },
        { "knee", &editor.kneeKnob },
        { "attack", &editor.attackKnob },
        { "release", &editor.releaseKnob },
        { "character", &editor.characterKnob },
        { "mix", &editor.mixKnob },
        { "input", &editor.inputKnob },
        { "output", &editor.outputKnob },
        { "sc_hpf", &editor.scHpfKnob },
        { "sc_lpf", &editor.scLpfKnob },
        { "time_constant", &editor.timeConstantKnob },
        { "ar_select", &editor.arSelectKnob },
        { "threshold_b", &editor.thresholdBKnob },
        { "time_constant_b", &editor.timeConstantBKnob },
        { "makeup_b", &editor.makeupBKnob },
    };

    for (const auto& [name, knob] : roles)
        if (role == name)
            return knob;

    return nullptr;
}

// The knob's size in the normal view, which the picture shows also while the editor
// shows its compact row; 0 keeps the current size.
float exportDiameter (const juce::String& role, int faceStyle)
{
    const bool fetFace = faceStyle == 0 || faceStyle == 3;

    if (role == "ar_select")
        return 62.0f;
    if (fetFace && (role == "threshold" || role == "makeup"))
        return 94.0f;
    if (fetFace && (role == "attack" || role == "release"))
        return 80.0f;
    // The two filter knobs keep whatever size they have, since KnobExportScope resizes only for a
    // diameter above zero.
    if (role == "sc_hpf" || role == "sc_lpf")
        return 0.0f;
    return 86.0f;
}

// As juce::Component::createComponentSnapshot without clipping, but always scaled: the
// framework leaves the scale out whenever the scaled size happens to equal the component's.
juce::Image snapshot (juce::Component& component, juce::Rectangle<int> area, float scale)
{
    const int w = juce::roundToInt (scale * (float) area.getWidth());
    const int h = juce::roundToInt (scale * (float) area.getHeight());
    if (w < 1 || h < 1)
        return {};

    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    // Scales by the rounded pixel size rather than by the scale itself, so the area fills the
    // picture to its last column: 163 units at 0.9 give 147 pixels and a factor of 147/163.
    g.addTransform (juce::AffineTransform::scale ((float) w / (float) area.getWidth(), (float) h / (float) area.getHeight()));
    // Set after the transform, so the offset counts in component units and is scaled along with
    // the drawing. It brings the area's corner to pixel 0,0, also when that corner lies left of or
    // above the component.
    g.setOrigin (-area.getPosition());
    component.paintEntireComponent (g, true);
    return image;
}

// Where the knob body is in a snapshot: its width and centre, from the rows of opaque pixels.
struct KnobBody
{
    int diameter = 0;
    int cx = 0, cy = 0;
};

// Measures each row from its first to its last opaque pixel, gaps included, then takes the width
// from the fairly wide rows and the vertical centre from the widest ones. Thin parts sticking out
// above or below the body therefore affect neither. The fallback diameter is used only when no row
// has an opaque pixel.
KnobBody findKnobBody (const juce::Image& image, float fallbackDiameter)
{
    const int rows = image.getHeight(), cols = image.getWidth();
    std::vector<int> first ((size_t) rows, -1), last ((size_t) rows, -1);
    int maxRun = 0;

    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        for (int r = 0; r < rows; ++r)
        {
            // Alpha above 200 counts as body, which leaves out soft shadows and the faint pixels
            // of smoothed edges.
            for (int c = 0; c < cols; ++c)
                if (pixels.getPixelColour (c, r).getAlpha() > 200)
                {
                    if (first[(size_t) r] < 0)
                        first[(size_t) r] = c;
                    last[(size_t) r] = c;
                }

            if (first[(size_t) r] >= 0)
                maxRun = std::max (maxRun, last[(size_t) r] - first[(size_t) r] + 1);
        }
    }

    const auto run = [&] (int r) { return first[(size_t) r] >= 0 ? last[(size_t) r] - first[(size_t) r] + 1 : 0; };
    // With a longest run of 100 pixels, rows of 60 or more set the left and right edges, and rows
    // of 97 or more set the centre row.
    const int wide = (int) (0.6 * maxRun);
    const int widest = (int) (0.97 * maxRun);
    int left = cols, right = -1, p = -1, q = -1;

    for (int r = 0; r < rows; ++r)
    {
        if (maxRun > 0 && run (r) >= wide && first[(size_t) r] >= 0)
        {
            left = std::min (left, first[(size_t) r]);
            right = std::max (right, last[(size_t) r]);
        }
        if (maxRun > 0 && run (r) >= widest && first[(size_t) r] >= 0)
        {
            // p keeps the first of the widest rows and q ends as the last, so their mean is the
            // middle of the body even when many rows tie.
            if (p < 0)
                p = r;
            q = r;
        }
    }

    const int d = right - left + 1;
    // Without opaque pixels, right is still -1 and left still cols, so d is not positive; the
    // middle of the picture then stands in for the centre.
    if (maxRun < 1 || d < 1)
        return { (int) fallbackDiameter, cols / 2, rows / 2 };

    // Edges at 10 and 109 give a width of 100 and a centre column of 60; widest rows from 48 to 72
    // give a centre row of 60.
    return { d, left + d / 2, (p + q) / 2 };
}

// Everything the export changes on the live knob, saved on entry and put back on exit,
// also when painting throws.
class KnobExportScope
{
public:
    // The saved copies are member initialisers and so are taken before this body changes anything.
    // Position, caption pin and size change only when the editor shows its compact row; the
    // caption, scale, marks and read-out are switched off in every case.
    KnobExportScope (LabeledKnob& k, bool compactRow, const juce::String& role, int faceStyle,
                     const std::function<void (LabeledKnob&, float)>& setDiameter)
        : knob (k), resize (setDiameter), geometrySaved (compactRow)
    {
        if (geometrySaved)
        {
            knob.dialOffsetY = role == "ar_select" ? 22.2f : 0.0f;
            if (knob.captionPinned)
                knob.repaint();
            knob.captionPinned = false;
            if (knob.labelNudge != 0.0f)
                knob.repaint();
            knob.labelNudge = 0.0f;
            if (const float d = exportDiameter (role, faceStyle); d > 0.0f)
                resize (knob, d);
            // Comes last in this block, when offset, pin, nudge and diameter all hold their export
            // values; the destructor keeps the same order.
            knob.resized();
        }

        knob.caption = {};
        knob.omitScale = true;
        knob.omitMarks = true;
        // A value read-out on the label line would land in the pictures.
        knob.showValueOnChange = false;
        knob.layersDirty = true;
        knob.repaint();
    }

    // Geometry is put back under the same condition it was changed under, the rest always. The
    // slider value is restored here too, so the steps can turn the knob without undoing it
    // themselves.
    ~KnobExportScope()
    {
        if (geometrySaved)
        {
            knob.dialOffsetY = dialOffsetY;
            if (knob.captionPinned != captionPinned)
                knob.repaint();
            knob.captionPinned = captionPinned;
            if (knob.labelNudge != labelNudge)
                knob.repaint();
            knob.labelNudge = labelNudge;
            resize (knob, diameter);
            knob.resized();
        }

        // Without a notification the slider's listeners hear neither the export positions nor this
        // return to the old value.
        knob.slider.setValue (value, juce::dontSendNotification);
        knob.omitScale = omitScale;
        knob.omitMarks = omitMarks;
        knob.showValueOnChange = showValueOnChange;
        knob.layersDirty = true;
        knob.caption = caption;
        knob.repaint();
    }

    KnobExportScope (const KnobExportScope&) = delete;
    KnobExportScope& operator= (const KnobExportScope&) = delete;

private:
    // Must stay the first member: the initialisers below read through this reference, and members
    // are initialised in the order they are declared.
    LabeledKnob& knob;
    std::function<void (LabeledKnob&, float)> resize;
    const bool geometrySaved;
    const float dialOffsetY = knob.dialOffsetY;
    const bool captionPinned = knob.captionPinned;
    const float labelNudge = knob.labelNudge;
    const float diameter = knob.knobDiameter;
    const double value = knob.slider.getValue();
    const juce::String caption = knob.caption;
    const bool omitScale = knob.omitScale;
    const bool omitMarks = knob.omitMarks;
    const bool showValueOnChange = knob.showValueOnChange;
};

// The caption under a frame, engraved like the editor's legends.
void drawCaption (juce::Graphics& g, const juce::String& text, const ModelPalette& look, int top, int w, int h)
{
    g.setFont (makeUiFont (500, 10.5f / 1.22f, 0.0f).withExtraKerningFactor (0.06f));
    // Uses the 13 rows that an opaque frame keeps clear of the knob. In a frame 80 high the text
    // box covers rows 67 to 78, leaving one row below for the copy shifted down.
    const juce::Rectangle<int> box (0, top + h - 13, w, 12);
    const auto draw = [&] (juce::Colour colour, int dy)
    {
        g.setColour (colour);
        g.drawText (text, box.translated (0, dy), juce::Justification::centred, true);
    };

    // The engraved look comes from shifted copies under the ink: a light edge below on light
    // plates, a dark edge above plus a faint light one below on dark plates. The ink has to be
    // drawn last to cover them.
    if (look.lightPlate)
    {
        draw (juce::Colours::white.withAlpha ((juce::uint8) 0x8C), 1);
    }
    else
    {
        draw (juce::Colours::black.withAlpha ((juce::uint8) 0xE6), -1);
        draw (juce::Colours::white.withAlpha ((juce::uint8) 0x0F), 1);
    }
    draw (juce::Colour (look.legendInk), 0);
}
} // namespace

// Checks the request at once and answers a bad one with a finished job. Otherwise it queues one
// step that prepares the strip and measures the knob, then one step per frame, and finally a
// function that encodes the strip and builds the reply. The steps run after this method has
// returned, so they capture copies, the shared Strip and a weak pointer to the editor rather than
// this.
std::unique_ptr<PictureJob> FerrowCompressorEditor::buildKnobArt (const juce::String& role, const juce::String& label,
                                                                  int frames, int width, int height, bool alpha,
                                                                  double pos)
{
    // A position of zero or more asks for a single picture at that position; a negative one asks
    // for the whole filmstrip.
    const bool exact = pos >= 0.0;

    const auto failure = [role, exact] (const char* error, bool markExact)
    {
        auto* reply = new juce::DynamicObject();
        // The var takes a reference to the object straight away, so it is owned before any
        // property is set.
        const juce::var result (reply);
        reply->setProperty ("t", "knob");
        reply->setProperty ("role", role);
        reply->setProperty ("ok", false);
        reply->setProperty ("error", error);
        if (markExact && exact)
            reply->setProperty ("exact", true);
        return result;
    };

    auto* knob = knobOfRole (*this, role);
    if (knob == nullptr)
        return PictureJob::ready (failure ("no knob for this role", false));
    if (knob->getWidth() < 8 || knob->getHeight() < 8)
        return PictureJob::ready (failure ("knob not laid out", false));

    // At least two frames, because the frame step divides by n - 1; the single exact picture takes
    // its position from pos and skips that division.
    const int n = exact ? 1 : juce::jlimit (2, 128, frames);
    const int w = juce::jlimit (32, 512, width);
    const int h = juce::jlimit (32, 512, height);
    // Tested with the clamped sizes and before any step allocates the strip.
    if (! imageFitsBudget (n, w, h, ! alpha))
        return PictureJob::ready (failure (imageTooLargeError, false));

    // Kept as a pointer for the caption steps, so the palette has to outlive the job. The circuit
    // number and ink text are copied now, and the reply can be built without the editor.
    const auto* look = &getModelPalette (modelIndex);
    const int fs = look->faceStyle;
    const int circuit = modelIndex;
    const auto ink = inkText (look->legendInk);

    // What the steps share: the strip and the placement the first step measures.
    struct Strip
    {
        juce::Image image;
        juce::Image background;
        juce::Rectangle<int> area;
        double factor = 1.0;
        int dw = 0, dx = 0, dy = 0;
        bool editorGone = false;
        bool modelChanged = false;
    };

    const auto strip = std::make_shared<Strip>();
    // Becomes null when the editor is deleted, which a step may find at any point after this
    // method returns.
    const juce::Component::SafePointer<FerrowCompressorEditor> editor (this);

    // Each step puts the knob into its export look and back again, so the editor, which
    // paints between steps, never shows the export look. The editor may switch models
    // between steps; a strip then fails rather than show another model than its reply names.
    const auto withKnob = [editor, strip, role, fs, circuit] (const std::function<void (FerrowCompressorEditor&, LabeledKnob&)>& work)
    {
        // Both flags stick. Once a step has been skipped, the later ones are skipped too, even if
        // the first model is back by then, so a strip with missing frames ends as a failure.
        if (editor == nullptr || strip->editorGone)
        {
            strip->editorGone = true;
            return;
        }

        auto& ed = *editor;
        if (strip->modelChanged || ed.modelIndex != circuit)
        {
            strip->modelChanged = true;
            return;
        }

        auto& k = *knobOfRole (ed, role);
        // Lives until this lambda returns, so the knob is restored after the work and before the
        // next step.
        const KnobExportScope exportLook (k, ed.historyExpanded, role, fs,
                                          [&ed] (LabeledKnob& target, float d) { ed.setKnobDiameter (target, d); });
        work (ed, k);
    };

    std::vector<PictureJob::Step> steps;

    // Has to run first: the frame steps draw into the image allocated here and use its area,
    // factor and offsets.
    steps.push_back ([withKnob, strip, alpha, fs, w, h, n] {
        withKnob ([&] (FerrowCompressorEditor& ed, LabeledKnob& k)
        {
            // The faceplate around the knob's centre, W x H design units scaled to W x H pixels.
            if (! alpha)
            {
                strip->background = juce::Image (juce::Image::ARGB, w, h, true);
                juce::Graphics g (strip->background);
                const auto& plate = ed.getFaceplateImage();

                if (plate.isValid())
                {
                    // Plate pixels per design unit. On a plate 2240 wide this is 2, so a 112 wide
                    // frame reads 224 plate pixels.
                    const double s = plate.getWidth() / 1120.0;
                    const auto bounds = k.getBounds();
                    const int srcX = (int) ((bounds.getWidth() / 2.0 + bounds.getX() - w / 2.0) * s);
                    const int srcY = (int) ((bounds.getHeight() / 2.0 + bounds.getY() - h / 2.0) * s);
                    const int srcW = (int) (s * w), srcH = (int) (s * h);
                    // Near an edge the window slides inwards instead of leaving the plate: with
                    // 224 of 2240 pixels to read, a start of 2100 becomes 2016 and a negative
                    // start becomes 0.
                    const int x = srcX < 0 ? 0 : std::min (srcX, std::max (plate.getWidth() - srcW, 0));
                    const int y = srcY < 0 ? 0 : std::min (srcY, std::max (plate.getHeight() - srcH, 0));
                    g.drawImage (plate, 0, 0, w, h, x, y, std::min (srcW, plate.getWidth()), std::min (srcH, plate.getHeight()));
                }
                else
                {
                    g.fillAll (juce::Colour (0xFF1A1A1Au));
                }
            }

            // The knob circle with two pixels to spare, in the knob's coordinates.
            const float d0 = k.knobDiameter * 1.85f;
            const float half = d0 / 2.0f;
            const float x0 = (float) k.getWidth() / 2.0f;
            const float y0 = 16.0f + half + k.dialOffsetY;
            // A knob of 86 gives a circle of 159.1 and a square of 163. In a component 120 wide it
            // starts at x = -22, outside the component, which is why snapshot must not clip.
            strip->area = { juce::roundToInt (x0 - half - 2.0f), juce::roundToInt (y0 - half - 2.0f),
                            juce::roundToInt (std::max (d0 + 4.0f, 0.0f)), juce::roundToInt (std::max (d0 + 4.0f, 0.0f)) };

            auto& slider = k.slider;
            // Measured once, at mid travel and unscaled, and used for all frames; measuring each
            // frame could make the body jump as the pointer turns.
            slider.setValue (slider.proportionOfLengthToValue (0.5), juce::dontSendNotification);
            const auto body = findKnobBody (snapshot (k, strip->area, 1.0f), k.knobDiameter);

            // The body fills 77/112 of the frame height (12 % more on face style 6), centred.
            const double g6 = fs == 6 ? 1.12 : 1.0;
            // For h = 112 and a body of 70 pixels the factor is 77 / 70 = 1.1. The lower bound of
            // 8 keeps a tiny measurement from blowing up the scale.
            strip->factor = (h * 77.0 / 112.0) * g6 / std::max (body.diameter, 8);
            strip->dw = juce::roundToInt (strip->area.getWidth() * strip->factor);
            // Puts the body's centre, not the snapshot's, on the middle of the frame: with w =
            // 112, a centre column of 60 and a factor of 1.1, dx is 56 - 66 = -10.
            strip->dx = juce::roundToInt (std::floor (w / 2.0) - body.cx * strip->factor);
            strip->dy = juce::roundToInt (juce::roundToInt (h * 56.0 / 112.0) - body.cy * strip->factor);

            // Frames are stacked downwards, frame i starting at row i * h, and begin fully
            // transparent.
            strip->image = juce::Image (juce::Image::ARGB, w, n * h, true);
        });
    });

    for (int i = 0; i < n; ++i)
    {
        steps.push_back ([withKnob, strip, look, label, alpha, exact, pos, i, n, w, h] {
            withKnob ([&] (FerrowCompressorEditor&, LabeledKnob& k)
            {
                const int top = i * h;
                // Five frames give 0, 0.25, 0.5, 0.75 and 1. These are proportions of the slider's
                // travel, which proportionOfLengthToValue turns into values, so the dial moves
                // evenly even when the range is skewed.
                const double position = exact ? std::min (pos, 1.0) : (double) i / (double) (n - 1);
                k.slider.setValue (k.slider.proportionOfLengthToValue (position), juce::dontSendNotification);
                // Painted anew at the final scale rather than enlarged from the measured picture,
                // which keeps the edges sharp.
                const auto frame = snapshot (k, strip->area, (float) strip->factor);

                juce::Graphics g (strip->image);

                if (! alpha)
                    g.drawImageAt (strip->background, 0, top);

                {
                    const juce::Graphics::ScopedSaveState state (g);
                    // The scaled square is usually larger than the frame, so without this clip it
                    // would spill into the neighbouring frames. Opaque frames also keep their last
                    // 13 rows free for the caption, which is drawn after the clip has been undone.
                    g.reduceClipRegion (0, top, w, alpha ? h : h - 13);
                    if (frame.isValid())
                        g.drawImage (frame, strip->dx, top + strip->dy, strip->dw, strip->dw, 0, 0, frame.getWidth(),
                                     frame.getHeight());
                }

                if (label.isNotEmpty())
                    drawCaption (g, label, *look, top, w, h);
            });
        });
    }

    // Looks at the two flags before encoding, since a skipped step leaves the strip empty or
    // incomplete.
    return std::make_unique<PictureJob> (std::move (steps), [strip, failure, role, alpha, exact, pos, n, w, h, circuit, ink] {
        if (strip->editorGone)
            return failure ("editor closed", true);
        if (strip->modelChanged)
            return failure ("model changed", false);

        // A transparent strip needs PNG, as JPEG has no alpha channel; with the faceplate behind
        // the knob JPEG will do.
        const auto text = alpha ? encodePngBase64 (strip->image) : encodeJpegBase64 (strip->image);
        if (text.isEmpty())
            return failure ("image encoding failed", false);

        auto* reply = new juce::DynamicObject();
        const juce::var result (reply);
        reply->setProperty ("t", "knob");
        reply->setProperty ("role", role);
        reply->setProperty ("ok", true);
        if (exact)
        {
            reply->setProperty ("exact", true);
            reply->setProperty ("pos", pos);
        }
        reply->setProperty ("format", alpha ? "png" : "jpeg");
        reply->setProperty ("frames", n);
        reply->setProperty ("w", w);
        reply->setProperty ("h", h);
        reply->setProperty ("circuit", circuit);
        reply->setProperty ("ink", ink);
        reply->setProperty ("strip", text);
        return result;
    });
}
