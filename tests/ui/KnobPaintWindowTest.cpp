// Knobs of every model painted in a real window: the cap turns with the value to the
// angle the value gives, the scale stays put, and layers and pictures are made once.
#include "support/KnobPlate.h"
#include "support/UiHarness.h"
#include "ui/toolkit/KnobImages.h"
#include "ui/toolkit/LabeledKnob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using bv3ntest::KnobLook;
using bv3ntest::Plate;

// The plate the knobs are painted on here.
const juce::Colour plateGrey { 0xFF34363A };

// Holds one knob on a plate in a test window, and every test drives it through render(), which
// sets a value and takes a snapshot. The tests write the knob's public fields directly, then
// compare whole snapshots pixel by pixel, so only the field under test may change between two
// shots.
class KnobPaintWindow : public ::testing::Test
{
protected:
    // The assertion is fatal: without a display gtest skips the test body but still runs TearDown,
    // which therefore has to cope with a window that was never made. The window comes last, when
    // the plate already has its size, look and child.
    void SetUp() override
    {
        ASSERT_TRUE (bv3ntest::haveDisplay()) << "no display: run the tests under xvfb-run";
        plate.setLookAndFeel (&look);
        plate.setSize (200, 230);
        knob.setBounds (20, 10, 160, 210);
        // With a range of 0 to 1 the value is also the dial position, so 0, 0.5 and 1 stand for
        // the two ends and the middle of the sweep.
        knob.slider.setRange (0.0, 1.0);
        knob.capDetailScale = 1.08f;
        knob.tickLabels = { "0", "5", "10" };
        plate.addAndMakeVisible (knob);
        window = std::make_unique<bv3ntest::TestWindow> (plate);
    }

    void TearDown() override
    {
        // The window goes first because it was built on the plate, which is still alive here as a
        // member.
        window.reset();
        plate.setLookAndFeel (nullptr);
    }

    juce::Image render (double value, float scale)
    {
        // No notification is sent, so listeners on the slider are not called; the snapshot alone
        // shows the new value.
        knob.slider.setValue (value, juce::dontSendNotification);
        return window->snapshot (scale);
    }

    // The dial centre in snapshot pixels.
    juce::Point<float> centre (float scale) const
    {
        // Offsets in knob units are summed first and scaled last. With the default diameter of 86
        // the centre is x = 20 + 80 = 100 and y = 10 + 16 + 79.55 = 105.55 at scale 1, and twice
        // that at scale 2. It reads knobDiameter on each call, so it follows a changed size.
        return { (knob.getX() + knob.getWidth() / 2.0f) * scale, (knob.getY() + 16.0f + 0.925f * knob.knobDiameter) * scale };
    }

    // The angle (degrees clockwise from up) of the pointer where it crosses a ring around
    // the centre: the mean direction of the ring's near-white (or near-black) pixels.
    double pointerAngle (const juce::Image& image, float scale, float radius, bool darkPointer) const
    {
        const auto c = centre (scale);
        // 1440 samples give a step of a quarter of a degree, well under the 1.2 degrees the angle
        // test tolerates.
        constexpr int samples = 1440;
        double sx = 0.0, sy = 0.0;
        for (int i = 0; i < samples; ++i)
        {
            const double a = 2.0 * juce::MathConstants<double>::pi * i / samples;
            // Zero degrees is up and y grows downwards in an image, hence sine for x and minus
            // cosine for y.
            const auto luma = image.getPixelAt ((int) std::floor (c.x + radius * scale * std::sin (a)),
                                                (int) std::floor (c.y - radius * scale * std::cos (a))).getPerceivedBrightness();
            // Only brightness above 0.8 (or below 0.2 for a dark pointer) counts, and more extreme
            // pixels weigh more. A pixel of 0.9 adds 0.1, while a mid-grey cap pixel gives a
            // negative weight and is skipped.
            const auto weight = darkPointer ? 0.2f - luma : luma - 0.8f;
            if (weight > 0.0f)
            {
                // Summing direction vectors instead of angles keeps the mean right where the
                // pointer's pixels straddle the jump from 180 to -180 degrees.
                sx += weight * std::sin (a);
                sy += weight * std::cos (a);
            }
        }
        // Both sums stay exactly zero when no pixel passed the threshold. 999 is no angle atan2
        // can give, so a missing pointer fails the comparison instead of passing as 0, which means
        // straight up.
        return sx == 0.0 && sy == 0.0 ? 999.0 : juce::radiansToDegrees (std::atan2 (sx, sy));
    }

