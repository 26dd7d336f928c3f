/*
 * Drives the bridge from a fake controller with JSON lines and checks the picture replies: their
 * keys, sizes, limits, order and pixels. Most tests open a Connected, send one request at a time
 * through askFor and turn the picture text back into pixels with decodePicture. The tests of the
 * waiting bound and of ended sessions send many lines at once with sendRaw, then collect the
 * answers with pictureReplies, by line index or by connection number. open() has to succeed before
 * anything is sent. The encoder test at the end calls the encoders directly and needs no
 * connection.
 */
#include "bridge/BridgeImages.h"
#include "bridge/ControllerBridge.h"
#include "processor/FerrowCompressorProcessor.h"
#include "support/FakeController.h"
#include "support/ScopedBridgeFile.h"
#include "ui/toolkit/FaceplateImages.h"
#include "ui/toolkit/Keycaps.h"
#include "ImageReplies.h"

#include <BV3NResources.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace
{
using bv3ntest::askFor;
using bv3ntest::decodePicture;
using bv3ntest::FakeController;
using bv3ntest::keysOf;
using bv3ntest::pumpMessages;
using bv3ntest::pumpUntil;

// A processor without an editor whose bridge is connected to the controller.
struct Connected
{
    // The order of these members matters: file is built from controller.bridgeJson(), so the
    // controller must exist first, and the processor is constructed only once both are there.
    // Destruction runs the other way, so the processor goes while the controller and the file
    // still exist.
    FakeController controller;
    bv3ntest::ScopedBridgeFile file { controller.bridgeJson() };
    FerrowCompressorProcessor processor;

    // Waits for the "state" message, which the tests take as the sign that a session is up. False
    // means it did not come within the limit, and a test then has nothing to send its requests to.
    bool open() { return controller.waitFor ("state", 10000).has_value(); }
};

// Adds up red, green and blue over every third pixel of every third row. The result is a sum that
// is not divided by the number of samples, so two results can be compared only for images of the
// same size. At 2240 x 1504 that is 747 x 502 samples for either image.
double meanLevel (const juce::Image& image)
{
    double sum = 0.0;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < pixels.height; y += 3)
        for (int x = 0; x < pixels.width; x += 3)
        {
            const auto c = pixels.getPixelColour (x, y);
            sum += c.getRed() + c.getGreen() + c.getBlue();
        }
    return sum;
}

// One row of the table below: a request and what its reply has to hold. The width and height are
// those of the decoded picture, which for a fader is the whole strip and not one frame.
struct PictureRequest
{
    const char* request;
    const char* reply;     // "t" of the reply
    // A rail reply holds the pictures empty and full, an art reply base and overlay. The row names
    // the one that the common checks decode, and check decodes the other where it matters.
    const char* imageKey;  // the picture to decode
    const char* format;
    int width, height;
    // May be left empty, as in the rows that test nothing but size limits; the loop tests for that
    // before calling it.
    std::function<void (const juce::var&, const juce::Image&)> check;
};

