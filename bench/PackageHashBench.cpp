#include "update/PackageFile.h"

#include <benchmark/benchmark.h>
#include <juce_cryptography/juce_cryptography.h>

#include <memory>

// The hash the update checker reads a downloaded package back with, on a file of
// 256 MiB, beside sha256sum of the same file and the framework's SHA256 over a buffered
// stream of it: the time of one hash, in milliseconds of real time. The file is read
// once before, so each reads it from the system's cache alike.
namespace
{
constexpr juce::int64 fileBytes = 256LL << 20;

const juce::File& packageFile()
{
    static const juce::File file = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("bench-package.pkg");
        juce::FileOutputStream out (f);
        out.setPosition (0);
        out.truncate();

        juce::Random random (256);
        juce::HeapBlock<char> chunk (1 << 20);

        for (juce::int64 written = 0; written < fileBytes; written += 1 << 20)
        {
            random.fillBitsRandomly (chunk.get(), 1 << 20);
            out.write (chunk.get(), 1 << 20);
        }

        out.flush();
        return f;
    }();
    return file;
}

void ours (benchmark::State& state)
{
    const auto& file = packageFile();
    fwc::upd::hashFileNotLink (file);

    for (auto _ : state)
        benchmark::DoNotOptimize (fwc::upd::hashFileNotLink (file));
}

void sha256sum (benchmark::State& state)
{
    const auto& file = packageFile();

    for (auto _ : state)
    {
        juce::ChildProcess child;

        if (! child.start (juce::StringArray { "sha256sum", file.getFullPathName() }) || child.readAllProcessOutput().length() < 64)
        {
            state.SkipWithError ("sha256sum did not run");
            return;
        }
    }
}

void juceBufferedStream (benchmark::State& state)
{
    const auto& file = packageFile();

    for (auto _ : state)
    {
        juce::BufferedInputStream input (std::make_unique<juce::FileInputStream> (file).release(), 1 << 20, true);
        benchmark::DoNotOptimize (juce::SHA256 (input).toHexString());
    }
}

void registerAll()
{
    const auto ms = benchmark::kMillisecond;

    // Real time: sha256sum runs in a process of its own.
    benchmark::RegisterBenchmark ("PackageHash/Ours", ours)->Unit (ms)->UseRealTime();
    benchmark::RegisterBenchmark ("PackageHash/Sha256sum", sha256sum)->Unit (ms)->UseRealTime();
    benchmark::RegisterBenchmark ("PackageHash/JuceBufferedStream", juceBufferedStream)->Unit (ms)->UseRealTime();
}

const bool registered = (registerAll(), true);
} // namespace
