// Needle law, rail lengths, strip chart rows and marks, drawn into images.
#include "ui/toolkit/GrRailMeter.h"
#include "ui/toolkit/StripChart.h"
#include "ui/toolkit/VUMeter.h"
#include "ui/toolkit/VuPainters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

const StripChartStyle darkInk { juce::Colour (0xFF4A3A20u), juce::Colour (0xFFB8443Au), false };
// Level ink red, reduction ink blue, so each check can tell the traces apart.
const StripChartStyle redBlue { juce::Colour (0xFFFF0000u), juce::Colour (0xFF0000FFu), false };

// The plot is 320 x 128 at the image's origin; the image has room below it.
constexpr int plotHeight = 128;

enum Ink { anyInk, levelInk, reductionInk };

bool hasInk (juce::Colour c, Ink ink)
{
    if (c.getAlpha() == 0)
        return false;
    return ink == anyInk || (ink == levelInk ? c.getRed() > c.getBlue() : c.getBlue() > c.getRed());
}

// Top-most and bottom-most rows above maxRow in column x with that ink; -1 when none.
std::pair<int, int> inkRows (const juce::Image& image, int x, int maxRow, Ink ink = anyInk)
{
    int top = -1, bottom = -1;
    for (int y = 0; y < maxRow; ++y)
        if (hasInk (image.getPixelAt (x, y), ink))
        {
            if (top < 0)
                top = y;
            bottom = y;
        }
    return { top, bottom };
}

int inkPixels (const juce::Image& image)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += image.getPixelAt (x, y).getAlpha() > 0;
    return n;
}

struct Traces
{
    std::vector<float> in, out, gr;
    Traces (int n, float inDb, float outDb, float grDb) : in ((size_t) n, inDb), out ((size_t) n, outDb), gr ((size_t) n, grDb) {}
};

juce::Image drawChart (const StripChartStyle& style, const Traces* t, bool large, int layers, float threshold = notANumber,
                       int gridStep = 1000, const std::function<float (float, float)>* sampler = nullptr)
{
    juce::Image image (juce::Image::ARGB, 320, plotHeight + 12, true);
    juce::Graphics g (image);
    drawGainReductionHistory (g, style, t ? t->in.data() : nullptr, t ? t->out.data() : nullptr, t ? t->gr.data() : nullptr,
                              t ? (int) t->in.size() : 300, { 0.0f, 0.0f },
                              { 320.0f, (float) plotHeight }, 0.0f, threshold, 0, gridStep, large, sampler, layers, false);
    return image;
}
} // namespace

TEST (NeedleLaw, SegmentAndLinearFaces)
{
    struct Case { float dB; bool linear; float deflection; };
    const Case cases[] = {
        { -3.0f, false, 0.732f + (1.0f - 0.732f) * 0.4f },
        { -3.0f, true, 37.0f / 60.0f },
        { -10.0f, false, 0.5f },
        { -30.0f, false, 0.217f },
        { -60.0f, false, 0.0f },
        { -60.0f, true, 0.0f },
        { 1.0f, false, 1.0f },
        { 25.0f, true, 1.0f },
        { notANumber, false, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.dB) + (c.linear ? " linear" : " segment"));
        EXPECT_NEAR (needleDeflection (c.dB, c.linear), c.deflection, 1e-6f);
    }

    EXPECT_NEAR (juce::radiansToDegrees (needleAngle (needleDeflection (-3.0f, false))), 18.8f, 0.05f);
    EXPECT_NEAR (juce::radiansToDegrees (needleAngle (needleDeflection (-3.0f, true))), 6.46f, 0.05f);
    EXPECT_NEAR (juce::radiansToDegrees (needleAngle (0.0f)), -27.7f, 1e-4f);
}

TEST (NeedleLaw, CurveViewFallsBackToTheSoftKneeUntilATableArrives)
{
    VUMeter meter;
    EXPECT_FLOAT_EQ (meter.curveOutputAt (-40.0f), -40.0f);        // below threshold -30
    EXPECT_FLOAT_EQ (meter.curveOutputAt (-10.0f), -25.0f);        // 20 dB over at 4:1
    EXPECT_NEAR (meter.curveOutputAt (-30.0f), -30.0f - 0.75f * 0.0625f, 1e-5f); // inside the 0.5 dB knee

    for (int i = 0; i < VUMeter::curvePoints; ++i)
        meter.curveTable[i] = (float) i;
    meter.curveTableValid = true;
    EXPECT_FLOAT_EQ (meter.curveOutputAt (-30.0f), 45.0f);
    EXPECT_FLOAT_EQ (meter.curveOutputAt (0.0f), 90.0f);
    EXPECT_NEAR (meter.curveOutputAt (-59.0f), 1.5f, 1e-4f);
}