    // Declaration order matters: members are destroyed in reverse, so the window goes before the
    // knob, the knob before the plate, and the look outlives them all.
    KnobLook look;
    Plate plate { plateGrey };
    LabeledKnob knob { "Threshold", " dB" };
    std::unique_ptr<bv3ntest::TestWindow> window;
};

// Pixels farther than the radius (snapshot pixels) from the centre that differ.
int differingOutside (const juce::Image& a, const juce::Image& b, juce::Point<float> c, float radius)
{
    int count = 0;
    // The loops take their limits from the first image, so both shots must come from the same
    // window at the same scale.
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (c.getDistanceFrom ({ (float) x, (float) y }) > radius && a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++count;
    return count;
}

// Counts differing pixels inside the area. Parts of the area beyond the image read as transparent
// in both images and count as equal, so a misplaced area can make a zero check pass without
// testing anything.
int differingIn (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++count;
    return count;
}
} // namespace

// Takes three shots per model and scale, at values 0, 0.5 and 1, and checks them in two ways: the
// pointer's angle within each shot, and which pixels changed between shots.
TEST_F (KnobPaintWindow, CapTurnsToTheValuesAngleWhileTheScaleStays)
{
    // Per model: the ring (in knob diameters from the centre) its threshold cap's pointer
    // crosses, and how far out the cap reaches. VA-DOV's cap has no pointer (fixed index).
    struct Model { int circuit; float ring; bool darkPointer; float reach; };
    const Model models[] = {
        { 0, 0.25f, false, 0.61f }, { 1, 0.30f, true, 0.77f }, { 2, 0.24f, false, 0.73f },
        { 3, 0.45f, false, 0.79f }, { 4, 0.45f, false, 0.79f }, { 5, 0.54f, false, 0.81f },
        { 6, 0.286f, false, 0.80f }, { 7, 0.0f, false, 0.80f }, { 8, 0.275f, false, 0.71f },
    };
    for (const auto& m : models)
        for (const float scale : { 1.0f, 2.0f })
        {
            SCOPED_TRACE ("circuit " + juce::String (m.circuit) + " at scale " + juce::String (scale));
            knob.palette = &getModelPalette (m.circuit);
            // The palette pointer is swapped directly, so the flag is set by hand to have the
            // cached layers redrawn for the new model.
            knob.layersDirty = true;

            juce::Image shots[3];
            for (int i = 0; i < 3; ++i)
            {
                shots[i] = render (0.5 * i, scale);
                if (m.ring > 0.0f)
                {
                    // The sweep is 270 degrees centred on up: i = 0, 1, 2 give -135, 0 and 135
                    // degrees. The ring radius stays in knob units here because pointerAngle
                    // applies the scale itself.
                    EXPECT_NEAR (pointerAngle (shots[i], scale, m.ring * knob.knobDiameter, m.darkPointer), -135.0 + 135.0 * i, 1.2)
                        << "value " << 0.5 * i;
                }
            }

            // Two units of slack keep the cap's soft edge out of the comparison. For circuit 0 the
            // limit is 0.61 * 86 + 2 = 54.46 pixels at scale 1.
            const auto beyondCap = (m.reach * knob.knobDiameter + 2.0f) * scale;
            // This also covers the model without a pointer angle to measure: something within one
            // diameter of the centre has to change between the two ends, or a cap that never turns
            // would pass.
            EXPECT_GT (differingIn (shots[0], shots[2], juce::Rectangle<float> (knob.knobDiameter * scale, knob.knobDiameter * scale)
                                                          .withCentre (centre (scale)).toNearestInt()), 50);
            // Exact equality is intended: one changed pixel outside the cap means the scale moved
            // or was drawn differently with the value.
            EXPECT_EQ (differingOutside (shots[0], shots[1], centre (scale), beyondCap), 0);
            EXPECT_EQ (differingOutside (shots[0], shots[2], centre (scale), beyondCap), 0);
        }
}

