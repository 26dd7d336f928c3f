// Closing while the release server's name is being looked up and the name server never
// answers: the checker's thread is waited for, never killed, and the wait is short.
#include "processor/FerrowCompressorProcessor.h"
#include "support/HeldLookup.h"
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

    for (const bool download : { false, true })
    {
        SCOPED_TRACE (download ? "downloading" : "checking");
        HeldLookup lookup;
        auto checker = std::make_unique<UpdateChecker>();
        checker->settings.releaseServerBase = heldBase;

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
    }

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
