/*
 * Draws a scrolling chart of input, output and gain reduction from a ring of records that the
 * audio thread fills. Each timer tick eases the shown time span towards its target and repaints.
 * Painting reduces the ring to about one value per physical pixel column, smooths the columns and
 * layers the traces between a cached background and a cached glass. The zoom controls change only
 * the target span, while pausing copies the ring so that reduceColumns reads the copy.
 */
#include "ui/toolkit/HistoryPanel.h"

#include "ui/toolkit/StripChart.h"
#include "ui/toolkit/VuPainters.h"

#include <cmath>

namespace
{
constexpr float plotTop = 45.0f;     // under the name plate
constexpr float faceOrigin = 16.0f;

float limitSpan (float seconds)
{
    return juce::jlimit (HistoryPanel::minSeconds, HistoryPanel::maxSeconds, seconds);
}

// The threshold keeps zero and NaN away from the logarithm; both read as -60. A peak of 0.5 gives
// 20 * log10 (0.5), about -6 dB.
float peakToDb (float peak)
{
    return peak > 0.00001f ? juce::jlimit (-60.0f, 3.0f, 20.0f * std::log10 (peak)) : -60.0f;
}

struct WindowPeaks
{
    float input = 0.0f, output = 0.0f, reductionDb = 0.0f;
};

// Per-field maximum of the records first..last (ring indices, wrapping both ways). The
// audio thread may be writing one of them: each field is read as one atomic value.
WindowPeaks windowMaximum (const HistoryRecord* records, int mask, int first, int last)
{
    WindowPeaks m;
    for (int i = first; i <= last; ++i)
    {
        // A negative index still lands in the ring: with mask 1023, -1 becomes 1023. The running
        // maximum is the first argument of std::max, so a NaN field is passed over.
        const auto& r = records[i & mask];
        m.input = std::max (m.input, r.inputPeak.load (std::memory_order_relaxed));
        m.output = std::max (m.output, r.outputPeak.load (std::memory_order_relaxed));
        m.reductionDb = std::max (m.reductionDb, r.gainReductionDb.load (std::memory_order_relaxed));
    }
    return m;
}
} // namespace

// Widens each peak to 2 * radius + 1 columns, then averages with triangular weights, which softens
// the edges without lowering the peak. With radius 1 the weights are 1, 2, 1, and a lone spike 0,
// 0, 1, 0, 0 becomes 0.25, 0.75, 1, 0.75, 0.25. Positions past either end repeat the edge column.
// scratch must be a different vector from values.
void smoothColumns (int radius, std::vector<float>& values, std::vector<float>& scratch)
{
    const int n = (int) values.size();
    if (n == 0 || radius <= 0)
        return;

    auto at = [n] (int i) { return juce::jlimit (0, n - 1, i); };

    scratch.resize ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        // Seeded from a column, not from 0, because dB columns can be negative throughout.
        float m = values[(size_t) at (i - radius)];
        for (int j = i - radius + 1; j <= i + radius; ++j)
            m = std::max (m, values[(size_t) at (j)]);
        scratch[(size_t) i] = m;
    }

    float weights = 0.0f;
    for (int k = -radius; k <= radius; ++k)
        weights += (float) (radius + 1 - std::abs (k));

    for (int i = 0; i < n; ++i)
    {
        float sum = 0.0f;
        for (int k = -radius; k <= radius; ++k)
            sum += (float) (radius + 1 - std::abs (k)) * scratch[(size_t) at (i + k)];
        values[(size_t) i] = sum / weights;
    }
}

HistoryPanel::HistoryPanel()
{
    zoomInButton.setComponentID ("zoomInButton");
    zoomOutButton.setComponentID ("zoomOutButton");
    pauseButton.setComponentID ("pauseButton");

    for (auto* b : { &zoomInButton, &zoomOutButton, &pauseButton })
    {
        b->getProperties().set ("style", "ghost");
        addChildComponent (*b);
    }

    // The two zoom factors are reciprocal, so one click in and one click out cancel unless a limit
    // was hit.
    zoomInButton.onClick = [this] { zoomTargetSeconds = limitSpan (zoomTargetSeconds / 1.5f); };
    zoomOutButton.onClick = [this] { zoomTargetSeconds = limitSpan (zoomTargetSeconds / 0.6666667f); };
    pauseButton.onClick = [this] { setPaused (! paused); };
}

