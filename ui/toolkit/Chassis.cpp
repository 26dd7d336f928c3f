/*
 * Paints the window's background: the model's plate picture, a header bar with the logo, and the
 * lines between the panels. drawChassis works in a fixed 1120 x 782 space and decides whether the
 * cached picture still suits the screen scale and the face. If not, buildChassisImage resamples
 * the plate in two passes, with source weights from the stretch maps and spreadCoverage, and adds
 * dither. The picture and the logo are kept in the caller's state, so most of the cost falls on a
 * rebuild and not on each paint.
 */
#include "ui/toolkit/Chassis.h"

#include "ui/toolkit/EngravedName.h"
#include "ui/toolkit/StretchMap.h"
#include "ui/toolkit/UiFont.h"

#include <BV3NResources.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr float chassisWidth = 1120.0f;
constexpr float chassisHeight = 782.0f;

// Spans of all output cells along one axis, flattened: cell c uses weights
// [offsets[c], offsets[c + 1]) starting at source cell firsts[c].
struct AxisSpans
{
    // Offsets starts with 0 and holds one entry more than firsts, so the end of the last cell can
    // be read like any other.
    std::vector<int> firsts, offsets;
    std::vector<float> weights;
};

AxisSpans axisSpans (const StretchMap& map, int outputCount, int sourceCount, float scale)
{
    AxisSpans spans;
    spans.firsts.reserve ((size_t) outputCount);
    spans.offsets.reserve ((size_t) outputCount + 1);
    spans.offsets.push_back (0);
    for (int i = 0; i < outputCount; ++i)
    {
        // An output cell is first turned into design units, then into source cells: at scale 2,
        // cell 10 covers 5.0 to 5.5 before the map is applied.
        const float a = mapStretchPosition (map, (float) i / scale);
        const float b = mapStretchPosition (map, (float) (i + 1) / scale);
        // Sorting the ends gives spreadCoverage its lower bound first, even where a map runs
        // backwards.
        const auto span = spreadCoverage (sourceCount, std::min (a, b), std::max (a, b));
        spans.firsts.push_back (span.first);
        spans.weights.insert (spans.weights.end(), span.weights.begin(), span.weights.end());
        spans.offsets.push_back ((int) spans.weights.size());
    }
    return spans;
}

// Scrambles the bits with wrapping unsigned arithmetic. The first term keeps 24 bits and the
// second has 16, so the result stays below 16777216, the divisor chassisDither uses.
uint32_t ditherMix (uint32_t x)
{
    x = (x ^ (x >> 13)) * 0x4BF19F61u;
    return (x & 0x00FFFFFFu) ^ (x >> 16);
}

// Reads one source row as red, green and blue floats.
template <typename Pixel>
void readRowAs (const juce::Image::BitmapData& pixels, int y, std::vector<float>& rgb)
{
    const auto* p = pixels.getLinePointer (y);
    // The step is the image's own pixel stride, since it need not equal the size of the pixel
    // type.
    for (int x = 0; x < pixels.width; ++x, p += pixels.pixelStride)
    {
        const auto* px = reinterpret_cast<const Pixel*> (p);
        rgb[(size_t) x * 3] = px->getRed();
        rgb[(size_t) x * 3 + 1] = px->getGreen();
        rgb[(size_t) x * 3 + 2] = px->getBlue();
    }
}

void readRow (const juce::Image::BitmapData& pixels, int y, std::vector<float>& rgb)
{
    // Anything that is not RGB is read as ARGB, so the caller has to convert other formats first.
    // Alpha is dropped.
    if (pixels.pixelFormat == juce::Image::RGB)
        readRowAs<juce::PixelRGB> (pixels, y, rgb);
    else
        readRowAs<juce::PixelARGB> (pixels, y, rgb);
}

