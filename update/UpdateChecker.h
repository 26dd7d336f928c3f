#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace fwc::upd
{
// The running version of the plug-in, from the build.
extern const char* const kPluginVersion;

// 1 to 23 characters of digits and dots, 2 to 4 pieces of 1 to 5 characters.
bool isValidVersion (const juce::String& version);

// True when a is newer than b, piece by piece; missing pieces count as 0.
bool isNewerVersion (const juce::String& a, const juce::String& b);

// The one update service of the process, shared by every plug-in instance.
class UpdateChecker : public juce::Thread,
                      public juce::AsyncUpdater
{
public:
    enum State
    {
        Idle = 0,
        Checking = 1,
        UpToDate = 2,
        UpdateAvailable = 3,
        Downloading = 4,
        Verifying = 5,
        Installing = 6,
        RestartNeeded = 7,
        UpdateFailed = 8,
        CheckFailed = 9
    };

    enum Mode
    {
        Check = 0,
        Download = 1
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void updateStateChanged() = 0;
    };

    static constexpr juce::int64 recentCheckMs = 604799999;   // under seven days
    static constexpr juce::int64 checkIntervalMs = 86400000;  // 24 hours
    static constexpr juce::int64 attemptIntervalMs = 21600000; // 6 hours
    static constexpr int stopTimeoutMs = 5000;

    // Idle, thread not started; then reads update.json. Never fails.
    UpdateChecker();
    ~UpdateChecker() override;

    // The process's checker, created on first use; the last owner's release destroys it.
    static std::shared_ptr<UpdateChecker> getShared();

    // Message thread.
    void addListener (Listener* listener);
    void removeListener (Listener* listener);
    void startCheck (bool isUserInitiated);
    void checkIfDue();

    // Writes update.json into appSupportFolder(); failures are ignored.
    void saveState();

    void run() override;
    void handleAsyncUpdate() override;

    std::atomic<int> state { Idle };
    std::atomic<int> downloadPercent { 0 };
    std::atomic<int> mode { Check };
    std::atomic<int> stateBeforeCheck { Idle };
    std::atomic<bool> userInitiated { false };
    std::atomic<bool> installPending { false };

    juce::CriticalSection lock; // guards the three members below; held only to copy them
    juce::String latestVersion;
    juce::String message;
    juce::File destination;

    std::atomic<juce::int64> lastCheck { 0 };   // ms since 1970 of the last answered check
    std::atomic<juce::int64> lastAttempt { 0 }; // ms since 1970 of the last started check

    juce::ListenerList<Listener, juce::Array<Listener*, juce::DummyCriticalSection>> listeners;

    juce::CriticalSection streamLock; // guards activeStream
    juce::WebInputStream* activeStream = nullptr;

private:
    void readRecord();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateChecker)
};
} // namespace fwc::upd
