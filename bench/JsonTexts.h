#pragma once

#include <string>

namespace bv3nbench
{
// head, then fill up to total bytes, then tail.
inline std::string filled (std::string head, char fill, const std::string& tail, size_t total)
{
    head.append (total - head.size() - tail.size(), fill);
    return head + tail;
}

// One object of distinct names, then a string under one more name pads it to total;
// names, when given, counts them all, the padding's included, as the readers count them.
// Names of a later round sort before those of an earlier one, so each goes to the front
// of the framework's sorted pool of names.
inline std::string manyNames (size_t total, int names = -1, int round = 0)
{
    std::string json = "{";

    for (int i = 0; names < 0 || i < names - 1; ++i)
    {
        const auto member = "\"k" + std::to_string (999999 - round) + "_" + std::to_string (i) + "\":0,";

        if (names < 0 && json.size() + member.size() + 8 > total)
            break;

        json += member;
    }

    return filled (json + "\"p\":\"", 'x', "\"}", total);
}
} // namespace bv3nbench
