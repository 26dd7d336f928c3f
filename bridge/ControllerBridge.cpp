/*
 * Keeps a line-based JSON session with a controller application on the loopback address. A
 * background thread connects, checks the peer's user, reads the welcome, writes five opening
 * messages and then alternates between sending queued lines and reading input. Received commands
 * are handed to the message thread, where a timer also pushes changed chain, panel, state, mixer
 * and meter data and closes idle gestures. Parameter callbacks only raise atomic flags, which the
 * thread and the timer later turn into messages. Lines meet in one bounded queue under queueLock,
 * emptied when a session ends. start() comes first, and stop() is final: the alive token it clears
 * is not set again.
 */
#include "bridge/ControllerBridge.h"

#include "bridge/BridgeLineFraming.h"
#include "bridge/BridgePeerCheck.h"
#include "bridge/CatalogMessage.h"
#include "bridge/ControlDescriptors.h"
#include "bridge/ControllerValueTexts.h"
#include "bridge/MeterMessage.h"
#include "bridge/SessionMessages.h"
#include "bridge/SocketWait.h"
#include "processor/FerrowCompressorProcessor.h"
#include "update/UpdateChecker.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

namespace
{
juce::String newRandomId()
{
    return juce::Uuid().toString(); // 32 lower-case hexadecimal digits, no dashes
}

// Compares the part before the first "_s", so "slotBypass_s3" is tested as "slotBypass"; an ID
// without that suffix is compared whole.
bool isStructuralBaseId (const juce::String& parameterId)
{
    const auto suffix = parameterId.indexOf ("_s");
    const auto base = suffix >= 0 ? parameterId.substring (0, suffix) : parameterId;

    return base == "circuitType" || base == "chainSize" || base == "slotLane" || base == "slotBypass";
}

// JUCE's single-line writer puts a blank after each colon; accept both spellings.
bool isMeterLine (const juce::String& line)
{
    // Looks only at the start of the line, so a meter message counts as one only while "t" is its
    // first property.
    return line.startsWith ("{\"t\": \"meter\"") || line.startsWith ("{\"t\":\"meter\"");
}

// A controller that closes mid-write must not raise SIGPIPE in the host: Linux takes
// a flag per send, macOS an option on the socket.
#if defined(MSG_NOSIGNAL)
constexpr int sendFlags = MSG_NOSIGNAL;
#else
constexpr int sendFlags = 0;
#endif

void keepSigpipeAway ([[maybe_unused]] int handle)
{
#if defined(SO_NOSIGPIPE)
    const int on = 1;
    setsockopt (handle, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof (on));
#endif
}
} // namespace

