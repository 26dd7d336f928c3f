#pragma once

#include <vector>

// One band of a position map: design units dstStart..dstEnd show faceplate pixels
// srcStart..srcEnd.
struct StretchSegment
{
    float dstStart, dstEnd, srcStart, srcEnd;
};

using StretchMap = std::vector<StretchSegment>;

// How a face style's plate picture (plateWidth x plateHeight pixels) is laid over the
// 1120 x 782 chassis: the plates are drawn for 752 design rows, so chosen bands are
// stretched, and one face drops columns.
StretchMap horizontalStretchMap (int faceStyle, int plateWidth);
StretchMap verticalStretchMap (int faceStyle, int plateHeight);

// The source position of design position t: the first band ending after t (else the
// last), t clamped into it, interpolated linearly.
float mapStretchPosition (const StretchMap& map, float t);
