// The chassis painter: coverage spans, the resampled plate and its cache, the header,
// logo, grooves and divider, and the plain body without a plate.
#include "support/UiHarness.h"
#include "ui/toolkit/Chassis.h"
#include "ui/toolkit/FaceplateImages.h"
#include "ui/toolkit/StretchMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
struct ChassisState
{
    juce::Image cache;
    int faceStyle = -1, width = 0, height = 0;
    float scale = 0.0f;
    std::unique_ptr<juce::Drawable> logoDrawable;
    juce::Image logoImage;

    ChassisCacheRefs refs() { return { cache, faceStyle, width, height, scale, logoDrawable, logoImage }; }
};

// Paints the chassis into a picture at a physical scale.
juce::Image paintChassis (ChassisState& state, const ChassisInputs& inputs, float scale)
{
    juce::Image out (juce::Image::ARGB, juce::roundToInt (1120 * scale), juce::roundToInt (782 * scale), true);
    juce::Graphics g (out);
    g.addTransform (juce::AffineTransform::scale (scale));
    drawChassis (g, inputs, state.refs());
    return out;
}

ChassisInputs inputsFor (int circuit)
{
    ChassisInputs inputs;
    inputs.palette = &getModelPalette (circuit);
    inputs.plate = getFaceplateImage (inputs.palette->faceStyle);
    return inputs;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pb (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (pa.getLinePointer (y), pb.getLinePointer (y), (size_t) (a.getWidth() * pa.pixelStride)) != 0)
            return false;
    return true;
}
} // namespace

TEST (Chassis, SpreadCoverageSpansAndWeights)
{
    struct Case
    {
        int n;
        float a, b;
        int first;
        std::vector<float> weights;
    };
    const Case cases[] = {
        { 10, 2.25f, 2.75f, 2, { 1.0f } },                // narrower than a cell: widened to 2..3
        { 10, 2.5f, 4.0f, 2, { 1.0f / 3.0f, 2.0f / 3.0f } },
        { 10, -3.0f, -1.0f, 0, { 1.0f } },                // wholly before the row
        { 10, 12.0f, 14.0f, 9, { 1.0f } },                // wholly past the row
        { 2240, 10.0f, 12.0f, 10, { 0.5f, 0.5f } },       // face 0, column 5 at scale 1
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.a) + ".." + juce::String (c.b));
        const auto span = spreadCoverage (c.n, c.a, c.b);
        EXPECT_EQ (span.first, c.first);
        ASSERT_EQ (span.weights.size(), c.weights.size());
        for (size_t k = 0; k < c.weights.size(); ++k)
            EXPECT_NEAR (span.weights[k], c.weights[k], 1e-6f);
    }
}

TEST (Chassis, StretchMapsPlaceTheDesignBands)
{
    // Face 0: the band below design row 400 shows 504 plate rows in 282 units.
    const auto v0 = verticalStretchMap (0, 1504);
    EXPECT_FLOAT_EQ (mapStretchPosition (v0, 400.0f), 800.0f);
    EXPECT_FLOAT_EQ (mapStretchPosition (v0, 682.0f), 1304.0f);
    EXPECT_FLOAT_EQ (mapStretchPosition (v0, 782.0f), 1504.0f);
    EXPECT_FLOAT_EQ (mapStretchPosition (v0, 900.0f), 1504.0f);
    EXPECT_FLOAT_EQ (mapStretchPosition (horizontalStretchMap (0, 2240), 5.0f), 10.0f);

    // Face 1 drops the outer margin and the columns 232..336; face 8 crops rows.
    const auto h1 = horizontalStretchMap (1, 2240);
    EXPECT_FLOAT_EQ (mapStretchPosition (h1, 0.0f), 72.0f);
    EXPECT_FLOAT_EQ (mapStretchPosition (h1, 80.0f), 336.0f);
    EXPECT_FLOAT_EQ (mapStretchPosition (h1, 1120.0f), 2168.0f);
    EXPECT_FLOAT_EQ (mapStretchPosition (verticalStretchMap (8, 1504), 0.0f), 56.0f);
    EXPECT_FLOAT_EQ (mapStretchPosition (verticalStretchMap (8, 1504), 782.0f), 1428.0f);
}

TEST (Chassis, DitherIsTriangularAndFixedPerFace)
{
    double sum = 0.0;
    int nearCentre = 0, count = 0;
    for (int j = 0; j < 200; ++j)
        for (int i = 0; i < 200; ++i, ++count)
        {
            const float d = chassisDither (5, i, j);
            ASSERT_GE (d, -1.0f);
            ASSERT_LE (d, 1.0f);
            sum += d;
            nearCentre += std::abs (d) < 0.5f;
        }
    EXPECT_NEAR (sum / count, 0.0, 0.02);
    EXPECT_NEAR ((double) nearCentre / count, 0.75, 0.02); // a flat distribution would give 0.5
    EXPECT_NE (chassisDither (5, 3, 4), chassisDither (6, 3, 4));
}