// The token and the command count are shared pointers because jobs waiting in the message queue
// hold them too and may outlive the bridge. The thread gets a stack of 2 MiB.
ControllerBridge::ControllerBridge (FerrowCompressorProcessor& owner)
    : juce::Thread ("Brevok bridge", 2097152),
      processor (owner),
      aliveToken (std::make_shared<std::atomic<bool>> (true)),
      pendingCommands (std::make_shared<std::atomic<int>> (0)),
      peerOwner (loopbackPeerOwner)
{
    instanceId = newRandomId();
    runtimeId = newRandomId();

    const auto& parameters = audioProcessor().getParameters();
    // The count is fixed here and sizes the flag array, so the parameters must all exist before
    // the bridge is built. At least one flag is allocated even without parameters.
    paramCount = parameters.size();
    paramDirty = std::make_unique<std::atomic<bool>[]> ((size_t) std::max (1, paramCount));

    for (int i = 0; i < std::max (1, paramCount); ++i)
        paramDirty[(size_t) i].store (false);

    for (int i = 0; i < paramCount; ++i)
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]))
        {
            const auto& id = ranged->getParameterID();

            // Indices are collected once, so the value callback compares integers and handles no
            // strings.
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

// Listening begins before the thread runs. A change made before or during the handshake stays
// flagged and goes out in the first turn of the session loop.
void ControllerBridge::start()
{
    for (auto* parameter : audioProcessor().getParameters())
        parameter->addListener (this);

    startTimer (timerIntervalMs);
    startThread (juce::Thread::Priority::low);
}

void ControllerBridge::stop()
{
    // Clearing the token does two things: a second call, such as the destructor's, returns here,
    // and jobs still waiting on the message thread find it false and do nothing.
    if (! aliveToken->exchange (false))
        return;

    stopTimer();

    for (auto* parameter : audioProcessor().getParameters())
        parameter->removeListener (this);

    pictures.stop();

    // The thread's waits end on the signal or within a second (a connection attempt gives
    // up after 800 ms, a socket poll after 100 ms), so this returns promptly as a rule.
    // Not all of them, though: a diagnostic line written to a standard error that nobody
    // reads (a full pipe) waits until it is read, and this waits with it. A finite
    // time-out would have the framework kill the thread, which takes the host with it.
    signalThreadShouldExit();
    // Ends a wait between attempts at once; otherwise the thread could sleep on for up to ten
    // seconds before it sees the exit flag.
    notify();
    stopThread (-1);

    // Last, when timer and thread are gone, so that each gesture begun is also ended for the host.
    endAllGestures();
}

// One turn is one connection attempt and, if it succeeds, one whole session. The socket lives in
// the inner block, so it is closed before the pause begins.
void ControllerBridge::run()
{
    int delay = 2000;

    while (! threadShouldExit())
    {
        bool hadSession = false;
        {
            juce::StreamingSocket socket;
            std::string remainder;

            if (connectAndHandshake (socket, remainder))
            {
                // Set only after the opening messages are out. The timer and sendFocus push
                // nothing before this, so their updates follow the full picture.
                connected = true;
                sessionLoop (socket, remainder);
                endSession();
                delay = 2000;
                hadSession = true;
            }

            socket.close();
        }

        if (threadShouldExit())
            break;

        if (hadSession)
            pauseAfterSession (delay);
        else
            wait (delay);

        // The pause grows by a second with each failure: 2000, 3000 and so on to 10000 ms, where
        // min (10000, 9000) + 1000 holds it. A session sets it back to 2000.
        delay = std::min (delay, 9000) + 1000;
    }
}

void ControllerBridge::pauseAfterSession (int milliseconds)
{
    // Lines queued meanwhile wake the thread but wait for the next session; only the stop
    // ends the pause early.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    // The remaining time is an unsigned difference read as signed, which stays right when the
    // millisecond counter wraps. Woken after 500 of 2000 ms it waits another 1500; 10 ms late
    // gives -10 and ends the loop.
    for (auto left = milliseconds; left > 0 && ! threadShouldExit();
         left = (int) (end - juce::Time::getMillisecondCounter()))
        wait (left);
}

void ControllerBridge::endSession()
{
    connected = false;
    // Meters are off at the start of the next session until they are turned on again.
    metersOn = false;

    // Before the queue is emptied: a picture reply is either in it by now or never sent.
    pictures.endSession();

    {
        const juce::ScopedLock lock (queueLock);
        outQueue.clear();
        outQueueBytes = 0;
    }

    // No circuit type is -1, so the first timer tick of the next session sees a change and sends
    // chain and panel.
    lastChainSize = -1;
    lastCircuit = -1;
    lastFocusedSlot = -1;
}

bool ControllerBridge::connectAndHandshake (juce::StreamingSocket& socket, std::string& remainder)
{
    if (! socket.connect ("127.0.0.1", port, connectTimeoutMs))
        return false;

    keepSigpipeAway (socket.getRawSocketHandle());

    // Before a byte is read or sent.
    if (! peerIsThisUser (socket))
        return false;

    // The welcome must be accepted before anything is written; a peer that sends none learns
    // nothing about this instance.
    return readWelcome (socket, remainder) && writeOpeningMessages (socket);
}

juce::var ControllerBridge::buildHelloMessage()
{
    auto message = juce::var (new juce::DynamicObject());
    auto* o = message.getDynamicObject();
    const auto* format = juce::AudioProcessor::getWrapperTypeDescription (audioProcessor().wrapperType);

    o->setProperty ("t", "hello");
    o->setProperty ("proto", 1);
    o->setProperty ("plugin", "BV-3N");
    o->setProperty ("pluginVersion", juce::String (fwc::upd::kPluginVersion));
    o->setProperty ("format", format != nullptr ? juce::String (format) : juce::String());
    o->setProperty ("host", juce::String (juce::PluginHostType().getHostDescription()));

    {
        // Held while addTrackFields takes the same lock again, which works because a
        // juce::CriticalSection may be re-entered by its own thread.
        const juce::ScopedLock lock (identityLock);
        o->setProperty ("instance", instanceId);
        o->setProperty ("runtime", runtimeId);
        o->setProperty ("label", userLabel);

        // Stays void while the track is unknown and is then written as null, so the field is
        // present either way.
        juce::var track;

        if (trackKnown)
        {
            track = juce::var (new juce::DynamicObject());
            addTrackFields (*track.getDynamicObject());
        }

        o->setProperty ("track", track);
    }

    o->setProperty ("sampleRate", audioProcessor().getSampleRate());
    o->setProperty ("nonRealtime", audioProcessor().isNonRealtime());
    o->setProperty ("editorOpen", editorOpen.load());
    return message;
}

// A stored colour of 0 means none and becomes an empty string. Otherwise the alpha is left out:
// 0xffff8800 becomes "FF8800".
void ControllerBridge::addTrackFields (juce::DynamicObject& target)
{
    const juce::ScopedLock lock (identityLock);
    target.setProperty ("name", trackName);
    target.setProperty ("colour", trackColour == 0 ? juce::String()
                                                   : juce::Colour (trackColour).toDisplayString (false).toUpperCase());
}

bool ControllerBridge::writeOpeningMessages (juce::StreamingSocket& socket)
{
    // All five describe one moment, so none is written before the last is built.
    const juce::var messages[] = {
        buildHelloMessage(),
        buildCatalogMessage (processor),
        buildChainMessage (processor),
        buildPanelMessage (processor, processor.focusedSlot.load()),
        buildStateMessage (processor),
    };

    // Written straight to the socket and not through the queue, so lines already queued come after
    // these five.
    for (const auto& message : messages)
        if (! writeLine (socket, juce::JSON::toString (message, true)))
            return false;

    return true;
}

void ControllerBridge::sendFocus (const juce::String& reason)
{
    // Dropped without a session; the next hello carries the editor's state anyway.
    if (! connected.load())
        return;

    auto message = std::make_unique<juce::DynamicObject>();
    message->setProperty ("t", "focus");
    message->setProperty ("editorOpen", editorOpen.load());
    message->setProperty ("reason", reason);
    sendJson (juce::var (message.release()));
}

void ControllerBridge::sendDirtyParameters()
{
    // The common flag is cleared before the single ones are scanned, while the callback raises
    // them in the opposite order. A change that arrives during the scan therefore leaves the
    // common flag up for the next turn.
    if (! paramsDirty.exchange (false))
        return;

    // Read and reset once, so all messages of one batch bear the same source.
    const juce::String src = lastChangeFromBridge.exchange (0) == 1 ? "bridge" : "host";
    const auto& parameters = audioProcessor().getParameters();
    const auto& tree = processor.parameters;

    // A preset load flags hundreds of parameters: each slot's controls are built once a batch.
    struct SlotView
    {
        int circuit = 0;
        CircuitCapabilities caps;
        std::vector<ControlDescriptor> controls;
    };

    std::array<std::optional<SlotView>, numSlots> slots;

    for (int i = 0; i < paramCount; ++i)
    {
        if (! paramDirty[(size_t) i].exchange (false) || i >= parameters.size())
            continue;

        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);

        if (ranged == nullptr)
            continue;

        const auto& id = ranged->getParameterID();
        const auto suffix = id.indexOf ("_s");
        // IDs number slots from 1: "ratio_s3" gives 3 - 1 = 2. An ID without a suffix is treated
        // as belonging to slot 0.
        const auto slot = suffix >= 0 ? juce::jlimit (0, numSlots - 1, id.substring (suffix + 2).getIntValue() - 1) : 0;
        auto& view = slots[(size_t) slot];

        if (! view.has_value())
        {
            const auto c = slotCircuitType (tree, slot);
            const auto caps = slotCircuitCapabilities (processor, slot, c);
            view = SlotView { c, caps, controlsForCircuit (tree, slot, c, caps) };
        }

        const auto c = view->circuit;
        const auto& caps = view->caps;
        // The normalised value stands when no control of the slot has this ID, as for parameters
        // that are not drawn as slot controls.
        auto pos = (double) ranged->getValue();

        for (const auto& d : view->controls)
        {
            if (d.id == id)
            {
                pos = (double) controlPosition (d, *ranged);
                break;
            }
        }

        auto message = std::make_unique<juce::DynamicObject>();
        message->setProperty ("t", "param");
        message->setProperty ("id", id);
        message->setProperty ("v", (double) ranged->getValue());
        message->setProperty ("text", formatParamText (*ranged, c, caps));
        message->setProperty ("pos", pos);
        message->setProperty ("src", src);
        sendJson (juce::var (message.release()));
    }
}

