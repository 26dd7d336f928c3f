/*
 * Measures what each compressor model costs by itself, by registering one benchmark per
 * combination of model, button mode and Character. Registration happens during static
 * initialisation; each case later builds its own processor, sets it up, lets it settle and only
 * then times blocks.
 */
#include "BenchSupport.h"

#include <string>

namespace
{
using namespace bv3nbench;

// The index is the circuitType value sent to the processor, so the order matters and the
// registration loop needs nine entries.
const char* const modelNames[] = { "BV-D1", "BV-160", "BV-4K", "BV-76", "BV-76B", "BV-2A", "BV-670", "VA-DOV", "VO-1D" };

// A chain of one slot running one model, Character off or full, at the default
// settings (threshold -30 dB, ratio 4), which the programme keeps compressing.
void modelSlot (benchmark::State& state, int type, float character, bool allButtons)
{
    // Shared by all cases and repeated calls, so the signal is computed once.
    static const Programme programme (2.0);
    ProcessorRun run;
    run.set ("chainSize", 1);
    run.setSlot ("circuitType", 0, (float) type);
    run.setSlot ("distortion", 0, character);
    run.setSlot ("allButtonsIn", 0, allButtons ? 1.0f : 0.0f);
    run.settle (programme);

    for (auto _ : state)
        run.processBlock (programme);

    reportSamples (state, blockSize);
}

const bool registered = []
{
    for (int type = 0; type < 9; ++type)
    {
        const bool fet = type == 3 || type == 4;

        for (const bool allButtons : { false, true })
        {
            // Only types 3 and 4 get the all-buttons cases, which makes 9 * 2 + 2 * 2 = 22
            // benchmarks.
            if (allButtons && ! fet)
                continue;

            for (const float character : { 0.0f, 1.0f })
            {
                // Type 3 with all buttons and full Character becomes
                // "Slot/BV-76/allButtons/character:1".
                const std::string name = std::string ("Slot/") + modelNames[type] + (allButtons ? "/allButtons" : "")
                                       + "/character:" + (character > 0.0f ? "1" : "0");
                benchmark::RegisterBenchmark (name.c_str(), modelSlot, type, character, allButtons);
            }
        }
    }

    return true;
}();
} // namespace