void drawLogo (juce::Graphics& g, ChassisCacheRefs& state)
{
    // Loading happens while neither form is held. The vector logo is tried first, and the bitmap
    // is read just when that gives no drawable.
    if (state.logoDrawable == nullptr && ! state.logoImage.isValid())
    {
        if (auto xml = juce::XmlDocument::parse (juce::String::fromUTF8 (BV3NResources::makerlogo_svg,
                                                                          BV3NResources::makerlogo_svgSize)))
            state.logoDrawable = juce::Drawable::createFromSVG (*xml);
        if (state.logoDrawable == nullptr)
            state.logoImage = juce::ImageFileFormat::loadFrom (BV3NResources::makerlogo_png,
                                                               (size_t) BV3NResources::makerlogo_pngSize);
    }

    juce::Rectangle<float> bounds;
    if (state.logoDrawable != nullptr)
        bounds = state.logoDrawable->getDrawableBounds();
    else if (state.logoImage.isValid())
        bounds = state.logoImage.getBounds().toFloat();
    else
        return;

    juce::AffineTransform placement;
    // An empty logo would divide by zero here; it keeps the identity transform instead.
    if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
    {
        const float boxHeight = 24.0f;
        // The box takes the logo's own proportions, so both ratios in k agree: bounds of 200 x 50
        // give a box of 96 x 24 and a k of 0.48. Subtracting the scaled origin puts the logo's
        // corner at 16, 9 even if its bounds do not start at zero.
        const float boxWidth = boxHeight * bounds.getWidth() / bounds.getHeight();
        const float k = std::min (boxWidth / bounds.getWidth(), boxHeight / bounds.getHeight());
        placement = juce::AffineTransform::scale (k).translated (
            16.0f + (boxWidth - bounds.getWidth() * k) / 2.0f - bounds.getX() * k,
            9.0f + (boxHeight - bounds.getHeight() * k) / 2.0f - bounds.getY() * k);
    }

    if (state.logoDrawable != nullptr)
        state.logoDrawable->draw (g, 1.0f, placement);
    else
    {
        g.setOpacity (1.0f);
        g.drawImageTransformed (state.logoImage, placement);
    }
}
// The model name's box on every plate, in design units.
const juce::Rectangle<int> plateNameBox (812, 733, 94, 24);

// Covers the printed name with the plate just left of it (the same rows, so brushed grain
// lines up) and writes the name at the new centre as the plates print it: bold, 18 units
// high, engraved.
void moveModelName (juce::Graphics& g, const juce::Image& cache, const ChassisInputs& inputs, const ModelPalette& palette)
{
    // Pixels per design unit are taken from the cache's real size, because during a resize the old
    // picture may still be in use at another scale.
    const float sx = (float) cache.getWidth() / chassisWidth, sy = (float) cache.getHeight() / chassisHeight;
    // The patch spans 718 to 812, ending exactly where the printed name's box begins, so no part
    // of the name is copied along.
    const auto beside = plateNameBox.translated (-plateNameBox.getWidth(), 0);
    g.setOpacity (1.0f);
    g.drawImage (cache, plateNameBox.getX(), plateNameBox.getY(), plateNameBox.getWidth(), plateNameBox.getHeight(),
                 juce::roundToInt ((float) beside.getX() * sx), juce::roundToInt ((float) beside.getY() * sy),
                 juce::roundToInt ((float) beside.getWidth() * sx), juce::roundToInt ((float) beside.getHeight() * sy));

    const auto box = plateNameBox.withCentre (inputs.expandedNameCentre).toFloat();
    g.setFont (makeUiFont (700, 18.0f / (1.22f * 1.2f), 0.06f));
    paintEngravedName (g, inputs.modelName, box, palette);
}
} // namespace

// Finds the source cells that the range from a to b touches and how much each one counts. The
// weights add up to 1, apart from rounding, and there is at least one.
CoverageSpan spreadCoverage (int n, float a, float b)
{
    // A range narrower than one cell is widened to one around its middle, which blends neighbours
    // when the picture is enlarged: 3.2 to 3.4 becomes 2.8 to 3.8 and weighs cells 2 and 3 with
    // 0.2 and 0.8.
    if (b - a < 1.0f)
    {
        const float c = (a + b) / 2.0f;
        a = c - 0.5f;
        b = c + 0.5f;
    }

    const int top = std::max (n - 1, 0);
    const int first = std::clamp ((int) std::floor (a), 0, top);
    const int ceilB = (int) std::ceil (b);
    // The end is exclusive: b = 4.0 stops at cell 3, while b = 4.1 still reaches cell 4.
    const int last = ceilB <= 0 ? 0 : std::clamp (ceilB - 1, 0, top);

    CoverageSpan span;
    span.first = first;
    if (first > last)
    {
        span.weights = { 1.0f };
        return span;
    }

    float sum = 0.0f;
    for (int k = first; k <= last; ++k)
    {
        const float w = std::max (0.0f, std::min ((float) (k + 1), b) - std::max ((float) k, a));
        span.weights.push_back (w);
        sum += w;
    }

    // At the picture's edge part of the range falls outside, and without this division the border
    // would darken. A range wholly outside has no overlap at all and takes the nearest edge cell
    // in full.
    if (sum > 0.0f)
        for (auto& w : span.weights)
            w /= sum;
    else
        span.weights = { 1.0f };
    return span;
}

