/*
 * Drives an UpdateChecker through download, verification and hand-over against a loopback server
 * and fake signature tools, then checks its state, its message and the files on disk. A test first
 * sets the reply for packagePath and puts the checker in UpdateAvailable. startDownload then
 * begins the checker's thread, which fetches the package and has the tools judge it. Once that
 * thread has ended, the test calls handleUpdateNowIfNeeded itself in the role of the message
 * thread, and that call opens the package or reports the failure. The checker's strings and file
 * fields are read under its lock, its state and percentage as atomics.
 */
#include "UpdateToolsFixture.h"

#include "update/UpdateChecker.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <regex>
#include <thread>

namespace
{
using bv3ntest::FakeUpdateTools;
using bv3ntest::LoopbackServer;
using bv3ntest::ScopedEnvironment;
using bv3ntest::waitFor;
using fwc::upd::UpdateChecker;
using Reply = LoopbackServer::Reply;

// 2 MiB, or 2097152 bytes, which still fits the int casts made where a text of the same size is
// built.
constexpr juce::int64 packageBytes = 2 * 1024 * 1024;
// The query belongs to the path: the server's request log is compared with this whole string.
const char* const packagePath = "/dl/bv3n/mac/1.1?via=plugin";

// The plain good reply. Tests copy it and change single fields to spoil or slow the transfer.
Reply package (juce::int64 bytes = packageBytes)
{
    Reply r;
    r.fillBytes = bytes;
    return r;
}

// Permission bits without the file type, or -1 when stat fails. A missing file therefore cannot
// pass the test for no execute bits: -1 & 0111 is 0111, not 0.
int modeOf (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
}

// Takes a pointer to member so that one helper serves each of the checker's string fields. The
// copy is made while the lock is held, since the checker's thread may be writing the field.
juce::String textOf (UpdateChecker& checker, juce::String UpdateChecker::*member)
{
    const juce::ScopedLock sl (checker.lock);
    return checker.*member;
}

// Valid to call as soon as startDownload has returned, even while the thread runs, hence the lock.
juce::File destinationOf (UpdateChecker& checker)
{
    const juce::ScopedLock sl (checker.lock);
    return checker.destination;
}

// Bytes this process has read so far, by any thread (the system's count of read calls).
juce::int64 bytesReadByThisProcess()
{
    // Opening fails where there is no /proc; the loop then reads nothing and the result is -1,
    // which callers must test before they subtract.
    std::ifstream io ("/proc/self/io");
    std::string key;
    juce::int64 value = 0;

    // The lines have the form "rchar: 1234", so each pass takes one label and its number.
    while (io >> key >> value)
        if (key == "rchar:")
            return value;

    return -1;
}

// One byte of the file changed where it lies, with no other file taking its place.
void rewriteInPlace (const juce::File& file)
{
    // The file system's clock may step only every few milliseconds.
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    // Opened without O_TRUNC or O_CREAT, so the inode and the size stay as they were and only the
    // content and the times move.
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY);
    ASSERT_GE (fd, 0);
    // The served body is all 'x', so a 'y' at offset 1000 is a real change. A failed ASSERT leaves
    // only this helper; the calling test runs on.
    ASSERT_EQ (::pwrite (fd, "y", 1, 1000), 1);
    ::close (fd);
}

