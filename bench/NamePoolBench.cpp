#include "bridge/BridgeLineFraming.h"
#include "presets/PresetLibrary.h"
#include "JsonTexts.h"
#include "processor/JsonText.h"
#include "processor/StateBlockChecks.h"
#include "SavedStateText.h"
#include "support/StateBlocks.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

// The framework pools every attribute and member name in one sorted array per process,
// so names that instances keep could make every later read dear. Reads beside twelve
// instances, each holding the most names a state may keep, against the same reads alone;
// a read after many loads against one after none; and the memory held once the instance
// that loaded large states closes.
namespace
{
using bv3nbench::manyNames;
using bv3nbench::savedStateText;
using bv3ntest::binaryOfBytes;
using bv3ntest::loadState;

constexpr int openInstances = 12;
constexpr int scannedPresets = 1000;
constexpr int largeLoads = 40;
constexpr int manyLoads = 4000;
constexpr size_t longNameTail = 65536; // 16 MB of names in a state
constexpr size_t lineBytes = BridgeLineFramer::maxBytes - 1;
constexpr double megabyte = 1024.0 * 1024.0;

// A saved state that holds as many names of its own as a state may, on unknown elements
// of at most 500 attributes; each owner's names differ from every other's. Each name is
// followed by that many letters.
juce::MemoryBlock stateKeepingMostNames (int owner, size_t nameTail = 0)
{
    static const auto text = savedStateText();
    const auto names = maxStateNames - (int) plainTreeXmlNames (juce::String (text))->size() - 1; // "Extra" is one
    const std::string tail (nameTail, 'a');

    std::string children = "<Extra";
    for (int i = 0; i < names; ++i)
    {
        children += " n" + std::to_string (owner) + "_" + std::to_string (i) + tail + "=\"1\"";
        if (i % 500 == 499 || i == names - 1)
            children += "/>" + std::string (i == names - 1 ? "" : "<Extra");
    }

    auto copy = text;
    copy.insert (copy.find ("</Parameters>"), children);
    return binaryOfBytes (copy);
}

// The memory the process holds from its allocator, and what the system gives it: the
// allocator may keep freed pages for later, so the second may stay higher.
double heldBytes()
{
    const auto info = mallinfo2();
    return (double) (info.uordblks + info.hblkhd);
}

double residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    double total = 0, resident = 0;
    statm >> total >> resident;
    return resident * (double) sysconf (_SC_PAGESIZE);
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

// Forty loads of distinct large states into one instance, which then closes: the memory
// held afterwards, once the framework has collected its pool as it does by itself.
void largeLoadsThenClosed (benchmark::State& state)
{
    static int owner = 1000000;

    for (auto _ : state)
    {
        juce::StringPool::getGlobalPool().garbageCollect();
        const auto heldBefore = heldBytes();
        const auto residentBefore = residentBytes();
        size_t stateBytes = 0;
        {
            FerrowCompressorProcessor processor;
            for (int i = 0; i < largeLoads; ++i)
            {
                const auto block = stateKeepingMostNames (++owner, longNameTail);
                stateBytes = block.getSize();
                loadState (processor, block);
            }
        }
        juce::StringPool::getGlobalPool().garbageCollect();

        state.counters["held_before_mb"] = heldBefore / megabyte;
        state.counters["held_after_mb"] = heldBytes() / megabyte;
        state.counters["resident_before_mb"] = residentBefore / megabyte;
        state.counters["resident_after_mb"] = residentBytes() / megabyte;
        state.counters["state_mb"] = (double) stateBytes / megabyte;
    }
}

// A controller line of names new to the pool, read beside an instance that has loaded
// that many distinct states (or none).
void lineAfterLoads (benchmark::State& state, int loads)
{
    static int owner = 2000000;
    static int round = 500000;

    // A fresh collection: the framework makes its own at most every 30 s, so the pool
    // holds what the counting here leaves in it.
    juce::StringPool::getGlobalPool().garbageCollect();
    FerrowCompressorProcessor processor;
    for (int i = 0; i < loads; ++i)
        loadState (processor, stateKeepingMostNames (++owner));

    for (auto _ : state)
    {
        state.PauseTiming();
        const auto bytes = manyNames (lineBytes, maxJsonNames, ++round);
        const auto line = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
        state.ResumeTiming();

        benchmark::DoNotOptimize (parseJsonLine (line));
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
    benchmark::RegisterBenchmark ("NamePool/LargeLoadsThenClosed", largeLoadsThenClosed)->Unit (ms)->Iterations (1);
    benchmark::RegisterBenchmark ("NamePool/LineOfNewNamesAlone", lineAfterLoads, 0)->Unit (ms);
    benchmark::RegisterBenchmark ("NamePool/LineOfNewNamesAfterManyLoads", lineAfterLoads, manyLoads)->Unit (ms);
}

const bool registered = (registerAll(), true);
} // namespace
