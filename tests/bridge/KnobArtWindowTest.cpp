// The controller's knob pictures, rendered from the knobs of an open editor, and the
// size limit of picture requests.
#include "bridge/BridgeImages.h"
#include "bridge/ControllerBridge.h"
#include "bridge/PictureJob.h"
#include "processor/FerrowCompressorProcessor.h"
#include "support/FakeController.h"
#include "support/ScopedBridgeFile.h"
#include "support/OwnDisplay.h"
#include "support/ServerPointer.h"
#include "support/UiHarness.h"
#include "ui/editor/FerrowCompressorEditor.h"
#include "CommandSession.h"
#include "ImageReplies.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using bv3ntest::askFor;
using bv3ntest::decodePicture;
using bv3ntest::FakeController;
using bv3ntest::keysOf;

// An editor in a window whose processor's bridge talks to the controller.
struct KnobSession
{
    // The callback is handed on to the last member, open, and so gets the processor of this
    // session. Tests use it to choose the model through a parameter; left empty, the processor
    // keeps its defaults.
    explicit KnobSession (std::function<void (FerrowCompressorProcessor&)> before = {}) : open (std::move (before)) {}

    // Tests assert this before they touch the editor or send a request: the controller's first
    // "state" line shows that the bridge has connected. It returns false when none comes within 10
    // seconds.
    bool ready()
    {
        if (! controller.waitFor ("state", 10000))
            return false;
        bv3ntest::pumpMessages (100); // the window's first exposures
        return true;
    }

    // The reference points into open, so it must not be kept beyond the session.
    FerrowCompressorEditor& editor() { return *open.ed; }

    // Every line sent before this call has arrived when it returns true.
    bool flushed() { return askFor (controller, R"({"t": "ping"})", "pong", 10000).has_value(); }

    // The order of these three members matters. The bridge file is written from the controller's
    // own data, so the controller must exist first, and the editor comes last, when both are in
    // place. Destruction runs the other way round: the editor goes while the file and the
    // controller are still there.
    FakeController controller;
    bv3ntest::ScopedBridgeFile file { controller.bridgeJson() };
    bv3ntest::OpenEditor open;
};

// The opaque extent of the knob body in one frame: widest run of opaque pixels and the
// centre of the rows that reach it.
struct Body
{
    // Stays 0 when the frame has no pixel that counts as opaque.
    int width = 0;
    float cx = 0.0f, cy = 0.0f;
};

// Works in two passes, because which rows count as wide is known only once the widest run of the
// whole frame has been found. The first pass stores one run per row, the second picks the wide
// ones and takes the centre from them.
Body measureBody (const juce::Image& frame)
{
    Body body;
    int firstWide = -1, lastWide = -1;
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < frame.getHeight(); ++y)
    {
        // -1 marks a row without an opaque pixel. A run reaches from the first to the last opaque
        // pixel, so gaps between them count as part of it.
        int first = -1, last = -1;
        for (int x = 0; x < frame.getWidth(); ++x)
            if (frame.getPixelAt (x, y).getAlpha() > 200)
            {
                if (first < 0)
                    first = x;
                last = x;
            }
        runs.emplace_back (first, last);
        if (first >= 0)
            body.width = std::max (body.width, last - first + 1);
    }
    // Rows within 3 % of the widest count as wide, in whole numbers: for a width of 77 the bound
    // is 77 * 97 / 100 = 74. The test of first keeps empty rows out; their (-1, -1) would
    // otherwise pass for a run of one pixel when the width is 0 or 1.
    for (int y = 0; y < (int) runs.size(); ++y)
        if (runs[(size_t) y].first >= 0 && runs[(size_t) y].second - runs[(size_t) y].first + 1 >= body.width * 97 / 100)
        {
            if (firstWide < 0)
                firstWide = y;
            lastWide = y;
            // Overwritten by each wide row, so the lowest one decides cx, while cy needs both the
            // first and the last of them.
            body.cx = (runs[(size_t) y].first + runs[(size_t) y].second) / 2.0f;
        }
    body.cy = (firstWide + lastWide) / 2.0f;
    return body;
}

// One request and what its reply must hold. The sizes are those of the decoded picture, so for a
// strip the height is frames times frame height: 31 * 112 = 3472.
struct KnobRow
{
    const char* request;
    const char* format; // empty: a failure reply
    int width, height;
    // May be empty. It gets the parsed reply and the decoded picture; for a failure reply that
    // picture is a null image, so such a check must not read pixels.
    std::function<void (const juce::var&, const juce::Image&)> check;
};