bool ControllerBridge::peerIsThisUser (juce::StreamingSocket& socket)
{
    // Without a lookup function there is no owner, and no owner means refusal: only a proven match
    // with the effective user lets the connection go on.
    const auto owner = peerOwner != nullptr ? peerOwner (socket.getRawSocketHandle()) : std::nullopt;

    if (owner.has_value() && *owner == geteuid())
        return true;

    const auto where = "port " + juce::String (port);

    // A peer that is gone leaves no owner to find; that is no stranger on the port.
    if (owner.has_value())
        diagnostics.write (where + " is held by another user (uid " + juce::String ((int) *owner) + "), refused");
    else if (socketPeerHasClosed (socket.getRawSocketHandle()))
        diagnostics.write (where + ": the controller closed the connection during the owner check");
    else
        diagnostics.write (where + ": the owner of the connection could not be found, refused");

    return false;
}

// Collects bytes until the first line feed, within one overall time limit. What follows the line
// feed is passed on in remainder, which is left untouched on failure.
bool ControllerBridge::readWelcome (juce::StreamingSocket& socket, std::string& remainder)
{
    std::string buffer;
    size_t characters = 0;
    const auto start = juce::Time::getMillisecondCounter();

    while (buffer.find ('\n') == std::string::npos)
    {
        if (juce::Time::getMillisecondCounter() - start >= (juce::uint32) welcomeTimeoutMs || threadShouldExit())
            return false; // a silent controller

        if (! socket.isConnected())
            return false;

        // Short polls, so that the time limit and a request to stop are noticed while the peer is
        // silent.
        const auto polled = waitForSocket (socket.getRawSocketHandle(), true, 100);

        if (polled.ready < 0)
            return false;

        if (polled.ready == 0)
            continue;

        char chunk[512];
        // Does not wait for a full chunk. The socket was just reported readable, so a count of 0
        // or less means that the connection has ended.
        const auto count = socket.read (chunk, (int) sizeof (chunk), false);

        if (count <= 0)
            return false;

        buffer.append (chunk, (size_t) count);

        // Characters are counted by their first bytes: no text is made of unchecked bytes.
        // Four bytes are the longest character, so more bytes than that are too long too,
        // whatever they are.
        characters += (size_t) std::count_if (chunk, chunk + count, [] (char c) { return ((unsigned char) c & 0xc0) != 0x80; });
        if (buffer.find ('\n') == std::string::npos
            && (characters > (size_t) maxWelcomeChars || buffer.size() > 4 * (size_t) maxWelcomeChars))
            return false;
    }

    const auto end = buffer.find ('\n');
    const auto text = receivedLineText (buffer.data(), end);
    const auto welcome = text.has_value() ? parseJsonLine (*text) : juce::var();

    // A line that could not be read as text or JSON is a void value by now and fails the first
    // test.
    if (! welcome.isObject() || welcome["t"].toString() != "welcome"
        || welcome["app"].toString() != juce::String (expectedControllerApp))
        return false;

    // Framed by the session like any later input, so commands sent right after the
    // welcome are kept.
    remainder = buffer.substr (end + 1);
    return true;
}