TEST (BridgeImages, RepliesCarryPicturesOfTheRequestedSizes)
{
    Connected c;
    ASSERT_TRUE (c.open());

    // Sizes outside the limits are moved to the nearest limit, not refused. A plate of 100000 x 1
    // comes back as 2400 x 32, and one of 10 x 5000 as 64 x 1600. The fader row asking for 1 frame
    // of height 9999 gets 2 frames of 512, hence a strip of 1024 rows.
    const PictureRequest rows[] = {
        { R"({"t": "fader?"})", "fader", "strip", "png", 176, 3472,
          [] (const juce::var& r, const juce::Image& strip)
          {
              // The joined text fixes the order of the keys as well as their presence, so adding,
              // dropping or moving a key in a reply fails the row.
              EXPECT_EQ (keysOf (r).joinIntoString (","), "t,ok,bipolar,frames,w,h,format,ink,strip");
              EXPECT_EQ ((int) r["frames"], 31);
              // The reply's h is the height of one frame, while the decoded strip has 31 * 112 =
              // 3472 rows. A controller needs this value to cut the strip.
              EXPECT_EQ ((int) r["h"], 112);
              EXPECT_FALSE ((bool) r["bipolar"]);
              EXPECT_EQ (r["ink"].toString(), "CFD4DA");
              EXPECT_EQ (strip.getPixelAt (2, 2).getAlpha(), 0) << "transparent";
              // The first frame shows the cap at the bottom, the last at the top.
              const auto first = strip.getClippedImage ({ 0, 0, 176, 112 }).createCopy();
              // Frames are stacked downwards, so frame n starts at row n * 112 and the last of the
              // 31 at row 3360.
              const auto last = strip.getClippedImage ({ 0, 30 * 112, 176, 112 }).createCopy();
              EXPECT_GT (first.getPixelAt (88, 100).getAlpha(), last.getPixelAt (88, 100).getAlpha());
              EXPECT_GT (last.getPixelAt (88, 12).getAlpha(), first.getPixelAt (88, 12).getAlpha());
          } },
        { R"({"t": "fader?", "alpha": false, "bipolar": true})", "fader", "strip", "png", 176, 3472,
          [] (const juce::var& r, const juce::Image& strip)
          {
              EXPECT_TRUE ((bool) r["bipolar"]);
              // Without alpha the background is painted in an opaque colour. The corner is read in
              // the first and in the last frame, at rows 2 and 3362, so a fill that covered only
              // the top frame would be caught.
              for (int frame : { 0, 30 })
                  EXPECT_EQ (strip.getPixelAt (2, frame * 112 + 2).getARGB(), 0xFF1A1A1Au);
          } },
        { R"({"t": "fader?", "pos": -0.5})", "fader", "strip", "png", 176, 3472,
          [] (const juce::var& r, const juce::Image&) { EXPECT_FALSE (r.hasProperty ("exact")); } },
        { R"({"t": "fader?", "pos": 0})", "fader", "strip", "png", 176, 112,
          [] (const juce::var& r, const juce::Image&)
          {
              // A position in range gives a single frame and adds the keys exact and pos. The row
              // before this one sends -0.5, which is ignored: its reply has the usual 31 frames
              // and no exact.
              EXPECT_EQ (keysOf (r).joinIntoString (","), "t,ok,exact,pos,bipolar,frames,w,h,format,ink,strip");
              EXPECT_EQ ((double) r["pos"], 0.0);
              EXPECT_EQ ((int) r["frames"], 1);
          } },
        { R"({"t": "fader?", "frames": 1, "w": 10, "h": 9999})", "fader", "strip", "png", 32, 1024,
          [] (const juce::var& r, const juce::Image&) { EXPECT_EQ ((int) r["frames"], 2); } },
        { R"({"t": "rail?"})", "rail", "empty", "png", 20, 177,
          [] (const juce::var& r, const juce::Image&)
          {
              EXPECT_EQ (keysOf (r).joinIntoString (","), "t,ok,kind,w,h,empty,full,table");
              EXPECT_EQ (r["kind"].toString(), "gr");
              EXPECT_EQ ((int) r["w"], 20);
              EXPECT_EQ ((int) r["h"], 177);
              const auto full = decodePicture (r["full"]);
              EXPECT_EQ (full.width, 20);
              EXPECT_EQ (full.height, 177);
              // ASSERT_EQ leaves only this lambda, but that is enough to keep the lines below from
              // indexing a table of the wrong length.
              ASSERT_EQ (r["table"].size(), 61);
              EXPECT_EQ ((double) r["table"][0], 0.0);
              // The table runs from 0 to 1 but not evenly. An even scale would give 10 / 60 =
              // 0.1667 here and 0.3333 at entry 20, so the first steps take up more of the rail
              // than the last ones.
              EXPECT_NEAR ((double) r["table"][10], 0.3423, 1e-4);
              EXPECT_NEAR ((double) r["table"][20], 0.6386, 1e-4);
              EXPECT_EQ ((double) r["table"][60], 1.0);
          } },
        { R"({"t": "rail?", "kind": "GR", "w": 30})", "rail", "full", "png", 30, 177,
          [] (const juce::var& r, const juce::Image& full)
          {
              // A request without a kind gets "gr", but "GR" in capitals is not taken for it and
              // gives the level rail, which has no table.
              EXPECT_EQ (r["kind"].toString(), "level");
              EXPECT_FALSE (r.hasProperty ("table"));
              // The level rail rises from the bottom: full is lit near the bottom, empty is not.
              const auto empty = decodePicture (r["empty"]).image;
              // Column 15 is the middle of a rail 30 wide, and row 170 lies 7 rows above its end
              // at 177. The margin of 40 asks for a clear difference, so a slight change of shade
              // does not pass as lit.
              EXPECT_GT (full.getPixelAt (15, 170).getGreen(), empty.getPixelAt (15, 170).getGreen() + 40);
          } },
        { R"({"t": "rail?", "w": 1, "h": 1})", "rail", "empty", "png", 6, 21, {} },
        { R"({"t": "art?"})", "art", "base", "png", 448, 224,
          [] (const juce::var& r, const juce::Image&)
          {
              EXPECT_EQ (keysOf (r).joinIntoString (","),
                         "t,circuit,w,h,pivotX,pivotY,needleLen,needleW,needleLight,faceX,faceY,faceW,faceH,"
                         "fillFace,stroke,font,ink,angles,base,overlay");
              const auto overlay = decodePicture (r["overlay"]);
              EXPECT_EQ (overlay.width, 448);
              EXPECT_EQ (overlay.height, 224);
              // The pivot is centred, 448 / 2 = 224, and lies far below the picture's 224 rows. An
              // upright needle ends at 508.52 - 415.43 = 93.09, which is inside the picture.
              EXPECT_NEAR ((double) r["pivotX"], 224.0, 1e-3);
              EXPECT_NEAR ((double) r["pivotY"], 508.52, 0.01);
              EXPECT_NEAR ((double) r["needleLen"], 415.43, 0.01);
              EXPECT_NEAR ((double) r["needleW"], 1.69, 0.01);
              // By default the face is wider than the picture: it starts at -40 and ends at -40 +
              // 528 = 488, so 40 columns are cut off on either side of the 448.
              EXPECT_EQ ((double) r["faceX"], -40.0);
              EXPECT_EQ ((double) r["faceY"], 16.0);
              EXPECT_EQ ((double) r["faceW"], 528.0);
              EXPECT_EQ ((double) r["faceH"], 192.0);
              ASSERT_EQ (r["angles"].size(), 101);
              // Angles are in radians: 0.48346 is 27.7 degrees, and the needle swings equally far
              // to both sides. It stands upright at entry 20 and not at the middle entry 50, so
              // this scale is not linear. The later row for circuit 1 expects 40 / 60 * 55.4 -
              // 27.7 = 9.23 degrees for the first entry instead.
              EXPECT_NEAR ((double) r["angles"][0], 0.48346, 1e-4);
              EXPECT_NEAR ((double) r["angles"][20], 0.0, 1e-5);
              EXPECT_NEAR ((double) r["angles"][100], -0.48346, 1e-4);
          } },
        { R"({"t": "art?", "outW": 10000, "fillFace": true})", "art", "base", "png", 560, 224,
          [] (const juce::var& r, const juce::Image&)
          {
              // The width of 10000 is limited to 560, and the face now starts at 16 inside the
              // picture instead of at -40.
              EXPECT_EQ ((double) r["faceX"], 16.0);
              EXPECT_EQ ((double) r["faceY"], 16.0) << "the scale strip, also with the face filled";
              EXPECT_EQ ((double) r["faceH"], 192.0);
          } },
        { R"({"t": "art?", "outW": 0, "stroke": 9, "font": 0.1, "circuit": 42})", "art", "overlay", "png", 32, 224,
          [] (const juce::var& r, const juce::Image&)
          {
              // Each value here is past a limit: circuit 42 becomes 8, stroke 9 becomes 4, font
              // 0.1 becomes 0.5 and a width of 0 becomes 32. The reply reports the limited values,
              // so a controller can see what was really drawn.
              EXPECT_EQ ((int) r["circuit"], 8);
              EXPECT_EQ ((double) r["stroke"], 4.0);
              EXPECT_EQ ((double) r["font"], 0.5);
          } },
        { R"({"t": "art?", "circuit": 1})", "art", "base", "png", 448, 224,
          [] (const juce::var& r, const juce::Image&)
          {
              // Face style 1 reads linearly: 0 dB sits two thirds up the scale.
              EXPECT_NEAR ((double) r["angles"][0], juce::degreesToRadians (40.0 / 60.0 * 55.4 - 27.7), 1e-4);
          } },
        { R"({"t": "button?"})", "button", "image", "png", 112, 112,
          [] (const juce::var& r, const juce::Image& image)
          {
              EXPECT_EQ (keysOf (r).joinIntoString (","), "t,ok,label,arrow,state,pad,circuit,w,h,format,ink,image");
              EXPECT_EQ (r["state"].toString(), "");
              EXPECT_EQ ((int) r["arrow"], 0);
              EXPECT_EQ ((int) r["pad"], 14);
              EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0) << "transparent around the keycap";
              // The middle of the 112 x 112 picture has to be solid. Together with the clear
              // corner this tells a drawn keycap from an empty picture and from a filled one.
              EXPECT_EQ (image.getPixelAt (56, 56).getAlpha(), 255);
          } },
        { R"({"t": "button?", "w": 600, "h": 40, "arrow": 5, "pad": -3, "state": "ON", "label": "GO"})", "button",
          "image", "png", 512, 40,
          [] (const juce::var& r, const juce::Image&)
          {
              // Arrow 5 is cut to 2, pad -3 to 0 and the width of 600 to 512, while the height of
              // 40 is within its limits and stays.
              EXPECT_EQ ((int) r["arrow"], 2);
              EXPECT_EQ ((int) r["pad"], 0);
              EXPECT_EQ (r["state"].toString(), "") << "the comparison is exact";
              EXPECT_EQ (r["label"].toString(), "GO");
          } },
        { R"({"t": "button?", "alpha": false, "state": "on", "circuit": 5})", "button", "image", "png", 112, 112,
          [] (const juce::var& r, const juce::Image& image)
          {
              EXPECT_EQ (r["state"].toString(), "on");
              EXPECT_EQ ((int) r["circuit"], 5);
              // The ink is taken from the palette of the circuit in the request, so the expected
              // text is derived from that palette instead of being written out here.
              EXPECT_EQ (r["ink"].toString(), inkText (getModelPalette (5).legendInk));
              EXPECT_EQ (image.getPixelAt (2, 2).getARGB(), 0xFF1A1A1Au);
          } },
        // Numbers sent in any JSON form are read and limited.
        { R"({"t": "button?", "w": 1e300, "h": "64", "pad": 1e300})", "button", "image", "png", 512, 64,
          [] (const juce::var& r, const juce::Image&) { EXPECT_EQ ((int) r["pad"], 40); } },
        { R"({"t": "plate?"})", "plate", "image", "jpeg", 1230, 790,
          [] (const juce::var& r, const juce::Image&)
          {
              EXPECT_EQ (keysOf (r).joinIntoString (","), "t,circuit,ok,w,h,ink,image");
              // The loop checks ok as well. The size needs no line here, since the row itself
              // expects the default of 1230 x 790.
              EXPECT_TRUE ((bool) r["ok"]);
          } },
        { R"({"t": "plate?", "w": 100000, "h": 1, "circuit": 2})", "plate", "image", "jpeg", 2400, 32,
          [] (const juce::var& r, const juce::Image&) { EXPECT_EQ ((int) r["circuit"], 2); } },
        { R"({"t": "plate?", "w": 10, "h": 5000})", "plate", "image", "jpeg", 64, 1600, {} },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.request);
        const auto line = askFor (c.controller, row.request, row.reply);
        // A missing reply ends the whole test, later rows included. The EXPECT lines below only
        // record a failure and let the next row run.
        ASSERT_TRUE (line.has_value());
        const auto& reply = line->message;
        const auto picture = decodePicture (reply[row.imageKey]);
        EXPECT_EQ (picture.format, row.format);
        EXPECT_EQ (picture.width, row.width);
        EXPECT_EQ (picture.height, row.height);
        // An art reply that succeeds has no ok key, as its key list above shows, so reading it
        // would give false.
        if (juce::String (row.reply) != "art")
        {
            EXPECT_TRUE ((bool) reply["ok"]);
        }
        // Only w is compared, because the h of a fader is that of one frame. Replies without a w
        // are passed over, and the first rail row checks its own.
        if (reply.hasProperty ("w") && juce::String (row.reply) != "rail")
        {
            EXPECT_EQ ((int) reply["w"], row.width);
        }
        // Keeps check from reading pixels of a picture that could not be decoded.
        if (row.check && picture.image.isValid())
            row.check (reply, picture.image);
    }
}

