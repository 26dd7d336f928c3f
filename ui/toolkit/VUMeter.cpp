/*
 * Shows gain reduction as a needle, or as a transfer curve beside a level history. A timer polls
 * the value source into shownValue and requests repaints; paint then draws the well, face, one of
 * the two views, the glass and the name plate, in that order. The curve settings and history
 * arrays are public and are read as they stand at paint time. Needle, scale and target zone share
 * one pivot and unit, so they stay aligned at different sizes.
 */
#include "ui/toolkit/VUMeter.h"

#include "ui/toolkit/Inks.h"
#include "ui/toolkit/StripChart.h"
#include "ui/toolkit/UiFont.h"
#include "ui/toolkit/VuPainters.h"

#include <cmath>
#include <limits>

namespace
{
using Pt = juce::Point<float>;

using inks::white;
using inks::black;
} // namespace

VUMeter::VUMeter()
{
    // Ticks begin before the owner has set a source; until then timerCallback leaves polledValue
    // as it is.
    startTimer (16);
}

VUMeter::~VUMeter()
{
    // Stopping comes first, so no later tick can call into what the source captured.
    stopTimer();
    valueSource = nullptr;
}

void VUMeter::timerCallback()
{
    if (valueSource)
        polledValue = valueSource();

    const bool changed = std::abs (polledValue - shownValue) > repaintThreshold;
    shownValue = polledValue;
    // Curve mode repaints at every tick, because the curve settings and history can change while
    // the polled value stays still.
    if (changed || curveMode)
        repaint();
}

float VUMeter::curveOutputAt (float x) const
{
    const float t = (x + 60.0f) / 60.0f;

    if (curveTableValid)
    {
        // Maps -60..0 dB to table positions 0..90 and interpolates. An input of -19.5 gives k =
        // 60.75, three quarters of the way from entry 60 to entry 61. At 0 dB both indices become
        // 90, so the read stays inside the table.
        const float k = juce::jlimit (0.0f, 90.0f, 90.0f * t);
        const int i0 = (int) k;
        const int i1 = std::min (i0, curvePoints - 2) + 1;
        return curveTable[i0] + (curveTable[i1] - curveTable[i0]) * (k - (float) i0);
    }

    // The minimum knee width of 0.5 dB keeps the division below away from zero, and the ratio
    // floor of 1 rules out expansion.
    const float kw = std::max (24.0f * curveKnee, 0.5f);
    const float r = std::max (curveRatio, 1.0f);
    const float d = x - curveThresholdDb;
    if (d <= -kw / 2.0f)
        return x;
    if (d >= kw / 2.0f)
        return curveThresholdDb + d / r;
    // The quadratic meets both straight parts at the knee's edges. With threshold -30, ratio 4 and
    // knee 0.5 the width is 12 dB: an input of -30 gives -31.125, and -24 gives -28.5, just as the
    // line above the knee does.
    return x + (1.0f / r - 1.0f) * (d + kw / 2.0f) * (d + kw / 2.0f) / (2.0f * kw);
}

void VUMeter::paint (juce::Graphics& g)
{
    const auto& pal = palette != nullptr ? *palette : getModelPalette (0);
    const int fs = pal.faceStyle;
    const auto geo = vuFaceGeometry ((float) getWidth(), (float) getHeight());
    const auto face = geo.face;

    drawMeterWell (g, fs, { 0.0f, 0.0f }, { (float) getWidth(), (float) getHeight() });

    g.setColour (juce::Colour (0xFF0B0B0Bu));
    g.fillRect (face.expanded (1.0f));

    {
        // The clip keeps the view and the glass inside the face. It ends before the name plate,
        // whose fixed position can reach above the face's top edge.
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (face.toNearestInt());

        drawVuFace (g, fs, face.getPosition(), { face.getWidth(), face.getHeight() });

        if (curveMode)
            paintCurveView (g, fs, face);
        else
            paintNeedleView (g, fs, face, geo.unit, geo.pivot);

        drawVuGlass (g, face.getPosition(), { face.getWidth(), face.getHeight() });
    }

    // Placed for the editor's 612 px meter.
    drawVuNamePlate (g, 306.0f);
}

