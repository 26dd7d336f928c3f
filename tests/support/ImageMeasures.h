#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

// Measurements on rendered pictures.
namespace bv3ntest
{
// Pixels inside area (in component units) whose brightness differs between two snapshots
// taken at the given scale by more than the threshold.
inline int changedPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, float scale,
                          float threshold = 0.1f)
{
    const auto r = (area.toFloat() * scale).getSmallestIntegerContainer().getIntersection (a.getBounds());
    int count = 0;
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            count += std::abs (a.getPixelAt (x, y).getPerceivedBrightness() - b.getPixelAt (x, y).getPerceivedBrightness()) > threshold;
    return count;
}

// The brightest row of column x between fromY and toY (exclusive); the first one on a tie.
inline int brightestRow (const juce::Image& image, int x, int fromY, int toY)
{
    int best = -1;
    float brightness = -1.0f;
    for (int y = fromY; y < toY; ++y)
        if (const float b = image.getPixelAt (x, y).getPerceivedBrightness(); b > brightness)
        {
            brightness = b;
            best = y;
        }
    return best;
}
} // namespace bv3ntest
