/*
 * Paints a level history from three ring buffers of dB values: input and output filled down to the
 * bottom edge, gain reduction hanging from the 0 dB line. One Mapping turns dB into y for grid and
 * curves alike, so the two agree. The layer flags allow grid, labels and traces to be drawn in
 * separate calls, and nothing is kept between calls. Drawing runs from grid to threshold or time
 * marks, then curves, then value text.
 */
#include "ui/toolkit/StripChart.h"

#include "ui/toolkit/UiFont.h"

#include <cmath>

namespace
{
// Room above the 0 dB line, where the value text sits.
constexpr float topMargin = 14.0f;

struct Mapping
{
    float y, h, axis;

    // Depth in dB below the 0 dB line to a y coordinate; up to 5 % past the bottom edge.
    float operator() (float depth) const
    {
        // With y = 0, h = 114 and axis 30, a depth of 15 gives 14 + 0.5 * 100 = 64. Negative
        // depths stay on the 0 dB line.
        return y + topMargin + juce::jlimit (0.0f, 1.05f, depth / axis) * (h - topMargin);
    }

    float level (float dB) const
    {
        // NaN is drawn as silence, just past the bottom edge. Without this test it would fail dB <
        // 0 and show as 0 dB.
        if (std::isnan (dB))
            return (*this) (axis * 1.05f);
        return (*this) (dB < 0.0f ? -dB : 0.0f);
    }

    // Reduction is already a positive depth, so no sign change; here NaN means none.
    float reduction (float dB) const { return (*this) (std::isnan (dB) ? 0.0f : dB); }
};

juce::uint8 toAlphaByte (float a)
{
    return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (a * 255.0f));
}

void drawLargeGridLine (juce::Graphics& g, const StripChartStyle& style, float x, float pw, float yLine, bool zeroLine,
                        const std::function<float (float, float)>* sampler)
{
    const float a = zeroLine ? 0.4f : 0.24f;
    // The line fades out over its last 112 units, towards the scale labels: 56 units from the end
    // it has half its strength.
    const float xf = x + pw - 112.0f;
    // A null pointer and an empty function both count as no sampler.
    const bool haveSampler = sampler != nullptr && *sampler;

    auto colourAt = [&] (float t)
    {
        const float xs = x + t * pw;
        const float fade = xs < xf ? 1.0f : 1.0f - std::min (1.0f, (xs - xf) / 112.0f);
        // Where the sampler reads below 0.5 the line turns white, at 0.8 of the usual alpha.
        if (haveSampler && (*sampler) (xs, yLine) < 0.5f)
            return juce::Colours::white.withAlpha (toAlphaByte (0.8f * a * fade));
        return style.line.withAlpha (toAlphaByte (a * fade));
    };

    juce::ColourGradient grad (colourAt (0.0f), x, yLine, colourAt (1.0f), x + pw, yLine, false);
    // A gradient only blends between stops, so the colour is sampled along the line. At pw = 1200
    // these stops lie 50 apart, too coarse for the fade, which gets its own every 14 units.
    for (int i = 1; i <= 23; ++i)
        grad.addColour (i / 24.0, colourAt (i / 24.0f));
    if (pw > 0.0f)
        for (int j = 0; j <= 8; ++j)
        {
            const float t = (xf + j * 14.0f - x) / pw;
            if (t > 0.0f && t < 1.0f)
                grad.addColour (t, colourAt (t));
        }

    g.setGradientFill (grad);
    g.fillRect (x, yLine, pw, 1.0f);
}

void drawDashedThreshold (juce::Graphics& g, const StripChartStyle& style, float x, float pw, float yT)
{
    g.setColour (style.line.withAlpha ((juce::uint8) 0x8C));
    // Dashes of 6 every 10 units, the last cut at the right edge.
    for (float xs = x; xs < x + pw; xs += 10.0f)
        g.fillRect (xs, yT - 0.5f, std::min (6.0f, x + pw - xs), 1.0f);
}

// Walks the ring from startIndex, drawn at the left edge, to the sample before it at the right. It
// divides by count - 1, so the caller must ensure at least two samples.
template <typename ToY>
juce::Path tracePath (const float* values, int count, int startIndex, float x, float pw, ToY toY)
{
    juce::Path p;
    for (int i = 0; i < count; ++i)
    {
        // The second modulo handles a negative startIndex: -3 with count 8 gives -3, then 5.
        const int at = ((startIndex + i) % count + count) % count;
        const juce::Point<float> pt (x + (float) i * pw / (float) (count - 1), toY (values[at]));
        if (i == 0)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);
    }
    return p;
}

// Takes the path by value, so closing it here leaves the caller's curve open and its later stroke
// gets no sides or base.
void fillDown (juce::Graphics& g, juce::Path p, float x, float right, float baseY)
{
    p.lineTo (right, baseY);
    p.lineTo (x, baseY);
    p.closeSubPath();
    g.fillPath (p);
}
} // namespace

juce::String stripChartValueText (float currentValue)
{
    // Expects reduction as a negative number, unlike grDb: -3.5 gives "GR 3.5 dB". Positive values
    // and NaN fail the comparison and show 0.0.
    const float reduction = -currentValue > 0.0f ? -currentValue : 0.0f;
    return "GR " + juce::String (reduction, 1) + " dB";
}

