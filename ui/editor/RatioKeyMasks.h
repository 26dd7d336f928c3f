#pragma once

// The four FET ratio keys as a four-bit mask: key k (0 at the top, "20") owns bit 3 - k,
// so "4" is bit 0, "8" bit 1, "12" bit 2 and "20" bit 3. Adjacent keys combine.

// The keys lit for a ratio: the nearest of the single and combined ratios (a tie keeps
// the smaller), all four from 38.5 up.
int fetRatioMask (double ratio);

// The ratio a valid combination stands for; 0 for a combination of non-adjacent keys or none.
double fetRatioForMask (int mask);

// The combination after a click on key k with the keys of `mask` lit: the key alone, or
// with Shift the key taken out (never the last one) or the run of adjacent keys extended
// to it. 0 when the click changes nothing or would leave an invalid combination.
int fetRatioMaskAfterClick (int mask, int key, bool shift);
