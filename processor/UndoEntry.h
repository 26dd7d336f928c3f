#pragma once

#include <vector>

// One undo step: every parameter's normalised value before and after, in host order.
struct UndoEntry
{
    std::vector<float> before;
    std::vector<float> after;
};
