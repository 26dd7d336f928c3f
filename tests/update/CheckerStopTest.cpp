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

// The package is read back on the checker thread after the tools passed it; a package of
// half a gigabyte takes a second or more. Closing then ends the read between two pieces,
// and the package's name goes at once while its blocks are freed on a thread nobody
// waits for.
TEST (UpdateCheckerStop, ClosingWhileThePackageIsHashedIsPrompt)
{
    constexpr juce::int64 packageBytes = 512LL << 20;
    const auto downloads = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Downloads");
    ASSERT_TRUE (downloads.createDirectory());
    ASSERT_EQ (::chmod (downloads.getFullPathName().toRawUTF8(), 0700), 0);
    const auto package = downloads.getChildFile ("BV-3N-1.1.pkg").getFullPathName();

    bv3ntest::LoopbackServer server;
    ASSERT_TRUE (server.isRunning());
    bv3ntest::LoopbackServer::Reply reply;
    reply.fillBytes = packageBytes;
    server.reply ("/dl/bv3n/mac/1.1?via=plugin", reply);

    bv3ntest::FakeUpdateTools tools;
    std::unique_ptr<UpdateChecker> checker;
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

    // Only the read-back holds the package (not the partial file) open in this process.
    const auto hashing = [&package]
    { return bv3ntest::openFilesOfThisProcess().contains (package); };
    ASSERT_TRUE (bv3ntest::waitFor (hashing, 60000));
    juce::Thread::sleep (100);
    ASSERT_TRUE (hashing()) << "still hashing when closed";

    EXPECT_LT (msToRelease (checker), 500u);
    EXPECT_EQ (downloads.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_TRUE (tools.openerCalls().isEmpty());

    downloads.deleteRecursively();
    bv3ntest::recordFile().deleteFile();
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
