#include "processor/FerrowCompressorProcessor.h"

#include "bridge/ControllerBridge.h"
#include "circuits/CompressorSlotEngine.h"
#include "processor/UserFolders.h"
#include "processor/Utf8Text.h"
#include "ui/editor/FerrowCompressorEditor.h"
#include "update/UpdateChecker.h"

#include <cmath>
#include <cstdio>

juce::AudioProcessor::BusesProperties FerrowCompressorProcessor::makeBusesProperties()
{
    // The LV2 wrapper marks the ports of a bus that is off by default as optional and
    // then reads them unchecked, so in LV2 the sidechain is on by default and hosts must
    // connect it. Everywhere else it stays off until the host enables it.
    const bool sidechainOnByDefault =
        juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_LV2;

    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withInput ("Sidechain", juce::AudioChannelSet::stereo(), sidechainOnByDefault)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

FerrowCompressorProcessor::FerrowCompressorProcessor()
    : juce::AudioProcessor (makeBusesProperties()),
      parameters (*this, nullptr, "Parameters", createParameterLayout()),
      updateChecker (fwc::upd::UpdateChecker::getShared()),
      historyRing (historySize)
{
    for (auto& engine : slotEngines)
        engine = std::make_unique<CompressorSlotEngine>();

    applyFetLegacyLevel();
    addSlotParameterListeners();
    cacheParameterPointers();

    bridge = std::make_unique<ControllerBridge> (*this);
    readBridgeConfiguration (*bridge);
    if (bridge->enabled)
        bridge->start();

    for (auto* parameter : getParameters())
        parameter->addListener (&undoListener);

    latencyReportTimer.startTimer (20);
}

FerrowCompressorProcessor::~FerrowCompressorProcessor()
{
    // Hosts may destroy the plug-in on a thread of their own while the message thread
    // is inside one of its callbacks: the latency report, the bridge's timer or the
    // parameter tree's timer. The message manager lock waits for such a call to return
    // and keeps new ones out until the last member is gone (on the message thread
    // itself it is taken at once).
    destructionLock.emplace();

    latencyReportTimer.stopTimer();
    cancelPendingUpdate();

    for (auto* parameter : getParameters())
        parameter->removeListener (&undoListener);

    if (bridge != nullptr)
        bridge->stop();

    removeSlotParameterListeners();
}

void FerrowCompressorProcessor::addSlotParameterListeners()
{
    for (int k = 0; k < numSlots; ++k)
        for (int i = 0; i < numListenedSlotParameters; ++i)
            parameters.addParameterListener (makeSlotParamId (slotParameterIds[(size_t) i], k), this);

    parameters.addParameterListener ("chainSize", this);
}

void FerrowCompressorProcessor::removeSlotParameterListeners()
{
    for (int k = 0; k < numSlots; ++k)
        for (int i = 0; i < numListenedSlotParameters; ++i)
            parameters.removeParameterListener (makeSlotParamId (slotParameterIds[(size_t) i], k), this);

    parameters.removeParameterListener ("chainSize", this);
}

const juce::String FerrowCompressorProcessor::getName() const { return "BV-3N"; }

void FerrowCompressorProcessor::prepareToPlay (double sampleRate, int maximumBlock)
{
    for (auto& engine : slotEngines)
        engine->prepare (sampleRate, maximumBlock);

    const auto laneSize = (size_t) std::max (maximumBlock, 32);
    const auto scratchSize = (size_t) std::max (maximumBlock, 16);

    for (auto& pair : laneBuffers)
        for (auto& channel : pair)
            channel.assign (laneSize, 0.0f);

    blockScratch.assign (scratchSize, 0.0f);
    for (auto& channel : sidechainScratch)
        channel.assign (scratchSize, 0.0f);
    inputPeakScratch.assign (scratchSize, 0.0f);

    samplesPerRecord = std::max (1, (int) std::lround (sampleRate / 1000.0));

    for (auto* meter : { &grMeterA, &grMeterB, &grPeakA, &grPeakB })
        meter->store (0.0f);
    grHoldA = grHoldB = grPeakHoldA = grPeakHoldB = 0.0;
    historyAccumulator = {};

    // The bypassed signal must come out exactly the reported latency late for every
    // chain the parameters allow, so the ring holds the longest chain plus a block.
    int longestChain = 0;
    for (int k = 0; k < numSlots; ++k)
        longestChain += slotLatency (k);

    for (auto& channel : inputRing)
        channel.assign ((size_t) std::max (8192, longestChain + inputRingHeadroom), 0.0f);
    inputRingPos = 0;
    firstBlockPending = true;

    for (auto& channel : bypassScratch)
        channel.assign (scratchSize, 0.0f);

    for (int k = 0; k < numSlots; ++k)
    {
        for (auto& channel : slotDryRing[(size_t) k])
            channel.assign (2048, 0.0f);
        slotDryRingPos[(size_t) k] = 0;
    }

    const int passChannels = std::max (1, getTotalNumInputChannels() + getTotalNumOutputChannels());
    bypassPassBuffer.setSize (passChannels, (int) scratchSize, false, false, true);
    bypassPassBuffer.clear();

    for (int s = 0; s < numSections; ++s)
        for (int b = 0; b < 7; ++b)
        {
            for (auto& channel : alignRings[(size_t) s][(size_t) b])
                channel.assign (8192, 0.0f);
            alignRingPos[s][b] = 0;
        }
    sectionsPrimed = false;

    reapplyAllPending.store (false);
    for (auto& word : slotDirtyBits)
        word.store (0);
    reapplySlotParameters();

    const int latency = computeRoutingPlan();
    lastPlanLatency = latency;
    pendingLatency.store (latency);
    reportedLatency.store (latency);
    setLatencySamples (latency);
}

void FerrowCompressorProcessor::releaseResources() {}

double FerrowCompressorProcessor::getTailLengthSeconds() const { return 0.0; }
bool FerrowCompressorProcessor::acceptsMidi() const { return false; }
bool FerrowCompressorProcessor::producesMidi() const { return false; }
bool FerrowCompressorProcessor::isMidiEffect() const { return false; }

void FerrowCompressorProcessor::reset()
{
    for (auto& engine : slotEngines)
        engine->reset();

    for (int s = 0; s < numSections; ++s)
        for (int b = 0; b < 7; ++b)
        {
            for (auto& channel : alignRings[(size_t) s][(size_t) b])
                std::fill (channel.begin(), channel.end(), 0.0f);
            alignRingPos[s][b] = 0;
        }
    sectionsPrimed = false;

    for (auto& channel : inputRing)
        std::fill (channel.begin(), channel.end(), 0.0f);
    inputRingPos = 0;
    firstBlockPending = true;

    for (int k = 0; k < numSlots; ++k)
    {
        for (auto& channel : slotDryRing[(size_t) k])
            std::fill (channel.begin(), channel.end(), 0.0f);
        slotDryRingPos[(size_t) k] = 0;
    }

    for (int ch = 0; ch < 2; ++ch)
        inputMeterState[ch] = outputMeterState[ch] = 0.0f;
}

juce::AudioProcessorParameter* FerrowCompressorProcessor::getBypassParameter() const
{
    return parameters.getParameter ("bypass");
}

juce::AudioProcessorEditor* FerrowCompressorProcessor::createEditor()
{
    return new FerrowCompressorEditor (*this);
}

bool FerrowCompressorProcessor::hasEditor() const { return true; }
int FerrowCompressorProcessor::getNumPrograms() { return 1; }
int FerrowCompressorProcessor::getCurrentProgram() { return 0; }
void FerrowCompressorProcessor::setCurrentProgram (int) {}
const juce::String FerrowCompressorProcessor::getProgramName (int) { return {}; }
void FerrowCompressorProcessor::changeProgramName (int, const juce::String&) {}

bool FerrowCompressorProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    if ((input != mono && input != stereo) || (output != mono && output != stereo))
        return false;

    if (output == mono && input != mono)
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto sidechain = layouts.getChannelSet (true, 1);
        if (! sidechain.isDisabled() && sidechain != mono && sidechain != stereo)
            return false;
    }

    return true;
}

void FerrowCompressorProcessor::updateTrackProperties (const TrackProperties& properties)
{
    if (bridge == nullptr)
        return;

    // The framework gives no flags here: an empty name or a transparent colour is "not given".
    const bool nameGiven = properties.name.isNotEmpty();
    const bool colourGiven = ! properties.colour.isTransparent();

    // The framework makes the host's UTF-16 name a String unchecked, so half a surrogate
    // pair stays as bytes that are no UTF-8, and the controller would refuse the line.
    const auto name = repairedUtf8 (properties.name.toRawUTF8(), properties.name.getNumBytesAsUTF8()).text;

    {
        const juce::ScopedLock lock (bridge->identityLock);
        if (nameGiven)
            bridge->trackName = name;
        if (colourGiven)
            bridge->trackColour = properties.colour.getARGB();
        bridge->trackKnown = nameGiven || colourGiven;
    }

    if (! bridge->connected.load())
        return;

    auto message = std::make_unique<juce::DynamicObject>();
    message->setProperty ("t", "track");
    bridge->addTrackFields (*message);
    bridge->sendJson (juce::var (message.release()));
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new FerrowCompressorProcessor();
}
