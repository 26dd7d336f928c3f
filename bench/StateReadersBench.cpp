#include "processor/StateBlockChecks.h"
#include "SavedStateText.h"
#include "support/StateBlocks.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
using bv3nbench::savedStateText;
using bv3ntest::binaryOfBytes;

std::string repeated (const std::string& piece, size_t totalBytes)
{
    std::string text;
    text.reserve (totalBytes + piece.size());
    while (text.size() < totalBytes)
        text += piece;
    return text;
}

// The saved state with the label replaced and text added to the root's attributes and
// to its children.
std::string stateWith (const std::string& label, const std::string& rootAttributes, const std::string& children)
{
    auto text = savedStateText();

    const std::string emptyLabel = "bridgeLabel=\"\"";
    text.replace (text.find (emptyLabel), emptyLabel.size(), "bridgeLabel=\"" + label + "\"");

    text.insert (text.find ("<PARAM "), children);
    const std::string root = "<Parameters";
    text.insert (text.find (root) + root.size(), rootAttributes);
    return text;
}

// Roughly totalBytes of attributes u0="1" u1="1" ...
std::string manyAttributes (size_t totalBytes)
{
    std::string text;
    text.reserve (totalBytes + 32);
    for (int i = 0; text.size() < totalBytes; ++i)
        text += " u" + std::to_string (i) + "=\"1\"";
    return text;
}

// Roughly totalBytes of unknown parameters, every other one with an id that is not UTF-8.
std::string manyChildren (size_t totalBytes, bool alternateIllFormed)
{
    std::string text;
    text.reserve (totalBytes + 64);
    for (int i = 0; text.size() < totalBytes; ++i)
        text += "<PARAM id=\"" + std::string (alternateIllFormed && i % 2 == 1 ? "\xff" : "") + "x" + std::to_string (i)
                + "\" value=\"0\"/>";
    return text;
}

// Unknown elements with the given number of attributes each, named from as many
// names as a state may add to those it has.
std::string wideChildren (int count, int attributesEach)
{
    constexpr int names = maxStateNames - 16;

    std::string text;
    for (int i = 0; i < count; ++i)
    {
        text += "<Extra";
        for (int a = 0; a < attributesEach; ++a)
            text += " e" + std::to_string ((i * attributesEach + a) % names) + "=\"1\"";
        text += "/>";
    }
    return text;
}

enum class Shape
{
    plainLabel,
    zeroReferences,
    ampersandLabel,
    unknownAttributes,
    repairedAttributes,
    unknownChildren,
    repairedChildren
};

std::string stateOfShape (Shape shape, size_t bytes)
{
    switch (shape)
    {
        case Shape::plainLabel:         return stateWith (repeated ("A", bytes), {}, {});
        case Shape::zeroReferences:     return stateWith (repeated ("&#0;", bytes), {}, {});
        case Shape::ampersandLabel:     return stateWith (repeated ("&amp;", bytes), {}, {});
        case Shape::unknownAttributes:  return stateWith ({}, manyAttributes (bytes), {});
        case Shape::repairedAttributes: return stateWith ("\xff", manyAttributes (bytes), {});
        case Shape::unknownChildren:    return stateWith ({}, {}, manyChildren (bytes, false));
        case Shape::repairedChildren:   return stateWith ({}, {}, manyChildren (bytes, true));
    }
    return {};
}

// A load of the state, then a save, as a host restores a project and saves it again.
void runLoadAndSave (benchmark::State& state, const juce::MemoryBlock& block)
{
    FerrowCompressorProcessor processor;
    juce::MemoryBlock saved;

    for (auto _ : state)
    {
        processor.setStateInformation (block.getData(), (int) block.getSize());
        processor.getStateInformation (saved);
        benchmark::DoNotOptimize (saved.getData());
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) block.getSize());
    state.counters["savedBytes"] = (double) saved.getSize();
}

void StateLoadAndSave (benchmark::State& state, Shape shape)
{
    runLoadAndSave (state, binaryOfBytes (stateOfShape (shape, (size_t) state.range (0))));
}

// The dearest states within the bounds a state is refused beyond: a real state holds
// 433 elements and about 870 attributes.
void StateAtBoundsLoadAndSave (benchmark::State& state, std::string children, std::string label)
{
    runLoadAndSave (state, binaryOfBytes (stateWith (label, {}, children)));
}

void sizes (benchmark::internal::Benchmark* b)
{
    b->Arg (256 << 10)->Arg (1 << 20)->Arg (4 << 20)->Unit (benchmark::kMillisecond);
}
} // namespace

BENCHMARK_CAPTURE (StateLoadAndSave, Plain, Shape::plainLabel)->Apply (sizes);
BENCHMARK_CAPTURE (StateLoadAndSave, ZeroReferences, Shape::zeroReferences)->Apply (sizes);
BENCHMARK_CAPTURE (StateLoadAndSave, AmpersandLabel, Shape::ampersandLabel)->Apply (sizes);
BENCHMARK_CAPTURE (StateLoadAndSave, UnknownAttributes, Shape::unknownAttributes)->Apply (sizes);
BENCHMARK_CAPTURE (StateLoadAndSave, RepairedAttributes, Shape::repairedAttributes)->Apply (sizes);
BENCHMARK_CAPTURE (StateLoadAndSave, UnknownChildren, Shape::unknownChildren)->Apply (sizes);
BENCHMARK_CAPTURE (StateLoadAndSave, RepairedChildren, Shape::repairedChildren)->Apply (sizes);

BENCHMARK_CAPTURE (StateAtBoundsLoadAndSave, WidestElements, wideChildren (62, 500), "")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (StateAtBoundsLoadAndSave, WidestElementsRepaired, wideChildren (62, 500), "\xff")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (StateAtBoundsLoadAndSave, MostElements, wideChildren (7700, 0), "")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (StateAtBoundsLoadAndSave, RepeatedParameter,
                   repeated ("<PARAM id=\"threshold\" value=\"-12\"/><PARAM id=\"threshold\" value=\"-6\"/>", 7700 * 34), "")
    ->Unit (benchmark::kMillisecond);
