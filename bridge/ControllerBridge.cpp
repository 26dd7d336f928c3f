#include "bridge/ControllerBridge.h"

#include "processor/FerrowCompressorProcessor.h"

#include <algorithm>

namespace
{
juce::String newRandomId()
{
    return juce::Uuid().toString(); // 32 lower-case hexadecimal digits, no dashes
}

bool isStructuralBaseId (const juce::String& parameterId)
{
    const auto suffix = parameterId.indexOf ("_s");
    const auto base = suffix >= 0 ? parameterId.substring (0, suffix) : parameterId;

    return base == "circuitType" || base == "chainSize" || base == "slotLane" || base == "slotBypass";
}

// JUCE's single-line writer puts a blank after each colon; accept both spellings.
bool isMeterLine (const juce::String& line)
{
    return line.startsWith ("{\"t\": \"meter\"") || line.startsWith ("{\"t\":\"meter\"");
}
} // namespace

ControllerBridge::ControllerBridge (FerrowCompressorProcessor& owner)
    : juce::Thread ("Brevok bridge", 2097152),
      processor (owner),
      aliveToken (std::make_shared<std::atomic<bool>> (true))
{
    instanceId = newRandomId();
    runtimeId = newRandomId();

    const auto& parameters = audioProcessor().getParameters();
    paramCount = parameters.size();
    paramDirty = std::make_unique<std::atomic<bool>[]> ((size_t) std::max (1, paramCount));

    for (int i = 0; i < std::max (1, paramCount); ++i)
        paramDirty[(size_t) i].store (false);

    for (int i = 0; i < paramCount; ++i)
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]))
        {
            const auto& id = ranged->getParameterID();

            if (isStructuralBaseId (id))
                structuralParams.push_back (i);

            if (id.startsWith ("section"))
                mixerParams.push_back (i);
        }
    }
}

ControllerBridge::~ControllerBridge()
{
    stop();
}

juce::AudioProcessor& ControllerBridge::audioProcessor() const
{
    return processor;
}

void ControllerBridge::start()
{
    for (auto* parameter : audioProcessor().getParameters())
        parameter->addListener (this);

    startTimer (timerIntervalMs);
    startThread (juce::Thread::Priority::low);
}

void ControllerBridge::stop()
{
    if (! aliveToken->exchange (false))
        return;

    stopTimer();

    for (auto* parameter : audioProcessor().getParameters())
        parameter->removeListener (this);

    signalThreadShouldExit();
    notify();
    stopThread (stopTimeoutMs);

    endAllGestures();
}

void ControllerBridge::run()
{
    // The connection cycle is not built yet: wait until told to exit.
    while (! threadShouldExit())
        wait (-1);
}

void ControllerBridge::timerCallback()
{
    if (! connected.load())
    {
        endAllGestures();
        return;
    }

    const auto now = juce::Time::getMillisecondCounter();
    std::vector<OpenGesture> stillOpen;

    for (const auto& gesture : openGestures)
    {
        if (now - gesture.lastTouchMs >= gestureIdleMs)
            gesture.parameter->endChangeGesture();
        else
            stillOpen.push_back (gesture);
    }

    openGestures = std::move (stillOpen);
}

void ControllerBridge::parameterValueChanged (int parameterIndex, float)
{
    if (parameterIndex < 0 || parameterIndex >= paramCount)
        return;

    paramDirty[(size_t) parameterIndex].store (true);
    paramsDirty.store (true);

    if (std::find (structuralParams.begin(), structuralParams.end(), parameterIndex) != structuralParams.end())
    {
        structureDirty.store (true);
        mixerDirty.store (true);
    }

    if (std::find (mixerParams.begin(), mixerParams.end(), parameterIndex) != mixerParams.end())
        mixerDirty.store (true);
}

void ControllerBridge::parameterGestureChanged (int, bool)
{
}

void ControllerBridge::setLabel (const juce::String& newLabel)
{
    {
        const juce::ScopedLock lock (identityLock);
        userLabel = newLabel;
    }

    auto message = std::make_unique<juce::DynamicObject>();
    message->setProperty ("t", "label");
    message->setProperty ("label", newLabel);
    sendJson (juce::var (message.release()));
}

void ControllerBridge::sendJson (const juce::var& message)
{
    enqueueLine (juce::JSON::toString (message, true));
}

void ControllerBridge::sendFocus (const juce::String& reason)
{
    if (! connected.load())
        return;

    auto message = std::make_unique<juce::DynamicObject>();
    message->setProperty ("t", "focus");
    message->setProperty ("editorOpen", editorOpen.load());
    message->setProperty ("reason", reason);
    sendJson (juce::var (message.release()));
}

void ControllerBridge::enqueueLine (const juce::String& line)
{
    {
        const juce::ScopedLock lock (queueLock);

        if (outQueue.size() >= maxQueuedLines)
        {
            const auto meter = std::find_if (outQueue.begin(), outQueue.end(), isMeterLine);

            if (meter != outQueue.end())
                outQueue.erase (meter);
        }

        if (outQueue.size() >= maxQueuedLines)
            outQueue.pop_front();

        outQueue.push_back (line);
    }

    notify();
}

void ControllerBridge::touchGesture (juce::AudioProcessorParameter* parameter)
{
    if (parameter == nullptr)
        return;

    const auto now = juce::Time::getMillisecondCounter();

    for (auto& gesture : openGestures)
    {
        if (gesture.parameter == parameter)
        {
            gesture.lastTouchMs = now;
            return;
        }
    }

    parameter->beginChangeGesture();
    openGestures.push_back ({ parameter, now });
}

void ControllerBridge::endAllGestures()
{
    for (const auto& gesture : openGestures)
        gesture.parameter->endChangeGesture();

    openGestures.clear();
}