// Adds two pseudo-random values from 0 up to 1 and subtracts 1, so the result lies from -1 up to 1
// and values near 0 are the commonest. It depends on nothing but face, column and row, so a
// rebuild at the same scale repeats the same grain.
float chassisDither (int faceStyle, int i, int j)
{
    const auto f = (uint32_t) faceStyle;
    const uint32_t seedA = f * 0x00DEF2DDu - 0x10AE53B2u;
    const uint32_t seedB = f * 0x00DEF2DDu + 0x339A2CA5u;
    const uint32_t rowA = seedA + (uint32_t) j * 0x27D4EB2Fu;
    const uint32_t rowB = seedB + (uint32_t) j * 0x27D4EB2Fu;
    const uint32_t column = (uint32_t) i * 0x165667B1u;
    return (float) ditherMix (column + rowA) / 16777216.0f + (float) ditherMix (column + rowB) / 16777216.0f - 1.0f;
}

juce::Image buildChassisImage (const juce::Image& plate, int faceStyle, float scale)
{
    // The same limits as in drawChassis, so the scale stored with the cache is the one the picture
    // was built for.
    scale = juce::jlimit (0.5f, 4.0f, scale);
    int dw = juce::roundToInt (chassisWidth * scale);
    int dh = juce::roundToInt (chassisHeight * scale);
    if (dw < 2)
        dw = 1;
    if (dh < 2)
        dh = 1;

    // The image starts cleared, so without a valid plate the caller gets a transparent picture of
    // the right size.
    juce::Image out (juce::Image::ARGB, dw, dh, true, juce::SoftwareImageType());
    if (! plate.isValid())
        return out;

    auto source = plate;
    // The row reader knows two pixel layouts; any other format is converted before a row is
    // touched.
    if (source.getFormat() != juce::Image::RGB && source.getFormat() != juce::Image::ARGB)
        source = source.convertedToFormat (juce::Image::ARGB);

    const int w = source.getWidth(), h = source.getHeight();
    // Columns and rows are weighted independently, so the spans are worked out once per axis and
    // not once per pixel.
    const auto columns = axisSpans (horizontalStretchMap (faceStyle, w), dw, w, scale);
    const auto rows = axisSpans (verticalStretchMap (faceStyle, h), dh, h, scale);

    // Horizontal pass: every source row reduced to the output columns. This buffer is
    // the large part of a rebuild (80 MB at scale 4) and lives only inside this call.
    std::vector<float> reduced ((size_t) h * (size_t) dw * 3);
    {
        const juce::Image::BitmapData pixels (source, juce::Image::BitmapData::readOnly);
        std::vector<float> rgb ((size_t) w * 3);
        for (int y = 0; y < h; ++y)
        {
            readRow (pixels, y, rgb);
            float* dst = &reduced[(size_t) y * (size_t) dw * 3];
            for (int i = 0; i < dw; ++i)
            {
                float r = 0.0f, g = 0.0f, b = 0.0f;
                // Source cells of a span are adjacent, so it is enough to start at the first and
                // move three floats per weight.
                const float* src = &rgb[(size_t) columns.firsts[(size_t) i] * 3];
                for (int k = columns.offsets[(size_t) i]; k < columns.offsets[(size_t) i + 1]; ++k, src += 3)
                {
                    const float weight = columns.weights[(size_t) k];
                    r += src[0] * weight;
                    g += src[1] * weight;
                    b += src[2] * weight;
                }
                dst[i * 3] = r;
                dst[i * 3 + 1] = g;
                dst[i * 3 + 2] = b;
            }
        }
    }

    // Vertical pass with the dither, straight into the output.
    juce::Image::BitmapData pixels (out, juce::Image::BitmapData::writeOnly);
    // Dither can push a value below 0 or above 255, so it is clamped after rounding; a plain cast
    // would wrap white to black.
    const auto toByte = [] (float v) { return (uint8_t) std::clamp ((long) std::lrint (v), 0L, 255L); };
    std::vector<float> line ((size_t) dw * 3);
    for (int j = 0; j < dh; ++j)
    {
        std::fill (line.begin(), line.end(), 0.0f);
        const int first = rows.firsts[(size_t) j];
        for (int k = rows.offsets[(size_t) j]; k < rows.offsets[(size_t) j + 1]; ++k)
        {
            const float weight = rows.weights[(size_t) k];
            // The weight's position within its span, added to the first cell, gives the source
            // row: with offset 40 and first 7, k = 42 reads row 9.
            const float* src = &reduced[(size_t) (first + k - rows.offsets[(size_t) j]) * (size_t) dw * 3];
            for (size_t c = 0; c < line.size(); ++c)
                line[c] += src[c] * weight;
        }

        for (int i = 0; i < dw; ++i)
        {
            // One dither value serves all three channels, so the noise changes brightness and not
            // hue.
            const float d = chassisDither (faceStyle, i, j);
            auto* p = reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (i, j));
            p->setARGB (255, toByte (line[(size_t) i * 3] + d), toByte (line[(size_t) i * 3 + 1] + d),
                        toByte (line[(size_t) i * 3 + 2] + d));
        }
    }
    return out;
}

