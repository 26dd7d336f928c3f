/*
 * Draws vertical meter rails and feeds the reduction pair from a callback. Each timer tick pulls
 * four reduction values, limits them and asks for a repaint; paint then turns dB into rail
 * fractions for one shared bar painter. The tick leaves the public level fields alone, so they
 * have to be set from outside. The component does not start its own timer either.
 */
#include "ui/toolkit/GrRailMeter.h"

#include "ui/toolkit/VuPainters.h"

#include <cmath>

namespace
{
constexpr float railWidth = 13.0f;

// Levels at or below -99 dB, such as the initial -100, and NaN give -1, which drawRailBar takes as
// no tick.
float railPeak (float peakDb)
{
    return peakDb > -99.0f ? railLevelFill (peakDb) : -1.0f;
}

// jlimit would let NaN through, since both of its comparisons fail, hence the separate test.
float limitReduction (float v)
{
    return std::isnan (v) ? 0.0f : juce::jlimit (0.0f, 30.0f, v);
}
} // namespace

float railReductionFill (float reductionDb)
{
    if (std::isnan (reductionDb))
        return 0.0f;
    // 0.783 is the segmented law's span from -30 dB to 0 dB.
    return juce::jlimit (0.0f, 1.0f, (1.0f - needleDeflection (-reductionDb, false)) / 0.783f);
}

// Gives the distance down from the top, not the bar's length: -15 dB gives 0.25, and the bar then
// fills the lower three quarters. NaN gives 1, an empty bar.
float railLevelFill (float levelDb)
{
    if (std::isnan (levelDb))
        return 1.0f;
    return juce::jlimit (0.0f, 1.0f, levelDb / -60.0f);
}

void drawRailBar (juce::Graphics& g, bool levelMode, bool clipLit, juce::Point<float> position,
                  juce::Point<float> size, float fill, float peak)
{
    const float x = position.x, y = position.y, w = size.x, h = size.y;
    const juce::Rectangle<float> rail (x, y, w, h);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF050505u), x, y, juce::Colour (0xFF070706u), x + w, y, false));
    g.fillRoundedRectangle (rail, 2.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
    g.fillRect (x + 1.0f, y + h, w - 2.0f, 1.0f);

    const float top = levelMode ? y + fill * h : y;
    const float length = levelMode ? h - fill * h : fill * h;

    if (length > 0.5f)
    {
        // The clip fits the bar to the rail's rounded corners and trims the reduction outline. It
        // ends with this block, so the tick and the glass are drawn without it.
        juce::Graphics::ScopedSaveState save (g);
        juce::Path clip;
        clip.addRoundedRectangle (rail, 2.0f);
        g.reduceClipRegion (clip);

        if (levelMode)
        {
            // The gradient spans the whole rail rather than the bar, so a colour marks a fixed
            // level: a stop is dB / -60, for example -30 / -60 = 0.5.
            juce::ColourGradient grad (juce::Colour (0xFFD8402Cu), x, y, juce::Colour (0xFF2F8F44u), x, y + h, false);
            grad.addColour (0.05, juce::Colour (0xFFD8402Cu));        // -3 dBFS
            grad.addColour (0.0583333, juce::Colour (0xFFD9C03Au));   // -3.5
            grad.addColour (0.2333333, juce::Colour (0xFF7FBF3Fu));   // -14
            grad.addColour (0.5, juce::Colour (0xFF3F9F48u));         // -30
            g.setGradientFill (grad);
            g.fillRoundedRectangle (x + 1.0f, top, w - 2.0f, length, 1.0f);
        }
        else
        {
            g.setColour (juce::Colour (0xFFBD2F1Bu));
            g.fillRoundedRectangle (x + 1.0f, y, w - 2.0f, length, 1.0f);
            g.setColour (juce::Colour (0x4CBD2F1Bu));
            // The outline is larger than the bar, so what the clip leaves is mainly a translucent
            // line about 1.5 units below the bar's end.
            g.drawRoundedRectangle (x - 0.5f, y - 1.5f, std::max (w + 1.0f, 0.0f), std::max (length + 3.0f, 0.0f), 2.0f, 1.5f);
        }
    }

    if (peak >= 0.0f)
    {
        const float py = y + peak * h;
        if (levelMode)
        {
            g.setColour (clipLit ? juce::Colour (0xFFFF5A40u) : juce::Colours::white.withAlpha ((juce::uint8) 0xCC));
            g.fillRect (x, py - 0.5f, w, 1.5f);
        }
        else
        {
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xFFD16F61u), x, py, juce::Colour (0xFFBD2F1Bu), x, py + 1.5f, false));
            g.fillRect (x, py, w, 1.5f);
        }
    }

    juce::ColourGradient glass (juce::Colours::black.withAlpha ((juce::uint8) 0x59), x, y,
                                juce::Colours::black.withAlpha ((juce::uint8) 0x4C), x + w, y, false);
    glass.addColour (0.45, juce::Colours::white.withAlpha ((juce::uint8) 0x12));
    g.setGradientFill (glass);
    g.fillRoundedRectangle (rail, 2.0f);
}

GrRailMeter::GrRailMeter() = default;

GrRailMeter::~GrRailMeter()
{
    stopTimer();
    valueSource = nullptr;
}

void GrRailMeter::timerCallback()
{
    if (! valueSource)
        return;

    // Zeroed first, so an output the source leaves untouched reads as no reduction.
    float a = 0.0f, b = 0.0f, pa = 0.0f, pb = 0.0f;
    valueSource (a, b, pa, pb);
    grA = limitReduction (a);
    grB = limitReduction (b);
    grPeakA = limitReduction (pa);
    grPeakB = limitReduction (pb);

    if (isVisible())
        repaint();
}

void GrRailMeter::paint (juce::Graphics& g)
{
    const float h = (float) getHeight();
    // The rails take up 57 + 13 = 70 units, so starting 35 left of the middle centres them. The
    // gaps are 3 within a pair and 12 between the pairs.
    const float x0 = (float) (getWidth() / 2 - 35);
    const juce::Point<float> size (railWidth, h);

    drawRailBar (g, false, false, { x0, 0.0f }, size, railReductionFill (grA), railReductionFill (grPeakA));
    drawRailBar (g, false, false, { x0 + 16.0f, 0.0f }, size, railReductionFill (grB), railReductionFill (grPeakB));
    drawRailBar (g, true, levelPeakLeftDb > -0.1f, { x0 + 41.0f, 0.0f }, size, railLevelFill (levelLeftDb),
                 railPeak (levelPeakLeftDb));
    drawRailBar (g, true, levelPeakRightDb > -0.1f, { x0 + 57.0f, 0.0f }, size, railLevelFill (levelRightDb),
                 railPeak (levelPeakRightDb));
}
