#include "update/UpdateChecker.h"

#include "update/PackageCheck.h"
#include "update/ProgramRun.h"
#include "update/Sha256.h"

#include "processor/SystemFolders.h"
#include "processor/UserFolders.h"
#include "processor/Utf8Text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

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

// A clock that was wrong once must not stop checks until a far-off date. A stamp at or
// below zero is none; above zero, its difference with the clock cannot overflow.
juce::int64 plausibleStamp (juce::int64 stamp, juce::int64 time)
{
    return stamp <= 0 || stamp - time > UpdateChecker::futureSlackMs ? 0 : stamp;
}

// A stamp of the record: a whole number within 64 bits, else none (0). A number too
// large to read comes as an infinity, which has no int64 value.
juce::int64 recordStamp (const juce::var& value)
{
    return value.isInt() || value.isInt64() ? (juce::int64) value : 0;
}

// Our own folder that no other user can write into.
bool isPrivateFolder (const juce::File& folder)
{
    struct stat info {};

    if (::stat (folder.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode))
        return false;

    return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0
           && ::access (folder.getFullPathName().toRawUTF8(), W_OK) == 0;
}

juce::File downloadsFolder()
{
    return systemHomeFolder().getChildFile ("Downloads");
}

juce::File createPrivateFolder (const juce::File& parent)
{
    auto pattern = parent.getChildFile ("BV-3N-XXXXXX").getFullPathName().toStdString();

    if (! parent.isDirectory() || ::mkdtemp (pattern.data()) == nullptr) // mode 0700
        return {};

    return juce::File (juce::String (pattern));
}

// The program as an executable file: a path as given, a bare name through PATH.
juce::File findProgram (const juce::String& program)
{
    const auto executable = [] (const juce::File& f)
    { return f.existsAsFile() && ::access (f.getFullPathName().toRawUTF8(), X_OK) == 0; };

    if (program.containsChar ('/'))
    {
        if (program.startsWithChar ('/'))
            return executable (juce::File (program)) ? juce::File (program) : juce::File();

        // A relative path needs a working directory that is text; one that begins with
        // "~" is relative too, not a home folder as the framework would read it.
        const auto base = workingFolder();
        if (base == juce::File())
            return {};

        const auto file = entryNamed (base, program);
        return executable (file) ? file : juce::File();
    }

    juce::StringArray folders;
    folders.addTokens (environmentText ("PATH").value_or (juce::String()), ":", {});

    for (const auto& folder : folders)
        if (folder.isNotEmpty() && juce::File::isAbsolutePath (folder))
            if (const auto candidate = entryNamed (juce::File (folder), program); executable (candidate))
                return candidate;

    return {};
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
    : juce::Thread ("BV-3N update"),
      settings (UpdateSettings::fromEnvironment()),
      opener (createSystemOpener (settings.openerProgram))
{
    readRecord();
}

UpdateChecker::~UpdateChecker()
{
    // First, so an opener that ends now no longer reports to this checker.
    opener.reset();
    cancelPendingUpdate();
    signalThreadShouldExit();

    {
        const juce::ScopedLock sl (streamLock);

        if (activeStream != nullptr)
            activeStream->cancel();
    }

    // The thread's network waits end on the cancel, its tool runs and its hash between two
    // steps, and a name lookup or the freeing of a removed package is never waited for,
    // so this returns promptly as a rule. Not every wait ends on the signal, though: a
    // write to a disk that stops answering (the package, update.json) and the start of
    // a tool (the spawn returns once the program is running) take as long as the system
    // takes, and this waits for them too. A finite time-out would have the framework kill
    // the thread, which takes the host with it.
    stopThread (-1);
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

    const auto time = now();
    lastCheck = plausibleStamp (recordStamp (object->getProperty ("lastCheck")), time);
    lastAttempt = plausibleStamp (recordStamp (object->getProperty ("lastAttempt")), time);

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

    if (time - plausibleStamp (lastCheck.load(), time) >= checkIntervalMs
        && time - plausibleStamp (lastAttempt.load(), time) >= attemptIntervalMs)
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
        if (mode.load() == Check)
        {
            runCheck();
        }
        else
        {
            runDownload();
            removeEmptyPrivateFolder();
        }
    }
}