// The modification time set back to what it was, as any process that may write the file can.
void putModifiedTimeBack (const juce::File& file, const fwc::upd::FileIdentity& was)
{
    // The first entry is the access time, left alone by UTIME_OMIT, and the second the
    // modification time. The call itself moves the inode's change time forward, and no argument
    // can set that one back, so it still tells the files apart.
    const timespec times[2] = { { 0, UTIME_OMIT }, { (time_t) was.modifiedSeconds, (long) was.modifiedNanoseconds } };
    ASSERT_EQ (::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The same size of other bytes, in a new file under the old name. The file system may give
// it the inode number the old one freed (ext4 does).
void replaceByANewFileOfItsSize (const juce::File& file)
{
    // Has to be read before the unlink, after which there is no file to measure.
    const auto size = file.getSize();
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    // Unlinking before the new file is created is what frees the inode number for reuse. The text
    // is ASCII, one byte a character, so the new size equals the old.
    ASSERT_EQ (::unlink (file.getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (file.appendText (juce::String::repeatedString ("y", (int) size)));
}

// The meddling, then the modification time set back to what it was before.
std::function<void()> withModifiedTimePutBack (const juce::File& file, std::function<void()> meddle)
{
    // Captures by value because the function runs long after the case table that holds it was
    // built.
    return [file, meddle]
    {
        // Taken when the meddling runs and not when the case is built: at that time no package has
        // been downloaded yet.
        const auto was = fwc::upd::identityOfRegularFileNotLink (file);
        ASSERT_TRUE (was.has_value());
        meddle();
        putModifiedTimeBack (file, *was);
    };
}

// Direct children only, files and folders alike, so a leftover of either kind shows up in a
// comparison.
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (f.getFileName());

    // Directory order is arbitrary. Sorted, "BV-3N-1.1.pkg" comes before
    // "BV-3N-1.1.pkg.<hex>.part", because a prefix sorts first; tests index the list relying on
    // that.
    names.sort (false);
    return names;
}

// Gives each test an empty private Downloads folder, a server with a good package and a checker
// that already believes version 1.1 is available.
class PackageDownloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (server.isRunning());
        downloads.deleteRecursively();
        ASSERT_TRUE (downloads.createDirectory());
        // Set explicitly so that the result does not depend on the umask. With a folder others may
        // write to, the checker saves to a private folder instead, and the tests that look in
        // Downloads would find nothing.
        ASSERT_EQ (::chmod (downloads.getFullPathName().toRawUTF8(), 0700), 0);
        server.reply (packagePath, package());

        // Lives until the end of SetUp, so the checker is constructed while the variable points at
        // the loopback server.
        const ScopedEnvironment base ("BV3N_RELEASE_BASE", server.base().toStdString());
        checker = std::make_unique<UpdateChecker>();
        tools.useWith (*checker);
        // Setting the state and the version by hand skips the check for updates, which is why the
        // server's log holds package requests alone.
        checker->state = UpdateChecker::UpdateAvailable;
        const juce::ScopedLock sl (checker->lock);
        checker->latestVersion = "1.1";
    }

    void TearDown() override
    {
        // The checker goes first, so that none of its work can still write into the folder being
        // deleted. A test may have reset it already; a second reset does nothing.
        checker.reset();
        downloads.deleteRecursively();
    }

    // Runs the download and verification, then the message thread's hand-over.
    void download()
    {
        // The order matters: the hand-over acts on what the thread left behind, so the thread must
        // have ended before it is called.
        checker->startDownload();
        ASSERT_TRUE (checker->waitForThreadToExit (30000));
        checker->handleUpdateNowIfNeeded();
    }

    // Serves reply to a checker that has an update to fetch, downloads it and returns the milliseconds it took.
    juce::uint32 timedDownload (const Reply& reply)
    {
        // The reply must be in place before the request is made. The state is put back because an
        // earlier case may have ended in UpdateFailed or RestartNeeded.
        server.reply (packagePath, reply);
        checker->state = UpdateChecker::UpdateAvailable;

        // The counter is an unsigned 32-bit number, so the difference stays right even if it wraps
        // during the download.
        const auto started = juce::Time::getMillisecondCounter();
        download();
        return juce::Time::getMillisecondCounter() - started;
    }

    // A download that was cut short: in good time, reported as a failed one, nothing left behind.
    void expectPromptFailure (juce::uint32 tookMs)
    {
        // Five seconds is far below the time the slow bodies would need, so passing means that the
        // checker gave up by itself.
        EXPECT_LT (tookMs, 5000u);
        EXPECT_EQ (checker->state.load(), UpdateChecker::UpdateFailed);
        EXPECT_EQ (textOf (*checker, &UpdateChecker::message), "Download failed");
        EXPECT_TRUE (namesIn (downloads).isEmpty()) << namesIn (downloads).joinIntoString (",");
    }

    // SetUp and TearDown delete this folder with all it holds, under whatever home directory the
    // test process has.
    const juce::File downloads = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Downloads");
    LoopbackServer server;
    FakeUpdateTools tools;
    // Declared after the server and the tools, so it is destroyed before them and does not outlive
    // what it talks to.
    std::unique_ptr<UpdateChecker> checker;
};

// The whole good path: one request, one file under its final name, the bytes that were sent, and
// one call of the opener with that file.
TEST_F (PackageDownloadTest, VerifiedPackageIsOpenedWhereItWasSaved)
{
    download();

    const auto saved = downloads.getChildFile ("BV-3N-1.1.pkg");
    EXPECT_EQ (server.requests(), juce::StringArray (packagePath));
    EXPECT_EQ (checker->state.load(), UpdateChecker::RestartNeeded);
    EXPECT_EQ (checker->downloadPercent.load(), 100);
    EXPECT_EQ (namesIn (downloads), juce::StringArray ("BV-3N-1.1.pkg"));
    EXPECT_EQ (saved.getSize(), packageBytes);
    // No execute bit for owner, group or others.
    EXPECT_EQ (modeOf (saved) & 0111, 0);
    // The server fills its body with 'x', so the expected hash can be computed here from the size
    // alone.
    const std::string sent ((size_t) packageBytes, 'x');
    EXPECT_EQ (juce::SHA256 (saved).toHexString(), juce::SHA256 (sent.data(), sent.size()).toHexString());
    {
        const juce::ScopedLock sl (checker->lock);
        // The identity kept from verification must still describe the file under the final name,
        // since the hand-over refuses a file that differs from it.
        EXPECT_EQ (checker->verifiedIdentity, fwc::upd::identityOfRegularFileNotLink (saved));
    }
    // The opener runs as a process of its own and may log its call after the hand-over has
    // returned.
    EXPECT_TRUE (waitFor ([&] { return ! tools.openerCalls().isEmpty(); }));
    EXPECT_EQ (tools.openerCalls(), juce::StringArray (saved.getFullPathName()));
}

// Stops the transfer half way and looks at the folder: the new bytes must be in a separate partial
// file while an older package of the same name stays untouched until the new one is verified.
TEST_F (PackageDownloadTest, OnlyThePartialFileGrowsAndTheOldPackageWaits)
{
    const auto saved = downloads.getChildFile ("BV-3N-1.1.pkg");

    for (const bool withLength : { true, false })
    {
        SCOPED_TRACE (withLength ? "with a length" : "without a length");
        saved.replaceWithText ("old package");

        Reply slow = package();
        slow.sendLength = withLength;
        // 1048576 of 2097152 bytes arrive, then nothing for two seconds: with a length that is 50
        // percent, without one there is no total to divide by.
        slow.pauseAfterBytes = packageBytes / 2;
        slow.pauseSeconds = 2.0;
        server.reply (packagePath, slow);

        checker->state = UpdateChecker::UpdateAvailable;
        checker->startDownload();
        // Two names are the old package and the partial file, so the transfer has begun.
        ASSERT_TRUE (waitFor ([&] { return namesIn (downloads).size() == 2; }));

        // Inside the server's pause, half way through.
        if (withLength)
            waitFor ([&] { return checker->downloadPercent.load() == 50; });
        else
            juce::Thread::sleep (500);

        const auto names = namesIn (downloads);
        EXPECT_EQ (names[0], "BV-3N-1.1.pkg");
        // The hexadecimal part between the package name and ".part" is matched by pattern, because
        // its value is not known beforehand.
        EXPECT_TRUE (std::regex_match (names[1].toStdString(), std::regex (R"(BV-3N-1\.1\.pkg\.[0-9a-f]+\.part)")))
            << names[1];
        EXPECT_EQ (saved.loadFileAsString(), "old package");

        if (withLength)
            EXPECT_EQ (checker->downloadPercent.load(), 50);
        else
            EXPECT_EQ (checker->downloadPercent.load(), 0);

        ASSERT_TRUE (checker->waitForThreadToExit (30000));
        checker->handleUpdateNowIfNeeded();
        EXPECT_EQ (checker->state.load(), UpdateChecker::RestartNeeded);
        // A download without a length ends at 0 percent although it succeeds, so the percentage
        // alone cannot tell whether it is done; the state does.
        EXPECT_EQ (checker->downloadPercent.load(), withLength ? 100 : 0);
        EXPECT_EQ (saved.getSize(), packageBytes);
        EXPECT_EQ (namesIn (downloads), juce::StringArray ("BV-3N-1.1.pkg"));
    }
}

// Each case breaks the transfer in another way and must end in the same message with an empty
// folder.
TEST_F (PackageDownloadTest, FailedTransferLeavesNothingBehind)
{
    // Serves a complete package, so a checker that followed the redirect would succeed. The empty
    // request log at the end shows that it was not even asked.
    LoopbackServer other;
    ASSERT_TRUE (other.isRunning());
    other.reply (packagePath, package());

    Reply notFound = package();
    notFound.status = 404;
    Reply shortOfItsLength = package();
    // Announces 2098152 bytes and sends 2097152, so the connection ends 1000 bytes early.
    shortOfItsLength.claimedLength = packageBytes + 1000;
    Reply elsewhere;
    elsewhere.status = 302;
    elsewhere.location = other.base() + packagePath;

    const struct
    {
        const char* name;
        Reply reply;
    } cases[] = {
        { "an error page of 500 KiB", package (500 * 1024) },
        { "status 404", notFound },
        { "shorter than its length", shortOfItsLength },
        { "redirected to plain http elsewhere", elsewhere },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server.reply (packagePath, c.reply);
        checker->state = UpdateChecker::UpdateAvailable;
        download();

        EXPECT_EQ (checker->state.load(), UpdateChecker::UpdateFailed);
        EXPECT_EQ (textOf (*checker, &UpdateChecker::message), "Download failed");
        EXPECT_TRUE (namesIn (downloads).isEmpty()) << namesIn (downloads).joinIntoString (",");
    }

    // No tool ran either: a transfer that fails is dropped before verification begins.
    EXPECT_TRUE (tools.openerCalls().isEmpty());
    EXPECT_TRUE (tools.toolCalls().isEmpty());
    EXPECT_TRUE (other.requests().isEmpty());
}

// The checker falls back to a folder of its own under the temporary directory when Downloads does
// not exist or when its mode, 0777 here, lets other users write to it.
TEST_F (PackageDownloadTest, PrivateFolderWhenDownloadsIsMissingOrShared)
{
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);

    for (const bool shared : { false, true })
    {
        SCOPED_TRACE (shared ? "shared Downloads" : "no Downloads");
        downloads.deleteRecursively();

        if (shared)
        {
            ASSERT_TRUE (downloads.createDirectory());
            ASSERT_EQ (::chmod (downloads.getFullPathName().toRawUTF8(), 0777), 0);
        }

        checker->state = UpdateChecker::UpdateAvailable;
        download();

        // The private folder's name is not known beforehand, so the path is taken from the
        // checker.
        const auto saved = destinationOf (*checker);
        const auto folder = saved.getParentDirectory();
        EXPECT_EQ (checker->state.load(), UpdateChecker::RestartNeeded);
        EXPECT_EQ (folder.getParentDirectory(), temp);
        EXPECT_TRUE (folder.getFileName().startsWith ("BV-3N-"));
        // Only the owner may enter, so no other user can swap the package between verification and
        // opening.
        EXPECT_EQ (modeOf (folder), 0700);
        EXPECT_EQ (saved.getFileName(), "BV-3N-1.1.pkg");
        EXPECT_EQ (saved.getSize(), packageBytes);
        // Counts only in the shared pass, where the folder exists and must have been left empty.
        EXPECT_TRUE (! shared || namesIn (downloads).isEmpty());
        // Lies outside Downloads, so TearDown would not remove it.
        folder.deleteRecursively();
    }
}