// A strip is what a controller cuts into frames, so no frame may show any part of its
// neighbours' caps, even where a cap is taller than its frame leaves room for.
TEST (BridgeImages, EachFaderFrameIsThePictureOfItsPositionAlone)
{
    Connected c;
    ASSERT_TRUE (c.open());

    // These are pieces of a JSON object without braces, so the same look can be put into both the
    // strip request and the single-frame request. If the two differed in anything but the
    // position, the comparison of pixels would mean nothing.
    const char* const looks[] = { R"("w": 176, "h": 112)", R"("w": 176, "h": 112, "alpha": false, "bipolar": true)",
                                  R"("w": 32, "h": 32)" };
    // Has to agree with the 5 written in the request text below.
    constexpr int frames = 5;

    for (const auto* look : looks)
    {
        SCOPED_TRACE (look);
        const auto strip = askFor (c.controller, juce::String (R"({"t": "fader?", "frames": 5, )") + look + "}", "fader");
        ASSERT_TRUE (strip.has_value());
        const auto image = decodePicture (strip->message["strip"]).image;
        // The frame size is taken from the reply, so the cuts below follow what was drawn and not
        // what was asked for.
        const int w = strip->message["w"], h = strip->message["h"];
        ASSERT_EQ (image.getHeight(), frames * h);

        for (int i = 0; i < frames; ++i)
        {
            SCOPED_TRACE (i);
            // Frame i of the strip stands for position i / (frames - 1), which for 5 frames is 0,
            // 0.25, 0.5, 0.75 and 1. Both end positions are therefore included.
            const auto alone = askFor (c.controller,
                                       juce::String (R"({"t": "fader?", "pos": )") + juce::String ((double) i / (frames - 1)) + ", " + look + "}",
                                       "fader");
            ASSERT_TRUE (alone.has_value());
            const auto frame = decodePicture (alone->message["strip"]).image;
            ASSERT_EQ (frame.getHeight(), h);

            // Counting first and checking once gives a single failure with the number of wrong
            // pixels, instead of one message for each pixel.
            int differing = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    differing += image.getPixelAt (x, i * h + y) != frame.getPixelAt (x, y) ? 1 : 0;
            EXPECT_EQ (differing, 0);
        }
    }
}