// Each turn queues the changed parameters, sends all that is queued, then looks for input.
// Returning for whatever reason ends the session; the caller clears up.
void ControllerBridge::sessionLoop (juce::StreamingSocket& socket, const std::string& remainder)
{
    // Lives as long as the session, because a line may be spread over several chunks and its
    // beginning has to be kept.
    BridgeLineFramer framer;

    const auto takeChunk = [this, &framer] (const char* data, size_t size) {
        bool overflowed = false;
        const auto lines = framer.append (data, size, overflowed);

        if (overflowed)
            diagnostics.write ("a received line passed " + juce::String ((juce::int64) BridgeLineFramer::maxBytes)
                       + " bytes without a line feed, dropped");

        takeLines (lines);
    };

    takeChunk (remainder.data(), remainder.size());

    while (! threadShouldExit() && socket.isConnected())
    {
        sendDirtyParameters();

        std::deque<juce::String> lines;
        {
            const juce::ScopedLock lock (queueLock);
            // Taken out in one swap so that the lock is not held during the writes. A slow
            // controller can stall those for many seconds, and the message thread needs the lock
            // to queue its lines.
            lines.swap (outQueue);
            outQueueBytes = 0;
        }

        for (const auto& line : lines)
            if (! writeLine (socket, line))
                return;

        const auto polled = waitForSocket (socket.getRawSocketHandle(), true, 15);

        if (polled.ready < 0)
        {
            diagnostics.write ("waiting for input failed: " + polled.failure);
            return;
        }

        if (polled.ready > 0)
        {
            char chunk[4096];
            const auto count = socket.read (chunk, (int) sizeof (chunk), false);

            if (count <= 0)
                return; // the controller closed

            takeChunk (chunk, (size_t) count);
            // Back to the top without a pause, so an answer such as a pong goes out before the
            // next chunk is read.
            continue;
        }

        bool idle = false;
        {
            const juce::ScopedLock lock (queueLock);
            idle = outQueue.empty();
        }

        // A newly queued line ends this wait at once. A parameter change does not notify the
        // thread and is picked up when the 15 ms are over.
        if (idle && ! paramsDirty.load())
            wait (15);
    }
}