// Each case makes verification fail in one way and expects one of three messages: the package is
// invalid, the tools gave no usable verdict, or the file is no longer the one downloaded.
TEST_F (PackageDownloadTest, RejectedPackageIsDeletedWithItsReason)
{
    const auto invalid = "The downloaded package is not a valid Brevok installer";
    const auto unverified = "The downloaded package could not be verified on this system";
    const auto changed = "The downloaded package changed on disk before it could be opened";
    // An assessment text that names the right team. It is used with a tool that gets killed, to
    // show that a passing text does not count without a normal exit.
    const auto assessment = juce::String ("source=Notarized Developer ID\norigin=Developer ID Installer: Brevok Audio (")
                            + FakeUpdateTools::team + ")\n";
    // Kept because one case points the setting at a program that does not exist.
    const auto pkgutilPath = checker->settings.pkgutilPath;

    const struct
    {
        const char* name;
        std::function<void()> prepare;
        const char* message;
    } cases[] = {
        { "another team", [&] { tools.setPkgutil (FakeUpdateTools::signatureReport ("2026-06-15", "OTHER12345")); },
          invalid },
        { "signature tool fails", [&] { tools.setEnding ("pkgutil", "exit 1"); }, invalid },
        { "no signature tool", [&] { checker->settings.pkgutilPath = "/nonexistent/pkgutil"; }, unverified },
        { "signature tool killed after a passing report", [&] { tools.setEnding ("pkgutil", "kill -KILL $$"); },
          unverified },
        { "signature tool hangs past its time-out",
          [&]
          {
              // Sleeps 30 seconds against a time-out of 300 milliseconds, so only the time-out can
              // end this case quickly.
              tools.setEnding ("pkgutil", "sleep 30");
              checker->settings.toolTimeoutMs = 300;
          },
          unverified },
        // The tools pass what they were shown; what the download wrote is no longer there.
        { "changed in place while the tools looked at it",
          [&] { tools.setEnding ("pkgutil", "printf y | dd of=\"$2\" bs=1 seek=1000 conv=notrunc 2>/dev/null\nexit 0"); },
          changed },
        { "replaced by a copy of itself while the tools looked at it",
          [&] { tools.setEnding ("pkgutil", "cp \"$2\" \"$2.copy\" && mv \"$2.copy\" \"$2\"\nexit 0"); }, changed },
        // The same bytes, size, inode and modification time again by the read-back.
        { "changed during the signature tool, undone during the assessment, its time put back",
          [&]
          {
              // Saves the modification time in a side file, turns byte 1000 from 'x' into 'y' and
              // restores the time. The assessment script below writes the 'x' back, restores the
              // time again and removes the side file. The final bytes, size, inode and
              // modification time all match the download; the change time is what has moved on.
              tools.setEnding ("pkgutil", "sleep 0.02\ntouch -r \"$2\" \"$2.time\"\n"
                                          "printf y | dd of=\"$2\" bs=1 seek=1000 conv=notrunc 2>/dev/null\n"
                                          "touch -r \"$2.time\" \"$2\"\nexit 0");
              tools.setEnding ("spctl", "sleep 0.02\nprintf x | dd of=\"$5\" bs=1 seek=1000 conv=notrunc 2>/dev/null\n"
                                        "touch -r \"$5.time\" \"$5\"\nrm \"$5.time\"\nexit 3");
          },
          changed },
        { "deciding assessment killed after a passing report",
          [&]
          {
              // This report does not settle the matter alone, so the outcome hangs on the
              // assessment, which prints a passing text and then dies from a signal.
              tools.setPkgutil (FakeUpdateTools::signatureReport ("2026-06-15", FakeUpdateTools::team, false));
              tools.setSpctl (assessment);
              tools.setEnding ("spctl", "kill -TERM $$");
          },
          unverified },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Undoes what the previous case set. The assessment refuses by default with exit code 3,
        // so a case does not pass through it by accident.
        tools.setPkgutil (FakeUpdateTools::signatureReport());
        tools.setSpctl ("rejected\n", 3);
        checker->settings.pkgutilPath = pkgutilPath;
        checker->settings.toolTimeoutMs = 60000;
        // Must come after the resets above, which would otherwise overwrite what the case
        // prepares.
        c.prepare();
        checker->state = UpdateChecker::UpdateAvailable;
        download();

        EXPECT_EQ (checker->state.load(), UpdateChecker::UpdateFailed);
        EXPECT_EQ (textOf (*checker, &UpdateChecker::message), c.message);
        EXPECT_TRUE (namesIn (downloads).isEmpty()) << namesIn (downloads).joinIntoString (",");
    }

    // Checked once for all cases: none of the rejected packages reached the opener.
    EXPECT_TRUE (tools.openerCalls().isEmpty());
}