// Separates picture replies from other lines on the connection, such as "state" and "pong", which
// would upset counts and order. A new type of picture reply has to be added to this list, or
// pictureReplies will pass over it.
bool isPictureReply (const juce::var& message)
{
    for (const auto* type : { "rail", "fader", "art", "button", "plate", "knob" })
        if (message["t"].toString() == type)
            return true;
    return false;
}

// The picture replies that arrived on a connection (any when negative), in arrival order,
// from the line with index from on.
std::vector<juce::var> pictureReplies (const FakeController& controller, int connection, size_t from = 0)
{
    // Works on the lines present at the time of the call, so callers that wait for more have to
    // call it again. A start index at or past the end gives an empty result.
    std::vector<juce::var> replies;
    const auto lines = controller.lines();
    for (size_t i = from; i < lines.size(); ++i)
        if (isPictureReply (lines[i].message) && (connection < 0 || lines[i].connection == connection))
            replies.push_back (lines[i].message);
    return replies;
}

// Past the bound a request is refused with its type's failure. The controller can match
// replies only by their order, so a refusal comes in its turn, after the replies of the
// requests before it; the bound frees up as requests are answered.
TEST (BridgeImages, RequestsPastTheWaitingBoundAreRefusedInTheirTurn)
{
    Connected c;
    ASSERT_TRUE (c.open());

    // The expected keys differ by type: art and plate repeat the circuit, a knob its role, and a
    // knob asked for with a position also has exact.
    struct Refused
    {
        const char* request;
        const char* reply;
        const char* keys;
    };

    const Refused refused[] = {
        { R"({"t": "rail?"})", "rail", "t,ok,error" },
        { R"({"t": "fader?"})", "fader", "t,ok,error" },
        { R"({"t": "art?", "circuit": 42})", "art", "t,circuit,ok,error" },
        { R"({"t": "button?"})", "button", "t,ok,error" },
        { R"({"t": "plate?", "circuit": 2})", "plate", "t,circuit,ok,error" },
        { R"({"t": "knob?", "role": "ratio", "pos": 0.5})", "knob", "t,role,ok,error,exact" },
    };

    // The largest plates, each slow enough that none is answered before all have arrived.
    std::string bytes;
    for (int i = 0; i < PictureQueue::maxWaiting; ++i)
        bytes += R"({"t": "plate?", "w": 2400, "h": 1600})" "\n";
    for (const auto& r : refused)
        bytes += std::string (r.request) + "\n";
    // Taken before sending, so that lines which came earlier are left out of the count.
    const auto from = c.controller.lines().size();
    // One write carries the plates and the requests after them. Waiting for an answer in between
    // would free a place, and the first of the extra requests would then be accepted.
    ASSERT_TRUE (c.controller.sendRaw (bytes));

    const auto total = (size_t) PictureQueue::maxWaiting + std::size (refused);
    std::vector<juce::var> replies;
    // The lambda fills replies anew at each poll, so afterwards it holds the result of the last
    // one. The size check that follows catches a surplus, such as a request answered twice.
    ASSERT_TRUE (pumpUntil ([&] { return (replies = pictureReplies (c.controller, -1, from)).size() >= total; }, 120000));
    ASSERT_EQ (replies.size(), total);

    for (int i = 0; i < PictureQueue::maxWaiting; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (replies[(size_t) i]["t"].toString(), "plate");
        EXPECT_TRUE ((bool) replies[(size_t) i]["ok"]);
        EXPECT_EQ ((int) replies[(size_t) i]["w"], 2400);
    }

    for (size_t i = 0; i < std::size (refused); ++i)
    {
        const auto& r = refused[i];
        SCOPED_TRACE (r.request);
        // Refusals begin right after the plates, so refusal i is at maxWaiting + i. One sent ahead
        // of its turn would stand among the plates and fail both loops.
        const auto& reply = replies[(size_t) PictureQueue::maxWaiting + i];
        EXPECT_EQ (reply["t"].toString(), r.reply);
        EXPECT_EQ (keysOf (reply).joinIntoString (","), r.keys);
        // The knob gets this error too, and not "editor closed", although no editor is open: past
        // the bound, the bound decides.
        EXPECT_EQ (reply["error"].toString(), "too many picture requests waiting");
    }

    // The refusal of a knob without an editor waits its turn as well.
    const auto next = c.controller.lines().size();
    // The knob's refusal needs no drawing and could be ready long before the large plate. Only
    // queueing it behind the plate gives the order checked below.
    ASSERT_TRUE (c.controller.sendRaw (R"({"t": "plate?", "w": 2400, "h": 1600})" "\n" R"({"t": "knob?", "role": "ratio"})" "\n"));
    ASSERT_TRUE (pumpUntil ([&] { return (replies = pictureReplies (c.controller, -1, next)).size() >= 2; }, 60000));
    EXPECT_EQ (replies[0]["t"].toString(), "plate");
    EXPECT_EQ (replies[1]["t"].toString(), "knob");
    EXPECT_EQ (replies[1]["error"].toString(), "editor closed");

    const auto last = c.controller.lines().size();
    ASSERT_TRUE (c.controller.sendRaw (R"({"t": "rail?"})" "\n"));
    ASSERT_TRUE (pumpUntil ([&] { return ! (replies = pictureReplies (c.controller, -1, last)).empty(); }, 60000));
    EXPECT_TRUE ((bool) replies[0]["ok"]) << "the bound is free again";
}

