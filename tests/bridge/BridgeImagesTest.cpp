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
#include <optional>
#include <string>

namespace
{
using bv3ntest::askFor;
using bv3ntest::decodePicture;
using bv3ntest::FakeController;
using bv3ntest::keysOf;

// A processor without an editor whose bridge is connected to the controller.
struct Connected
{
    FakeController controller;
    bv3ntest::ScopedBridgeFile file { controller.bridgeJson() };
    FerrowCompressorProcessor processor;

    bool open() { return controller.waitFor ("state", 10000).has_value(); }
};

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

struct PictureRequest
{
    const char* request;
    const char* reply;     // "t" of the reply
    const char* imageKey;  // the picture to decode
    const char* format;
    int width, height;
    std::function<void (const juce::var&, const juce::Image&)> check;
};

TEST (BridgeImages, RepliesCarryPicturesOfTheRequestedSizes)
{
    Connected c;
    ASSERT_TRUE (c.open());

    const PictureRequest rows[] = {
        { R"({"t": "fader?"})", "fader", "strip", "png", 176, 3472,
          [] (const juce::var& r, const juce::Image& strip)
          {
              EXPECT_EQ (keysOf (r).joinIntoString (","), "t,ok,bipolar,frames,w,h,format,ink,strip");
              EXPECT_EQ ((int) r["frames"], 31);
              EXPECT_EQ ((int) r["h"], 112);
              EXPECT_FALSE ((bool) r["bipolar"]);
              EXPECT_EQ (r["ink"].toString(), "CFD4DA");
              EXPECT_EQ (strip.getPixelAt (2, 2).getAlpha(), 0) << "transparent";
              // The first frame shows the cap at the bottom, the last at the top.
              const auto first = strip.getClippedImage ({ 0, 0, 176, 112 }).createCopy();
              const auto last = strip.getClippedImage ({ 0, 30 * 112, 176, 112 }).createCopy();
              EXPECT_GT (first.getPixelAt (88, 100).getAlpha(), last.getPixelAt (88, 100).getAlpha());
              EXPECT_GT (last.getPixelAt (88, 12).getAlpha(), first.getPixelAt (88, 12).getAlpha());
          } },
        { R"({"t": "fader?", "alpha": false, "bipolar": true})", "fader", "strip", "png", 176, 3472,
          [] (const juce::var& r, const juce::Image& strip)
          {
              EXPECT_TRUE ((bool) r["bipolar"]);
              for (int frame : { 0, 30 })
                  EXPECT_EQ (strip.getPixelAt (2, frame * 112 + 2).getARGB(), 0xFF1A1A1Au);
          } },
        { R"({"t": "fader?", "pos": -0.5})", "fader", "strip", "png", 176, 3472,
          [] (const juce::var& r, const juce::Image&) { EXPECT_FALSE (r.hasProperty ("exact")); } },
        { R"({"t": "fader?", "pos": 0})", "fader", "strip", "png", 176, 112,
          [] (const juce::var& r, const juce::Image&)
          {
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
              ASSERT_EQ (r["table"].size(), 61);
              EXPECT_EQ ((double) r["table"][0], 0.0);
              EXPECT_NEAR ((double) r["table"][10], 0.3423, 1e-4);
              EXPECT_NEAR ((double) r["table"][20], 0.6386, 1e-4);
              EXPECT_EQ ((double) r["table"][60], 1.0);
          } },
        { R"({"t": "rail?", "kind": "GR", "w": 30})", "rail", "full", "png", 30, 177,
          [] (const juce::var& r, const juce::Image& full)
          {
              EXPECT_EQ (r["kind"].toString(), "level");
              EXPECT_FALSE (r.hasProperty ("table"));
              // The level rail rises from the bottom: full is lit near the bottom, empty is not.
              const auto empty = decodePicture (r["empty"]).image;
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
              EXPECT_NEAR ((double) r["pivotX"], 224.0, 1e-3);
              EXPECT_NEAR ((double) r["pivotY"], 508.52, 0.01);
              EXPECT_NEAR ((double) r["needleLen"], 415.43, 0.01);
              EXPECT_NEAR ((double) r["needleW"], 1.69, 0.01);
              EXPECT_EQ ((double) r["faceX"], -40.0);
              EXPECT_EQ ((double) r["faceY"], 16.0);
              EXPECT_EQ ((double) r["faceW"], 528.0);
              EXPECT_EQ ((double) r["faceH"], 192.0);
              ASSERT_EQ (r["angles"].size(), 101);
              EXPECT_NEAR ((double) r["angles"][0], 0.48346, 1e-4);
              EXPECT_NEAR ((double) r["angles"][20], 0.0, 1e-5);
              EXPECT_NEAR ((double) r["angles"][100], -0.48346, 1e-4);
          } },
        { R"({"t": "art?", "outW": 10000, "fillFace": true})", "art", "base", "png", 560, 224,
          [] (const juce::var& r, const juce::Image&)
          {
              EXPECT_EQ ((double) r["faceX"], 16.0);
              EXPECT_EQ ((double) r["faceY"], 16.0) << "the scale strip, also with the face filled";
              EXPECT_EQ ((double) r["faceH"], 192.0);
          } },
        { R"({"t": "art?", "outW": 0, "stroke": 9, "font": 0.1, "circuit": 42})", "art", "overlay", "png", 32, 224,
          [] (const juce::var& r, const juce::Image&)
          {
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
              EXPECT_EQ (image.getPixelAt (56, 56).getAlpha(), 255);
          } },
        { R"({"t": "button?", "w": 600, "h": 40, "arrow": 5, "pad": -3, "state": "ON", "label": "GO"})", "button",
          "image", "png", 512, 40,
          [] (const juce::var& r, const juce::Image&)
          {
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
        ASSERT_TRUE (line.has_value());
        const auto& reply = line->message;
        const auto picture = decodePicture (reply[row.imageKey]);
        EXPECT_EQ (picture.format, row.format);
        EXPECT_EQ (picture.width, row.width);
        EXPECT_EQ (picture.height, row.height);
        if (juce::String (row.reply) != "art")
            EXPECT_TRUE ((bool) reply["ok"]);
        if (reply.hasProperty ("w") && juce::String (row.reply) != "rail")
            EXPECT_EQ ((int) reply["w"], row.width);
        if (row.check && picture.image.isValid())
            row.check (reply, picture.image);
    }
}

// Past the bound a request is answered at once with its type's failure; requests within
// it are all answered, and the bound frees up as they are.
TEST (BridgeImages, RequestsPastTheWaitingBoundAreRefused)
{
    Connected c;
    ASSERT_TRUE (c.open());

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
    ASSERT_TRUE (c.controller.sendRaw (bytes));

    for (const auto& r : refused)
    {
        SCOPED_TRACE (r.request);
        std::optional<FakeController::Line> line;
        const auto end = FakeController::nowMs() + 60000;
        while (! (line = c.controller.waitFor (r.reply, 1, [] (const juce::var& m) { return ! (bool) m["ok"]; }))
               && FakeController::nowMs() < end)
            bv3ntest::pumpMessages (5);

        ASSERT_TRUE (line.has_value());
        EXPECT_EQ (keysOf (line->message).joinIntoString (","), r.keys);
        EXPECT_EQ (line->message["error"].toString(), "too many picture requests waiting");
    }

    int plates = 0;
    const auto end = FakeController::nowMs() + 120000;
    while (plates < PictureQueue::maxWaiting && FakeController::nowMs() < end)
    {
        if (const auto line = c.controller.waitFor ("plate", 1))
        {
            ++plates;
            EXPECT_TRUE ((bool) line->message["ok"]);
            EXPECT_EQ ((int) line->message["w"], 2400);
        }
        bv3ntest::pumpMessages (5);
    }
    EXPECT_EQ (plates, PictureQueue::maxWaiting);

    const auto after = askFor (c.controller, R"({"t": "rail?"})", "rail");
    ASSERT_TRUE (after.has_value());
    EXPECT_TRUE ((bool) after->message["ok"]);
}

TEST (BridgeImages, KnobRequestWithoutEditorSaysSo)
{
    Connected c;
    ASSERT_TRUE (c.open());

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
        const auto plate = faceStyle == 7 ? mixerPlate : decodeFaceplateImage (faceStyle);
        ASSERT_TRUE (plate.isValid());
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
    EXPECT_TRUE (encodePngBase64 ({}).isEmpty());
    EXPECT_TRUE (encodeJpegBase64 ({}).isEmpty());
    EXPECT_TRUE (encodeJpegBase64 (juce::Image (juce::Image::ARGB, 4, (int) maxJpegRows + 1, true)).isEmpty());

    const auto tallest = bv3ntest::decodePicture (encodeJpegBase64 (juce::Image (juce::Image::ARGB, 4, (int) maxJpegRows, true)));
    EXPECT_EQ (tallest.format, "jpeg");
    EXPECT_EQ (tallest.height, (int) maxJpegRows);
}
} // namespace