void drawGainReductionHistory (juce::Graphics& g, const StripChartStyle& style, const float* inputDb,
                               const float* outputDb, const float* grDb, int count, juce::Point<float> position,
                               juce::Point<float> size, float currentValue, float thresholdDb, int startIndex,
                               int gridStep, bool large, const std::function<float (float, float)>* brightnessSampler,
                               int layers, bool showValueLabel)
{
    const float x = position.x, y = position.y, w = size.x, h = size.y;
    const float axis = large ? 48.0f : 30.0f;
    // The small chart reserves 28 units for its scale; the large one runs curves full width
    // beneath its labels.
    const float pw = large ? w : std::max (w - 28.0f, 0.0f);
    const Mapping map { y, h, axis };
    const auto labelFont = large ? makeUiFont (400, 11.5f, 0.0f) : makeUiFont (500, 6.967213f, 0.0f);

    const bool grid = (layers & stripChartGrid) != 0;
    // The small chart ignores the label flag: its numbers come with the grid.
    const bool labels = large ? (layers & stripChartLabels) != 0 : grid;

    if (grid || labels)
    {
        g.setFont (labelFont);
        for (int d = 0; d >= -(int) axis; d -= 6)
        {
            const float yLine = map ((float) -d);

            if (grid)
            {
                if (large)
                {
                    drawLargeGridLine (g, style, x, pw, yLine, d == 0, brightnessSampler);
                }
                else
                {
                    g.setColour (style.line.withAlpha ((juce::uint8) (d == 0 ? 0x4C : 0x24)));
                    g.fillRect (x, yLine, pw, 1.0f);
                }
            }

            if (labels)
            {
                g.setColour (style.line.withAlpha ((juce::uint8) 0xBF));
                // The limit keeps the lowest number inside: at -48 the line lies on y + h, and the
                // box would otherwise end 7 units below it.
                if (large)
                    g.drawText (juce::String (d), juce::Rectangle<float> (x + w - 36.0f, std::min (y + h - 15.0f, yLine - 7.0f), 30.0f, 14.0f),
                                juce::Justification::centredRight, false);
                else
                    g.drawText (juce::String (d), juce::Rectangle<float> (x + w - 23.0f, yLine - 5.0f, 21.0f, 10.0f),
                                juce::Justification::centredLeft, false);
            }
        }

        if (! large && grid)
        {
            g.setColour (style.line.withAlpha ((juce::uint8) 0x99));
            g.drawText ("dB", juce::Rectangle<float> (x + w - 23.0f, y - 1.0f, 21.0f, 9.0f), juce::Justification::centredLeft,
                        false);
        }
    }

    // This also skips the value text, so showValueLabel has no effect without the trace layer.
    if ((layers & stripChartTraces) == 0)
        return;

    if (large)
    {
        // A threshold off the 48 dB scale gets no line instead of one stuck to an edge. The half
        // added here cancels the half taken off when drawing, so dashes sit on whole units.
        if (std::isfinite (thresholdDb) && thresholdDb >= -48.0f && thresholdDb <= 0.0f)
            drawDashedThreshold (g, style, x, pw, std::round (map (-thresholdDb)) + 0.5f);
    }
    else if (gridStep > 0 && gridStep < count)
    {
        g.setColour (style.line.withAlpha ((juce::uint8) 0x1A));
        for (int k = gridStep; k < count; k += gridStep)
        {
            // Counts samples back from the right edge: pw = 300, count = 60 and gridStep = 10 put
            // marks at 250, 200 and so on down to 50.
            const float xk = x + pw - (float) k * (pw / (float) count);
            for (float yy = y; yy < y + h; yy += 9.0f)
                g.fillRect (xk, yy, 1.0f, 5.0f);
        }
    }

    juce::Graphics::ScopedSaveState save (g);
    // Cuts off curves that Mapping sends past the bottom. The clip lasts until the function
    // returns, so it covers the value text too.
    g.reduceClipRegion (juce::Rectangle<float> (x, y, pw, h + 1.0f).toNearestInt());

    // A missing buffer or fewer than two samples drops the curves but not the value text.
    if (count >= 2 && inputDb != nullptr && outputDb != nullptr && grDb != nullptr)
    {
        const auto levelY = [&map] (float v) { return map.level (v); };
        const auto reductionY = [&map] (float v) { return map.reduction (v); };
        const auto input = tracePath (inputDb, count, startIndex, x, pw, levelY);
        const auto output = tracePath (outputDb, count, startIndex, x, pw, levelY);
        const auto reduction = tracePath (grDb, count, startIndex, x, pw, reductionY);

        auto stroke = [&g] (const juce::Path& p, float width)
        {
            g.strokePath (p, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        };

        g.setColour (style.light ? juce::Colours::white.withAlpha ((juce::uint8) 0x1A) : style.line.withAlpha ((juce::uint8) 0x17));
        fillDown (g, input, x, x + pw, y + h);
        g.setColour (style.line.withAlpha ((juce::uint8) 0x99));
        stroke (input, 1.2f);

        g.setColour (style.line.withAlpha ((juce::uint8) 0x42));
        fillDown (g, output, x, x + pw, y + h);
        g.setColour (style.line.withAlpha ((juce::uint8) 0xF2));
        stroke (output, 1.4f);

        g.setColour (style.accent.withAlpha ((juce::uint8) 0x14));
        // The base is the 0 dB line, not the bottom, so the filled area grows downwards with the
        // reduction.
        fillDown (g, reduction, x, x + pw, y + topMargin);
        g.setColour (style.accent.withAlpha ((juce::uint8) 0xF2));
        stroke (reduction, 1.6f);
    }

    if (showValueLabel)
    {
        g.setFont (makeUiFont (500, 7.377049f, 0.06f));
        g.setColour (style.accent);
        g.drawText (stripChartValueText (currentValue), juce::Rectangle<float> (x + pw - 110.0f, y + 2.0f, 104.0f, 11.0f),
                    juce::Justification::centredRight, false);
    }
}
