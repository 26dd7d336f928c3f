#pragma once

#include "update/HttpsStream.h"
#include "update/PackageFile.h"
#include "update/SystemOpener.h"
#include "update/UpdateSettings.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <optional>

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
    static constexpr juce::int64 futureSlackMs = 86400000; // stamps further ahead count as absent

    static constexpr int checkTimeoutMs = 8000;
    static constexpr int checkRedirects = 2;
    static constexpr int maxReplyBytes = 65536;
    static constexpr int replyReadBytes = 4096;

    static constexpr int downloadTimeoutMs = 15000;
    static constexpr int downloadRedirects = 5;
    static constexpr int downloadReadBytes = 65536;
    static constexpr int downloadBufferBytes = 16384;
    static constexpr juce::int64 minPackageBytes = 1048576;
    static constexpr juce::int64 maxPackageBytes = 1073741824;

    static constexpr const char* cannotReachMessage = "Could not reach the update server";
    static constexpr const char* downloadFailedMessage = "Download failed";
    static constexpr const char* notValidMessage = "The downloaded package is not a valid Brevok installer";
    static constexpr const char* cannotVerifyMessage = "The downloaded package could not be verified on this system";
    static constexpr const char* changedOnDiskMessage = "The downloaded package changed on disk before it could be opened";
    static constexpr const char* opensInBrowserMessage = "The installer opens in your browser";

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

    // Message thread: downloads and verifies latestVersion's package; does nothing while
    // busy or without a valid version, opens the address in the browser without a folder.
    void startDownload();

    // The package address for latestVersion; empty when that is not a valid version.
    juce::String downloadUrl();

    // Message thread: hands the verified package to the system, or the address to the browser.
    void openInstaller();
    void openDownloadInBrowser();

    // Writes update.json into appSupportFolder(); failures are ignored.
    void saveState();

    void run() override;
    void handleAsyncUpdate() override;

    // Checker thread. A stream that answered 200, registered as activeStream; the
    // caller clears activeStream under streamLock before deleting it. The caller's
    // limits are kept; the trust anchor, user agent and loopback origin are added here.
    // Without a stream, refusal (when given) holds why the request was not made, for the
    // user (HttpsStream::getRefusal), or nothing.
    std::unique_ptr<HttpsStream> openStream (const juce::String& address, TransportOptions options,
                                             juce::String* refusal = nullptr);

    // Checker thread: true when the package passes the system's signature tools.
    bool verifyPackage (const juce::File& package);

    // Runs a tool, collecting standard output and error while it runs. True only when it
    // exits on its own with 0. toolGaveNoVerdict is set when it gave no exit code: it could not
    // be found or started, died of a signal, ran past settings.toolTimeoutMs (it is then
    // killed) or could not be reaped.
    bool runTool (const juce::StringArray& command, juce::String& output, bool* toolGaveNoVerdict = nullptr);

    bool isExpectedSigner (const juce::String& line, const juce::String& prefix) const;

    void setFailed (const juce::String& text);

    std::atomic<int> state { Idle };
    std::atomic<int> downloadPercent { 0 };
    std::atomic<int> mode { Check };
    std::atomic<int> stateBeforeCheck { Idle };
    std::atomic<bool> userInitiated { false };
    std::atomic<bool> installPending { false };
    std::atomic<bool> installerOpenFailed { false }; // the opener reported failure after it started

    juce::CriticalSection lock; // guards the texts, the destination and what was verified; held only to copy them
    juce::String latestVersion;
    juce::String message;
    juce::File destination;

    std::atomic<juce::int64> lastCheck { 0 };   // ms since 1970 of the last answered check
    std::atomic<juce::int64> lastAttempt { 0 }; // ms since 1970 of the last started check

    juce::ListenerList<Listener, juce::Array<Listener*, juce::DummyCriticalSection>> listeners;

    juce::CriticalSection streamLock; // guards activeStream
    HttpsStream* activeStream = nullptr;

    // Set before a check or download starts; read by the checker thread.
    UpdateSettings settings;
    std::unique_ptr<SystemOpener> opener;

    // Under lock: the identity of the package the hand-over may open, as the checker thread
    // read it back, with the bytes the download wrote, just before the hand-over.
    // openInstaller compares only this (a look at the file system, no read of the package).
    std::optional<FileIdentity> verifiedIdentity;
    juce::File privateFolder;  // under lock: the folder made for this download, if one was

private:
    bool noVerdict = false; // checker thread: a deciding tool ended without an exit code
    void readRecord();
    void runCheck();
    void runDownload();
    void verifyAndHandOver (const juce::File& package, const juce::String& downloadedHash);
    void removeEmptyPrivateFolder();
    juce::File downloadFolder() const;
    juce::String releaseAddress() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateChecker)
};
} // namespace fwc::upd
