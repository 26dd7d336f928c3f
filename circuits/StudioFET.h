#pragma once

#include "FetModel.h"

// Circuit type 3, shown as BV-76: the FET peak compressor with its own button
// rows, curves and sidechain voicing, the 20 µs all-buttons gain smoother,
// the all-buttons detector tilt and the slow offset of the special modes.
class StudioFET : public FetModel
{
public:
    StudioFET();

    // The slope k and offset o of the static curve for a ratio and the all-buttons switch.
    static Curve curveFor (double ratio, bool allButtons);

    static const FetModelTable modelTable;
};