// Replies carry no request id, so a controller takes whatever arrives as answers to its
// own requests: the pictures of a session that ended never reach the next session, and
// that one has the whole waiting bound.
TEST (BridgeImages, PicturesOfAnEndedSessionNeverReachTheNext)
{
    Connected c;
    ASSERT_TRUE (c.open());

    // Strips drawn on the message thread and plates made on the encoder's.
    std::string bytes;
    for (int i = 0; i < PictureQueue::maxWaiting; ++i)
        bytes += i % 2 == 0 ? R"({"t": "fader?", "frames": 128, "w": 256, "h": 256})" "\n"
                            : R"({"t": "plate?", "w": 2400, "h": 1600})" "\n";
    ASSERT_TRUE (c.controller.sendRaw (bytes));

    // The controller leaves with its pictures under way.
    ASSERT_TRUE (pumpUntil ([&] { return ! pictureReplies (c.controller, 0).empty(); }, 120000));
    c.controller.closeConnection();
    ASSERT_TRUE (pumpUntil ([&] { return c.controller.waitFor ("state", 0).has_value(); }, 20000)) << "a new session";
    const auto answeredBefore = pictureReplies (c.controller, 0).size();
    // Makes sure that pictures were still owed when the session ended. Had they all been
    // delivered, nothing would be left that could stray into the next session.
    EXPECT_LT (answeredBefore, (size_t) PictureQueue::maxWaiting);

    std::string small;
    // Fills the bound exactly, so a place still held by the old session would turn one of these
    // requests into a refusal. The widths 20, 21, 22 and so on tell the replies apart and show
    // their order.
    for (int i = 0; i < PictureQueue::maxWaiting; ++i)
        small += R"({"t": "rail?", "w": )" + std::to_string (20 + i) + "}\n";
    ASSERT_TRUE (c.controller.sendRaw (small));

    std::vector<juce::var> replies;
    ASSERT_TRUE (pumpUntil ([&] { return (replies = pictureReplies (c.controller, 1)).size() >= (size_t) PictureQueue::maxWaiting; },
                            120000));
    // Gives late pictures time to turn up. The answered ping then shows that the new connection
    // still works, and only after that are the replies counted again, this time for an exact
    // number.
    pumpMessages (300);
    ASSERT_TRUE (askFor (c.controller, R"({"t": "ping"})", "pong", 10000).has_value());

    replies = pictureReplies (c.controller, 1);
    ASSERT_EQ (replies.size(), (size_t) PictureQueue::maxWaiting) << "nothing of the first session";
    for (size_t i = 0; i < replies.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (replies[i]["t"].toString(), "rail");
        EXPECT_TRUE ((bool) replies[i]["ok"]) << replies[i]["error"].toString();
        EXPECT_EQ ((int) replies[i]["w"], 20 + (int) i);
    }
    // The count for connection 0 must stay where it was when the new session began.
    EXPECT_EQ (pictureReplies (c.controller, 0).size(), answeredBefore) << "nor after the first session ended";
}