TEST (Chassis, RebuildsAreIdenticalAndSizedByTheLimitedScale)
{
    const auto& plate = getFaceplateImage (0);
    ASSERT_TRUE (plate.isValid());
    EXPECT_TRUE (samePixels (buildChassisImage (plate, 0, 1.0f), buildChassisImage (plate, 0, 1.0f)));

    const struct { float scale; int w, h; } sizes[] = { { 1.0f, 1120, 782 }, { 1.5f, 1680, 1173 }, { 0.25f, 560, 391 } };
    for (const auto& s : sizes)
    {
        const auto image = buildChassisImage (plate, 0, s.scale);
        EXPECT_EQ (image.getWidth(), s.w);
        EXPECT_EQ (image.getHeight(), s.h);
    }

    // The resampled plate keeps the plate's colour: the box filter averages, the dither is at most one level.
    const auto chassis = buildChassisImage (plate, 0, 1.0f);
    const auto source = plate.getPixelAt (1201, 301);
    const auto shown = chassis.getPixelAt (600, 150);
    EXPECT_NEAR (shown.getRed(), source.getRed(), 6);
    EXPECT_EQ (shown.getAlpha(), 255);
}

TEST (Chassis, CacheFollowsFaceAtOnceAndScaleAfterTheResizeSettles)
{
    ChassisState state;
    auto inputs = inputsFor (3); // BV-76, face 0
    paintChassis (state, inputs, 1.0f);
    ASSERT_EQ (state.cache.getWidth(), 1120);
    const juce::Image first = state.cache; // held, so a rebuild cannot reuse its address
    const auto* built = first.getPixelData();

    // Same face from another circuit (the default record), and a scale change below 0.001: kept.
    inputs.palette = &getModelPalette (42);
    paintChassis (state, inputs, 1.0005f);
    EXPECT_EQ (state.cache.getPixelData(), built);

    // A real scale change while a resize settles: the old picture is stretched.
    inputs.resizeSettleTime = juce::Time::getMillisecondCounter() + 60000;
    paintChassis (state, inputs, 1.5f);
    EXPECT_EQ (state.cache.getPixelData(), built);
    EXPECT_EQ (state.cache.getWidth(), 1120);

    // Once settled it is rebuilt at the new scale.
    inputs.resizeSettleTime = 0;
    paintChassis (state, inputs, 1.5f);
    EXPECT_NE (state.cache.getPixelData(), built);
    EXPECT_EQ (state.cache.getWidth(), 1680);
    EXPECT_FLOAT_EQ (state.scale, 1.5f);

    // Another face rebuilds at once, even while a resize settles.
    const juce::Image second = state.cache;
    const auto* at15 = second.getPixelData();
    auto other = inputsFor (4); // BV-76B, face 3
    other.resizeSettleTime = juce::Time::getMillisecondCounter() + 60000;
    paintChassis (state, other, 1.5f);
    EXPECT_NE (state.cache.getPixelData(), at15);
    EXPECT_EQ (state.faceStyle, 3);
}

TEST (Chassis, HeaderGroovesAndDividerOverThePlateOrThePlainBody)
{
    for (const bool withPlate : { true, false })
    {
        SCOPED_TRACE (withPlate ? "plate" : "no plate");
        ChassisState state;
        auto inputs = inputsFor (3);
        if (! withPlate)
            inputs.plate = {};
        inputs.dividerVisible = true;
        const auto image = paintChassis (state, inputs, 1.0f);

        const auto body = image.getPixelAt (600, 400);
        if (withPlate)
            EXPECT_NE (body.getARGB(), 0xFF1A1A1Au);
        else
            EXPECT_EQ (body.getARGB(), 0xFF1A1A1Au);

        // Header: the top line, the gradient, the dark bottom line.
        EXPECT_EQ (image.getPixelAt (600, 0).getARGB(), 0xFF3A3A40u);
        EXPECT_EQ (image.getPixelAt (600, 41).getARGB(), 0xFF060607u);
        const auto top = image.getPixelAt (600, 2), low = image.getPixelAt (600, 39);
        EXPECT_NEAR (top.getRed(), 0x2A, 2);
        EXPECT_NEAR (low.getRed(), 0x18, 2);

        // The logo sits in its box left of the undo key.
        int inked = 0;
        for (int y = 9; y < 33; ++y)
            for (int x = 16; x < 43; ++x)
                inked += image.getPixelAt (x, y).getBrightness() > 0.5f;
        EXPECT_GT (inked, 40);

        // Grooves darker than the plate beside them, the divider lighter.
        for (const int x : { 208, 910 })
            EXPECT_LT (image.getPixelAt (x, 300).getBrightness(), image.getPixelAt (x - 3, 300).getBrightness());
        EXPECT_NE (image.getPixelAt (1019, 650).getARGB(), image.getPixelAt (1025, 650).getARGB());
    }

    // Expanded history graph: neither grooves nor divider.
    ChassisState state;
    auto inputs = inputsFor (3);
    inputs.plate = {};
    inputs.dividerVisible = true;
    inputs.historyExpanded = true;
    const auto image = paintChassis (state, inputs, 1.0f);
    for (const auto& p : { juce::Point<int> (208, 300), juce::Point<int> (910, 300), juce::Point<int> (1019, 650) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y).getARGB(), 0xFF1A1A1Au);
}

