#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <deque>
#include <memory>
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
    static constexpr int stopTimeoutMs = 3000;
    static constexpr size_t maxQueuedLines = 2000;
    static constexpr juce::uint32 gestureIdleMs = 301;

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

    // Any thread. At the queue limit the oldest meter line goes first, else the oldest line.
    void enqueueLine (const juce::String& line);

    // Message thread. Opens a gesture on the controller's behalf, or refreshes its touch time.
    void touchGesture (juce::AudioProcessorParameter* parameter);

    // Message thread. Tells the controller that the editor opened, closed or was used;
    // nothing while not connected.
    void sendFocus (const juce::String& reason);
    int lastInteractMs = 0; // editor's mouse relay only, message thread

    std::atomic<bool> structureDirty { false };
    std::vector<int> structuralParams;
    FerrowCompressorProcessor& processor;
    bool enabled = true;
    int port = defaultPort;
    std::atomic<bool> connected { false };
    std::atomic<bool> editorOpen { false };
    std::atomic<bool> stateResendPending { false };
    std::atomic<bool> chainResendPending { false };
    std::atomic<bool> mixerDirty { false };
    std::vector<int> mixerParams;
    std::unique_ptr<std::atomic<bool>[]> paramDirty;
    std::atomic<bool> paramsDirty { false };
    int paramCount = 0;

    juce::CriticalSection queueLock; // recursive, priority inheritance; never held with identityLock
    std::deque<juce::String> outQueue;

    juce::CriticalSection identityLock; // guards the identity and track members below
    juce::String instanceId;
    juce::String userLabel;
    juce::String runtimeId;
    juce::String trackName;
    juce::uint32 trackColour = 0;
    bool trackKnown = false;

    struct OpenGesture
    {
        juce::AudioProcessorParameter* parameter = nullptr;
        juce::uint32 lastTouchMs = 0;
    };

    std::vector<OpenGesture> openGestures; // oldest first; message thread and stop() only

    // False once stop() has run; jobs for the message thread carry a copy.
    std::shared_ptr<std::atomic<bool>> aliveToken;

private:
    juce::AudioProcessor& audioProcessor() const;
    void endAllGestures();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControllerBridge)
};