// The label's leader line runs from the centre down behind the cap: the cap and the layers
// hide it completely wherever the cap's body is, whatever ink the scale was drawn in last.
TEST_F (KnobPaintWindow, CapHidesTheLeaderLineBehindIt)
{
    knob.labelBelow = true;
    // Circuit 0 is not part of this check.
    for (const int circuit : { 1, 2, 3, 4, 5, 6, 7, 8 })
        for (const float scale : { 1.0f, 2.0f })
        {
            SCOPED_TRACE ("circuit " + juce::String (circuit) + " at scale " + juce::String (scale));
            knob.palette = &getModelPalette (circuit);
            // Set once per pair of shots, so the second one differs from the first only in
            // leaderLine.
            knob.layersDirty = true;
            knob.leaderLine = false;
            // Value 0.3 puts the pointer at -135 + 0.3 * 270 = -54 degrees, up and to the left,
            // away from the strip checked below the centre.
            const auto without = render (0.3, scale);
            knob.leaderLine = true;
            const auto with = render (0.3, scale);

            const auto c = centre (scale);
            const float k = knob.knobDiameter * scale;
            // A strip 6 units wide, centred on the leader line; from and to are already in
            // snapshot pixels, measured down from the centre.
            const auto line = [&] (float from, float to)
            { return juce::Rectangle<float> (c.x - 3.0f * scale, c.y + from, 6.0f * scale, to - from).toNearestInt(); };
            // At scale 1 with a diameter of 86 the strip runs from 2 to 25.8 pixels below the
            // centre.
            EXPECT_EQ (differingIn (without, with, line (2.0f * scale, 0.3f * k)), 0);
        }
}

// Finds the numbers by difference: a shot with the scale minus one without it leaves only the
// scale's ink, so a box with no differing pixels holds no number.
TEST_F (KnobPaintWindow, ContinuousBV2ADialShowsOnlyItsEndNumbers)
{
    knob.palette = &getModelPalette (5);
    knob.slider.setRange (0.0, 100.0);
    knob.tickLabels = { "0", "25", "50", "75", "100" };
    const auto withScale = render (0.0, 1.0f);
    knob.omitScale = true;
    const auto without = render (0.0, 1.0f);
    // Restored before the stepped part, whose first shot needs the scale drawn again.
    knob.omitScale = false;

    const auto numberAt = [this] (float degrees)
    {
        const auto c = centre (1.0f);
        // The radius is a fraction of the dial square, whose side is 1.85 diameters: 0.455 * 1.85
        // * 86 is about 72.4 pixels. The 30 by 10 box is centred there, so "0" is sought at about
        // (49, 157).
        const float r = 0.455f * 1.85f * knob.knobDiameter;
        const auto a = juce::degreesToRadians (degrees);
        return juce::Rectangle<float> (30.0f, 10.0f).withCentre ({ c.x + r * std::sin (a), c.y - r * std::cos (a) }).toNearestInt();
    };
    EXPECT_GT (differingIn (withScale, without, numberAt (-135.0f)), 5); // "0"
    EXPECT_GT (differingIn (withScale, without, numberAt (135.0f)), 5);  // "100"
    EXPECT_EQ (differingIn (withScale, without, numberAt (0.0f)), 0);    // no "50"

    knob.setSteppedValues ({ 0.0, 25.0, 50.0, 75.0, 100.0 }, {});
    knob.tickLabels = { "0", "25", "50", "75", "100" };
    knob.palette = &getModelPalette (3); // a stepped knob shows every number on the standard scale
    const auto stepped = render (50.0, 1.0f);
    knob.omitScale = true;
    const auto steppedBare = render (50.0, 1.0f);
    // The standard scale has its numbers further in, at 0.415 of the square or about 66 pixels.
    // Step 50 is the middle one of five, so its number is straight above the centre.
    const float r = 0.415f * 1.85f * knob.knobDiameter;
    const auto c = centre (1.0f);
    EXPECT_GT (differingIn (stepped, steppedBare, juce::Rectangle<float> (30.0f, 10.0f).withCentre ({ c.x, c.y - r }).toNearestInt()), 5);
}