void UpdateChecker::handleAsyncUpdate()
{
    if (installPending.exchange (false))
        openInstaller();

    // Only while the hand-over it reports on is still what is shown.
    if (installerOpenFailed.exchange (false) && state.load() == RestartNeeded)
        openDownloadInBrowser();

    // The framework's list keeps the address of its own iterator while it calls, and takes it
    // out again before returning; GCC 12 reads that as a dangling pointer.
#if defined(__GNUC__) && ! defined(__clang__) && __GNUC__ >= 12
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
    listeners.call ([] (Listener& l) { l.updateStateChanged(); });
#if defined(__GNUC__) && ! defined(__clang__) && __GNUC__ >= 12
 #pragma GCC diagnostic pop
#endif
}

juce::String UpdateChecker::releaseAddress() const
{
    return juce::URL (settings.releaseServerBase + "/releases/bv3n/" + settings.platformWord)
        .withParameter ("v", kPluginVersion)
        .toString (true);
}

std::unique_ptr<HttpsStream> UpdateChecker::openStream (const juce::String& address, TransportOptions options,
                                                        juce::String* refusal)
{
    options.caFile = settings.caFile;
    options.userAgent = "BV-3N/" + juce::String (kPluginVersion);

    // Plain http only for a loopback server named through the environment.
    if (settings.releaseBaseFromEnvironment)
        options.plainHttpOrigin = loopbackHttpOrigin (settings.releaseServerBase);

    auto stream = std::make_unique<HttpsStream> (address, options);

    {
        const juce::ScopedLock sl (streamLock);
        activeStream = stream.get();
    }

    if (! threadShouldExit() && stream->connect() && ! stream->isError() && stream->getStatusCode() == 200)
        return stream;

    if (refusal != nullptr)
        *refusal = stream->getRefusal();

    const juce::ScopedLock sl (streamLock);
    activeStream = nullptr;
    return nullptr;
}

void UpdateChecker::runCheck()
{
    juce::MemoryBlock reply;
    juce::String refusal;

    TransportOptions limits;
    limits.timeoutMs = checkTimeoutMs;
    limits.deadlineMs = settings.checkDeadlineMs;
    limits.maxRedirects = checkRedirects;
    limits.maxBytes = maxReplyBytes + replyReadBytes - 1;

    if (auto stream = openStream (releaseAddress(), limits, &refusal))
    {
        char chunk[replyReadBytes];

        while (! stream->isExhausted() && ! threadShouldExit() && reply.getSize() < (size_t) maxReplyBytes)
        {
            const auto n = stream->read (chunk, replyReadBytes);

            if (n <= 0)
                break;

            reply.append (chunk, (size_t) n);
        }

        // A reply cut by the limit fails to parse; one broken off by the network is no reply.
        if (stream->isError() && reply.getSize() < (size_t) maxReplyBytes)
            reply.reset();

        {
            const juce::ScopedLock sl (streamLock);
            activeStream = nullptr;
        }
    }

    if (threadShouldExit())
        return;

    // A reply that is not well-formed UTF-8, or escapes half a surrogate pair, is no reply,
    // like one that does not parse.
    const auto parsed = parseJsonText (utf8Text (reply.getData(), reply.getSize()).value_or (juce::String()));
    auto* object = parsed.getDynamicObject();
    const auto version = object != nullptr ? object->getProperty ("version").toString() : juce::String();

    if (isValidVersion (version))
    {
        lastCheck = now();
        bool same = false;
        {
            const juce::ScopedLock sl (lock);
            same = latestVersion == version;
            latestVersion = version;
        }
        saveState();

        if (same && stateBeforeCheck.load() == RestartNeeded)
            state = RestartNeeded;
        else
            state = isNewerVersion (version, kPluginVersion) ? UpdateAvailable : UpToDate;

        triggerAsyncUpdate();
    }
    else if (object != nullptr && object->getProperty ("error").toString() == "NO_RELEASE")
    {
        lastCheck = now();
        saveState();
        state = stateBeforeCheck.load() == RestartNeeded ? RestartNeeded : UpToDate;
        triggerAsyncUpdate();
    }
    else
    {
        {
            const juce::ScopedLock sl (lock);
            message = cannotReachMessage;

            if (refusal.isNotEmpty())
                message << ": " << refusal;
        }

        const auto before = stateBeforeCheck.load();

        if (userInitiated.load())
            state = CheckFailed;
        else
            state = (before == UpdateAvailable || before == RestartNeeded) ? before : (int) Idle;

        triggerAsyncUpdate();
    }
}