HistoryPanel::~HistoryPanel()
{
    stopTimer();
}

void HistoryPanel::setPaused (bool shouldPause)
{
    // Without this return, pausing twice would replace the frozen snapshot with newer records.
    if (shouldPause == paused)
        return;

    paused = shouldPause;

    if (paused && historySource)
    {
        const auto ring = historySource();
        if (ring.records != nullptr && ring.size > 0)
        {
            // Records copy field by field as atomic values; one the audio thread is writing
            // may show old and new fields mixed, which the picture tolerates.
            snapshot.assign (ring.records, ring.records + ring.size);
            snapshotWriteIndex = ring.writeIndex;
        }
    }

    pauseButton.setButtonText (paused ? ">" : "||");
    // No notification, since a click sent from here would run onClick and flip the state back.
    pauseButton.setToggleState (paused, juce::dontSendNotification);
    repaint();
}

void HistoryPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    zoomOutButton.setBounds (w / 2 - 24, h - 53, 20, 20);
    zoomInButton.setBounds (w / 2 + 4, h - 53, 20, 20);
    pauseButton.setBounds (30, h - 53, 20, 20);
}

void HistoryPanel::visibilityChanged()
{
    if (isVisible())
        startTimer (16);
    else
        stopTimer();
}

void HistoryPanel::timerCallback()
{
    // Easing in the logarithm makes zooming in and out equally fast. Each tick removes 18 % of the
    // remaining log ratio, so a shown span twice the target is about 1.77 times the target one
    // tick later. Within about 0.2 % it snaps to the target. Both spans must be positive.
    const float ratio = std::log (zoomShownSeconds / zoomTargetSeconds);
    if (std::abs (ratio) < 0.002f)
        zoomShownSeconds = zoomTargetSeconds;
    else
        zoomShownSeconds = std::exp (std::log (zoomShownSeconds) - 0.18f * ratio);

    if (isShowing())
        repaint();
}

void HistoryPanel::mouseDown (const juce::MouseEvent& e)
{
    if (expanded && pauseArea.contains (e.position))
        setPaused (! paused);
}

void HistoryPanel::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! expanded || ! (e.mods.isCtrlDown() || e.mods.isCommandDown()))
    {
        Component::mouseWheelMove (e, wheel);
        return;
    }

    const float dy = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    if (dy == 0.0f)
        return;

    // Equal moves up and down cancel: 0.25 divides the span by e^0.5, about 1.65, and -0.25
    // multiplies it by the same. The floor of 0.01 bounds the divisor for large downward moves.
    zoomTargetSeconds = limitSpan (zoomTargetSeconds / std::max (std::exp (2.0f * dy), 0.01f));
}

void HistoryPanel::reduceColumns (int cols)
{
    // Filled with silence first, so the early return below leaves flat columns of the right
    // length.
    columnInDb.assign ((size_t) cols, -60.0f);
    columnOutDb.assign ((size_t) cols, -60.0f);
    columnGrDb.assign ((size_t) cols, 0.0f);

    HistoryRingView ring;
    if (paused && ! snapshot.empty())
        ring = { snapshot.data(), (int) snapshot.size(), snapshotWriteIndex };
    else if (historySource)
        ring = historySource();

    // The ring is indexed with a mask, so only power-of-two sizes will do.
    if (ring.records == nullptr || ring.size <= 0 || (ring.size & (ring.size - 1)) != 0 || cols < 2)
        return;

    const int mask = ring.size - 1;
    // The factor 1000 takes one record per millisecond: 10 s over 1001 columns is 10 records a
    // column. The window rounds up to leave no gap between columns, and the small subtraction
    // keeps a rounding error from turning 10 into 11.
    const double perColumn = zoomShownSeconds * 1000.0 / (cols - 1);
    const int window = std::max (1, (int) std::ceil (perColumn - 0.000001));
    const int newest = ring.writeIndex - 1;

    for (int c = 0; c < cols; ++c)
    {
        // The last column sits on the newest record. Fractional positions blend two windows one
        // record apart, so the traces glide instead of jumping while the span changes. With newest
        // 1000, perColumn 2.5 and c = cols - 2, p is 997.5: a covers 995..997, b covers 996..998,
        // and each counts half.
        const double p = newest - (cols - 1 - c) * perColumn;
        const int e = (int) std::floor (p);
        const float f = (float) (p - e);

        const auto a = windowMaximum (ring.records, mask, e - window + 1, e);
        // Past the newest record lies the slot to be written next, so the last column uses a
        // twice.
        const auto b = e < newest ? windowMaximum (ring.records, mask, e - window + 2, e + 1) : a;

        columnInDb[(size_t) c] = peakToDb (a.input + (b.input - a.input) * f);
        columnOutDb[(size_t) c] = peakToDb (a.output + (b.output - a.output) * f);
        columnGrDb[(size_t) c] = a.reductionDb + (b.reductionDb - a.reductionDb) * f;
    }
}

