#include "update/UpdateChecker.h"

#include "processor/UserFolders.h"

namespace fwc::upd
{
const char* const kPluginVersion = JucePlugin_VersionString;

namespace
{
juce::int64 now()
{
    return juce::Time::currentTimeMillis();
}

juce::File recordFile()
{
    return appSupportFolder().getChildFile ("update.json");
}

juce::StringArray splitPieces (const juce::String& version)
{
    juce::StringArray pieces;
    pieces.addTokens (version, ".", {}); // keeps empty pieces
    return pieces;
}
} // namespace

bool isValidVersion (const juce::String& version)
{
    if (version.isEmpty() || version.length() > 23 || ! version.containsOnly ("0123456789."))
        return false;

    const auto pieces = splitPieces (version);

    if (pieces.size() < 2 || pieces.size() > 4)
        return false;

    for (const auto& piece : pieces)
        if (piece.isEmpty() || piece.length() > 5)
            return false;

    return true;
}

bool isNewerVersion (const juce::String& a, const juce::String& b)
{
    const auto piecesA = splitPieces (a);
    const auto piecesB = splitPieces (b);
    const auto count = juce::jmax (piecesA.size(), piecesB.size());

    for (int i = 0; i < count; ++i)
    {
        // Leading digits only; at most 5 digits in a valid version, so no overflow.
        const auto valueA = piecesA[i].initialSectionContainingOnly ("0123456789").getLargeIntValue();
        const auto valueB = piecesB[i].initialSectionContainingOnly ("0123456789").getLargeIntValue();

        if (valueA != valueB)
            return valueA > valueB;
    }

    return false;
}

UpdateChecker::UpdateChecker()
    : juce::Thread ("BV-3N update")
{
    readRecord();
}

UpdateChecker::~UpdateChecker()
{
    cancelPendingUpdate();
    signalThreadShouldExit();

    {
        const juce::ScopedLock sl (streamLock);

        if (activeStream != nullptr)
            activeStream->cancel();
    }

    stopThread (stopTimeoutMs);
}

std::shared_ptr<UpdateChecker> UpdateChecker::getShared()
{
    static juce::SpinLock registryLock;
    static std::weak_ptr<UpdateChecker> registry;

    const juce::SpinLock::ScopedLockType sl (registryLock);

    if (auto existing = registry.lock())
        return existing;

    std::shared_ptr<UpdateChecker> created (new UpdateChecker());
    registry = created;
    return created;
}

void UpdateChecker::readRecord()
{
    const auto record = readJsonFile (recordFile());
    auto* object = record.getDynamicObject();

    if (object == nullptr)
        return;

    lastCheck = (juce::int64) object->getProperty ("lastCheck");
    lastAttempt = (juce::int64) object->getProperty ("lastAttempt");

    const auto latest = object->getProperty ("latest").toString();

    if (isValidVersion (latest))
    {
        const juce::ScopedLock sl (lock);
        latestVersion = latest;
    }

    // A known newer version is shown without asking the server, for under a week.
    if (latestVersion.isNotEmpty()
        && isNewerVersion (latestVersion, kPluginVersion)
        && now() - lastCheck.load() <= recentCheckMs)
        state = UpdateAvailable;
}

void UpdateChecker::addListener (Listener* listener)
{
    listeners.add (listener);
}

void UpdateChecker::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void UpdateChecker::startCheck (bool isUserInitiated)
{
    const auto current = state.load();

    if (isThreadRunning() || current == Downloading || current == Verifying)
        return;

    userInitiated = isUserInitiated;
    lastAttempt = now();
    stateBeforeCheck = current;
    mode = Check;
    saveState();

    // An automatic check keeps a known update or a pending restart on display.
    if (isUserInitiated || (current != UpdateAvailable && current != RestartNeeded))
    {
        if (state.exchange (Checking) != Checking)
            triggerAsyncUpdate();
    }

    startThread (juce::Thread::Priority::normal);
}

void UpdateChecker::checkIfDue()
{
    const auto current = state.load();

    if (isThreadRunning() || current == Downloading || current == Verifying)
        return;

    const auto time = now();

    if (time - lastCheck.load() >= checkIntervalMs && time - lastAttempt.load() >= attemptIntervalMs)
        startCheck (false);
}

void UpdateChecker::saveState()
{
    juce::String latest;
    {
        const juce::ScopedLock sl (lock);
        latest = latestVersion;
    }

    auto record = std::make_unique<juce::DynamicObject>();
    record->setProperty ("lastCheck", lastCheck.load());
    record->setProperty ("lastAttempt", lastAttempt.load());
    record->setProperty ("latest", latest);
    record->setProperty ("checkedBy", juce::String (kPluginVersion));

    const auto folder = appSupportFolder();

    if (! folder.isDirectory() && ! folder.createDirectory())
        return;

    recordFile().replaceWithText (juce::JSON::toString (juce::var (record.release()), false), false, false, "\r\n");
}

void UpdateChecker::run()
{
    JUCE_AUTORELEASEPOOL
    {
        // The release check and the download are not built yet: nothing to do.
    }
}

void UpdateChecker::handleAsyncUpdate()
{
    listeners.call ([] (Listener& l) { l.updateStateChanged(); });
}
} // namespace fwc::upd
