/*
 * Builds piecewise linear maps from design units to picture pixels, one per axis, and looks
 * positions up in them. Bands must be listed in ascending design order without gaps, because the
 * lookup takes the first that ends beyond the position.
 */
#include "ui/toolkit/StretchMap.h"

#include <algorithm>

StretchMap horizontalStretchMap (int faceStyle, int plateWidth)
{
    const auto w = (float) plateWidth;
    // The source jumps from 232 to 336 at design column 80, which drops the columns between.
    if (faceStyle == 1)
        return { { 0.0f, 80.0f, 72.0f, 232.0f },
                 { 80.0f, 1040.0f, 336.0f, 2008.0f },
                 { 1040.0f, 1120.0f, 2008.0f, w - 72.0f } };
    return { { 0.0f, 1120.0f, 0.0f, w } };
}

StretchMap verticalStretchMap (int faceStyle, int plateHeight)
{
    if (faceStyle == 1)
        return { { 0.0f, 400.0f, 90.0f, 890.0f }, { 400.0f, 734.0f, 890.0f, 1304.0f }, { 734.0f, 782.0f, 1304.0f, 1400.0f } };
    if (faceStyle == 8)
        return { { 0.0f, 400.0f, 56.0f, 856.0f }, { 400.0f, 720.0f, 856.0f, 1304.0f }, { 720.0f, 782.0f, 1304.0f, 1428.0f } };
    return { { 0.0f, 400.0f, 0.0f, 800.0f }, { 400.0f, 682.0f, 800.0f, 1304.0f }, { 682.0f, 782.0f, 1304.0f, (float) plateHeight } };
}

float mapStretchPosition (const StretchMap& map, float t)
{
    if (map.empty())
        return t;

    const StretchSegment* segment = &map.back();
    for (const auto& s : map)
        if (s.dstEnd > t)
        {
            segment = &s;
            break;
        }

    const float clamped = std::clamp (t, segment->dstStart, segment->dstEnd);
    // The 0.001 floor avoids dividing by an empty band's zero length. Vertical face 1 at t = 200
    // gives 90 + 800 * 200 / 400 = 490.
    return segment->srcStart
           + (segment->srcEnd - segment->srcStart) * (clamped - segment->dstStart)
                 / std::max (segment->dstEnd - segment->dstStart, 0.001f);
}