void drawChassis (juce::Graphics& g, const ChassisInputs& inputs, ChassisCacheRefs state)
{
    const auto& palette = inputs.palette != nullptr ? *inputs.palette : getModelPalette (0);
    const juce::Rectangle<float> body (0.0f, 0.0f, chassisWidth, chassisHeight);

    {
        // The rounded clip applies to the plate alone and ends with this block; the header bar,
        // logo and lines below are not cut by it.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path outline;
        outline.addRoundedRectangle (body, 6.0f);
        g.reduceClipRegion (outline);

        if (! inputs.plate.isValid())
        {
            g.fillAll (juce::Colour (0xFF1A1A1A));
        }
        else
        {
            // The limit has to be applied before the comparison below: a screen scale of 5 becomes
            // 4 each time and matches the stored 4, where the raw value would force a rebuild on
            // every paint.
            const float scale = juce::jlimit (0.5f, 4.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
            bool rebuild = true;
            // A change of face goes past this test and rebuilds at once, even in the middle of a
            // resize, as the old picture shows the wrong plate.
            if (state.cache.isValid() && state.faceStyle == palette.faceStyle)
            {
                const bool sameSize = state.width == 1120 && state.height == 782;
                if (sameSize && std::abs (state.scale - scale) <= 0.001f)
                    rebuild = false;
                else if (inputs.resizeSettleTime > juce::Time::getMillisecondCounter())
                    rebuild = false; // stretch the old picture until the resize settles
            }

            if (rebuild)
            {
                state.cache = {}; // not needed while the new one is built: keeps the peak lower
                state.cache = buildChassisImage (inputs.plate, palette.faceStyle, scale);
                state.faceStyle = palette.faceStyle;
                state.width = 1120;
                state.height = 782;
                state.scale = scale;
            }

            juce::AffineTransform fit;
            // Brings the cache back to design units: at scale 2 it is 2240 wide and drawn at one
            // half, which the context's own scale then undoes, so one cache pixel meets one screen
            // pixel.
            if (state.cache.getWidth() > 0 && state.cache.getHeight() > 0)
                fit = juce::AffineTransform::scale (chassisWidth / (float) state.cache.getWidth(),
                                                    chassisHeight / (float) state.cache.getHeight());
            g.drawImageTransformed (state.cache, fit);
            if (inputs.historyExpanded)
                moveModelName (g, state.cache, inputs, palette);
        }
    }

    // The bar comes after the plate and covers its top 42 units, with a light line on its upper
    // edge, a dark one at its foot and a faint one just below it.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF2B2B30), 0.0f, 0.0f,
                                             juce::Colour (0xFF17171A), 0.0f, 42.0f, false));
    g.fillRect (0.0f, 0.0f, chassisWidth, 42.0f);
    g.setColour (juce::Colour (0xFF3A3A40));
    g.fillRect (0.0f, 0.0f, chassisWidth, 1.0f);
    g.setColour (juce::Colour (0xFF060607));
    g.fillRect (0.0f, 41.0f, chassisWidth, 1.0f);
    g.setColour (juce::Colour (0x0EFFFFFF));
    g.fillRect (0.0f, 42.0f, chassisWidth, 1.0f);

    drawLogo (g, state);

    // The expanded history has no use for the panel lines, so the header and logo are the last
    // things drawn.
    if (inputs.historyExpanded)
        return;

    if (inputs.dividerVisible)
    {
        // The gradient runs over a longer stretch than the bar, from 537 to 702, so the bar from
        // 614 to 698 shows roughly its 47% to 98% part.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x8C6C6C71), 0.0f, 537.0f,
                                                 juce::Colour (0x596C6C71), 0.0f, 702.0f, false));
        g.fillRect (1018.5f, 614.0f, 2.0f, 84.0f);
    }

    // A dark line with a faint light one directly to its right reads as a groove cut into the
    // plate.
    for (const float x : { 208.0f, 910.0f })
    {
        g.setColour (juce::Colour (0x59000000));
        g.fillRect (x, 151.0f, 1.0f, 555.0f);
        g.setColour (juce::Colour (0x0DFFFFFF));
        g.fillRect (x + 1.0f, 151.0f, 1.0f, 555.0f);
    }
}
