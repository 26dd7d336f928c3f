#pragma once

#include "FetModel.h"

// Circuit type 4, shown as BV-76B: the second FET peak compressor. Against
// StudioFET it drives its rows less, has its own curves and sidechain voicing,
// a fixed look-ahead, no detector tilt, no slow offset and no 20 µs smoother;
// in all-buttons mode its gain smoother's corner falls from 8 kHz to 700 Hz under
// heavy reduction, its curve engages over a few hundred milliseconds and its
// output dips between 300 Hz and 2.5 kHz as the gain reduction deepens.
class VintageFET : public FetModel
{
public:
    VintageFET();

    // The slope k and offset o of the static curve for a ratio and the all-buttons switch.
    static Curve curveFor (double ratio, bool allButtons);

    static const FetModelTable modelTable;
};