void ControllerBridge::takeLines (const std::vector<ReceivedLine>& lines)
{
    for (const auto& line : lines)
    {
        if (line.text.isEmpty() && ! line.malformed)
            continue;

        const auto message = line.malformed ? juce::var() : parseJsonLine (line.text);

        if (! message.isObject())
        {
            // Only the size is reported, not the content, which comes from outside.
            diagnostics.write ("ignored a line that is not a JSON object (" + juce::String ((juce::int64) line.bytes) + " bytes)");
            continue;
        }

        // Answered on the bridge thread, so the controller gets its pong even while the message
        // thread is busy.
        if (message["t"].toString() == "ping")
        {
            auto pong = std::make_unique<juce::DynamicObject>();
            pong->setProperty ("t", "pong");
            sendJson (juce::var (pong.release()));
            continue;
        }

        postCommand (message);
    }
}

// Returns true only when the whole line and its line feed are sent. After false a part of the line
// may be out already, so the connection cannot be used further.
bool ControllerBridge::writeLine (juce::StreamingSocket& socket, const juce::String& line)
{
    const auto bytes = line.toStdString() + "\n";
    size_t sent = 0;
    int stalls = 0;

    while (sent < bytes.size())
    {
        if (threadShouldExit())
            return false;

        ssize_t result = -1;
        // Stands in for errno when the socket is already closed and no send is tried, so the write
        // ends as a failure below.
        int error = ENOTCONN;

        if (socket.isConnected())
        {
            result = ::send (socket.getRawSocketHandle(), bytes.data() + sent, bytes.size() - sent, sendFlags);
            error = errno;
        }

        if (result >= 0)
        {
            sent += (size_t) result;
            // Any progress resets the count: the limit applies to stalls in a row, not to a long
            // line that moves slowly.
            stalls = 0;
            continue;
        }

        // Only a full send buffer is worth waiting for; other errors end the session.
        if (error != EAGAIN && error != EWOULDBLOCK)
        {
            diagnostics.write ("write failed after " + juce::String ((juce::int64) sent) + " of "
                       + juce::String ((juce::int64) bytes.size()) + " bytes, errno " + juce::String (error));
            return false;
        }

        if (stalls >= writeStallLimit)
        {
            diagnostics.write ("write stalled for 20 s, giving up");
            return false;
        }

        if (! socket.isConnected())
        {
            diagnostics.write ("the connection closed while waiting to write");
            return false;
        }

        if (const auto polled = waitForSocket (socket.getRawSocketHandle(), false, 100); polled.ready < 0)
        {
            diagnostics.write ("waiting to write failed: " + polled.failure);
            return false;
        }

        ++stalls;
    }

    return true;
}