TEST (BridgeImages, KnobRequestWithoutEditorSaysSo)
{
    Connected c;
    ASSERT_TRUE (c.open());

    // The position is sent to show that even a failed reply has the key exact; the request without
    // it further down gets the same reply less that key.
    const auto withPos = askFor (c.controller, R"({"t": "knob?", "role": "ratio", "pos": 0.5})", "knob");
    ASSERT_TRUE (withPos.has_value());
    EXPECT_EQ (keysOf (withPos->message).joinIntoString (","), "t,role,ok,error,exact");
    EXPECT_EQ (withPos->message["role"].toString(), "ratio");
    EXPECT_EQ (withPos->message["error"].toString(), "editor closed");

    const auto withoutPos = askFor (c.controller, R"({"t": "knob?", "role": "ratio"})", "knob");
    ASSERT_TRUE (withoutPos.has_value());
    EXPECT_EQ (keysOf (withoutPos->message).joinIntoString (","), "t,role,ok,error");
}

TEST (BridgeImages, PlateOfFaceStyleZeroIsBrightened)
{
    Connected c;
    ASSERT_TRUE (c.open());

    // At the plates' own size nothing is cut or scaled, so only the brightening differs.
    const auto mixerPlate = juce::ImageFileFormat::loadFrom (BV3NResources::mixerbackground_jpg,
                                                             (size_t) BV3NResources::mixerbackground_jpgSize);

    // Circuit 0 (face style 7) gets the mixer's plate.
    for (const auto& [circuit, faceStyle, ratio] :
         { std::tuple { 3, 0, 1.07 }, std::tuple { 4, 3, 1.0 }, std::tuple { 0, 7, 1.0 } })
    {
        SCOPED_TRACE (circuit);
        const auto line = askFor (c.controller,
                                  R"({"t": "plate?", "w": 2240, "h": 1504, "circuit": )" + juce::String (circuit) + "}",
                                  "plate");
        ASSERT_TRUE (line.has_value());
        const auto picture = decodePicture (line->message["image"]);
        ASSERT_EQ (picture.width, 2240);
        ASSERT_EQ (picture.height, 1504);
        // Face style 7 is compared with the mixer's picture and the others with their own
        // faceplate, both as decoded and without brightening.
        const auto plate = faceStyle == 7 ? mixerPlate : decodeFaceplateImage (faceStyle);
        ASSERT_TRUE (plate.isValid());
        // Both images have the same size, so the sums can be divided. The tolerance of 0.01 leaves
        // room for the change that a second JPEG encoding makes, and still tells 1.07 from 1.0.
        EXPECT_NEAR (meanLevel (picture.image) / meanLevel (plate), ratio, 0.01);
    }
}