// Meddles with the verified file, or with the opener, between the end of the checker's thread and
// the hand-over. A changed file is deleted and not opened; a file that is merely gone returns the
// checker to UpdateAvailable; an opener that fails leads to the browser message and keeps the
// package.
TEST_F (PackageDownloadTest, HandOverOpensOnlyTheVerifiedFile)
{
    const auto saved = downloads.getChildFile ("BV-3N-1.1.pkg");
    // What the opener is given in the browser fallback: the address the package was downloaded
    // from.
    const auto address = server.base() + packagePath;
    const auto browser = "The installer opens in your browser";
    const auto changed = "The downloaded package changed on disk before it could be opened";

    // The opener's failure arrives after the hand-over has returned: first the state
    // the hand-over left, then the one after the browser fallback.
    const struct
    {
        const char* name;
        std::function<void()> meddle;
        // Differs from finalState where the opener starts and fails later: the hand-over can then
        // only report RestartNeeded.
        int stateAfterHandOver;
        int finalState;
        const char* message;
        // The arguments expected in order, the file first and then the download address. Empty
        // where the fake opener must not have been started.
        juce::StringArray openerCalls;
        bool fileKept;
    } cases[] = {
        { "removed before opening", [&] { saved.deleteFile(); }, UpdateChecker::UpdateAvailable,
          UpdateChecker::UpdateAvailable, "", {}, false },
        { "replaced after verifying",
          [&] { saved.replaceWithText (juce::String::repeatedString ("y", (int) packageBytes)); },
          UpdateChecker::UpdateFailed, UpdateChecker::UpdateFailed, changed, {}, false },
        { "rewritten in place after verifying", [&] { rewriteInPlace (saved); }, UpdateChecker::UpdateFailed,
          UpdateChecker::UpdateFailed, changed, {}, false },
        { "rewritten in place after verifying, its time put back",
          withModifiedTimePutBack (saved, [&] { rewriteInPlace (saved); }), UpdateChecker::UpdateFailed,
          UpdateChecker::UpdateFailed, changed, {}, false },
        { "a new file in its place after verifying, its time put back",
          withModifiedTimePutBack (saved, [&] { replaceByANewFileOfItsSize (saved); }), UpdateChecker::UpdateFailed,
          UpdateChecker::UpdateFailed, changed, {}, false },
        { "a link to the verified file in its place",
          [&]
          {
              // The name now leads to the very same verified bytes, but through a symbolic link,
              // and the identity check accepts a regular file only.
              const auto moved = saved.getSiblingFile ("moved.pkg");
              ASSERT_TRUE (saved.moveFileTo (moved));
              ASSERT_TRUE (moved.createSymbolicLink (saved, true));
          },
          UpdateChecker::UpdateFailed, UpdateChecker::UpdateFailed, changed, {}, false },
        { "opener fails", [&] { tools.setOpenerExitCode (1); }, UpdateChecker::RestartNeeded,
          UpdateChecker::UpdateFailed, browser, { saved.getFullPathName(), address }, true },
        { "opener killed", [&] { tools.setEnding ("opener", "kill -KILL $$"); }, UpdateChecker::RestartNeeded,
          UpdateChecker::UpdateFailed, browser, { saved.getFullPathName(), address }, true },
        { "opener cannot start", [&] { checker->opener = std::make_unique<fwc::upd::ProgramOpener> ("/nonexistent/open"); },
          UpdateChecker::UpdateFailed, UpdateChecker::UpdateFailed, browser, {}, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Puts the fake tools back in place, since a case may have given the checker an opener
        // that cannot start.
        tools.useWith (*checker);
        tools.setOpenerExitCode (0);
        checker->state = UpdateChecker::UpdateAvailable;
        {
            const juce::ScopedLock sl (checker->lock);
            checker->message.clear();
        }
        // The log grows over all cases, so the calls of this case are those past this count.
        const auto callsBefore = tools.openerCalls().size();

        // Spelled out instead of calling download(), because the meddling has to fall between the
        // thread's end and the hand-over.
        checker->startDownload();
        ASSERT_TRUE (checker->waitForThreadToExit (30000));
        // Verification passed and the hand-over is still due; without this the case would not test
        // what it claims to.
        ASSERT_TRUE (checker->installPending.load());
        ASSERT_EQ (saved.getSize(), packageBytes);

        c.meddle();
        checker->handleUpdateNowIfNeeded();
        EXPECT_EQ (checker->state.load(), c.stateAfterHandOver);

        if (c.finalState != c.stateAfterHandOver)
        {
            // The opener's failure is noted in a flag first, and the state changes only when the
            // hand-over function is called again.
            ASSERT_TRUE (waitFor ([&] { return checker->installerOpenFailed.load(); }));
            checker->handleUpdateNowIfNeeded();
        }

        // Every opener started has logged its argument, and nothing else follows.
        const auto calls = [&]
        {
            auto all = tools.openerCalls();
            all.removeRange (0, callsBefore);
            return all;
        };
        // True at once when no call is expected. The pause after it gives an unwanted call time to
        // show up.
        EXPECT_TRUE (waitFor ([&] { return calls().size() >= c.openerCalls.size(); }));
        juce::Thread::sleep (300);
        // One more call picks up a failure that came late, and in the other cases shows that
        // repeating it changes nothing.
        checker->handleUpdateNowIfNeeded();
        EXPECT_EQ (checker->state.load(), c.finalState);
        EXPECT_EQ (textOf (*checker, &UpdateChecker::message), c.message);
        EXPECT_EQ (calls(), c.openerCalls);
        EXPECT_EQ (saved.existsAsFile(), c.fileKept);
    }
}

// Uses an opener that stays for five seconds, to show that the hand-over only starts it and that
// its process is collected once it ends.
TEST_F (PackageDownloadTest, OpenerIsLeftRunningOffTheMessageThreadAndReaped)
{
    const auto folder = bv3ntest::makeTestFolder ("opener");
    const auto pidFile = folder.getChildFile ("pid");
    const auto doneFile = folder.getChildFile ("done");

    // Stays like an opener that waits for the installer it started to quit. A call that
    // waited for it would take all of its stay; starting it takes a fraction of that even
    // under the sanitizers on a loaded machine.
    constexpr int staySeconds = 5;
    // The script writes its process id first, so the test can watch that process, and writes the
    // done file only after its full stay.
    tools.setEnding ("opener", "echo $$ > '" + pidFile.getFullPathName() + "'\nsleep " + juce::String (staySeconds)
                                   + "\necho done > '" + doneFile.getFullPathName() + "'\nexit 0");

    checker->startDownload();
    ASSERT_TRUE (checker->waitForThreadToExit (30000));

    const auto started = juce::Time::getMillisecondCounter();
    checker->handleUpdateNowIfNeeded();
    // The limit is 2500 ms, half of the opener's stay.
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, (juce::uint32) staySeconds * 1000u / 2u);
    EXPECT_EQ (checker->state.load(), UpdateChecker::RestartNeeded);

    // The file may exist before its text is written. An empty text reads as 0, so the wait goes on
    // until there is a real id.
    ASSERT_TRUE (waitFor ([&] { return pidFile.loadFileAsString().trim().getIntValue() > 0; }));
    const auto pid = pidFile.loadFileAsString().trim().getIntValue();
    // The opener leads a process group of its own, so a signal sent to the test's group does not
    // reach it.
    EXPECT_EQ (::getpgid (pid), pid);

    // It ends on its own, nothing waited for it, and it leaves no zombie behind.
    EXPECT_TRUE (waitFor ([&] { return doneFile.existsAsFile(); }));
    // A zombie keeps its /proc entry until its parent collects it, so the entry going away proves
    // the reaping.
    EXPECT_TRUE (waitFor ([&] { return ! juce::File ("/proc/" + juce::String (pid)).exists(); }, 2000));

    checker->handleUpdateNowIfNeeded();
    EXPECT_EQ (checker->state.load(), UpdateChecker::RestartNeeded);
    // One call only: the opener's normal end did not set off the browser fallback.
    EXPECT_EQ (tools.openerCalls(), juce::StringArray (downloads.getChildFile ("BV-3N-1.1.pkg").getFullPathName()));
    folder.deleteRecursively();
}