float HistoryPanel::faceBrightnessAt (float x, float y) const
{
    if (! faceImage.isValid())
        return 0.0f;

    // Takes panel coordinates; faceImage is drawn unscaled, so removing the face origin gives its
    // pixel.
    const int ix = juce::jlimit (0, faceImage.getWidth() - 1, (int) (x - faceOrigin));
    const int iy = juce::jlimit (0, faceImage.getHeight() - 1, (int) (y - faceOrigin));
    return perceivedBrightness (faceImage.getPixelAt (ix, iy));
}

void HistoryPanel::rebuildCache (float scale, int imageWidth, int imageHeight)
{
    const auto& pal = palette != nullptr ? *palette : getModelPalette (0);
    const int fs = pal.faceStyle;
    const auto accents = faceAccentColours (fs);
    const StripChartStyle style { accents.base, accents.active, fs == 2 };
    const float w = (float) getWidth(), h = (float) getHeight();
    const float fw = std::round (std::max (w - 32.0f, 0.0f));
    const float fh = std::round (std::max (h - 32.0f, 0.0f));
    // 29 is plotTop - faceOrigin, so the plot ends at the face's lower edge. paint computes the
    // same sizes again and has to agree.
    const float plotH = std::max (fh - 29.0f, 0.0f);
    const juce::Rectangle<int> face ((int) faceOrigin, (int) faceOrigin, (int) fw, (int) fh);

    // Built before the background, whose grid drawing samples it through faceBrightnessAt.
    faceImage = juce::Image (juce::Image::ARGB, std::max (1, (int) fw), std::max (1, (int) fh), true);
    {
        juce::Graphics fg (faceImage);
        drawVuFace (fg, fs, { 0.0f, 0.0f }, { fw, fh });
    }

    backgroundImage = juce::Image (juce::Image::ARGB, imageWidth, imageHeight, true);
    {
        juce::Graphics bg (backgroundImage);
        bg.addTransform (juce::AffineTransform::scale (scale));
        drawMeterWell (bg, fs, { 0.0f, 0.0f }, { w, h });
        bg.setColour (juce::Colour (0xFF0B0B0Bu));
        bg.fillRect (faceOrigin - 1.0f, faceOrigin - 1.0f, fw + 2.0f, fh + 2.0f);

        juce::Graphics::ScopedSaveState save (bg);
        bg.reduceClipRegion (face);
        drawVuFace (bg, fs, { faceOrigin, faceOrigin }, { fw, fh });
        drawVuNamePlate (bg, (float) (getWidth() / 2));

        const std::function<float (float, float)> sampler = [this] (float x, float y) { return faceBrightnessAt (x, y); };
        drawGainReductionHistory (bg, style, nullptr, nullptr, nullptr, 2, { faceOrigin, plotTop }, { fw, plotH }, 0.0f,
                                  std::numeric_limits<float>::quiet_NaN(), 0, 0, true, &sampler, stripChartGrid, false);
    }

    glassImage = juce::Image (juce::Image::ARGB, imageWidth, imageHeight, true);
    {
        juce::Graphics gg (glassImage);
        gg.addTransform (juce::AffineTransform::scale (scale));
        drawVuGlass (gg, { faceOrigin, faceOrigin }, { fw, fh });
    }
}