juce::String UpdateChecker::downloadUrl()
{
    juce::String latest;
    {
        const juce::ScopedLock sl (lock);
        latest = latestVersion;
    }

    if (! isValidVersion (latest))
        return {};

    return settings.releaseServerBase + "/dl/bv3n/" + settings.platformWord + "/" + latest + "?via=plugin";
}

juce::File UpdateChecker::downloadFolder() const
{
    const auto downloads = downloadsFolder();

    if (isPrivateFolder (downloads))
        return downloads;

    // A shared or missing Downloads folder: a fresh folder only this user can enter.
    return createPrivateFolder (temporaryFolder());
}

void UpdateChecker::startDownload()
{
    const auto current = state.load();

    if (isThreadRunning() || current == Downloading || current == Verifying)
        return;

    juce::String latest;
    {
        const juce::ScopedLock sl (lock);
        latest = latestVersion;
    }

    if (! isValidVersion (latest))
        return;

    const auto folder = downloadFolder();
    const auto made = folder != juce::File() && folder != downloadsFolder();

    {
        const juce::ScopedLock sl (lock);
        privateFolder = made ? folder : juce::File();
    }

    if (folder == juce::File() || ! folder.hasWriteAccess())
    {
        removeEmptyPrivateFolder();
        openDownloadInBrowser();
        return;
    }

    {
        const juce::ScopedLock sl (lock);
        destination = folder.getChildFile ("BV-3N-" + latest + ".pkg");
        verifiedIdentity.reset();
    }

    downloadPercent = 0;
    mode = Download;
    state = Downloading;
    triggerAsyncUpdate();
    startThread (juce::Thread::Priority::normal);
}