// Tells a redraw from a reuse by the identity of the layer's pixel data, not by its contents.
TEST_F (KnobPaintWindow, LayersAreRedrawnOnlyForANewSizeOrPalette)
{
    knob.palette = &getModelPalette (0);
    render (0.2, 1.0f);
    const auto* under = knob.underLayer.getPixelData();
    ASSERT_NE (under, nullptr);
    // 3.7 is twice the dial square's 1.85 diameters, so 318.2 rounds up to 319 pixels although
    // this shot was taken at scale 1.
    EXPECT_EQ (knob.underLayer.getWidth(), (int) std::ceil (3.7f * 86.0f));

    render (0.7, 1.0f);
    // Both value and scale change here, and neither may replace the layer.
    render (0.9, 2.0f);
    EXPECT_EQ (knob.underLayer.getPixelData(), under);

    knob.palette = &getModelPalette (3);
    knob.layersDirty = true;
    render (0.9, 1.0f);
    EXPECT_NE (knob.underLayer.getPixelData(), under);

    under = knob.underLayer.getPixelData();
    knob.knobDiameter = 62.0f;
    knob.layersDirty = true;
    // Writing the field does no layout, so resized() is called by hand to fit the dial to the new
    // diameter. The layer then shrinks to 229.4 rounded up, 230 pixels.
    knob.resized();
    render (0.9, 1.0f);
    EXPECT_NE (knob.underLayer.getPixelData(), under);
    EXPECT_EQ (knob.underLayer.getWidth(), (int) std::ceil (3.7f * 62.0f));
}

// The decode counter is shared by all knobs, so the test compares it with its own state after a
// first full round instead of expecting a fixed number.
TEST_F (KnobPaintWindow, EachPictureIsDecodedOnceForAllKnobs)
{
    const auto paintAll = [this]
    {
        for (int circuit = 0; circuit < 9; ++circuit)
        {
            knob.palette = &getModelPalette (circuit);
            render (0.3, 1.0f);
        }
    };
    paintAll();
    const int decoded = knobImageDecodeCount();

    // More knobs, in a second window, of every model.
    Plate second { plateGrey };
    second.setLookAndFeel (&look);
    second.setSize (200, 230);
    LabeledKnob other ("Ratio", ":1");
    other.setBounds (20, 10, 160, 210);
    second.addAndMakeVisible (other);
    bv3ntest::TestWindow otherWindow (second);
    for (int circuit = 0; circuit < 9; ++circuit)
    {
        other.palette = &getModelPalette (circuit);
        // Scale 2 is used here for the first time in this test, so a picture decoded again per
        // scale, knob or window would raise the count.
        otherWindow.snapshot (2.0f);
    }
    paintAll();
    EXPECT_EQ (knobImageDecodeCount(), decoded);
    // Detached while the plate is still alive, as the look belongs to the fixture.
    second.setLookAndFeel (nullptr);
}

TEST_F (KnobPaintWindow, LabelLineIsEmptyWhileTheValueEditorIsOpen)
{
    knob.palette = &getModelPalette (3);
    const auto withCaption = knob.createComponentSnapshot (knob.getLocalBounds());
    // The editor is never added as a child, so the snapshot can differ only through the knob's own
    // painting.
    knob.valueEditor = std::make_unique<juce::TextEditor>(); // open, though not shown in this snapshot
    const auto editing = knob.createComponentSnapshot (knob.getLocalBounds());
    // Must be closed before the last shot, or the line would be empty because of the editor and
    // not the missing caption.
    knob.valueEditor.reset();
    knob.caption = {};
    const auto noCaption = knob.createComponentSnapshot (knob.getLocalBounds());

    const juce::Rectangle<int> labelLine (0, 0, knob.getWidth(), 30);
    // Guards the next check: it proves the caption leaves visible ink, without which the equality
    // would mean nothing.
    EXPECT_GT (differingIn (withCaption, noCaption, labelLine), 40);
    EXPECT_EQ (differingIn (editing, noCaption, knob.getLocalBounds()), 0);
}