TEST (BridgeImages, ButtonRequestLeavesTheExportSwitchesOff)
{
    Connected c;
    ASSERT_TRUE (c.open());

    const auto plain = askFor (c.controller, R"({"t": "button?", "label": "A"})", "button");
    const auto arrow = askFor (c.controller, R"({"t": "button?", "label": "A", "arrow": -2})", "button");
    ASSERT_TRUE (plain.has_value() && arrow.has_value());

    // Read after the request with arrow -2: a switch that the drawing had set and left on would
    // show here.
    EXPECT_FALSE (keycapExportBold);
    EXPECT_EQ (keycapExportArrow, 0);
    EXPECT_NE (plain->message["image"].toString(), arrow->message["image"].toString()) << "the arrow was drawn";
}
} // namespace

namespace
{
// A picture the encoders cannot write gives no text rather than broken bytes.
TEST (BridgeImages, EncodersRefuseWhatTheyCannotWrite)
{
    // A default-constructed image is null and has no pixels to encode.
    EXPECT_TRUE (encodePngBase64 ({}).isEmpty());
    EXPECT_TRUE (encodeJpegBase64 ({}).isEmpty());
    // The limit is inclusive: one row more than maxJpegRows is refused, while exactly maxJpegRows
    // is written and decodes to the same height below. A width of 4 keeps these tall images small.
    EXPECT_TRUE (encodeJpegBase64 (juce::Image (juce::Image::ARGB, 4, (int) maxJpegRows + 1, true)).isEmpty());

    const auto tallest = bv3ntest::decodePicture (encodeJpegBase64 (juce::Image (juce::Image::ARGB, 4, (int) maxJpegRows, true)));
    EXPECT_EQ (tallest.format, "jpeg");
    EXPECT_EQ (tallest.height, (int) maxJpegRows);
}
} // namespace