void UpdateChecker::runDownload()
{
    juce::File package;
    {
        const juce::ScopedLock sl (lock);
        package = destination;
    }

    const auto address = downloadUrl();

    if (package == juce::File() || address.isEmpty())
    {
        setFailed (downloadFailedMessage);
        return;
    }

    const auto suffix = juce::String::toHexString ((juce::int64) (juce::uint32) juce::Random::getSystemRandom().nextInt());
    const auto partial = package.getSiblingFile (package.getFileName() + "." + suffix + ".part");

    // However long the package, a transfer that hardly moves ends.
    TransportOptions limits;
    limits.timeoutMs = downloadTimeoutMs;
    limits.maxRedirects = downloadRedirects;
    limits.maxBytes = maxPackageBytes + downloadReadBytes;
    limits.progressWindowMs = settings.downloadStallWindowMs;
    limits.progressMinBytes = settings.downloadStallBytes;

    auto stream = openStream (address, limits);

    if (stream == nullptr)
    {
        removeWithoutWaiting (partial);

        if (! threadShouldExit())
            setFailed (downloadFailedMessage);

        return;
    }

    const auto total = stream->getTotalLength();
    juce::int64 received = 0;

    // A length no package can have is refused before any of it is read.
    const auto lengthPossible = total < 0 || (total >= minPackageBytes && total <= maxPackageBytes);

    bool accepted = false;
    Sha256 written; // what the package must still hold when it is handed over

    if (lengthPossible)
    {
        juce::FileOutputStream output (partial, downloadBufferBytes);
        juce::HeapBlock<char> chunk ((size_t) downloadReadBytes);
        bool writeFailed = false;

        while (output.openedOk() && ! threadShouldExit())
        {
            if (stream->isExhausted() || received > maxPackageBytes)
                break;

            const auto n = stream->read (chunk.get(), downloadReadBytes);

            if (n <= 0)
                break;

            if (! output.write (chunk.get(), (size_t) n))
            {
                writeFailed = true;
                break;
            }

            written.update (chunk.get(), (size_t) n);
            received += n;

            const auto percent = total >= 1 ? (int) juce::jmin ((juce::int64) 100, received * 100 / total) : 0;

            if (downloadPercent.exchange (percent) != percent)
                triggerAsyncUpdate();
        }

        // A transfer that stops short of the length the server announced is incomplete.
        const auto complete = output.openedOk() && ! writeFailed && ! threadShouldExit() && ! stream->isError()
                              && received >= minPackageBytes && received <= maxPackageBytes
                              && (total < 0 || received == total);

        // The flush waits until the disk holds every byte (an fsync): most of a second for
        // a large package. A partial file that is deleted next, on a stop above all, is
        // never worth it; the output's close passes on its last buffer without that wait.
        if (complete)
            output.flush();

        accepted = complete && output.getStatus().wasOk() && ! threadShouldExit();
    }

    {
        const juce::ScopedLock sl (streamLock);
        activeStream = nullptr;
    }
    stream.reset();

    // A partial file of a gigabyte takes a second or more to free: removeWithoutWaiting
    // leaves that to a thread nobody waits for, here and wherever this thread removes a
    // package, so closing meanwhile does not wait for it.
    if (threadShouldExit())
    {
        removeWithoutWaiting (partial);
        return;
    }

    if (accepted && removeWithoutWaiting (package) && partial.moveFileTo (package))
    {
        verifyAndHandOver (package, Sha256::toHex (written.finish()));
        return;
    }

    removeWithoutWaiting (partial);
    setFailed (downloadFailedMessage);
}

void UpdateChecker::verifyAndHandOver (const juce::File& package, const juce::String& downloadedHash)
{
    state = Verifying;
    triggerAsyncUpdate();

    // What the tools look at is what was downloaded, and what openInstaller opens: the
    // file keeps its identity from here until it is read back after the tools, and that
    // read gives the hash of the bytes the download wrote.
    const auto beforeTools = identityOfRegularFileNotLink (package);

    noVerdict = false;
    const auto verified = beforeTools.has_value() && verifyPackage (package);

    if (threadShouldExit())
    {
        removeWithoutWaiting (package);
        return;
    }

    if (! verified)
    {
        removeWithoutWaiting (package);
        setFailed (! beforeTools.has_value() ? changedOnDiskMessage : noVerdict ? cannotVerifyMessage : notValidMessage);
        return;
    }

    // Read in large pieces on this thread, just before the hand-over; a stop ends it
    // between two reads.
    const auto readBack = hashFileNotLink (package, [this] { return threadShouldExit(); });

    if (threadShouldExit())
    {
        removeWithoutWaiting (package);
        return;
    }

    if (! readBack.has_value() || readBack->identity != *beforeTools || readBack->sha256 != downloadedHash)
    {
        removeWithoutWaiting (package);
        setFailed (changedOnDiskMessage);
        return;
    }

    {
        const juce::ScopedLock sl (lock);
        verifiedIdentity = readBack->identity;
    }

    installPending = true;
    triggerAsyncUpdate();
}