// Sends the rows one after the other over a single session, so the table also shows that a refused
// or clamped request does not spoil the next.
TEST (BridgeKnobArtWindow, RepliesFollowTheRequest)
{
    // Has to stand before the session, which opens a window.
    SKIP_WITHOUT_DISPLAY()
    KnobSession s;
    ASSERT_TRUE (s.ready());
    // Read before the first request and captured by value below, to tie the reply's circuit and
    // ink to the model the editor shows.
    const int circuit = s.editor().modelIndex;

    // Without further fields a strip has 31 frames of 176 x 112. Out of range values are clamped,
    // not refused: frames 1 becomes 2 and 500 becomes 128, w 10 becomes 32 and h 9999 becomes 512.
    // With pos the reply is a single frame, hence a height of 112, and pos comes back as it was
    // sent, also for 1.7.
    const KnobRow rows[] = {
        { R"({"t": "knob?", "role": "threshold"})", "jpeg", 176, 3472,
          [circuit] (const juce::var& r, const juce::Image&)
          {
              // Comparing the joined names fixes their order as well as their presence, so a key
              // added to the reply has to be added here too.
              EXPECT_EQ (keysOf (r).joinIntoString (","), "t,role,ok,format,frames,w,h,circuit,ink,strip");
              EXPECT_EQ ((int) r["frames"], 31);
              EXPECT_EQ ((int) r["h"], 112);
              EXPECT_EQ ((int) r["circuit"], circuit);
              EXPECT_EQ (r["ink"].toString(), inkText (getModelPalette (circuit).legendInk));
          } },
        { R"({"t": "knob?", "role": "threshold", "pos": 0.25})", "jpeg", 176, 112,
          [] (const juce::var& r, const juce::Image&)
          {
              // A request with pos adds exact and pos between ok and format; the rest is the same
              // as for a whole strip.
              EXPECT_EQ (keysOf (r).joinIntoString (","), "t,role,ok,exact,pos,format,frames,w,h,circuit,ink,strip");
              EXPECT_EQ ((double) r["pos"], 0.25);
          } },
        { R"({"t": "knob?", "role": "ratio", "pos": 1.7})", "jpeg", 176, 112,
          [] (const juce::var& r, const juce::Image&) { EXPECT_EQ ((double) r["pos"], 1.7); } },
        { R"({"t": "knob?", "role": "makeup", "frames": 1})", "jpeg", 176, 224,
          [] (const juce::var& r, const juce::Image&) { EXPECT_EQ ((int) r["frames"], 2); } },
        { R"({"t": "knob?", "role": "attack", "frames": 500})", "jpeg", 176, 128 * 112,
          [] (const juce::var& r, const juce::Image&) { EXPECT_EQ ((int) r["frames"], 128); } },
        { R"({"t": "knob?", "role": "release", "w": 10, "h": 9999})", "jpeg", 32, 31 * 512, {} },
        { R"({"t": "knob?", "role": "threshold", "alpha": true})", "png", 176, 3472,
          [] (const juce::var& r, const juce::Image& strip)
          {
              EXPECT_EQ (r["format"].toString(), "png");
              // A pixel in the corner of the first frame, away from the knob: transparent here,
              // where a picture with the plate behind the knob would be opaque.
              EXPECT_EQ (strip.getPixelAt (1, 1).getAlpha(), 0) << "no background";
          } },
        { R"({"t": "knob?", "role": "gain"})", "", 0, 0,
          [] (const juce::var& r, const juce::Image&)
          {
              // A failure reply stops after the error and has none of the picture fields.
              EXPECT_EQ (keysOf (r).joinIntoString (","), "t,role,ok,error");
              EXPECT_EQ (r["error"].toString(), "no knob for this role");
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.request);
        // One request is under way at a time, so the next "knob" line is the reply to this row.
        const auto line = askFor (s.controller, row.request, "knob");
        ASSERT_TRUE (line.has_value());
        const auto& reply = line->message;
        const bool success = juce::String (row.format).isNotEmpty();
        EXPECT_EQ ((bool) reply["ok"], success);
        juce::Image image;
        if (success)
        {
            const auto picture = decodePicture (reply["strip"]);
            EXPECT_EQ (picture.format, row.format);
            EXPECT_EQ (picture.width, row.width);
            EXPECT_EQ (picture.height, row.height);
            // Only w is compared with the picture. The reply's h is the height of one frame, 112
            // for the default strip, and not that of the whole strip.
            EXPECT_EQ ((int) reply["w"], row.width);
            image = picture.image;
        }
        // The release row has no check, and calling an empty std::function would throw.
        if (row.check)
            row.check (reply, image);
    }
}

// The knob body, measured at mid travel, fills 77 of the frame's 112 rows (12 % more on
// face style 6) and sits in the middle of the frame.
TEST (BridgeKnobArtWindow, BodyFillsTheFrameHeight)
{
    SKIP_WITHOUT_DISPLAY()
    for (const auto& [circuit, width] : { std::pair { 0, 77 }, std::pair { 7, 86 } })
    {
        // The second width follows from the first: 77 * 1.12 = 86.24, so 86.
        SCOPED_TRACE (circuit);
        // The copy under the same name is needed because a structured binding cannot be captured
        // portably by a plain capture before C++20.
        KnobSession s ([circuit = circuit] (FerrowCompressorProcessor& p)
                       {
                           auto* type = p.parameters.getParameter ("circuitType");
                           // setValueNotifyingHost takes a value from 0 to 1, so the circuit
                           // number has to be converted through the parameter's own range.
                           type->setValueNotifyingHost (type->convertTo0to1 ((float) circuit));
                       });
        ASSERT_TRUE (s.ready());
        // Makes sure the circuit really leads to the face style whose body size is expected;
        // otherwise the widths below would be compared with the wrong face.
        ASSERT_EQ (getModelPalette (s.editor().modelIndex).faceStyle, circuit == 7 ? 6 : 7);

        // The transparent background is what lets measureBody tell the knob from its surroundings
        // by alpha alone, and pos makes the strip a single frame.
        const auto line = askFor (s.controller, R"({"t": "knob?", "role": "threshold", "alpha": true, "pos": 0.5})", "knob");
        ASSERT_TRUE (line.has_value());
        const auto body = measureBody (decodePicture (line->message["strip"]).image);
        EXPECT_NEAR (body.width, width, 2);
        // 88 and 56 are half of 176 and 112. Counted in pixel indices the exact middle is 87.5 and
        // 55.5, which lies within the tolerance.
        EXPECT_NEAR (body.cx, 88.0f, 1.5f);
        EXPECT_NEAR (body.cy, 56.0f, 1.5f);
    }
}

// Renders the same frame three times with nothing but the label field changed, so whatever differs
// between the pictures is the caption. Leaving the field out and sending an empty text are two
// different requests: the first takes the descriptor's caption, the second draws none.
TEST (BridgeKnobArtWindow, CaptionComesFromTheDescriptorUnlessGiven)
{
    SKIP_WITHOUT_DISPLAY()
    KnobSession s;
    ASSERT_TRUE (s.ready());

    // The field is spliced in as JSON text before the closing brace, so it has to bring its own
    // leading comma. An empty text leaves the request without a label.
    const auto strip = [&s] (const juce::String& labelField)
    {
        const auto line = askFor (s.controller, R"({"t": "knob?", "role": "threshold", "alpha": true, "pos": 0.5)"
                                                    + labelField + "}", "knob");
        // A missing reply turns into a null image, which the isValid check below catches before
        // pixels are compared.
        return line.has_value() ? decodePicture (line->message["strip"]).image : juce::Image();
    };
    const auto fromDescriptor = strip ({});
    const auto none = strip (R"(, "label": "")");
    const auto given = strip (R"(, "label": "XYZ")");
    ASSERT_TRUE (fromDescriptor.isValid() && none.isValid() && given.isValid());

    // Returns the smallest range that covers all rows with a difference, its end exclusive:
    // differences in rows 101 and 105 give 101 to 106. The size of the first image sets the loops,
    // so both must be equally large.
    const auto differingRows = [] (const juce::Image& a, const juce::Image& b)
    {
        juce::Range<int> rows;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                {
                    // The first row found has to replace the empty range. A union with it would
                    // pull the start down to 0 and make the bottom row checks fail.
                    rows = rows.isEmpty() ? juce::Range<int> (y, y + 1) : rows.getUnionWith ({ y, y + 1 });
                    // One differing pixel is enough for a row.
                    break;
                }
        return rows;
    };

    // Captions are drawn only in the frame's bottom 13 rows, and differ by text.
    const auto descriptorRows = differingRows (fromDescriptor, none);
    EXPECT_FALSE (descriptorRows.isEmpty()) << "the descriptor's caption is drawn";
    // 112 - 13 = 99, so the rows above 99 must be the same with and without a caption.
    EXPECT_GE (descriptorRows.getStart(), 112 - 13);
    // Compared with the descriptor's picture and not with the one without a caption: this shows
    // that the given text replaces the descriptor's.
    const auto givenRows = differingRows (given, fromDescriptor);
    EXPECT_FALSE (givenRows.isEmpty());
    EXPECT_GE (givenRows.getStart(), 112 - 13);
}

// Puts the knob out of shape and then out of sight, one at a time: too narrow it is refused,
// hidden it is still drawn.
TEST (BridgeKnobArtWindow, OnlyTheKnobsBoundsDecideWhetherItIsLaidOut)
{
    SKIP_WITHOUT_DISPLAY()
    KnobSession s;
    ASSERT_TRUE (s.ready());
    auto& knob = s.editor().kneeKnob;
    const auto bounds = knob.getBounds();
    const bool visible = knob.isVisible();

    knob.setBounds (bounds.withWidth (7));
    const auto narrow = askFor (s.controller, R"({"t": "knob?", "role": "knee", "pos": 0})", "knob");
    // The bounds go back before the knob is hidden, so the second request differs from a normal
    // one in visibility alone.
    knob.setBounds (bounds);
    knob.setVisible (false);
    const auto hidden = askFor (s.controller, R"({"t": "knob?", "role": "knee", "pos": 0})", "knob");
    knob.setVisible (visible);

    // Checked only after the knob has its bounds and visibility back, since a failed ASSERT leaves
    // the test at once.
    ASSERT_TRUE (narrow.has_value() && hidden.has_value());
    EXPECT_EQ (narrow->message["error"].toString(), "knob not laid out");
    EXPECT_TRUE ((bool) hidden->message["ok"]);
}

// Two limits are at work: the number of pixels of the whole strip, and for JPEG also its number of
// rows. The cases lie on both sides of each.
TEST (BridgeKnobArtWindow, RequestsOverThePixelLimitAreRefused)
{
    SKIP_WITHOUT_DISPLAY()
    KnobSession s;
    ASSERT_TRUE (s.ready());

    // One request, the type of its reply and the outcome. Width and height are those of the whole
    // strip and are not read for a refused request.
    struct Case
    {
        const char* request;
        const char* reply;
        bool ok;
        int width, height;
    };
    // JPEG keeps the height in 16 bits, so 65,535 rows are the most it can hold. 128 frames of 32
    // x 512 are just 2,097,152 pixels but 65,536 rows, one too many; 127 frames make 65,024. The
    // fader strip has 128 * 256 * 256 = 8,388,608 pixels and is still accepted.
    const Case cases[] = {
        // 128 frames of 512 x 512: 32 Mpx, and as JPEG 65,536 rows.
        { R"({"t": "knob?", "role": "threshold", "frames": 128, "w": 512, "h": 512})", "knob", false, 0, 0 },
        { R"({"t": "knob?", "role": "threshold", "frames": 128, "w": 512, "h": 512, "alpha": true})", "knob", false, 0, 0 },
        { R"({"t": "fader?", "frames": 128, "w": 512, "h": 512})", "fader", false, 0, 0 },
        // Few pixels, but more rows than a JPEG holds; the same strip as PNG is fine.
        { R"({"t": "knob?", "role": "ratio", "frames": 128, "w": 32, "h": 512})", "knob", false, 0, 0 },
        { R"({"t": "knob?", "role": "ratio", "frames": 128, "w": 32, "h": 512, "alpha": true})", "knob", true, 32, 65536 },
        // Just inside: 65,024 JPEG rows; exactly 8 Mpx.
        { R"({"t": "knob?", "role": "ratio", "frames": 127, "w": 32, "h": 512})", "knob", true, 32, 65024 },
        { R"({"t": "fader?", "frames": 128, "w": 256, "h": 256})", "fader", true, 256, 32768 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.request);
        const auto line = askFor (s.controller, c.request, c.reply);
        ASSERT_TRUE (line.has_value());
        EXPECT_EQ ((bool) line->message["ok"], c.ok);
        if (c.ok)
        {
            const auto picture = decodePicture (line->message["strip"]);
            EXPECT_EQ (picture.width, c.width);
            EXPECT_EQ (picture.height, c.height);
        }
        else
        {
            EXPECT_EQ (line->message["error"].toString(), "image too large");
            // A refusal must not carry a picture, not even a partial one.
            EXPECT_FALSE (line->message.hasProperty ("strip"));
        }
        // The editor goes on answering.
        EXPECT_TRUE (s.flushed());
    }
}

// What a knob shows and how it is laid out, to compare before and after an export.
struct KnobAppearance
{
    // Copies the values and paints the knob right away, so the object keeps this moment and does
    // not follow later changes. The knob is not const because taking a snapshot of a component is
    // not a const call.
    explicit KnobAppearance (LabeledKnob& k)
        : bounds (k.getBounds()), sliderBounds (k.slider.getBounds()), value (k.slider.getValue()),
          diameter (k.knobDiameter), dialOffsetY (k.dialOffsetY), labelNudge (k.labelNudge), caption (k.caption),
          captionPinned (k.captionPinned), omitScale (k.omitScale), omitMarks (k.omitMarks),
          showValueOnChange (k.showValueOnChange), picture (k.createComponentSnapshot (k.getLocalBounds()))
    {
    }

    // Uses EXPECT throughout, so a single run reports all properties that changed. The picture
    // loops use this object's size; the bounds compared first tell whether the other picture is
    // equally large.
    void expectSame (const KnobAppearance& o) const
    {
        EXPECT_EQ (bounds, o.bounds);
        EXPECT_EQ (sliderBounds, o.sliderBounds);
        EXPECT_EQ (value, o.value);
        EXPECT_EQ (diameter, o.diameter);
        EXPECT_EQ (dialOffsetY, o.dialOffsetY);
        EXPECT_EQ (labelNudge, o.labelNudge);
        EXPECT_EQ (caption, o.caption);
        EXPECT_EQ (captionPinned, o.captionPinned);
        EXPECT_EQ (omitScale, o.omitScale);
        EXPECT_EQ (omitMarks, o.omitMarks);
        EXPECT_EQ (showValueOnChange, o.showValueOnChange);

        // Counted instead of compared one by one, so that a repainted knob gives one failure with
        // a number and not thousands.
        int changed = 0;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                changed += picture.getPixelAt (x, y) != o.picture.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (changed, 0) << "the knob paints as before";
    }

    juce::Rectangle<int> bounds, sliderBounds;
    double value;
    float diameter, dialOffsetY, labelNudge;
    juce::String caption;
    bool captionPinned, omitScale, omitMarks, showValueOnChange;
    juce::Image picture;
};

// Takes values, pictures and parameters before three exports and compares them afterwards, once in
// the normal and once in the expanded view, as the two views lay out the knobs differently.
TEST (BridgeKnobArtWindow, ExportLeavesKnobsAndParametersAsTheyWere)
{
    SKIP_WITHOUT_DISPLAY()
    // A FET face: its threshold and attack knobs have sizes of their own.
    KnobSession s ([] (FerrowCompressorProcessor& p)
                   {
                       auto* type = p.parameters.getParameter ("circuitType");
                       type->setValueNotifyingHost (type->convertTo0to1 (3.0f));
                   });
    ASSERT_TRUE (s.ready());
    auto& ed = s.editor();
    ASSERT_EQ (ed.modelIndex, 3);

    for (const bool expanded : { false, true })
    {
        SCOPED_TRACE (expanded ? "expanded view" : "normal view");
        // The button toggles, so it is clicked only when the editor is not yet in the wanted view.
        if (expanded != ed.historyExpanded)
            s.open.win->click (ed.expandButton, ed.expandButton.getLocalBounds().toFloat().getCentre());
        bv3ntest::pumpMessages (50);
        ASSERT_EQ (ed.historyExpanded, expanded);
        // The round trip brings in whatever lines the change of view caused, so that they are
        // counted in linesBefore and not blamed on the exports.
        ASSERT_TRUE (s.flushed());

        std::vector<float> parameters;
        for (auto* p : s.open.proc->getParameters())
            parameters.push_back (p->getValue());
        const KnobAppearance threshold (ed.thresholdKnob), attack (ed.attackKnob), arSelect (ed.arSelectKnob);
        // Marks the place in the controller's log from which lines belong to the exports.
        const auto linesBefore = s.controller.lines().size();

        // Between them the requests cover a single frame with a caption of its own, a short strip
        // and a transparent strip, on three different knobs.
        for (const auto* request : { R"({"t": "knob?", "role": "threshold", "pos": 0.9, "label": "T"})",
                                     R"({"t": "knob?", "role": "attack", "frames": 3})",
                                     R"({"t": "knob?", "role": "ar_select", "alpha": true, "frames": 2})" })
        {
            const auto reply = askFor (s.controller, request, "knob");
            ASSERT_TRUE (reply.has_value());
            EXPECT_TRUE ((bool) reply->message["ok"]) << request;
        }
        // Without this second round trip a parameter line could still be on its way when the log
        // is searched below.
        ASSERT_TRUE (s.flushed());

        threshold.expectSame (KnobAppearance (ed.thresholdKnob));
        attack.expectSame (KnobAppearance (ed.attackKnob));
        arSelect.expectSame (KnobAppearance (ed.arSelectKnob));
        if (expanded)
        {
            EXPECT_EQ (ed.thresholdKnob.knobDiameter, 64.0f) << "the compact row keeps its size";
        }

        // The parameters are walked in the same order as when they were stored, so the index pairs
        // each with its earlier value.
        size_t i = 0;
        for (auto* p : s.open.proc->getParameters())
            EXPECT_EQ (p->getValue(), parameters[i++]) << p->getName (64);
        const auto lines = s.controller.lines();
        for (size_t k = linesBefore; k < lines.size(); ++k)
            EXPECT_NE (lines[k].message["t"].toString(), "param") << "no parameter moved";
    }
}

using bv3ntest::pumpUntil;

// Pictures are drawn a piece at a time between other work: commands sent after three of
// the largest knob strips are answered before the first strip, and the editor between two
// pieces shows its knobs as they are.
TEST (BridgeKnobArtWindow, PicturesLeaveRoomForOtherCommands)
{
    SKIP_WITHOUT_DISPLAY()
    KnobSession s;
    ASSERT_TRUE (s.ready());
    // Besides emptying the line this leaves one pong in the log, which the expected order below
    // counts.
    ASSERT_TRUE (s.flushed());
    auto& ed = s.editor();
    const KnobAppearance threshold (ed.thresholdKnob);

    std::string bytes;
    for (int i = 0; i < 3; ++i)
        bytes += R"({"t": "knob?", "role": "threshold", "frames": 128, "w": 256, "h": 256, "alpha": true})" "\n";
    // Everything goes out in one call, with a newline ending each command, so the ping and the
    // panel request stand behind all three strips when the bridge reads them.
    bytes += R"({"t": "ping"})" "\n" R"({"t": "panel?", "slot": 4})" "\n";
    ASSERT_TRUE (s.controller.sendRaw (bytes));

    // A timeout of 0 makes waitFor a mere look; the waiting is done by pumpUntil, which keeps the
    // message thread running so that pictures and replies can go on.
    ASSERT_TRUE (pumpUntil ([&] { return s.controller.waitFor ("panel", 0).has_value(); }, 60000));
    // Taken while strips are still being worked on, so a knob left in its export state between two
    // pieces would show up here.
    threshold.expectSame (KnobAppearance (ed.thresholdKnob));

    std::optional<FakeController::Line> first;
    ASSERT_TRUE (pumpUntil ([&] { return (first = s.controller.waitFor ("knob", 0)).has_value(); }, 120000));
    EXPECT_TRUE ((bool) first->message["ok"]);
    EXPECT_EQ ((int) first->message["frames"], 128);

    std::vector<juce::String> order;
    // Slot 4 picks out the panel reply asked for above. Lines without a slot read as 0 and are
    // passed over.
    for (const auto& line : s.controller.lines())
        if (line.message["t"] == "pong" || line.message["t"] == "knob" || (int) line.message["slot"] == 4)
            order.push_back (line.message["t"].toString());

    // The flush's pong came first; later strips may follow, and the session is torn down
    // with the rest still waiting.
    ASSERT_GE (order.size(), 4u);
    EXPECT_EQ (juce::StringArray (order.data(), 4).joinIntoString (","), "pong,pong,panel,knob");
}

// Pictures are drawn a slice at a time between the window system's own events: a click
// on the plate while ten of the largest strips are drawn is handled at once, and a host
// that runs the message loop for 20 ms gets it back after that and one slice.
TEST (BridgeKnobArtWindow, InputIsTakenWhileStripsAreDrawn)
{
    SKIP_WITHOUT_DISPLAY()
    if (! bv3ntest::OwnDisplay::active())
        GTEST_SKIP() << "clicks with the server's pointer only on a display the test started itself";
    bv3ntest::ServerPointer pointer;
    ASSERT_TRUE (pointer.ok()) << "no XTEST extension on the display";
    KnobSession s;
    ASSERT_TRUE (s.ready());
    ASSERT_TRUE (s.flushed());
    auto& ed = s.editor();
    auto& pictures = s.open.proc->bridge->pictures;

    // Looks on a grid of 8 pixels for a point where the plate itself is on top, so that the click
    // does not land on a knob or button. Both loops stop at the first hit.
    std::optional<juce::Point<int>> plate;
    for (int y = 8; y < ed.getHeight() && ! plate; y += 8)
        for (int x = 8; x < ed.getWidth() && ! plate; x += 8)
            if (auto* hit = ed.getComponentAt (x, y); hit != nullptr && hit->getComponentID() == "plateView")
                plate = juce::Point<int> (x, y);
    ASSERT_TRUE (plate.has_value());
    // The server's pointer works in physical screen pixels, whereas the editor's coordinates are
    // logical and local, hence the two conversions.
    const auto screen = juce::Desktop::getInstance().getDisplays().logicalToPhysical (ed.localPointToGlobal (*plate));

    // The first press anywhere in the editor, and how many strips were still to be drawn
    // then: the press comes after the click, so those were still to be drawn at the click.
    struct Press : juce::MouseListener
    {
        // The flag asks for the events of all nested children too; without it a press on the plate
        // would not reach this listener.
        Press (juce::Component& c, PictureQueue& q) : editor (c), queue (q) { editor.addMouseListener (this, true); }
        ~Press() override { editor.removeMouseListener (this); }
        void mouseDown (const juce::MouseEvent&) override
        {
            // Later presses must not overwrite the first, whose time is measured.
            if (atMs < 0)
            {
                atMs = FakeController::nowMs();
                // Has to be read here, inside the event: by the time the test looks at it, more
                // strips may have been drawn.
                undrawnThen = queue.undrawn();
            }
        }
        juce::Component& editor;
        PictureQueue& queue;
        double atMs = -1.0;
        int undrawnThen = 0;
    } press (ed, pictures);

    constexpr int strips = 10;
    std::string bytes;
    for (int i = 0; i < strips; ++i)
        bytes += R"({"t": "knob?", "role": "threshold", "frames": 128, "w": 256, "h": 256})" "\n";
    ASSERT_TRUE (s.controller.sendRaw (bytes));

    // The click comes once drawing is under way, whatever the message thread is doing.
    std::atomic<double> clickedMs { -1.0 };
    // The test's own thread is the message thread and busy drawing, so the click has to come from
    // another one.
    std::thread person ([&] {
        const auto end = FakeController::nowMs() + 60000.0;
        while (pictures.waiting() == 0 && FakeController::nowMs() < end)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        // Lets the drawing get well under way after the first request was queued.
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        // Taken before the click is sent, so the measured delay includes the sending.
        const auto at = FakeController::nowMs();
        // -1 means that no click was tried yet and -2 that it failed; the check for a time above 0
        // catches both.
        clickedMs = pointer.click (screen) ? at : -2.0;
    });
    const bool pressed = pumpUntil ([&] { return press.atMs >= 0; }, 60000);
    // Joined before any ASSERT, because leaving the test with a running std::thread object would
    // end the whole program.
    person.join();
    ASSERT_GT (clickedMs.load(), 0.0) << "the click was not sent";
    ASSERT_TRUE (pressed);
    EXPECT_LT (press.atMs - clickedMs.load(), 300.0);
    EXPECT_GT (press.undrawnThen, 0) << "the strips were drawn before the click was taken";

    double longestPump = 0.0;
    // Up to ten short pumps while pictures are waiting. The longest counts, since a single one
    // that holds the loop is what a host would notice.
    for (int i = 0; i < 10 && pictures.waiting() > 0; ++i)
    {
        const auto start = FakeController::nowMs();
        bv3ntest::pumpMessages (20);
        longestPump = std::max (longestPump, FakeController::nowMs() - start);
    }
    // Beyond the slice, room for a paint in a sanitizer build; the strips held it for seconds.
    EXPECT_LT (longestPump, 20.0 + PictureQueue::sliceMs + 250.0);

    // And the strips all come.
    int answered = 0;
    ASSERT_TRUE (pumpUntil ([&] {
        // The inner loop takes all replies that have come in by now, the outer wait pumps until
        // there are ten.
        while (const auto reply = s.controller.waitFor ("knob", 0))
        {
            ++answered;
            EXPECT_TRUE ((bool) reply->message["ok"]) << reply->message["error"].toString();
        }
        return answered == strips;
    }, 240000));
}

// A strip is drawn a step at a time while the editor goes on. When the editor's model
// changes between the request and the last frame, the request fails rather than mix two
// models; a switch there and back again between two frames leaves the strip as it was.
TEST (BridgeKnobArtWindow, AStripNeverMixesTwoModels)
{
    SKIP_WITHOUT_DISPLAY()
    KnobSession s;
    ASSERT_TRUE (s.ready());
    auto& ed = s.editor();
    const int model = ed.modelIndex;
    // Picks a model that differs from the current one, whichever that is.
    const int other = model == 8 ? 0 : 8;

    // Draws a strip of six frames, switching models before the step given (-1: never).
    const auto draw = [&] (int switchAt, bool andBack)
    {
        // The job is built and stepped by hand and not sent through the queue, so that the test
        // decides between which two steps the switch falls.
        auto job = ed.buildKnobArt ("threshold", "T", 6, 176, 112, false, -1.0);
        for (int step = 0;; ++step)
        {
            // Step 0 comes before the frames, so with six frames steps 1 to 6 draw them: a switch
            // at 4 falls after three frames, one at 6 just before the last.
            if (step == switchAt)
            {
                ed.selectModelAction (other);
                // Back again without a step or a pumped message in between, so no frame is drawn
                // while the other model is selected.
                if (andBack)
                    ed.selectModelAction (model);
            }
            if (job->drawStep())
                break;
            bv3ntest::pumpMessages (5); // the editor paints between steps
        }
        const auto reply = job->finish();
        // Puts the model back so that the next strip starts from the same state as the clean one.
        if (ed.modelIndex != model)
            ed.selectModelAction (model);
        bv3ntest::pumpMessages (50);
        return reply;
    };

    // The reference for the comparison below, drawn by the same steps but without a switch.
    const auto clean = draw (-1, false);
    ASSERT_TRUE ((bool) clean["ok"]);
    EXPECT_EQ ((int) clean["circuit"], model);

    const struct
    {
        const char* name;
        int switchAt;
        bool andBack;
        bool ok;
    } cases[] = {
        { "between the request and the first step", 0, false, false },
        { "before the first frame", 1, false, false },
        { "mid strip", 4, false, false },
        { "before the last frame", 6, false, false },
        { "there and back between two frames", 4, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto reply = draw (c.switchAt, c.andBack);
        // ASSERT, because the branches below read different fields depending on the outcome.
        ASSERT_EQ ((bool) reply["ok"], c.ok);
        if (c.ok)
        {
            // Equal text means the encoded pictures are identical byte for byte, which is stricter
            // than comparing the look of the frames.
            EXPECT_EQ (reply["strip"].toString(), clean["strip"].toString()) << "every frame as in the clean strip";
        }
        else
        {
            EXPECT_EQ (keysOf (reply).joinIntoString (","), "t,role,ok,error");
            EXPECT_EQ (reply["error"].toString(), "model changed");
        }
    }
}

// Writes the pictures of each request into $BV3N_RENDER_DIR for a look by eye; without it
// they are decoded and checked only.
TEST (BridgeKnobArtWindow, RenderPictures)
{
    SKIP_WITHOUT_DISPLAY()
    KnobSession s;
    ASSERT_TRUE (s.ready());
    // The key names the field of the reply that holds the picture, as it differs by type: a strip
    // for knobs and faders, full for the rail, base for the art, image for button and plate.
    const struct
    {
        const char* name;
        const char* request;
        const char* reply;
        const char* key;
    } pictures[] = {
        { "bridge-knob-threshold", R"({"t": "knob?", "role": "threshold", "frames": 5})", "knob", "strip" },
        { "bridge-knob-ratio-alpha", R"({"t": "knob?", "role": "ratio", "frames": 5, "alpha": true})", "knob", "strip" },
        { "bridge-fader", R"({"t": "fader?", "frames": 5, "alpha": false})", "fader", "strip" },
        { "bridge-rail-gr", R"({"t": "rail?"})", "rail", "full" },
        { "bridge-art-base", R"({"t": "art?"})", "art", "base" },
        { "bridge-button", R"({"t": "button?", "label": "ATTACK", "arrow": 2, "state": "on"})", "button", "image" },
        { "bridge-plate", R"({"t": "plate?", "w": 600, "h": 400})", "plate", "image" },
    };

    for (const auto& p : pictures)
    {
        const auto line = askFor (s.controller, p.request, p.reply);
        ASSERT_TRUE (line.has_value()) << p.name;
        const auto picture = decodePicture (line->message[p.key]);
        // Checked before saving, so that a reply without a readable picture is reported under its
        // name.
        ASSERT_TRUE (picture.image.isValid()) << p.name;
        EXPECT_TRUE (bv3ntest::saveView (picture.image, juce::String (p.name) + ".png")) << p.name;
    }
}
} // namespace
