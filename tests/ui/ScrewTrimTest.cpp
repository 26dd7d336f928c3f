/*
 * Checks a small rotary trim drawn as a screw head: where the head and its slider sit, how far a
 * drag turns it, and what is painted. The tests need no window, as they paint the component into
 * an image and hand mouse events straight to its slider. Size, centreX and showCaption together
 * decide the head, and both the slider's bounds and the drawing follow from it.
 */
#include "ui/toolkit/ScrewTrim.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The image starts fully transparent, so any alpha found in it was painted by the trim.
juce::Image render (ScrewTrim& trim)
{
    juce::Image image (juce::Image::ARGB, trim.getWidth(), trim.getHeight(), true);
    juce::Graphics g (image);
    trim.paintEntireComponent (g, false);
    return image;
}

// Builds a left button event by hand. The press position is passed separately because a drag is
// measured from it, and the component serves as both target and origin.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, juce::Point<float> downAt, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), pos, juce::ModifierKeys::leftButtonModifier,
             1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downAt, now, 1, dragged };
}
} // namespace

TEST (ScrewTrim, HeadGeometryAndSliderPlacement)
{
    struct Case { int w, h, centreX; bool caption; juce::Rectangle<int> slider; float cx, cy, r; };
    // A caption takes 13 pixels of the height, so 46 leaves a head of 33 with radius 33 / 2 - 1 =
    // 15.5. A negative centreX counts from the right edge, 84 - 26 = 58, and 0 means the middle,
    // 42. The slider's left edge is then 58 - 16.5 = 41.5, rounded to 42. A height of 10 leaves
    // nothing, hence the empty slider and radius -1.
    const Case cases[] = {
        { 84, 46, -26, true, { 42, 0, 33, 33 }, 58.0f, 16.5f, 15.5f }, // 41.5 rounds to 42
        { 84, 46, -26, false, { 35, 0, 46, 46 }, 58.0f, 23.0f, 22.0f },
        { 84, 34, 26, true, { 16, 0, 21, 21 }, 26.0f, 10.5f, 9.5f },   // 15.5 rounds to 16
        { 84, 46, 0, true, { 26, 0, 33, 33 }, 42.0f, 16.5f, 15.5f },
        { 84, 10, 0, true, { 42, 0, 0, 0 }, 42.0f, 0.0f, -1.0f },      // no room for a head
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h) + " centreX " + juce::String (c.centreX));
        ScrewTrim trim;
        trim.centreX = c.centreX;
        trim.showCaption = c.caption;
        trim.setSize (c.w, c.h);

        EXPECT_EQ (trim.slider.getBounds(), c.slider);
        const auto head = trim.getHead();
        EXPECT_FLOAT_EQ (head.centre.x, c.cx);
        EXPECT_FLOAT_EQ (head.centre.y, c.cy);
        EXPECT_FLOAT_EQ (head.radius, c.r);
        render (trim); // draws without a head too
    }
}

TEST (ScrewTrim, DragOf120PixelsSpansTheRange)
{
    ScrewTrim trim;
    trim.setSize (84, 46);
    auto& s = trim.slider;
    EXPECT_DOUBLE_EQ (s.getInterval(), 0.001);
    EXPECT_TRUE (s.isVisible());

    for (auto [distance, expected] : { std::pair { 60.0f, 0.5 }, { 120.0f, 1.0 }, { 200.0f, 1.0 } })
    {
        SCOPED_TRACE (distance);
        // Each case starts from 0 again, so the value reached depends on this drag alone. Dragging
        // up raises it: 60 of 120 pixels gives 0.5, and 200 stops at 1.
        s.setValue (0.0, juce::dontSendNotification);
        const juce::Point<float> start (16.0f, 16.0f);
        s.mouseDown (mouseAt (s, start, start, false));
        s.mouseDrag (mouseAt (s, start.translated (0.0f, -distance), start, true));
        s.mouseUp (mouseAt (s, start.translated (0.0f, -distance), start, true));
        // The tolerance is just over one slider interval of 0.001, which allows for snapping to a
        // step.
        EXPECT_NEAR (s.getValue(), expected, 0.0011);
    }
}

TEST (ScrewTrim, HeadFillsTheFullHeightWithoutCaption)
{
    // Lowest row holding opaque head pixels: shadows never reach full alpha.
    auto lowestOpaqueRow = [] (bool caption)
    {
        ScrewTrim trim;
        trim.caption = "TRIM";
        trim.showCaption = caption;
        trim.textColour = juce::Colours::red; // keeps the caption out of the head's greys
        trim.setSize (84, 46);
        const auto image = render (trim);
        int lowest = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                // Rows are scanned from the top, so the last match is the lowest one. The result
                // is -1 if nothing matches.
                if (p.getAlpha() == 255 && p.getSaturation() < 0.3f)
                    lowest = y;
            }
        return lowest;
    };

    EXPECT_LE (lowestOpaqueRow (true), 31); // flat bottom edge at 16.5 + 15.5 cos 30
    EXPECT_GE (lowestOpaqueRow (false), 38); // at 23 + 22 cos 30
}

TEST (ScrewTrim, SlotTurnsWithTheValue)
{
    // A large head so the slot, the dot and the disk are many pixels wide.
    ScrewTrim trim;
    trim.showCaption = false;
    trim.setSize (200, 200);
    const auto head = trim.getHead();
    const auto s = 0.86f * 0.64f * head.radius;
    const juce::Point<float> e (head.centre.x, head.centre.y + 0.3f);

    for (double v : { 0.0, 0.5, 1.0 })
    {
        SCOPED_TRACE (v);
        trim.slider.setValue (v, juce::dontSendNotification);
        const auto image = render (trim);
        // Maps the value to a turn of 280 degrees centred on upright: 0 gives -140, 0.5 gives 0
        // and 1 gives 140.
        const auto a = juce::degreesToRadians (280.0f * (float) v - 140.0f);
        // Unit vectors along the slot and towards the pointer dot (up at a = 0).
        const juce::Point<float> along (std::cos (a), std::sin (a));
        // y grows downwards in the image, so at angle 0 this is (0, -1), straight up, and at right
        // angles to the slot.
        const juce::Point<float> toDot (std::sin (a), -std::cos (a));

        auto brightness = [&] (juce::Point<float> p) { return image.getPixelAt ((int) p.x, (int) p.y).getPerceivedBrightness(); };
        EXPECT_LT (brightness (e + along * (0.6f * s)), 0.25f);
        EXPECT_LT (brightness (e - along * (0.6f * s)), 0.25f);
        EXPECT_LT (brightness (e + toDot * (0.68f * s)), 0.25f);
        EXPECT_GT (brightness (e - toDot * (0.68f * s)), 0.5f); // bare disk opposite the dot
    }
}
