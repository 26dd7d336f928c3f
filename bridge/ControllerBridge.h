#pragma once

#include "bridge/BridgeLineFraming.h"
#include "bridge/BridgeLog.h"
#include "bridge/PictureQueue.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <sys/types.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FerrowCompressorProcessor;
inline std::atomic<int> bridgeEditDepth { 0 }; // raised around each parameter write the bridge makes

// One plug-in instance's link to the controller application on this computer:
// a thread for the connection, a message-thread timer for the mirrored state
// and a listener on every parameter that flags changes for sending.
class ControllerBridge : public juce::Thread,
                         public juce::Timer,
                         public juce::AudioProcessorParameter::Listener
{
public:
    static constexpr int defaultPort = 9006;
    static constexpr int timerIntervalMs = 33;
    static constexpr size_t maxQueuedLines = 2000;
    static constexpr size_t maxQueuedBytes = 64u * 1024u * 1024u;
    static constexpr int maxPendingCommands = 256;
    static constexpr juce::uint32 gestureIdleMs = 301;
    static constexpr int connectTimeoutMs = 800;
    static constexpr int welcomeTimeoutMs = 1500;
    static constexpr int maxWelcomeChars = 8192;
    static constexpr int writeStallLimit = 200;

    // The "app" a controller must send in its welcome.
    static constexpr const char* expectedControllerApp = BV3N_CONTROLLER_APP;

    // Not started: the owner reads the settings file, then calls start() when enabled.
    explicit ControllerBridge (FerrowCompressorProcessor& owner);
    ~ControllerBridge() override;

    // Listens to every parameter, starts the timer and the thread at low priority.
    void start();

    // Ends the timer, the listeners, the thread and open gestures; later calls do nothing.
    void stop();

    void run() override;
    void timerCallback() override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    // Any thread. Stores the label and queues the label message.
    void setLabel (const juce::String& newLabel);

    // Any thread. Writes the message on one line and queues it.
    void sendJson (const juce::var& message);

    // Message thread. Tells a connected controller the editor opened, closed or was used.
    void sendFocus (const juce::String& reason);

    // Any thread. Sets "name" and "colour" of the host's track on the object (identityLock).
    void addTrackFields (juce::DynamicObject& target);

    // Bridge thread. The first message of a session.
    juce::var buildHelloMessage();

    // Bridge thread. Queues one "param" per dirty parameter, in parameter order.
    void sendDirtyParameters();

    // Any thread. At the queue limit the oldest meter line goes first, else the oldest line.
    void enqueueLine (const juce::String& line);

    // Any thread. Queues the reply to a command of the session given (-1: the current one);
    // dropped when that session has ended, as the controller that asked is gone.
    void sendReply (const juce::var& reply, int session);

    // Message thread. Opens a gesture on the controller's behalf, or refreshes its touch time.
    void touchGesture (juce::AudioProcessorParameter* parameter);

    // Message thread. Runs one command from the controller. session: the session the
    // command arrived in (PictureQueue::session), or -1 for the current one; a command of a
    // session that has ended is dropped without a reply.
    void handleCommand (const juce::var& command, int session = -1);

    // Pictures for the controller, each a job that makes its whole reply; made on the message thread.
    static std::unique_ptr<PictureJob> buildFaderArt (int frames, int width, int height, bool bipolar, bool alpha,
                                                      double pos);
    std::unique_ptr<PictureJob> buildMeterArt (int boxW, int boxH, int outW, bool fillFace, int circuit, float stroke,
                                               float font);
    static std::unique_ptr<PictureJob> buildRailArt (const juce::String& kind, int width, int height);
    std::unique_ptr<PictureJob> buildButtonArt (const juce::String& label, int width, int height, bool alpha,
                                                int circuit, int arrow, const juce::String& state, int pad);
    std::unique_ptr<PictureJob> buildPlateArt (int width, int height, int circuit);

    // Bridge thread. Hands a command to the message thread; dropped when too many wait.
    void postCommand (const juce::var& command);

    // Runs the job on the message thread only if the token is still true by then.
    static void callWhileAlive (std::shared_ptr<std::atomic<bool>> token, std::function<void()> job);

    // Bridge thread. Connects, checks the peer and reads the welcome; true when a
    // session may start. Bytes read after the welcome's line go to remainder.
    bool connectAndHandshake (juce::StreamingSocket& socket, std::string& remainder);

    // Bridge thread. Frames the remainder, then writes queued lines, reads commands and
    // answers pings until the connection ends or the thread is asked to exit.
    void sessionLoop (juce::StreamingSocket& socket, const std::string& remainder);

    // Bridge thread. Sends the line and a line feed; false when the session must end.
    bool writeLine (juce::StreamingSocket& socket, const juce::String& line);

    // Bridge thread. Writes hello, catalog, ui, panel and state, all built first.
    bool writeOpeningMessages (juce::StreamingSocket& socket);

    std::atomic<bool> structureDirty { false };
    std::vector<int> structuralParams;
    FerrowCompressorProcessor& processor;
    bool enabled = true;
    int port = defaultPort;
    std::atomic<bool> connected { false };
    std::atomic<bool> metersOn { false };
    std::atomic<bool> editorOpen { false };
    std::atomic<bool> stateResendPending { false }; // a state for the session under way, whichever it is
    static constexpr int noStateQuestion = -1;
    std::atomic<int> stateAskedIn { noStateQuestion }; // the session whose "state?" waits for the tick
    std::atomic<bool> chainResendPending { false };
    std::atomic<bool> mixerDirty { false };
    std::vector<int> mixerParams;
    std::unique_ptr<std::atomic<bool>[]> paramDirty;
    std::atomic<bool> paramsDirty { false };
    std::atomic<int> lastChangeFromBridge { 0 };
    int paramCount = 0;

    juce::CriticalSection queueLock; // recursive, priority inheritance; never held with identityLock
    std::deque<juce::String> outQueue;
    size_t outQueueBytes = 0; // UTF-8 bytes of outQueue's lines; under queueLock

    juce::CriticalSection identityLock; // guards the identity and track members below
    juce::String instanceId;
    juce::String userLabel;
    juce::String runtimeId;
    juce::String trackName;
    juce::uint32 trackColour = 0;
    bool trackKnown = false;

    // What the last chain and panel messages showed; -1 when no session shows anything.
    std::atomic<int> lastFocusedSlot { -1 };
    std::atomic<int> lastCircuit { -1 };
    std::atomic<int> lastChainSize { -1 };

    int lastInteractMs = 0; // message thread

    struct OpenGesture
    {
        juce::AudioProcessorParameter* parameter = nullptr;
        juce::uint32 lastTouchMs = 0;
    };

    std::vector<OpenGesture> openGestures; // oldest first; message thread and stop() only

    // False once stop() has run; jobs for the message thread carry a copy.
    std::shared_ptr<std::atomic<bool>> aliveToken;

    // Commands posted to the message thread that have not run yet.
    std::shared_ptr<std::atomic<int>> pendingCommands;

    // Owner of the socket at the other end of a connected handle. Nobody else's
    // controller is trusted with the state; tests replace the lookup.
    std::function<std::optional<uid_t> (int socketHandle)> peerOwner;

    BridgeLog diagnostics; // bridge thread

    // Controller commands (message thread): the write path, routing and relative moves.
    static constexpr int maxLabelLength = 256;
    static juce::String cleanLabel (const juce::String& text);
    void setParamById (const juce::String& parameterId, float normalisedValue);
    static void setCircuitType (FerrowCompressorProcessor& owner, const juce::String& parameterId, float normalisedValue);
    static int getSlotLane (const FerrowCompressorProcessor& owner, int slotIndex);
    void setSlotLane (int slotIndex, int lane);
    BridgeLog commandLog; // message thread: commands that were ignored

    // Picture requests waiting to be drawn and encoded; their replies go out through sendJson.
    PictureQueue pictures { [this] (const juce::var& reply) { sendJson (reply); } };

private:
    juce::AudioProcessor& audioProcessor() const;
    void endAllGestures();
    bool peerIsThisUser (juce::StreamingSocket& socket);
    bool readWelcome (juce::StreamingSocket& socket, std::string& remainder);
    void takeLines (const std::vector<ReceivedLine>& lines);
    void endSession();
    void pauseAfterSession (int milliseconds);
    bool queueLine (const juce::String& line, int session);
    void sendChainAndPanelIfChanged();

    // Controller commands, one group per file.
    void writeParameter (juce::RangedAudioParameter& parameter, float normalisedValue);
    void ignoreCommand (const juce::String& type, const juce::String& why);
    void handleGestureCommand (const juce::var& command);
    void handleSlotCommand (const juce::var& command);
    void handleChainCommand (const juce::var& command);
    void handleMixerCommand (const juce::var& command);
    void handleFaderCommand (const juce::var& command);
    void handleMoveCommand (const juce::var& command, bool byStep);
    void setSeriesLayout();
    void setParallelLayout (int chainSize);

    // Message thread. Queues a picture request of the session, or a refusal behind the
    // requests before it when too many wait; false when the type is not one.
    bool handleImageRequest (const juce::String& type, const juce::var& message, int session);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControllerBridge)
};