// Each face shows its own plate, and its model name stands out where the plate prints it.
TEST (Chassis, EveryFaceShowsItsOwnPlateAndName)
{
    constexpr float scale = 0.5f;
    const auto area = [] (float x, float y, float w, float h)
    { return juce::Rectangle<float> (x, y, w, h).transformedBy (juce::AffineTransform::scale (scale)).toNearestInt(); };
    const auto nameBox = area (812, 733, 94, 24), plainBox = area (700, 733, 94, 24), body = area (220, 60, 680, 500);

    // The spread of brightness (in levels) inside an area.
    const auto spread = [] (const juce::Image& image, juce::Rectangle<int> box)
    {
        int low = 255, high = 0;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
            {
                const int v = juce::roundToInt (255.0f * image.getPixelAt (x, y).getPerceivedBrightness());
                low = std::min (low, v);
                high = std::max (high, v);
            }
        return high - low;
    };

    std::vector<juce::Image> faces;
    for (int circuit = 0; circuit < 9; ++circuit)
    {
        SCOPED_TRACE ("circuit " + juce::String (circuit));
        ChassisState state;
        const auto image = paintChassis (state, inputsFor (circuit), scale);
        EXPECT_GT (spread (image, nameBox), spread (image, plainBox) + 40) << "the model name";
        faces.push_back (image.getClippedImage (body).createCopy());

        // The expanded view's knob row lies over that place: the name moves where it is asked to.
        auto expanded = inputsFor (circuit);
        expanded.historyExpanded = true;
        expanded.modelName = "BV-TEST";
        expanded.expandedNameCentre = { 600, 764 };
        const auto moved = paintChassis (state, expanded, scale);
        EXPECT_LT (spread (moved, nameBox), spread (moved, plainBox) + 10) << "the old place";
        EXPECT_GT (spread (moved, area (553, 752, 94, 24)), spread (moved, plainBox) + 40) << "the new place";
    }

    // A face showing another's plate (or none) matches it: every pair differs by a few levels on average.
    for (size_t a = 0; a < faces.size(); ++a)
        for (size_t b = a + 1; b < faces.size(); ++b)
        {
            double sum = 0.0;
            for (int y = 0; y < faces[a].getHeight(); ++y)
                for (int x = 0; x < faces[a].getWidth(); ++x)
                {
                    const auto p = faces[a].getPixelAt (x, y), q = faces[b].getPixelAt (x, y);
                    sum += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen())
                         + std::abs (p.getBlue() - q.getBlue());
                }
            EXPECT_GT (sum / (3.0 * faces[a].getWidth() * faces[a].getHeight()), 1.0) << "circuits " << a << " and " << b;
        }
}

// Every face at scales 1, 1.5 and 2 for a person to look at; written only for the render
// script (scripts/render-views.sh sets BV3N_RENDER_DIR), as it takes a while.
TEST (ChassisWindow, RenderEveryFace)
{
    if (juce::SystemStats::getEnvironmentVariable ("BV3N_RENDER_DIR", {}).isEmpty())
        GTEST_SKIP() << "renders only for scripts/render-views.sh";
    ASSERT_TRUE (bv3ntest::haveDisplay()) << "no display: run the tests under xvfb-run";

    struct View : juce::Component
    {
        ChassisState state;
        ChassisInputs inputs;
        void paint (juce::Graphics& g) override { drawChassis (g, inputs, state.refs()); }
    };

    for (int circuit = 0; circuit < 9; ++circuit)
    {
        View view;
        view.inputs = inputsFor (circuit);
        view.inputs.dividerVisible = true;
        view.setSize (1120, 782);
        bv3ntest::TestWindow window (view);
        EXPECT_EQ (bv3ntest::renderView (window, "chassis-face" + juce::String (view.inputs.palette->faceStyle)).size(), 3);
    }
}
