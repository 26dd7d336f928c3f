#include "presets/PresetLibrary.h"
#include "processor/StateBlockChecks.h"
#include "SavedStateText.h"
#include "support/StateBlocks.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

// The framework pools every attribute and member name in one sorted array per process,
// so names that instances keep could make every later read dear. Reads beside twelve
// instances, each holding the most names a state may keep, against the same reads alone.
namespace
{
using bv3nbench::savedStateText;
using bv3ntest::binaryOfBytes;
using bv3ntest::loadState;

constexpr int openInstances = 12;
constexpr int scannedPresets = 1000;

// A saved state that holds as many names of its own as a state may, on unknown elements
// of at most 500 attributes; each owner's names differ from every other's.
juce::MemoryBlock stateKeepingMostNames (int owner)
{
    static const auto text = savedStateText();
    const auto names = maxStateNames - (int) plainTreeXmlNames (juce::String (text))->size() - 1; // "Extra" is one

    std::string children = "<Extra";
    for (int i = 0; i < names; ++i)
    {
        children += " n" + std::to_string (owner) + "_" + std::to_string (i) + "=\"1\"";
        if (i % 500 == 499 || i == names - 1)
            children += "/>" + std::string (i == names - 1 ? "" : "<Extra");
    }

    auto copy = text;
    copy.insert (copy.find ("</Parameters>"), children);
    return binaryOfBytes (copy);
}

struct OpenInstances
{
    explicit OpenInstances (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            instances.push_back (std::make_unique<FerrowCompressorProcessor>());
            loadState (*instances.back(), stateKeepingMostNames (i));
        }
    }

    std::vector<std::unique_ptr<FerrowCompressorProcessor>> instances;
};

// One load of names new to the pool, beside other instances that hold theirs: the last
// of them is the twelfth instance to load.
void loadBeside (benchmark::State& state, int others)
{
    const OpenInstances open (others);
    FerrowCompressorProcessor processor;
    int owner = openInstances;

    for (auto _ : state)
    {
        state.PauseTiming();
        juce::StringPool::getGlobalPool().garbageCollect();
        const auto block = stateKeepingMostNames (++owner);
        state.ResumeTiming();

        loadState (processor, block);
    }
}

// A folder of user presets as the editor saves them.
void writePresets()
{
    static bool written = false;
    if (written)
        return;

    FerrowCompressorProcessor processor;
    PresetLibrary library (processor);
    library.saveUserPreset ("Bench");

    const auto saved = presetsFolder().getChildFile ("Bench.json");
    const auto text = saved.loadFileAsString();
    for (int i = 1; i < scannedPresets; ++i)
        presetsFolder().getChildFile ("Bench " + juce::String (i) + ".json").replaceWithText (text);

    written = true;
}

void scanBeside (benchmark::State& state, int others)
{
    writePresets();
    const OpenInstances open (others);
    FerrowCompressorProcessor processor;
    PresetLibrary library (processor);
    library.userPresetsLoaded = true;

    for (auto _ : state)
        library.rescan();

    state.counters["presets"] = (double) library.entries.size();
}

void registerAll()
{
    const auto ms = benchmark::kMillisecond;

    benchmark::RegisterBenchmark ("NamePool/StateLoadFirstInstance", loadBeside, 0)->Unit (ms);
    benchmark::RegisterBenchmark ("NamePool/StateLoadTwelfthInstance", loadBeside, openInstances - 1)->Unit (ms);
    benchmark::RegisterBenchmark ("NamePool/PresetScanAlone", scanBeside, 0)->Unit (ms);
    benchmark::RegisterBenchmark ("NamePool/PresetScanBesideInstances", scanBeside, openInstances)->Unit (ms);
}

const bool registered = (registerAll(), true);
} // namespace
