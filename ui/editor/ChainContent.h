#pragma once

#include "ui/editor/PlateView.h"

// The chain strip's scrolled content: the chips, "+", "-", "SERIES" and "MIXER".
class ChainContent : public PaintHookComponent
{
};