// Runs on the bridge thread. The limit keeps a controller that sends faster than the message
// thread works from filling the message queue without end.
void ControllerBridge::postCommand (const juce::var& command)
{
    if (pendingCommands->load() >= maxPendingCommands)
    {
        diagnostics.write ("too many commands waiting for the message thread, one dropped");
        return;
    }

    // The count drops when the job is gone, whether it ran or not.
    ++*pendingCommands;
    // A shared pointer runs its deleter even when it holds null. The deleter owns a reference to
    // the counter and does not touch the bridge, which may be gone by then.
    std::shared_ptr<void> slot (nullptr, [pending = pendingCommands] (void*) { --*pending; });

    // The session number is taken on receipt, so an answer made later can be matched against the
    // session that asked.
    callWhileAlive (aliveToken, [this, command, slot, session = pictures.session()] { handleCommand (command, session); });
}

// The token is tested when the job runs, not when it is posted. This is enough as long as stop()
// is called on the message thread too, since the token then cannot change in the middle of a job.
void ControllerBridge::callWhileAlive (std::shared_ptr<std::atomic<bool>> token, std::function<void()> job)
{
    juce::MessageManager::callAsync ([token = std::move (token), job = std::move (job)] {
        if (token->load())
            job();
    });
}

void ControllerBridge::timerCallback()
{
    if (! connected.load())
    {
        // With the session gone no further touches will come, so open gestures are not left to
        // their idle time.
        endAllGestures();
        return;
    }

    sendChainAndPanelIfChanged();

    // A state pushed to the session under way also answers a question of that session.
    const auto asked = stateAskedIn.exchange (noStateQuestion);
    // The flag is lowered before the state is built, so a request made meanwhile is kept for the
    // next tick. An answer tagged with its session is dropped by queueLine if that session is
    // over.
    if (stateResendPending.exchange (false))
        sendJson (buildStateMessage (processor));
    else if (asked != noStateQuestion)
        sendReply (buildStateMessage (processor), asked);

    if (mixerDirty.exchange (false))
        sendJson (buildMixerMessage (processor));

    // No meters during an offline render, even if the controller asked for them.
    if (metersOn.load() && ! audioProcessor().isNonRealtime())
    {
        const auto f = processor.focusedSlot.load();
        sendJson (buildMeterMessage (processor, f, bridgeChainSize (processor.parameters)));
    }

    const auto now = juce::Time::getMillisecondCounter();
    std::vector<OpenGesture> stillOpen;

    for (const auto& gesture : openGestures)
    {
        // A gesture ends once its parameter has gone untouched for gestureIdleMs, as no command
        // here marks the end of a drag. The unsigned difference also holds when the counter wraps.
        if (now - gesture.lastTouchMs >= gestureIdleMs)
            gesture.parameter->endChangeGesture();
        else
            stillOpen.push_back (gesture);
    }

    openGestures = std::move (stillOpen);
}

// Compares focus, circuit and chain size with what was last sent. Only the focused slot's circuit
// is compared; a change in another slot arrives through structureDirty.
void ControllerBridge::sendChainAndPanelIfChanged()
{
    const auto& tree = processor.parameters;
    const auto focused = [this] { return processor.focusedSlot.load(); };
    const auto circuitOf = [&tree] (int slot) { return slotCircuitType (tree, slot); }; // absent past the slots: 0

    const auto f = focused();
    const auto n = bridgeChainSize (tree);
    const auto c = circuitOf (f);

    // Each test is reached only when the ones before fail, so a flag still set fires later.
    const bool changed = lastFocusedSlot.load() != f || c != lastCircuit.load() || lastChainSize.load() != n
                         || chainResendPending.exchange (false) || structureDirty.exchange (false);

    if (! changed)
        return;

    // The change that fired the test also raised these flags; the values read next show it,
    // and a change after this point raises them again.
    chainResendPending.store (false);
    structureDirty.store (false);

    const auto slot = focused();
    // The values stored are those read after the flags were cleared, not the ones compared above,
    // so they match the messages built below more closely.
    lastFocusedSlot.exchange (slot);
    lastCircuit.exchange (circuitOf (slot));
    lastChainSize.exchange (bridgeChainSize (tree));

    sendJson (buildChainMessage (processor));
    sendJson (buildPanelMessage (processor, slot));
}

