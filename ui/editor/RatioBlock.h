#pragma once

#include "ui/editor/PlateView.h"

// The group of the four FET ratio keys with its painted backdrop.
class RatioBlock : public PaintHookComponent
{
};