TEST (RailMeter, FillsFollowTheNeedleSpacingAndTheLevelFloor)
{
    struct Case { float reduction; float fill; };
    for (const auto& c : { Case { 10.0f, 0.5f / 0.783f }, Case { 30.0f, 1.0f }, Case { 45.0f, 1.0f }, Case { 0.0f, 0.0f },
                           Case { -3.0f, 0.0f }, Case { notANumber, 0.0f } })
    {
        SCOPED_TRACE (c.reduction);
        EXPECT_NEAR (railReductionFill (c.reduction), c.fill, 1e-6f);
    }

    EXPECT_FLOAT_EQ (railLevelFill (3.0f), 0.0f);
    EXPECT_FLOAT_EQ (railLevelFill (-30.0f), 0.5f);
    EXPECT_FLOAT_EQ (railLevelFill (-100.0f), 1.0f);
}

TEST (RailMeter, TimerLimitsTheSourceValues)
{
    GrRailMeter rail;
    rail.timerCallback(); // no source: nothing changes
    EXPECT_EQ (rail.grA, 0.0f);

    rail.valueSource = [] (float& a, float& b, float& pa, float& pb)
    {
        EXPECT_EQ (a + b + pa + pb, 0.0f); // preset to 0
        a = -3.0f;
        b = 45.0f;
        pa = notANumber;
        pb = 12.5f;
    };
    rail.timerCallback();
    EXPECT_EQ (rail.grA, 0.0f);
    EXPECT_EQ (rail.grB, 30.0f);
    EXPECT_EQ (rail.grPeakA, 0.0f);
    EXPECT_EQ (rail.grPeakB, 12.5f);

    rail.valueSource = nullptr;
    rail.timerCallback();
    EXPECT_EQ (rail.grPeakB, 12.5f); // keeps the last values
}

TEST (RailMeter, BarsHangFromTheTopOrRiseFromTheBottom)
{
    struct Case { bool level; float fill; int inkFrom, inkTo; };
    // A 100 px rail: reduction bars run from the top, level bars from fill x h to the bottom.
    const Case cases[] = {
        { false, 0.5f, 0, 50 },
        { true, 0.25f, 25, 100 },
        { true, 0.996f, -1, -1 }, // 0.4 px: no bar
        { false, 0.004f, -1, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.level ? "level " : "reduction ") + juce::String (c.fill));
        juce::Image image (juce::Image::ARGB, 13, 102, true);
        {
            juce::Graphics g (image);
            drawRailBar (g, c.level, false, { 0.0f, 0.0f }, { 13.0f, 100.0f }, c.fill, -1.0f);
        }
        // The bar is the only saturated ink down the rail's middle.
        int from = -1, to = -1;
        for (int y = 0; y < 100; ++y)
            if (image.getPixelAt (6, y).getSaturation() > 0.4f && image.getPixelAt (6, y).getBrightness() > 0.25f)
            {
                if (from < 0)
                    from = y;
                to = y + 1;
            }
        if (c.inkFrom < 0)
        {
            EXPECT_EQ (from, -1);
            continue;
        }
        EXPECT_NEAR (from, c.inkFrom, 1);
        EXPECT_NEAR (to, c.inkTo, 2);
    }
}

TEST (RailMeter, PeakTickLightsAboveMinusPointOneDb)
{
    GrRailMeter rail;
    rail.setSize (88, 120);
    auto tickColour = [&] (float peakDb)
    {
        rail.levelPeakLeftDb = peakDb;
        juce::Image image (juce::Image::ARGB, 88, 120, true);
        juce::Graphics g (image);
        rail.paint (g);
        return image.getPixelAt (44 - 35 + 41 + 6, 0); // left level rail, tick at the top
    };
    const auto lit = tickColour (-0.05f);
    EXPECT_GT (lit.getRed(), 200);
    EXPECT_LT (lit.getGreen(), 120);
    const auto plain = tickColour (-0.2f);
    EXPECT_GT (plain.getGreen(), 150);
    EXPECT_EQ (tickColour (-99.5f), tickColour (-150.0f)); // no tick at -99 dB and below
}

