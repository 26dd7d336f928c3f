#pragma once

// What hosts run the plug-in at: the sample rates, and the largest block they prepare it for.
namespace bv3ntest
{
inline constexpr double hostSampleRates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };

inline constexpr int largestHostBlock = 1024;
} // namespace bv3ntest
