/*
 * Times the JSON readers for controller lines, files and update replies on inputs built to sit at
 * or just under each size limit. The inputs are made once, at registration, and handed to one of
 * the timing functions, which converts or stores them before its loop so that only the read is
 * timed. Inputs of one reader have nearly the same size, so a difference in time comes from their
 * content.
 */
#include "bridge/BridgeLineFraming.h"
#include "JsonTexts.h"
#include "processor/UserFolders.h"
#include "update/UpdateChecker.h"

#include <benchmark/benchmark.h>

#include <string>

// Every reader of outside JSON at the size limit of its input, beside a plain input of
// the same size: the time of one read, in milliseconds.
namespace
{
using bv3nbench::filled;
using bv3nbench::manyNames;

constexpr size_t lineBytes = BridgeLineFramer::maxBytes - 1; // and its line feed
constexpr size_t fileBytes = (size_t) maxJsonFileBytes;
constexpr size_t replyBytes = (size_t) fwc::upd::UpdateChecker::maxReplyBytes;

juce::String text (const std::string& bytes)
{
    // The length is passed explicitly, so the conversion doesn't depend on a terminating zero.
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

std::string label (const std::string& start, size_t total)
{
    // The raw string keeps backslashes as text, so an escape in start reaches the reader
    // undecoded. Start and the fixed parts must fit in total, because the fill length is an
    // unsigned subtraction.
    return filled (R"({"t":"label","label":")" + start, 'A', "\"}", total);
}

std::string numbers (const std::string& number, size_t total)
{
    std::string json = "[";

    // The result stays 2 to number.size() + 2 bytes short of total: with 19 digits, between 2 and
    // 21.
    while (json.size() + number.size() + 2 < total)
        json += number + ",";

    // The last comma becomes the closing bracket: "[1,1," turns into "[1,1]". Total must leave
    // room for at least one number, or the opening bracket would be overwritten instead.
    json.back() = ']';
    return json;
}

void line (benchmark::State& state, const std::string& bytes)
{
    const auto input = text (bytes);

    for (auto _ : state)
        benchmark::DoNotOptimize (parseJsonLine (input));
}

// Each read takes names the framework has not pooled yet.
void lineOfNewNames (benchmark::State& state)
{
    int round = 0;

    for (auto _ : state)
    {
        // Building the text costs time of its own, so the clock stands still until the line is
        // ready.
        state.PauseTiming();
        const auto input = text (manyNames (lineBytes, maxJsonNames, ++round));
        state.ResumeTiming();
        benchmark::DoNotOptimize (parseJsonLine (input));
    }
}

void file (benchmark::State& state, const std::string& bytes)
{
    // The file lives until the function returns, when its destructor deletes it. Each iteration
    // opens and reads it again, so file access is part of the time.
    const juce::TemporaryFile temporary (".json");
    temporary.getFile().replaceWithData (bytes.data(), bytes.size());

    for (auto _ : state)
        benchmark::DoNotOptimize (readJsonFile (temporary.getFile()));
}

void reply (benchmark::State& state, const std::string& bytes)
{
    const auto input = text (bytes);

    for (auto _ : state)
        benchmark::DoNotOptimize (parseJsonText (input));
}

void registerAll()
{
    const auto ms = benchmark::kMillisecond;

    benchmark::RegisterBenchmark ("JsonLine/Plain", line, label ("", lineBytes))->Unit (ms);
    benchmark::RegisterBenchmark ("JsonLine/EscapedPairLabel", line, label (R"(\ud83d\ude00)", lineBytes))->Unit (ms);
    benchmark::RegisterBenchmark ("JsonLine/ManyNames", line, manyNames (lineBytes))->Unit (ms);
    benchmark::RegisterBenchmark ("JsonLine/NamesAtLimit", line, manyNames (lineBytes, maxJsonNames))->Unit (ms);
    benchmark::RegisterBenchmark ("JsonLine/NewNamesAtLimit", lineOfNewNames)->Unit (ms);

    benchmark::RegisterBenchmark ("JsonFile/Plain", file, filled ("[\"", 'x', "\"]", fileBytes))->Unit (ms);
    benchmark::RegisterBenchmark ("JsonFile/ManyNames", file, manyNames (fileBytes))->Unit (ms);
    benchmark::RegisterBenchmark ("JsonFile/NamesAtLimit", file, manyNames (fileBytes, maxJsonNames))->Unit (ms);
    benchmark::RegisterBenchmark ("JsonFile/NumbersOf19Digits", file, numbers ("1234567890123456789", fileBytes))->Unit (ms);
    // The 19-digit number fits a signed 64-bit integer, whose maximum is 9223372036854775807; this
    // one doesn't.
    benchmark::RegisterBenchmark ("JsonFile/NumbersOf20Digits", file, numbers ("12345678901234567890", fileBytes))->Unit (ms);

    benchmark::RegisterBenchmark ("JsonReply/Plain", reply, filled (R"({"version":"9.0","p":")", 'x', "\"}", replyBytes))->Unit (ms);
    // Nothing but opening brackets, so the text is never complete JSON and each byte asks for one
    // more level of nesting.
    benchmark::RegisterBenchmark ("JsonReply/DeepBrackets", reply, std::string (replyBytes - 1, '['))->Unit (ms);
}

// The comma operator runs the registration while statics are initialised, before main asks for the
// benchmarks to run.
const bool registered = (registerAll(), true);
} // namespace
