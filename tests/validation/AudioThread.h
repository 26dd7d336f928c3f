#pragma once

#include "processor/FerrowCompressorProcessor.h"

#include <atomic>
#include <thread>

namespace bv3ntest
{
// A host's audio thread: processes blocks of programme material, with the sidechain
// fed, until stopped. Its counters are relaxed atomics on purpose: they must not order
// anything between the threads, or the thread sanitizer would miss the races they hide.
class AudioThread
{
public:
    AudioThread (FerrowCompressorProcessor& processor, int blockSize);
    ~AudioThread();

    // Returns once the audio thread has finished another block.
    void waitForNextBlock() const;

    // Stops and joins the thread; returns the number of samples that were not clean.
    int stop();

private:
    void run();

    FerrowCompressorProcessor& processor;
    const int blockSize;
    std::atomic<bool> running { true };
    std::atomic<int> blocksDone { 0 };
    int unclean = 0;
    std::thread thread;
};
} // namespace bv3ntest
