// Real threads on one processor, as hosts run them. The thread sanitizer build runs
// these tests; the assertions here catch crashes, dirty output and torn state loads.
#include "validation/AudioThread.h"
#include "validation/RandomSettings.h"

#include "circuits/CompressorSlotEngine.h"
#include "processor/FerrowCompressorProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace
{
void prepareWithSidechain (FerrowCompressorProcessor& p, double rate, int blockSize)
{
    auto buses = p.getBusesLayout();
    buses.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    p.setBusesLayout (buses);
    p.setRateAndBufferSizeDetails (rate, blockSize);
    p.prepareToPlay (rate, blockSize);
}

// The message thread's share of the processor's work: reporting the latency the audio
// thread worked out, and bringing the parameter tree up to date.
void doMessageThreadWork (FerrowCompressorProcessor& p)
{
    p.handleAsyncUpdate();
    p.parameters.copyState();
}

// What an editor reads while it draws.
float readLikeAnEditor (FerrowCompressorProcessor& p)
{
    float sum = p.inputMeterL.load() + p.outputMeterR.load() + p.grMeterA.load() + p.activeBlend.load();
    sum += (float) p.getLatencySamples();
    sum += p.historyRing[(size_t) ((p.historyWritePos.load() + FerrowCompressorProcessor::historySize - 1)
                                   % FerrowCompressorProcessor::historySize)].outputPeak.load (std::memory_order_relaxed);
    for (auto& engine : p.slotEngines)
        sum += (float) engine->activeCircuit.load()->staticCurve (-20.0) + (float) engine->thresholdDb.load();
    return sum;
}

juce::MemoryBlock savedState (FerrowCompressorProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// A state with a random setting of every control (listen switches off, as loads force).
juce::MemoryBlock randomState (unsigned seed)
{
    FerrowCompressorProcessor p;
    std::mt19937 rng (seed);
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        const bool listen = ranged->getParameterID().startsWith ("scListen");
        ranged->setValueNotifyingHost (listen ? 0.0f : ranged->convertTo0to1 (ranged->convertFrom0to1 (bv3ntest::randomSetting (*ranged, rng))));
    }
    return savedState (p);
}
} // namespace

TEST (Threading, MessageThreadEditsWhileTheAudioThreadProcesses)
{
    FerrowCompressorProcessor p;
    prepareWithSidechain (p, 48000.0, 256);
    std::vector<juce::RangedAudioParameter*> params;
    for (auto* parameter : p.getParameters())
        params.push_back (dynamic_cast<juce::RangedAudioParameter*> (parameter));

    bv3ntest::AudioThread audio (p, 256);
    std::mt19937 rng (5);
    float reads = 0.0f;

    for (int round = 0; round < 300; ++round)
    {
        audio.waitForNextBlock();

        for (int m = 0; m < 8; ++m)
        {
            auto& parameter = *params[rng() % params.size()];
            setParameterWithGesture (&parameter, bv3ntest::randomSetting (parameter, rng));
        }

        // The editor's model switch: preparation, then the parameter.
        if (round % 7 == 0)
        {
            const int slot = (int) (rng() % numSlots);
            const int type = (int) (rng() % 9);
            p.prepareCircuitSwitch (slot, type);
            setParameterWithGesture (p.parameters.getParameter (makeSlotParamId ("circuitType", slot)), (float) type / 8.0f);
        }

        if (round % 11 == 0)
            p.undo();
        if (round % 13 == 0)
            p.redo();
        if (round % 29 == 0)
            p.selectABMemory (round % 58 == 0);

        reads += readLikeAnEditor (p);
        doMessageThreadWork (p);
    }

    EXPECT_EQ (audio.stop(), 0) << "samples that were not clean";
    EXPECT_TRUE (std::isfinite (reads));
}

TEST (Threading, StateLoadsOnAnotherThreadWhileTheAudioThreadProcesses)
{
    std::vector<juce::MemoryBlock> states;
    for (unsigned seed = 1; seed <= 4; ++seed)
        states.push_back (randomState (seed));

    FerrowCompressorProcessor p;
    prepareWithSidechain (p, 48000.0, 256);
    bv3ntest::AudioThread audio (p, 256);

    std::atomic<bool> loading { true };
    std::vector<bool> savedAsLoaded;

    // Hosts load and save on threads of their own.
    std::thread loader ([&]
    {
        for (int round = 0; round < 40; ++round)
        {
            const auto& state = states[(size_t) round % states.size()];
            p.setStateInformation (state.getData(), (int) state.getSize());
            audio.waitForNextBlock();
            savedAsLoaded.push_back (savedState (p) == state);
        }
        loading.store (false, std::memory_order_relaxed);
    });

    float reads = 0.0f;
    while (loading.load (std::memory_order_relaxed))
    {
        reads += readLikeAnEditor (p);
        doMessageThreadWork (p);
    }
    loader.join();

    EXPECT_EQ (audio.stop(), 0) << "samples that were not clean";
    ASSERT_EQ (savedAsLoaded.size(), 40u);
    for (size_t i = 0; i < savedAsLoaded.size(); ++i)
        EXPECT_TRUE (savedAsLoaded[i]) << "round " << i << ": saving gave other bytes than the state loaded";
    EXPECT_TRUE (std::isfinite (reads));
}

#if JUCE_LINUX
namespace juce
{
// The framework's own step of its Linux message loop (what its plug-in message thread runs).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

// Hosts create and destroy the plug-in on a thread of their own while the message
// thread reports latency changes. Destruction waits for a report in progress, so
// neither side touches freed memory (the sanitizer builds look for that).
TEST (Threading, DestroyedOnAHostThreadWhileTheMessageThreadReportsLatency)
{
    std::atomic<bool> done { false };
    std::atomic<int> unclean { 0 };

    std::thread host ([&done, &unclean]
    {
        for (int round = 0; round < 30; ++round)
        {
            auto p = std::make_unique<FerrowCompressorProcessor>();
            prepareWithSidechain (*p, 48000.0, 128);
            auto* chainSize = p->parameters.getParameter ("chainSize");
            juce::AudioBuffer<float> buffer (4, 128);
            juce::MidiBuffer midi;

            // A new chain length every block changes the latency, so reports keep coming;
            // the instance goes at a different point of the report timer's period each round.
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (15 + 7 * (round % 5));

            for (int block = 0; std::chrono::steady_clock::now() < end; ++block)
            {
                chainSize->setValueNotifyingHost (chainSize->convertTo0to1 ((float) (1 + block % 10)));
                buffer.clear();
                buffer.setSample (0, 0, 0.5f);
                p->processBlock (buffer, midi);
                unclean += std::isfinite (buffer.getSample (0, 64)) ? 0 : 1;
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
        }

        done = true;
    });

    while (! done)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

    host.join();
    EXPECT_EQ (unclean.load(), 0);
}
#endif
