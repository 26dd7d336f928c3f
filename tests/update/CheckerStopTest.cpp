// Closing while the release server's name, or that of the proxy the environment names
// for it, is being looked up and the name server never answers: the checker's thread is
// waited for, never killed, and the wait is short, with a libcurl that takes
// CURLOPT_QUICK_EXIT and on the road of one that refuses it.
#include "UpdateToolsFixture.h"

#include "processor/FerrowCompressorProcessor.h"
#include "support/HeldLookup.h"
#include "support/QuickExitRefusal.h"
#include "support/ScopedEnvironment.h"
#include "support/UiHarness.h"
#include "support/UpdateRecord.h"
#include "update/UpdateChecker.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

namespace
{
using bv3ntest::HeldLookup;
using fwc::upd::UpdateChecker;

constexpr juce::uint32 promptMs = 2500;

const juce::String heldBase = juce::String ("https://") + HeldLookup::name;

// Milliseconds the owner's release of the object took.
template <typename Owned>
juce::uint32 msToRelease (std::unique_ptr<Owned>& owner)
{
    const auto started = juce::Time::getMillisecondCounter();
    owner.reset();
    return juce::Time::getMillisecondCounter() - started;
}
} // namespace

TEST (UpdateCheckerStop, ClosingWhileTheNameLookupHangsIsPrompt)
{
    const auto downloads = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Downloads");
    ASSERT_TRUE (downloads.createDirectory());
    ASSERT_EQ (::chmod (downloads.getFullPathName().toRawUTF8(), 0700), 0);

    for (const bool quickExitRefused : { false, true })
    for (const bool download : { false, true })
    for (const bool viaProxy : { false, true })
    {
        SCOPED_TRACE (viaProxy ? "the proxy's name" : "the server's name");
        SCOPED_TRACE (download ? "downloading" : "checking");
        SCOPED_TRACE (quickExitRefused ? "libcurl refuses CURLOPT_QUICK_EXIT" : "libcurl takes CURLOPT_QUICK_EXIT");
        const bv3ntest::QuickExitRefusal refusal (quickExitRefused);
        const auto refusedBefore = bv3ntest::QuickExitRefusal::given();
        const bv3ntest::ScopedEnvironment proxy ("https_proxy", viaProxy ? std::string (HeldLookup::name) + ":3128" : "");
        HeldLookup lookup;
        auto checker = std::make_unique<UpdateChecker>();
        checker->settings.releaseServerBase = viaProxy ? "https://127.0.0.1:9" : heldBase;

        if (download)
        {
            {
                const juce::ScopedLock sl (checker->lock);
                checker->latestVersion = "1.1";
            }
            checker->state = UpdateChecker::UpdateAvailable;
            checker->startDownload();
        }
        else
        {
            checker->startCheck (true);
        }

        ASSERT_TRUE (lookup.waitForLookups (1, 10000));
        EXPECT_LT (msToRelease (checker), promptMs);
        EXPECT_TRUE (lookup.release());
        EXPECT_EQ (downloads.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        EXPECT_EQ (bv3ntest::QuickExitRefusal::given() > refusedBefore, quickExitRefused);
    }

    downloads.deleteRecursively();
    bv3ntest::recordFile().deleteFile();
}

// A download of a large package into ~/Downloads from a loopback server, with the fake
// package tools; removes what it left in ~/Downloads and the record with itself.
struct LargeDownload
{
    explicit LargeDownload (const bv3ntest::LoopbackServer::Reply& reply)
    {
        EXPECT_TRUE (downloads.createDirectory());
        EXPECT_EQ (::chmod (downloads.getFullPathName().toRawUTF8(), 0700), 0);
        EXPECT_TRUE (server.isRunning());
        server.reply ("/dl/bv3n/mac/1.1?via=plugin", reply);

        {
            const bv3ntest::ScopedEnvironment base ("BV3N_RELEASE_BASE", server.base().toStdString());
            checker = std::make_unique<UpdateChecker>();
        }
        tools.useWith (*checker);
        {
            const juce::ScopedLock sl (checker->lock);
            checker->latestVersion = "1.1";
        }
        checker->state = UpdateChecker::UpdateAvailable;
        checker->startDownload();
    }

    ~LargeDownload()
    {
        checker.reset();
        downloads.deleteRecursively();
        bv3ntest::recordFile().deleteFile();
    }

    int filesLeft() const { return downloads.getNumberOfChildFiles (juce::File::findFilesAndDirectories); }

    const juce::File downloads = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Downloads");
    const juce::File package = downloads.getChildFile ("BV-3N-1.1.pkg");
    bv3ntest::LoopbackServer server;
    bv3ntest::FakeUpdateTools tools;
    std::unique_ptr<UpdateChecker> checker;
};

// The package is read back on the checker thread after the tools passed it; a package of
// half a gigabyte takes a second or more. Closing then ends the read between two pieces,
// and the package's name goes at once while its blocks are freed on a thread nobody
// waits for.
TEST (UpdateCheckerStop, ClosingWhileThePackageIsHashedIsPrompt)
{
    bv3ntest::LoopbackServer::Reply reply;
    reply.fillBytes = 512LL << 20;
    LargeDownload download (reply);

    // Only the read-back holds the package (not the partial file) open in this process.
    const auto package = download.package.getFullPathName();
    const auto hashing = [&package]
    { return bv3ntest::openFilesOfThisProcess().contains (package); };
    ASSERT_TRUE (bv3ntest::waitFor (hashing, 60000));
    juce::Thread::sleep (100);
    ASSERT_TRUE (hashing()) << "still hashing when closed";

    EXPECT_LT (msToRelease (download.checker), 500u);
    EXPECT_EQ (download.filesLeft(), 0);
    EXPECT_TRUE (download.tools.openerCalls().isEmpty());
}

// Hundreds of megabytes of the partial file are still in the page cache when the server
// pauses. Making them durable first would take a good part of a second on a fast disk,
// all for a file that is deleted next.
TEST (UpdateCheckerStop, ClosingWhileALargePackageIsWrittenIsPrompt)
{
    constexpr juce::int64 writtenBytes = 256LL << 20;
    bv3ntest::LoopbackServer::Reply reply;
    reply.fillBytes = writtenBytes + (1 << 20);
    reply.pauseAfterBytes = writtenBytes;
    reply.pauseSeconds = 60;
    LargeDownload download (reply);

    // All the server sent before its pause is written, but for what the output still buffers.
    const auto written = [&download]
    {
        const auto parts = download.downloads.findChildFiles (juce::File::findFiles, false, "*.part");
        return parts.size() == 1 && parts[0].getSize() > writtenBytes - UpdateChecker::downloadBufferBytes;
    };
    ASSERT_TRUE (bv3ntest::waitFor (written, 60000));

    const auto tookMs = msToRelease (download.checker);
    EXPECT_LT (tookMs, 200u);
    EXPECT_EQ (download.filesLeft(), 0);
    EXPECT_TRUE (download.tools.toolCalls().isEmpty());
}

// The editor starts the check once it is on screen; the host then closes the editor and
// the instance, the last owner of the checker.
TEST (UpdateCheckerStopWindow, ClosingTheInstanceWhileItsCheckWaitsOnALookupIsPrompt)
{
    SKIP_WITHOUT_DISPLAY();
    HeldLookup lookup;

    std::unique_ptr<bv3ntest::OpenEditor> open;
    {
        const bv3ntest::ScopedEnvironment base ("BV3N_RELEASE_BASE", heldBase.toStdString());
        open = std::make_unique<bv3ntest::OpenEditor>();
    }

    ASSERT_TRUE (bv3ntest::pumpUntil ([&] { return lookup.waitForLookups (1, 0); }, 20000));
    std::weak_ptr<UpdateChecker> checker = open->proc->updateChecker;

    EXPECT_LT (msToRelease (open), promptMs);
    EXPECT_TRUE (checker.expired()) << "the instance was the checker's last owner";
    EXPECT_TRUE (lookup.release());
    bv3ntest::recordFile().deleteFile();
}