// A sheet of every model's knobs for a person to look at (scripts/render-views.sh).
TEST (KnobRenderWindow, EveryModelsKnobs)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    KnobLook look;
    Plate plate { plateGrey };
    plate.setLookAndFeel (&look);
    const char* names[] = { "BV-D1", "BV-160", "BV-4K", "BV-76", "BV-76B", "BV-2A", "BV-670", "VA-DOV", "VO-1D" };

    struct Variant { const char* caption; int kind; };
    const Variant variants[] = { { "Threshold", 0 }, { "Attack", 1 }, { "Time const", 2 }, { "Ratio", 3 } };
    // These arrays own the knobs and titles; the plate only refers to them as children. Being
    // declared after the plate, they are destroyed before it.
    juce::OwnedArray<LabeledKnob> knobs;
    juce::OwnedArray<juce::Label> titles;
    for (int model = 0; model < 9; ++model)
    {
        auto* title = titles.add (new juce::Label ({}, names[model]));
        title->setColour (juce::Label::textColourId, juce::Colours::white);
        title->setBounds (4, 10 + model * 190 + 80, 70, 20);
        plate.addAndMakeVisible (title);
        for (int v = 0; v < 4; ++v)
        {
            auto* knob = knobs.add (new LabeledKnob (variants[v].caption, v == 3 ? ":1" : " dB"));
            knob->palette = &getModelPalette (model);
            knob->capVariant = 0;
            knob->capDetailScale = 1.08f;
            knob->slider.setRange (0.0, 10.0);
            knob->tickLabels = { "0", "5", "10" };
            knob->altCapC = variants[v].kind == 1;
            knob->labelBelow = variants[v].kind == 1;
            knob->altCapA = variants[v].kind == 2;
            knob->altCapB = variants[v].kind == 2;
            if (variants[v].kind == 2)
                knob->halfSweep = 75.0f;
            if (variants[v].kind == 3)
            {
                // The steps are installed before the value is set below, so that 8 is set on the
                // finished map.
                knob->setSteppedValues ({ 2.0, 4.0, 8.0, 12.0, 20.0 }, {});
                knob->tickLabels = { "2", "4", "8", "12", "20" };
            }
            knob->slider.setValue (variants[v].kind == 3 ? 8.0 : 3.0 + v);
            knob->setBounds (80 + v * 180, 10 + model * 190, 170, 190);
            plate.addAndMakeVisible (knob);
        }
    }
    // Four columns of 180 after an 80 wide title column, and nine rows of 190: 800 by 1720.
    plate.setSize (80 + 4 * 180, 10 + 9 * 190);
    bv3ntest::TestWindow window (plate);
    EXPECT_EQ (bv3ntest::renderView (window, "knobs").size(), 3);
    plate.setLookAndFeel (nullptr);
}

// The skins no model names first (vector caps and the picture of skin 6), on one sheet.
TEST (KnobRenderWindow, FallbackSkins)
{
    ASSERT_TRUE (bv3ntest::haveDisplay());
    KnobLook look;
    Plate plate { plateGrey };
    plate.setLookAndFeel (&look);
    const int skins[] = { 0, 0, 3, 4, 6, 8, 10, 13 };
    // Each knob keeps a pointer to its palette, so the copies live in an array declared before the
    // knobs and outlive them.
    ModelPalette palettes[8];
    juce::OwnedArray<LabeledKnob> knobs;
    for (int i = 0; i < 8; ++i)
    {
        palettes[i] = getModelPalette (-1);
        palettes[i].knobSkin = skins[i];
        auto* knob = knobs.add (new LabeledKnob ("Skin " + juce::String (skins[i]), " dB"));
        knob->palette = &palettes[i];
        // Skin 0 appears twice in the list; the second one shows the other cap variant.
        knob->capVariant = i == 1 ? 1 : 0;
        knob->slider.setRange (0.0, 10.0);
        knob->slider.setValue (3.0);
        knob->tickLabels = { "0", "5", "10" };
        // Fills rows of four: i = 5 lands in column 1, row 1, at (190, 210).
        knob->setBounds (10 + (i % 4) * 180, 10 + (i / 4) * 200, 170, 190);
        plate.addAndMakeVisible (knob);
    }
    plate.setSize (10 + 4 * 180, 10 + 2 * 200);
    bv3ntest::TestWindow window (plate);
    EXPECT_EQ (bv3ntest::renderView (window, "knobskins").size(), 3);
    plate.setLookAndFeel (nullptr);
}
