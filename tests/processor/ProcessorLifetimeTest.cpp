/*
 * Checks the processor from construction to destruction: accepted bus layouts, buffer sizes after
 * preparation, the update checker shared between instances, and the controller bridge that
 * receives track details. The tests read the members of the processor and the bridge directly
 * instead of running audio. Track tests pass properties to updateTrackProperties, then look at the
 * stored identity under identityLock and at the JSON text waiting in outQueue. Setting connected
 * by hand lets a message be queued without a controller.
 */
#include "bridge/ControllerBridge.h"
#include "processor/FerrowCompressorProcessor.h"
#include "processor/UserFolders.h"
#include "support/FakeController.h"
#include "support/ScopedBridgeFile.h"
#include "support/TestEnvironment.h"
#include "update/UpdateChecker.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using Layout = juce::AudioProcessor::BusesLayout;

// Input bus 0 is the main input and bus 1 the sidechain, so the order of the two adds decides
// which set is tested as which.
Layout makeLayout (juce::AudioChannelSet in, juce::AudioChannelSet out, juce::AudioChannelSet sidechain)
{
    Layout layout;
    layout.inputBuses.add (in);
    layout.inputBuses.add (sidechain);
    layout.outputBuses.add (out);
    return layout;
}
} // namespace

TEST (ProcessorLifetime, BusLayouts)
{
    FerrowCompressorProcessor processor;
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    // A disabled set stands for a bus that is present but has no channels, so the layout keeps two
    // input buses in each case.
    const auto off = juce::AudioChannelSet::disabled();
    const auto quad = juce::AudioChannelSet::quadraphonic();
    const auto lcr = juce::AudioChannelSet::createLCR();

    struct Case { juce::AudioChannelSet in, out, sidechain; bool supported; const char* what; };
    const Case cases[] = {
        { mono, mono, off, true, "mono to mono" },
        { mono, stereo, off, true, "mono to stereo" },
        { stereo, stereo, off, true, "stereo to stereo" },
        { stereo, mono, off, false, "stereo to mono" },
        { quad, stereo, off, false, "quad in" },
        { stereo, lcr, off, false, "LCR out" },
        { off, stereo, off, false, "no input" },
        { stereo, stereo, mono, true, "mono sidechain" },
        { stereo, stereo, stereo, true, "stereo sidechain" },
        { stereo, stereo, quad, false, "quad sidechain" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (processor.checkBusesLayoutSupported (makeLayout (c.in, c.out, c.sidechain)), c.supported) << c.what;
}

TEST (ProcessorLifetime, PreparationSizesBuffersAndHistory)
{
    FerrowCompressorProcessor processor;
    // Read before the first prepareToPlay, so these are construction values; the cases below
    // replace samplesPerRecord.
    EXPECT_EQ (processor.samplesPerRecord, 110);
    EXPECT_TRUE (processor.firstBlockPending);
    EXPECT_EQ (processor.historyRing.size(), 32768u);

    struct Case { double rate; int block; size_t lanes; size_t scratch; int perRecord; };
    // A block of 8 gives the larger sizes 32 and 16, while blocks of 64 and 4096 are used as they
    // are. The record length matches one thousandth of the rate: 44100 / 1000 = 44.1 becomes 44,
    // and 1000 gives 1.
    const Case cases[] = {
        { 44100.0, 8, 32, 16, 44 },
        { 96000.0, 4096, 4096, 4096, 96 },
        { 1000.0, 64, 64, 64, 1 },
    };

    // One processor goes through the rates in turn, so the block of 64 after the one of 4096 also
    // shows that buffers shrink to the new size.
    for (const auto& c : cases)
    {
        processor.prepareToPlay (c.rate, c.block);
        EXPECT_EQ (processor.laneBuffers[6][1].size(), c.lanes) << c.rate;
        EXPECT_EQ (processor.blockScratch.size(), c.scratch) << c.rate;
        EXPECT_EQ (processor.sidechainScratch[1].size(), c.scratch) << c.rate;
        EXPECT_EQ (processor.inputPeakScratch.size(), c.scratch) << c.rate;
        EXPECT_EQ (processor.bypassScratch[0].size(), c.scratch) << c.rate;
        EXPECT_EQ (processor.bypassPassBuffer.getNumSamples(), (int) c.scratch) << c.rate;
        // The rings keep the same length at all three rates and block sizes, unlike the scratch
        // buffers above.
        EXPECT_EQ (processor.inputRing[1].size(), 8192u) << c.rate;
        EXPECT_EQ (processor.slotDryRing[9][1].size(), 2048u) << c.rate;
        EXPECT_EQ (processor.alignRings[4][6][1].size(), 8192u) << c.rate;
        EXPECT_EQ (processor.samplesPerRecord, c.perRecord) << c.rate;
        EXPECT_EQ (processor.lastPlanLatency, processor.getLatencySamples());
    }
}

TEST (ProcessorLifetime, InstancesShareOneUpdateChecker)
{
    auto first = std::make_unique<FerrowCompressorProcessor>();
    auto second = std::make_unique<FerrowCompressorProcessor>();
    ASSERT_NE (first->updateChecker, nullptr);
    EXPECT_EQ (first->updateChecker, second->updateChecker);

    // A weak pointer watches the checker without keeping it alive, so expired() turns true just
    // when the last owner lets go: not after first is reset, but after second is.
    std::weak_ptr<fwc::upd::UpdateChecker> checker = first->updateChecker;
    first.reset();
    EXPECT_FALSE (checker.expired());
    second.reset();
    EXPECT_TRUE (checker.expired());
}

TEST (ProcessorLifetime, TrackPropertiesReachTheBridge)
{
    FerrowCompressorProcessor processor;
    auto& bridge = *processor.bridge;

    juce::AudioProcessor::TrackProperties named;
    named.name = "Vox";
    named.colour = juce::Colour (0xff12ab34);
    processor.updateTrackProperties (named);

    {
        // The inner block releases the lock before the next updateTrackProperties call.
        const juce::ScopedLock lock (bridge.identityLock);
        EXPECT_EQ (bridge.trackName, "Vox");
        EXPECT_EQ (bridge.trackColour, 0xff12ab34u);
        EXPECT_TRUE (bridge.trackKnown);
    }
    EXPECT_TRUE (bridge.outQueue.empty()) << "nothing is sent without a controller";

    // With the flag set, the two updates below are queued as one message each, giving the size of
    // 2 checked afterwards.
    bridge.connected = true;
    juce::AudioProcessor::TrackProperties colourOnly;
    // No name is given here, so the stored Vox stays and goes out with the new colour.
    colourOnly.colour = juce::Colour (0xff00ff80);
    processor.updateTrackProperties (colourOnly);

    // Properties with neither name nor colour still queue a message and clear trackKnown, but
    // leave the stored name as it was.
    juce::AudioProcessor::TrackProperties nothing;
    processor.updateTrackProperties (nothing);
    bridge.connected = false;

    ASSERT_EQ (bridge.outQueue.size(), 2u);
    const auto sent = juce::JSON::parse (bridge.outQueue.front());
    EXPECT_EQ (sent["t"].toString(), "track");
    EXPECT_EQ (sent["name"].toString(), "Vox");
    // The alpha byte is left out: 0xff00ff80 is sent as 00FF80.
    EXPECT_EQ (sent["colour"].toString(), "00FF80");
    EXPECT_FALSE (bridge.outQueue.front().containsChar ('\n'));

    // Key order is checked through the property list, because the lookups by name above would pass
    // in any order.
    auto* keys = sent.getDynamicObject();
    ASSERT_NE (keys, nullptr);
    EXPECT_EQ (keys->getProperties().getName (0).toString(), "t");
    EXPECT_EQ (keys->getProperties().getName (1).toString(), "name");
    EXPECT_EQ (keys->getProperties().getName (2).toString(), "colour");

    const juce::ScopedLock lock (bridge.identityLock);
    EXPECT_FALSE (bridge.trackKnown);
    EXPECT_EQ (bridge.trackName, "Vox");
}

// The framework makes a VST3 host's UTF-16 track name a String unchecked: half a surrogate
// pair stays as bytes that are no UTF-8, and the controller's reader refused the whole
// line. Each broken unit becomes one U+FFFD; the rest of the name stays.
TEST (ProcessorLifetime, TrackNameFromBrokenUtf16IsMadeWellFormed)
{
    struct Case
    {
        const char* what;
        std::vector<juce::uint16> units;
        std::string expected;
    };
    // In the third case two units give a single U+FFFD, because the framework has already joined
    // them into one code. The literal before B is split because B is a hex digit and would be read
    // as part of the \xbd escape.
    const Case cases[] = {
        { "lone high surrogate at the end", { 'V', 'o', 'x', 0xd800 }, "Vox\xef\xbf\xbd" },
        { "lone low surrogate inside", { 'A', 0xdc00, 'B' }, "A\xef\xbf\xbd" "B" },
        { "low then a unit the framework pairs with it", { 0xdfff, 0xffff }, "\xef\xbf\xbd" },
        { "a whole pair is kept", { 'x', 0xd83d, 0xde00 }, "x\xf0\x9f\x98\x80" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<juce::CharPointer_UTF16::CharType> units (c.units.begin(), c.units.end());
        // CharPointer_UTF16 reads up to a zero unit, so the terminator must be there before the
        // String is made.
        units.push_back (0);

        FerrowCompressorProcessor processor;
        auto& bridge = *processor.bridge;
        juce::AudioProcessor::TrackProperties track;
        track.name = juce::String (juce::CharPointer_UTF16 (units.data()));

        bridge.connected = true;
        processor.updateTrackProperties (track);
        bridge.connected = false;

        {
            const juce::ScopedLock lock (bridge.identityLock);
            EXPECT_EQ (bridge.trackName.toStdString(), c.expected);
        }

        ASSERT_EQ (bridge.outQueue.size(), 1u);
        // The message is parsed too, so a name that is right in trackName but broken on its way
        // into the JSON is also caught.
        const auto sent = parseJsonText (bridge.outQueue.front());
        ASSERT_TRUE (sent.isObject()) << bridge.outQueue.front();
        EXPECT_EQ (sent["name"].toString().toStdString(), c.expected);
    }
}

TEST (ProcessorLifetime, StoredColourZeroIsSentEmpty)
{
    FerrowCompressorProcessor processor;
    processor.bridge->connected = true;

    juce::AudioProcessor::TrackProperties named;
    // Only a name is set, so the stored colour keeps its starting value of zero.
    named.name = "Bass";
    processor.updateTrackProperties (named);
    processor.bridge->connected = false;

    ASSERT_EQ (processor.bridge->outQueue.size(), 1u);
    EXPECT_EQ (juce::JSON::parse (processor.bridge->outQueue.front())["colour"].toString(), "");
}

TEST (ProcessorLifetime, DisabledBridgeRegistersNothingAndEnabledBridgeRuns)
{
    {
        FerrowCompressorProcessor processor;
        // The bridge object exists even when disabled; what is missing is its thread, its timer
        // and its parameter listening.
        ASSERT_NE (processor.bridge, nullptr);
        EXPECT_FALSE (processor.bridge->enabled);
        EXPECT_FALSE (processor.bridge->isThreadRunning());
        EXPECT_FALSE (processor.bridge->isTimerRunning());

        processor.parameters.getParameter ("threshold")->setValueNotifyingHost (0.2f);
        EXPECT_FALSE (processor.bridge->paramsDirty.load()) << "a disabled bridge listens to no parameter";
    }

    const bv3ntest::ClosedLoopbackPort closed;
    // The file has to be in place before the processor is constructed, because the bridge takes
    // enabled and port from it at that point.
    bv3ntest::ScopedBridgeFile enabled ("{\"enabled\": true, \"port\": " + juce::String (closed.port()) + "}");
    FerrowCompressorProcessor processor;
    EXPECT_TRUE (processor.bridge->enabled);
    EXPECT_EQ (processor.bridge->port, closed.port());
    EXPECT_TRUE (processor.bridge->isThreadRunning());
    EXPECT_TRUE (processor.bridge->isTimerRunning());

    // The same change as in the disabled case now sets the flag, which shows that the bridge is
    // listening.
    processor.parameters.getParameter ("threshold")->setValueNotifyingHost (0.2f);
    EXPECT_TRUE (processor.bridge->paramsDirty.load());
}

TEST (ProcessorLifetime, NeverPreparedInstanceDestroysCleanly)
{
    auto processor = std::make_unique<FerrowCompressorProcessor>();
    EXPECT_EQ (processor->lastPlanLatency, -1);
    processor.reset();

    // Prepared, reset and released without processing also ends cleanly.
    auto prepared = std::make_unique<FerrowCompressorProcessor>();
    prepared->prepareToPlay (48000.0, 256);
    prepared->reset();
    prepared->releaseResources();
    prepared.reset();
}
