/*
 * Translates between a compressor ratio and the ratio keys that stand for it, held as a bit mask,
 * and works out which keys a click leaves lit. One table serves both directions, with all four
 * keys handled apart from it. A click result is checked by looking up its ratio, so a mask missing
 * from the table is refused.
 */
#include "ui/editor/RatioKeyMasks.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
struct Combination
{
    double ratio;
    int mask;
};

// Single keys, then the combinations, in rising ratio.
constexpr std::array<Combination, 9> nearestTable { { { 4, 1 }, { 8, 2 }, { 12, 4 }, { 20, 8 }, { 22, 3 },
                                                      { 25, 6 }, { 28, 12 }, { 31, 7 }, { 34, 14 } } };
constexpr int allKeys = 15;
constexpr double allKeysFrom = 38.5;
constexpr double allKeysRatio = 40.0;

// The mask must be non-zero, or the loop finds no bit to stop at; the click code tests this first.
int lowestBit (int mask)
{
    int bit = 1;
    while ((mask & bit) == 0)
        bit <<= 1;
    return bit;
}

int highestBit (int mask)
{
    int bit = 8;
    while ((mask & bit) == 0)
        bit >>= 1;
    return bit;
}
} // namespace

int fetRatioMask (double ratio)
{
    if (ratio >= allKeysFrom)
        return allKeys;

    // The strict comparison lets the earlier, smaller entry win a tie: 6 is 2 away from both 4 and
    // 8 and gives mask 1.
    auto best = nearestTable[0];
    for (const auto& c : nearestTable)
        if (std::abs (ratio - c.ratio) < std::abs (ratio - best.ratio))
            best = c;

    return best.mask;
}

double fetRatioForMask (int mask)
{
    if (mask == allKeys)
        return allKeysRatio;

    for (const auto& c : nearestTable)
        if (c.mask == mask)
            return c.ratio;

    return 0.0;
}

int fetRatioMaskAfterClick (int mask, int key, bool shift)
{
    if (key < 0 || key > 3)
        return 0;

    const int bit = 1 << (3 - key);
    int next = bit;

    if (shift && mask != 0)
    {
        if ((mask & bit) != 0)
        {
            if (mask == bit)
                return 0;
            next = mask & ~bit;
        }
        else
        {
            const int low = std::min (bit, lowestBit (mask));
            const int high = std::max (bit, highestBit (mask));
            // With low 2 and high 8 this is 16 - 2 = 14, bits 1 to 3.
            next = (high << 1) - low; // every bit from low to high
        }
    }

    // Taking bit 1 out of 7 leaves 5, which has a hole and no table entry, so the click is
    // refused.
    return fetRatioForMask (next) > 0.0 ? next : 0;
}