TEST (StripChart, ConstantValuesLandOnTheirRows)
{
    // Plot height 128 with the 0 dB line at 14: depth d maps to 14 + d / axis x 114.
    struct Case { const char* name; Ink ink; bool large; float inDb; float grDb; int expectTop; int expectBottom; };
    const Case cases[] = {
        { "compact -15", levelInk, false, -15.0f, 0.0f, 71, -1 },
        { "large -24", levelInk, true, -24.0f, 0.0f, 71, -1 },
        { "large +2 on the 0 dB line", levelInk, true, 2.0f, 0.0f, 14, -1 },
        { "compact -35 below the edge", levelInk, false, -35.0f, 0.0f, -1, -1 },
        { "large reduction 12", reductionInk, true, -60.0f, 12.0f, 14, 42 },
        { "compact reduction 0 on the 0 dB line", reductionInk, false, -60.0f, 0.0f, 14, 14 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const Traces traces (300, c.inDb, -60.0f, c.grDb);
        const auto image = drawChart (redBlue, &traces, c.large, stripChartTraces);
        const auto rows = inkRows (image, 150, plotHeight, c.ink);
        if (c.expectTop < 0)
        {
            EXPECT_EQ (rows.first, -1); // clipped away, area empty
            continue;
        }
        EXPECT_NEAR (rows.first, c.expectTop, 1);
        if (c.expectBottom >= 0)
            EXPECT_NEAR (rows.second, c.expectBottom, 1);
        else
            EXPECT_EQ (rows.second, plotHeight - 1); // the input area runs down to the bottom
    }
}

TEST (StripChart, ThresholdAndTimeDashes)
{
    // Without arrays the pass draws the marks alone.
    struct Case { const char* name; bool large; float threshold; int gridStep; int expectedRow; };
    const Case cases[] = {
        { "threshold -50", true, -50.0f, 60, -1 },
        { "threshold NaN", true, notANumber, 60, -1 },
        { "threshold -48", true, -48.0f, 60, 128 }, // 14 + 114, on the plot's edge
        { "threshold 0", true, 0.0f, 60, 14 },
        { "threshold -24", true, -24.0f, 60, 71 },
        { "compact: no dashes at gridStep >= count", false, notANumber, 300, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto image = drawChart (darkInk, nullptr, c.large, stripChartTraces, c.threshold, c.gridStep);
        int marks = 0, row = -1;
        for (int y = 0; y < plotHeight - 1; ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                    ++marks, row = y;
        if (c.expectedRow < 0)
        {
            EXPECT_EQ (marks, 0);
            continue;
        }
        if (c.expectedRow < plotHeight - 1)
        {
            EXPECT_GT (marks, 150);
            EXPECT_EQ (row, c.expectedRow);
        }
        // Six of every ten pixels along the line.
        int dashes = 0;
        for (int x = 0; x < 320; ++x)
            dashes += image.getPixelAt (x, c.expectedRow).getAlpha() > 0;
        EXPECT_EQ (dashes, 32 * 6);
    }

    // Compact, 300 samples, a dash every 60: four dashed verticals.
    const auto image = drawChart (darkInk, nullptr, false, stripChartTraces, notANumber, 60);
    int columns = 0;
    for (int x = 0; x < 292; ++x)
        columns += image.getPixelAt (x, 28).getAlpha() > 0 && image.getPixelAt (x, 37).getAlpha() > 0
                   && image.getPixelAt (x, 33).getAlpha() == 0;
    EXPECT_GE (columns, 4);
    EXPECT_LE (columns, 8); // each dash covers at most two columns
}

TEST (StripChart, ValueLabel)
{
    struct Case { float value; const char* text; };
    for (const auto& c : { Case { -3.5f, "GR 3.5 dB" }, Case { 1.0f, "GR 0.0 dB" }, Case { 0.0f, "GR 0.0 dB" },
                           Case { notANumber, "GR 0.0 dB" }, Case { -12.04f, "GR 12.0 dB" } })
        EXPECT_EQ (stripChartValueText (c.value), juce::String (c.text));
}

TEST (StripChart, LargeGridFollowsTheFaceBrightnessAndFadesAtTheRight)
{
    // Bright face on the left half, dark on the right.
    const std::function<float (float, float)> sampler = [] (float x, float) { return x < 160.0f ? 1.0f : 0.0f; };
    const auto image = drawChart (darkInk, nullptr, true, stripChartGrid, notANumber, 0, &sampler);

    const auto zeroLine = 14;
    const auto left = image.getPixelAt (40, zeroLine);
    const auto right = image.getPixelAt (180, zeroLine);
    EXPECT_GT (left.getAlpha(), 80);
    EXPECT_LT (left.getBrightness(), 0.5f);  // dark ink over the bright face
    EXPECT_GT (right.getBrightness(), 0.9f); // white over the dark face
    EXPECT_LE (image.getPixelAt (319, zeroLine).getAlpha(), 2); // faded out
    EXPECT_GT (image.getPixelAt (250, zeroLine).getAlpha(), image.getPixelAt (300, zeroLine).getAlpha());
    EXPECT_GT (image.getPixelAt (40, zeroLine).getAlpha(), image.getPixelAt (40, 28).getAlpha()); // 0 dB line stronger

    // Nine lines down to -48 (on the plot's edge); the labels come with their own layer.
    EXPECT_EQ (inkRows (image, 40, plotHeight + 12).second, plotHeight);
    EXPECT_GT (inkPixels (drawChart (darkInk, nullptr, true, stripChartLabels)), 50);
}