bool UpdateChecker::verifyPackage (const juce::File& package)
{
    const auto path = package.getFullPathName();
    const auto& team = settings.expectedSigningTeam;

    juce::String signature;

    if (! runTool ({ settings.pkgutilPath, "--check-signature", path }, signature, &noVerdict))
        return false;

    const auto report = readSignatureReport (signature, team);

    juce::String assessment;
    bool assessmentUnfinished = false;
    const auto assessed = runTool ({ settings.spctlPath, "--assess", "--type", "install", "-vv", path }, assessment,
                                   &assessmentUnfinished)
                          && assessmentPasses (assessment, team);
    const auto buildDay = buildDayOf (settings.buildDate, settings.buildTime);

    // An assessment that ended without a verdict matters only where it would have decided.
    if (assessmentUnfinished && packagePasses (report, true, buildDay))
        noVerdict = true;

    return packagePasses (report, assessed, buildDay);
}

bool UpdateChecker::runTool (const juce::StringArray& command, juce::String& output, bool* toolGaveNoVerdict)
{
    output.clear();

    juce::StringArray arguments;

    for (const auto& argument : command)
        if (argument.isNotEmpty())
            arguments.add (argument);

    if (arguments.isEmpty())
        return false;

    const auto program = findProgram (arguments[0]);
    ProgramResult result;

    if (program != juce::File())
    {
        arguments.set (0, program.getFullPathName());

        ProgramOptions options;
        options.timeoutMs = settings.toolTimeoutMs;
        options.collectOutput = true;
        options.killGroup = true;
        options.shouldStop = [this] { return threadShouldExit(); };
        result = runProgram (arguments, options);
    }

    output = result.output;

    // Only an exit code is the tool's answer: a report followed by a signal or a hang is none.
    if (result.ending != ProgramResult::Exited && toolGaveNoVerdict != nullptr)
        *toolGaveNoVerdict = true;

    return result.succeeded();
}

bool UpdateChecker::isExpectedSigner (const juce::String& line, const juce::String& prefix) const
{
    return fwc::upd::isExpectedSigner (line, prefix, settings.expectedSigningTeam);
}

void UpdateChecker::setFailed (const juce::String& text)
{
    {
        const juce::ScopedLock sl (lock);
        message = text;
    }

    state = UpdateFailed;
    triggerAsyncUpdate();
}

void UpdateChecker::openInstaller()
{
    juce::File package;
    std::optional<FileIdentity> verified;
    {
        const juce::ScopedLock sl (lock);
        package = destination;
        verified = verifiedIdentity;
    }

    if (! package.existsAsFile())
    {
        state = UpdateAvailable;
        triggerAsyncUpdate();
        return;
    }

    // Only the very file the checker thread read back after the tools is handed over: the
    // same identity, and not a link. A look at the file system, so the message thread never
    // reads the package.
    if (! verified.has_value() || identityOfRegularFileNotLink (package) != verified)
    {
        removeWithoutWaiting (package);
        removeEmptyPrivateFolder();
        setFailed (changedOnDiskMessage);
        return;
    }

    const auto openerFailed = [this]
    {
        installerOpenFailed = true;
        triggerAsyncUpdate();
    };

    if (opener == nullptr || ! opener->openFile (package, openerFailed))
    {
        openDownloadInBrowser();
        return;
    }

    state = RestartNeeded;
    triggerAsyncUpdate();
}

void UpdateChecker::removeEmptyPrivateFolder()
{
    juce::File folder;
    {
        const juce::ScopedLock sl (lock);
        folder = privateFolder;
    }

    // rmdir leaves a folder that still holds the package alone.
    if (folder != juce::File())
        ::rmdir (folder.getFullPathName().toRawUTF8());
}

void UpdateChecker::openDownloadInBrowser()
{
    const auto address = downloadUrl();

    if (address.isNotEmpty() && opener != nullptr)
        opener->openAddress (address);

    {
        const juce::ScopedLock sl (lock);
        message = opensInBrowserMessage;
    }

    state = UpdateFailed;
    triggerAsyncUpdate();
}
} // namespace fwc::upd
