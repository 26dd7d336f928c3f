/*
 * Plays one second of generated programme material through the processor in a loop on its own
 * thread and counts output samples that are not clean. Control crosses threads through two relaxed
 * atomics, one to end the loop and one to count blocks. The count of unclean samples is a plain
 * int, which is why it is read only after the join.
 */
#include "validation/AudioThread.h"

#include "validation/OutputChecks.h"

namespace bv3ntest
{
AudioThread::AudioThread (FerrowCompressorProcessor& p, int size)
    : processor (p), blockSize (size), thread ([this] { run(); })
{
}

AudioThread::~AudioThread()
{
    stop();
}

void AudioThread::waitForNextBlock() const
{
    // The block that ends this wait may have begun before the call. Checking the running flag too
    // keeps a caller from spinning forever once the loop has been told to end.
    const int seen = blocksDone.load (std::memory_order_relaxed);
    while (blocksDone.load (std::memory_order_relaxed) == seen && running.load (std::memory_order_relaxed))
        std::this_thread::yield();
}

int AudioThread::stop()
{
    running.store (false, std::memory_order_relaxed);
    if (thread.joinable())
        thread.join();
    return unclean;
}

void AudioThread::run()
{
    const auto rate = processor.getSampleRate();
    const auto signal = programme ((int) rate, rate, 0.5f, 7);
    const int channels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    size_t at = 0;

    while (running.load (std::memory_order_relaxed))
    {
        // Each channel reads the same signal 97 samples further on, so channel 1 starts at sample
        // 97 and the channels differ.
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, signal[(at + (size_t) (i + 97 * ch)) % signal.size()]);
        at = (at + (size_t) blockSize) % signal.size();

        processor.processBlock (buffer, midi);

        for (int ch = 0; ch < processor.getTotalNumOutputChannels(); ++ch)
            for (int i = 0; i < blockSize; ++i)
                unclean += isCleanSample (buffer.getSample (ch, i)) ? 0 : 1;

        blocksDone.store (blocksDone.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
}
} // namespace bv3ntest