void HistoryPanel::paint (juce::Graphics& g)
{
    const auto& pal = palette != nullptr ? *palette : getModelPalette (0);
    const auto accents = faceAccentColours (pal.faceStyle);
    const StripChartStyle style { accents.base, accents.active, pal.faceStyle == 2 };

    const float w = (float) getWidth(), h = (float) getHeight();
    const juce::Rectangle<float> bounds (w, h);
    const float fw = std::round (std::max (w - 32.0f, 0.0f));
    const float fh = std::round (std::max (h - 32.0f, 0.0f));
    const float plotH = std::max (fh - 29.0f, 0.0f);

    const float scale = juce::jlimit (0.5f, 4.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int imageWidth = std::max (1, juce::roundToInt (w * scale));
    const int imageHeight = std::max (1, juce::roundToInt (h * scale));

    // The palette is compared by address; a resize shows up through the image size.
    const bool cacheValid = backgroundImage.isValid() && backgroundImage.getWidth() == imageWidth
                            && backgroundImage.getHeight() == imageHeight && cachedPalette == palette
                            && std::abs (cachedScale - scale) <= 0.001f && cachedExpanded == expanded;
    if (! cacheValid)
    {
        rebuildCache (scale, imageWidth, imageHeight);
        cachedScale = scale;
        cachedPalette = palette;
        cachedExpanded = expanded;
    }

    g.setOpacity (1.0f);
    g.drawImage (backgroundImage, bounds);

    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (juce::Rectangle<float> (faceOrigin, faceOrigin, fw, fh).toNearestInt());

    // One column per physical pixel at the limited scale; 2 is the fewest reduceColumns accepts.
    int cols = (int) std::floor (scale * fw);
    if (cols < 3)
        cols = 2;
    reduceColumns (cols);

    // The radius follows the pixel scale, so the smoothing keeps about the same width on screen.
    const int radius = juce::jlimit (1, 4, juce::roundToInt (scale));
    smoothColumns (radius, columnInDb, smoothScratch);
    smoothColumns (radius, columnOutDb, smoothScratch);
    smoothColumns (radius, columnGrDb, smoothScratch);

    // mouseDown tests against the area left by the latest paint.
    pauseArea = { faceOrigin, plotTop, std::max (fw - 24.0f, 0.0f), plotH };

    drawGainReductionHistory (g, style, columnInDb.data(), columnOutDb.data(), columnGrDb.data(), cols,
                              { faceOrigin, plotTop }, { fw, plotH }, 0.0f, thresholdDb, 0, 0, true, nullptr,
                              stripChartTraces, false);

    // The traces run out under the dB labels: strips of the background laid over them,
    // ever more opaque towards the right edge.
    const float fadeEnd = faceOrigin + fw - 13.0f;
    // The strips step by 1 but are 2 wide, so rounding leaves no gap. Opacity grows with the
    // fourth power: at n = 47 it is (48 / 95)^4, about 0.07, and it reaches 1 at n = 94.
    for (int n = 0; n < 95; ++n)
    {
        juce::Graphics::ScopedSaveState strip (g);
        g.reduceClipRegion (juce::roundToInt (fadeEnd - 95.0f + (float) n), (int) plotTop, 2, (int) plotH);
        g.setOpacity (std::pow ((float) (n + 1) / 95.0f, 4.0f));
        g.drawImage (backgroundImage, bounds);
    }
    {
        juce::Graphics::ScopedSaveState strip (g);
        g.reduceClipRegion (juce::roundToInt (fadeEnd), (int) plotTop, 13, (int) plotH);
        g.setOpacity (1.0f);
        g.drawImage (backgroundImage, bounds);
    }

    // Drawn after the fade, which would otherwise cover the labels.
    drawGainReductionHistory (g, style, nullptr, nullptr, nullptr, 2, { faceOrigin, plotTop }, { fw, plotH }, 0.0f,
                              std::numeric_limits<float>::quiet_NaN(), 0, 0, true, nullptr, stripChartLabels, false);

    g.setOpacity (1.0f);
    if (glassImage.isValid())
        g.drawImage (glassImage, bounds);
}