void VUMeter::paintNeedleView (juce::Graphics& g, int fs, juce::Rectangle<float> face, float u, Pt pivot)
{
    const bool linear = fs == 1;
    const auto ink = vuScaleInk (fs);
    const float fx = face.getX(), fy = face.getY(), fw = face.getWidth(), fh = face.getHeight();

    drawVuScale (g, ink, linear, face.getPosition(), { fw, fh }, 1.0f, 1.0f);

    if (caption.isNotEmpty())
    {
        // Dividing by 1.22 cancels a factor in makeUiFont, leaving a height of 43.2 units inside
        // the 44 unit box.
        g.setFont (makeUiFont (700, 36.0f * u / 1.22f, 0.12f));
        const juce::Rectangle<float> box (fx + fw / 2.0f - 200.0f * u, fy + fh - 15.0f - 44.0f * u, 400.0f * u, 44.0f * u);
        // A copy one pixel lower, dark under light ink and light under dark ink, makes the caption
        // look engraved.
        g.setColour (perceivedBrightness (ink) > 0.6f ? black (0x8C) : white (0x6B));
        g.drawText (caption, box.translated (0.0f, 1.0f), juce::Justification::centredBottom, true);
        g.setColour (ink);
        g.drawText (caption, box, juce::Justification::centredBottom, true);
    }

    if (showZone && zoneHigh > 0.01f)
    {
        // Reductions are positive here but the scale runs negative, so the high end gives the left
        // angle: a zone of 3 to 6 dB runs from -6 to -3. Both ends are held to -50..0, and the arc
        // uses the scale's own radius of 828 units.
        const float from = needleAngle (needleDeflection (-std::min (zoneHigh, 50.0f), linear));
        const float to = needleAngle (needleDeflection (std::max (std::min (0.0f, -zoneLow), -50.0f), linear));
        juce::Path arc;
        arc.addCentredArc (pivot.x, pivot.y, 828.0f * u, 828.0f * u, 0.0f, from, to, true);
        g.setColour (juce::Colour (0x6BE2A44Au));
        g.strokePath (arc, juce::PathStrokeType (10.0f * u, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // A NaN reading parks the needle at the left end. A reading of 0 dB sits at the right end of
    // the segmented scale, but at 40/60 of the linear one, which goes on to +20.
    const float value = std::isnan (shownValue) ? -50.0f : juce::jlimit (-50.0f, 0.0f, shownValue);
    const float a = needleAngle (needleDeflection (value, linear));
    const auto tip = alongNeedle (pivot, 846.0f * u, a);
    const float thickness = 0.0032f * fw;
    const Pt shadowOffset (2.0f, 2.5f);

    g.setColour (black (fs == 2 ? 0x73 : 0x47));
    // The shadow goes first so that the needle covers it. The pivot lies below the face, and the
    // clip set in paint cuts both lines at the bottom edge.
    g.drawLine ({ pivot + shadowOffset, tip + shadowOffset }, thickness);

    const bool pale = fs == 2;
    g.setGradientFill (juce::ColourGradient (juce::Colour (pale ? 0xFFF4F4F2u : 0xFF0E0D0Cu), tip,
                                             juce::Colour (pale ? 0xFFC9CACCu : 0xFF332E29u), pivot, false));
    g.drawLine ({ pivot, tip }, thickness);
}

void VUMeter::paintCurveView (juce::Graphics& g, int fs, juce::Rectangle<float> face)
{
    const auto accents = faceAccentColours (fs);
    const StripChartStyle style { accents.base, accents.active, fs == 2 };
    const auto line = style.line;
    const bool light = style.light;
    const float fx = face.getX(), fy = face.getY(), fw = face.getWidth(), fh = face.getHeight();

    drawVuFace (g, fs, face.getPosition(), { fw, fh });
    if (! light)
    {
        g.setColour (black (13));
        g.fillRect (face);
    }

    // The 172 px are the 164 px offset of the right panel plus an 8 px margin; the 50 px are 42
    // above and 8 below. A 580 px face gives a right panel 408 px wide.
    const Pt s (std::max (fw - 172.0f, 0.0f), std::max (fh - 50.0f, 0.0f));
    const juce::Rectangle<float> left (fx + 8.0f, fy + 42.0f, 148.0f, s.y);
    const juce::Rectangle<float> right (fx + 164.0f, fy + 42.0f, s.x, s.y);

    auto panel = [&] (juce::Rectangle<float> area, juce::Rectangle<float> header)
    {
        g.setColour (light ? white (0x0D) : black (0x1A));
        g.fillRoundedRectangle (area, 3.0f);
        g.setColour (black (0x33));
        g.fillRoundedRectangle (header, 1.0f);
        g.setColour (black (light ? 0x80 : 0x47));
        g.drawRoundedRectangle (area, 3.0f, 1.0f);
    };
    panel (left, { fx + 9.5f, fy + 42.0f, 145.0f, 2.0f });
    panel (right, { right.getX() + 1.5f, right.getY(), std::max (s.x - 3.0f, 0.0f), 2.0f });

    // Transfer curve.
    const Pt t0 (fx + 14.0f, fy + 48.0f);
    // The plot is the left panel less 6 px on each side. Its 136 px split into five steps of 27.2,
    // so the grid lines stand 12 dB apart on both axes.
    const float plotW = 136.0f, plotH = std::max (s.y - 12.0f, 0.0f);
    {
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (juce::Rectangle<float> (t0.x, t0.y, plotW, plotH).toNearestInt());

        g.setColour (line.withAlpha ((juce::uint8) 0x1F));
        for (int k = 1; k <= 4; ++k)
        {
            g.fillRect (t0.x + 27.2f * (float) k, t0.y, 1.0f, plotH);
            g.fillRect (t0.x, t0.y + plotH * 0.2f * (float) k, plotW, 1.0f);
        }

        auto pointAt = [&] (float inputDb)
        {
            const float t = (inputDb + 60.0f) / 60.0f;
            // Output 0 dB lands at the top and -60 at the bottom; values beyond are held to the
            // plot's edge.
            return t0 + Pt (plotW * t, plotH * juce::jlimit (0.0f, 1.0f, curveOutputAt (inputDb) / -60.0f));
        };

        juce::Path curve;
        for (int i = 0; i < curvePoints; ++i)
        {
            // These inputs fall on the table's own entries, 2/3 dB apart, so a valid table is
            // drawn point for point.
            const auto pt = pointAt ((float) i * 60.0f / 90.0f - 60.0f);
            if (i == 0)
                curve.startNewSubPath (pt);
            else
                curve.lineTo (pt);
        }

        // A copy of the curve is closed through the two bottom corners for the fill, which leaves
        // the stroked curve open.
        auto area = curve;
        area.lineTo (t0.x + plotW, t0.y + plotH);
        area.lineTo (t0.x, t0.y + plotH);
        area.closeSubPath();
        g.setColour (line.withAlpha ((juce::uint8) 0x33));
        g.fillPath (area);
        g.setColour (line.withAlpha ((juce::uint8) 0xE6));
        g.strokePath (curve, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        if (curveThresholdDb > -60.0f)
        {
            g.setColour (line.withAlpha ((juce::uint8) 0x40));
            const float x = t0.x + (curveThresholdDb + 60.0f) / 60.0f * plotW;
            for (float y = t0.y; y < t0.y + plotH; y += 9.0f)
                g.fillRect (x, y, 1.0f, 5.0f);
        }

        // The dot uses the curve's own mapping, so it sits on the line; a NaN input puts it at the
        // left end.
        const auto dot = pointAt (std::isnan (curveInputDb) ? -60.0f : juce::jlimit (-60.0f, 0.0f, curveInputDb));
        g.setColour (line.withAlpha ((juce::uint8) 0xE6));
        g.drawEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (dot), 1.4f);
        g.setColour (white (0xE6));
        g.fillEllipse (juce::Rectangle<float> (3.2f, 3.2f).withCentre (dot));
    }

    // Strip chart.
    const juce::Rectangle<float> chart (right.getX() + 5.0f, right.getY() + 5.0f, std::max (s.x - 10.0f, 0.0f),
                                        std::max (s.y - 10.0f, 0.0f));
    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (chart.toNearestInt());
    // The write index doubles as the start index because the next slot to be overwritten holds the
    // oldest sample. A dash every 60 samples divides the 300 into five spans. The compact layout
    // has no threshold line, hence the NaN.
    drawGainReductionHistory (g, style, historyInDb, historyOutDb, historyGrDb, historyLength, chart.getPosition(),
                              { chart.getWidth(), chart.getHeight() }, shownValue,
                              std::numeric_limits<float>::quiet_NaN(), historyWriteIndex, 60, false, nullptr,
                              stripChartGrid | stripChartTraces, true);
}