// The message thread's part of the hand-over looks at the file system only: the package
// was read back on the checker thread.
TEST_F (PackageDownloadTest, HandOverReadsNothingOfThePackage)
{
    checker->startDownload();
    ASSERT_TRUE (checker->waitForThreadToExit (30000));
    ASSERT_TRUE (checker->installPending.load());

    // Measured after the checker's thread has ended, so that its own reading of the package is not
    // counted.
    const auto before = bytesReadByThisProcess();
    ASSERT_GE (before, 0);
    checker->handleUpdateNowIfNeeded();
    const auto read = bytesReadByThisProcess() - before;

    EXPECT_EQ (checker->state.load(), UpdateChecker::RestartNeeded);
    // The limit is 262144 bytes. Reading the package once would add 2097152, while the slack
    // covers small reads elsewhere in the process, such as those of /proc/self/io.
    EXPECT_LT (read, packageBytes / 8);
}

// A length outside the accepted range, or one that fits no 64-bit number, must end the download
// before the body is awaited.
TEST_F (PackageDownloadTest, ImpossibleAnnouncedLengthFailsAtTheHeaders)
{
    // Bodies that would take days to arrive: only the headers can end these in time.
    const auto announcing = [] (juce::int64 length)
    {
        Reply r = package();
        // The announced length is free of the body's real size. For 5 GiB the value is 5368709120,
        // whose low 32 bits alone read as 1 GiB, so a reader that cut it to 32 bits would see a
        // different length. The longest case has 24 digits, more than a juce::int64 can hold, and
        // is given as text for that reason.
        r.claimedLength = length;
        r.trickleSeconds = 0.25;
        return r;
    };

    const struct
    {
        const char* name;
        Reply reply;
    } cases[] = {
        { "one byte above the largest package", announcing (UpdateChecker::maxPackageBytes + 1) },
        { "5 GiB", announcing (5LL << 30) },
        { "one byte below the smallest package", announcing (UpdateChecker::minPackageBytes - 1) },
        { "more digits than a 64-bit length holds", [&] { auto r = announcing (0); r.claimedLengthText = "123456789012345678901234"; return r; }() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectPromptFailure (timedDownload (c.reply));
    }

    // None of these replies got as far as verification.
    EXPECT_TRUE (tools.toolCalls().isEmpty());
}

// The checker ends a transfer that brings too little in a time window, with or without a known
// length, and leaves a slow but steady one alone.
TEST_F (PackageDownloadTest, TransferThatHardlyMovesEndsWhileASteadyOneCompletes)
{
    // Each second must bring 256 KiB.
    checker->settings.downloadStallWindowMs = 1000;
    checker->settings.downloadStallBytes = 256 * 1024;

    const auto paced = [] (juce::int64 pieceBytes, double seconds, bool withLength = true,
                           juce::int64 claimed = -1)
    {
        Reply r = package();
        // Pieces of 32 KiB every 0.25 s make 128 KiB a second, half the floor. Pieces of 64 KiB
        // every 0.1 s make about 640 KiB a second, and the 2 MiB body then takes 32 pieces or some
        // 3 s, so it crosses several windows.
        r.trickleBytes = pieceBytes;
        r.trickleSeconds = seconds;
        r.sendLength = withLength;
        r.claimedLength = claimed;
        return r;
    };

    const struct
    {
        const char* name;
        Reply reply;
        // The case with late headers stalls for 1.5 s, longer than the 1 s window, and must still
        // complete: waiting for the headers does not count as a stalled body.
        int expectedState;
    } cases[] = {
        { "a byte at a time", paced (1, 0.25), UpdateChecker::UpdateFailed },
        { "a byte at a time without a length", paced (1, 0.25, false), UpdateChecker::UpdateFailed },
        { "a byte at a time announcing the largest package",
          paced (1, 0.25, true, UpdateChecker::maxPackageBytes), UpdateChecker::UpdateFailed },
        { "steady at half the floor", paced (32 * 1024, 0.25), UpdateChecker::UpdateFailed },
        // Whole within the time-out of the connection, however slowly (TransportTime has the
        // heads that are not).
        { "headers a byte at a time, whole in about 3 s",
          [&] { auto r = paced (64 * 1024, 0.1); r.headTrickleSeconds = 0.02; return r; }(), UpdateChecker::RestartNeeded },
        { "steady above the floor", paced (64 * 1024, 0.1), UpdateChecker::RestartNeeded },
        { "steady above the floor without a length", paced (64 * 1024, 0.1, false), UpdateChecker::RestartNeeded },
        { "steady above the floor after headers that came late",
          [&] { auto r = paced (128 * 1024, 0.1); r.stallSeconds = 1.5; return r; }(), UpdateChecker::RestartNeeded },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto took = timedDownload (c.reply);

        // Failing is not enough, it must also happen within the time limit; a case that completes
        // has no limit of its own.
        if (c.expectedState == UpdateChecker::UpdateFailed)
        {
            expectPromptFailure (took);
        }
        else
        {
            EXPECT_EQ (checker->state.load(), c.expectedState);
            EXPECT_EQ (downloads.getChildFile ("BV-3N-1.1.pkg").getSize(), packageBytes);
        }
    }
}

// Several lengths are accepted only if all are plain digits and give the same number; otherwise
// the download fails without leaving a file. A reader that picked one of the values might take a
// cut or padded body for a whole package.
TEST_F (PackageDownloadTest, LengthsThatAreNotOneNumberFailWhileRepeatedEqualOnesComplete)
{
    // The body really has 2097152 bytes; the other two values are 2096152 and 2098152, so each is
    // a believable size that only comparison can expose.
    const auto full = std::to_string (packageBytes);
    const auto shorter = std::to_string (packageBytes - 1000);
    const auto longer = std::to_string (packageBytes + 1000);

    const auto withHeaders = [] (const std::vector<std::string>& lines)
    {
        Reply r = package();
        r.headerLines = lines;
        return r;
    };
    // Writes one Content-Length line for each entry. An entry may itself be a comma-separated
    // list, which HTTP treats like repeated headers.
    const auto withLengths = [&withHeaders] (const std::vector<std::string>& lengths)
    {
        std::vector<std::string> lines;
        for (const auto& length : lengths)
            lines.push_back ("Content-Length: " + length);
        return withHeaders (lines);
    };

    // The shorter length last is the one a reader that takes the last would stop at. A
    // length that is not one clean number leaves the body's end to the transport's own
    // reading of its leading digits. A length behind white space before its colon, or
    // folded onto a line of its own, is passed over by the transport but not by every
    // reader; after a 101, or a line that begins with CR, the transport reads the rest as
    // the body while the headers seem to go on.
    const struct
    {
        const char* name;
        Reply reply;
        // Equality is by value and not by text: "002097152" and "2097152" are the same length and
        // complete.
        bool completes;
    } cases[] = {
        { "two headers that differ", withLengths ({ full, shorter }), false },
        { "a list that differs", withLengths ({ full + ", " + shorter }), false },
        { "a letter after the digits", withLengths ({ longer, full + "x" }), false },
        { "a sign before the digits", withLengths ({ longer, "+" + full }), false },
        { "bytes that are not UTF-8 after the digits", withLengths ({ longer, full + "\xc0\x80" }), false },
        { "a list whose first item is no number", withLengths ({ full + "x, " + longer }), false },
        { "no number at all", withLengths ({ "" }), false },
        { "a header that begins like a status line between two lengths",
          withHeaders ({ "Content-Length: " + longer, "HTTP/x: y", "Content-Length: " + full }), false },
        { "a space before the colon", withHeaders ({ "Content-Length : " + longer }), false },
        { "a folded line after the length", withHeaders ({ "Content-Length: " + full, " " + longer }), false },
        { "a line that begins with CR", withHeaders ({ "Content-Length: " + full, "\rX-Note: y" }), false },
        { "status 101", [&] { auto r = withLengths ({ full }); r.status = 101; return r; }(), false },
        { "two equal headers", withLengths ({ full, full }), true },
        { "a list of equal values", withLengths ({ full + ", " + full }), true },
        { "equal values with leading zeros", withLengths ({ "00" + full, full }), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto took = timedDownload (c.reply);

        if (! c.completes)
        {
            expectPromptFailure (took);
            continue;
        }

        EXPECT_EQ (checker->state.load(), UpdateChecker::RestartNeeded);
        // Reaching 100 shows that the repeated length was taken as the total and not dropped as
        // unknown.
        EXPECT_EQ (checker->downloadPercent.load(), 100);
        EXPECT_EQ (downloads.getChildFile ("BV-3N-1.1.pkg").getSize(), packageBytes);
    }
}

// A failure, a rejection and a stop must each remove the private folder itself, not just the file
// in it.
TEST_F (PackageDownloadTest, FailedDownloadRemovesItsPrivateFolder)
{
    // Without Downloads the checker has to make a private folder, and no case creates Downloads
    // again.
    downloads.deleteRecursively();

    Reply notFound = package();
    notFound.status = 404;
    Reply stalled = package();
    stalled.stallSeconds = 30;

    const struct
    {
        const char* name;
        Reply reply;
        std::function<void()> prepare;
        // Destroys the checker in mid-transfer. Such a case has to come last, because the loop has
        // no checker after it.
        bool stop;
    } cases[] = {
        { "status 404", notFound, [] {}, false },
        { "package rejected", package(), [&] { tools.setEnding ("pkgutil", "exit 1"); }, false },
        { "stopped while waiting for the server", stalled, [] {}, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server.reply (packagePath, c.reply);
        c.prepare();
        checker->state = UpdateChecker::UpdateAvailable;
        // The log keeps the requests of earlier cases, so the wait below is for one more than
        // this.
        const auto asked = server.requests().size();
        checker->startDownload();
        // The folder is chosen and created by the time startDownload returns. It is read now
        // because a stopped checker can no longer be asked.
        const auto folder = destinationOf (*checker).getParentDirectory();
        ASSERT_TRUE (folder.getFileName().startsWith ("BV-3N-"));
        ASSERT_TRUE (folder.isDirectory());

        if (c.stop)
        {
            // The request has arrived and the reply is held back for 30 s, so the checker is
            // certainly waiting when it is destroyed.
            ASSERT_TRUE (server.waitForRequests (asked + 1));
            checker.reset();
        }
        else
        {
            ASSERT_TRUE (checker->waitForThreadToExit (30000));
            checker->handleUpdateNowIfNeeded();
            EXPECT_EQ (checker->state.load(), UpdateChecker::UpdateFailed);
        }

        EXPECT_FALSE (folder.exists());
    }
}

// Destroying the checker while a signature tool runs must end the tool quickly and delete the
// package that has not been judged yet.
TEST_F (PackageDownloadTest, StopDuringVerificationDeletesThePackage)
{
    // With exec the sleep takes over the script's own process, so ending that one process leaves
    // no child behind.
    bv3ntest::writeScript (tools.pkgutil(), "exec sleep 30");
    checker->startDownload();
    ASSERT_TRUE (waitFor ([&] { return checker->state.load() == UpdateChecker::Verifying; }));
    // The state may change just before the tool is started; the pause gives the tool time to be
    // running.
    juce::Thread::sleep (200);

    const auto started = juce::Time::getMillisecondCounter();
    checker.reset();
    // The tool would run for 30 s, so a destructor that waited for it would miss this limit by
    // far.
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 2000u);
    EXPECT_TRUE (namesIn (downloads).isEmpty());
}

// A call of startDownload that is refused must change nothing: no thread, no request and the same
// state as before.
TEST_F (PackageDownloadTest, DownloadStartsOnlyForAValidVersionWhenIdle)
{
    const struct
    {
        const char* name;
        // The first two states mean that work is under way; the third would allow a download, so
        // there only the version text can be the reason for refusing.
        int state;
        juce::String latest;
    } cases[] = {
        { "while downloading", UpdateChecker::Downloading, "1.1" },
        { "while verifying", UpdateChecker::Verifying, "1.1" },
        { "without a valid version", UpdateChecker::UpdateAvailable, "1.1.x" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        checker->state = c.state;
        {
            const juce::ScopedLock sl (checker->lock);
            checker->latestVersion = c.latest;
        }

        checker->startDownload();
        // The thread is looked at right after the call, so even one started briefly is likely to
        // be seen; the empty request log below covers the rest.
        EXPECT_FALSE (checker->isThreadRunning());
        EXPECT_EQ (checker->state.load(), c.state);
    }

    EXPECT_TRUE (server.requests().isEmpty());
}
} // namespace