// The host may call this on its audio thread, so it only searches two short lists built in the
// constructor and sets atomics: no lock, no allocation, no wake-up of the bridge thread.
void ControllerBridge::parameterValueChanged (int parameterIndex, float)
{
    if (parameterIndex < 0 || parameterIndex >= paramCount)
        return;

    // Must come before the common flag. In the other order the bridge thread could clear the
    // common flag, find nothing in its scan and leave this change waiting for the next one.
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

juce::String ControllerBridge::cleanLabel (const juce::String& text)
{
    juce::String clean;

    // Controllers and saved projects both supply labels: no control characters
    // (C0, DEL, C1) reach the state, the log or a controller's display.
    for (auto p = text.getCharPointer(); ! p.isEmpty() && clean.length() < maxLabelLength;)
    {
        // Reads a whole character, not a byte, so the length limit cannot cut one in half. Dropped
        // characters do not count towards it: "A", a tab and "B" give "AB", length 2.
        const auto c = p.getAndAdvance();

        if (c >= 0x20 && ! (c >= 0x7f && c <= 0x9f))
            clean += juce::String::charToString (c);
    }

    return clean;
}

void ControllerBridge::setLabel (const juce::String& newLabel)
{
    const auto label = cleanLabel (newLabel);

    {
        // Held for the assignment only; the message is built from the local copy.
        const juce::ScopedLock lock (identityLock);
        userLabel = label;
    }

    auto message = std::make_unique<juce::DynamicObject>();
    message->setProperty ("t", "label");
    message->setProperty ("label", label);
    sendJson (juce::var (message.release()));
}

void ControllerBridge::sendJson (const juce::var& message)
{
    // -1 ties the line to no session, so queueLine skips the session test.
    sendReply (message, -1);
}

void ControllerBridge::sendReply (const juce::var& reply, int session)
{
    // Written on a single line, because a line feed marks the end of a message. The thread is
    // woken after queueLine has released the lock.
    if (queueLine (juce::JSON::toString (reply, true), session))
        notify();
}

void ControllerBridge::enqueueLine (const juce::String& line)
{
    if (queueLine (line, -1))
        notify();
}

bool ControllerBridge::queueLine (const juce::String& line, int session)
{
    // One byte more for the line feed that writeLine adds. The same sum is subtracted when a line
    // is dropped, which keeps outQueueBytes exact.
    const auto bytes = line.getNumBytesAsUTF8() + 1;

    if (bytes > maxQueuedBytes)
        return false; // could never be sent whole

    {
        const juce::ScopedLock lock (queueLock);

        // Under the lock with which the session's end empties the queue: a reply is either
        // queued before its session's lines are dropped or not at all.
        if (session >= 0 && session != pictures.session())
            return false;

        // Oldest meter line first, else the oldest line, until the new one fits.
        while (! outQueue.empty() && (outQueue.size() >= maxQueuedLines || outQueueBytes + bytes > maxQueuedBytes))
        {
            // Meter readings are soon replaced by newer ones, so they go before lines that report
            // a change once. With a state, a meter and a parameter line in a full queue, the meter
            // line is dropped first.
            auto dropped = std::find_if (outQueue.begin(), outQueue.end(), isMeterLine);

            if (dropped == outQueue.end())
                dropped = outQueue.begin();

            outQueueBytes -= dropped->getNumBytesAsUTF8() + 1;
            outQueue.erase (dropped);
        }

        outQueue.push_back (line);
        outQueueBytes += bytes;
    }

    return true;
}

// The first touch opens a gesture and later ones only renew its time, so a drag sent as many
// commands reaches the host as one gesture with a single begin.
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

// Clearing the list keeps a later call from ending the same gesture twice; with none open it does
// nothing.
void ControllerBridge::endAllGestures()
{
    for (const auto& gesture : openGestures)
        gesture.parameter->endChangeGesture();

    openGestures.clear();
}
