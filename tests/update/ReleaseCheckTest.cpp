/*
 * Runs the update checker's release check against loopback servers whose replies each test scripts
 * by path, then compares the state, latest version, stamps and request counts. A test sets the
 * replies, builds a checker with its base and trust anchor, starts a check, and joins the thread
 * through finish() before it reads the outcome. Checkers also share a record file on disk that a
 * new one loads when constructed, so the fixture deletes it around its tests. The transport tests
 * bring their own servers, because they vary the scheme, certificate and base.
 */
#include "LoopbackServer.h"

#include "update/UpdateChecker.h"
#include "processor/UserFolders.h"
#include "support/IllFormedUtf8.h"
#include "support/QuickExitRefusal.h"
#include "support/UpdateRecord.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using bv3ntest::dayMs;
using bv3ntest::latestOf;
using bv3ntest::LoopbackServer;
using bv3ntest::now;
using bv3ntest::recordFile;
using bv3ntest::ScopedEnvironment;
using fwc::upd::UpdateChecker;
using Reply = LoopbackServer::Reply;


// The running version is part of the route, so a reply set under this path is found only by a
// check that asks with that version.
juce::String feedPath()
{
    return "/releases/bv3n/mac?v=" + juce::String (fwc::upd::kPluginVersion);
}

// Sets the body alone and leaves the other fields at their defaults, so callers can go on to
// change the status or timing. The text is not checked, which lets tests send broken JSON through
// it too.
Reply json (const juce::String& text)
{
    Reply r;
    r.body = text;
    return r;
}

juce::String messageOf (UpdateChecker& checker)
{
    // The message is a string, so it is copied under the lock, unlike the state and stamps, which
    // are read with load().
    const juce::ScopedLock sl (checker.lock);
    return checker.message;
}

// Lets the checker's thread end, then delivers its notification.
void finish (UpdateChecker& checker)
{
    // Returns at once when checkIfDue() started no thread, so it can follow a check that was not
    // due. A timeout here ends this helper only; the calling test goes on with its failure
    // recorded.
    ASSERT_TRUE (checker.waitForThreadToExit (20000));
    // Runs a pending notification on this thread, as no message loop is running. It has to follow
    // the join, or one posted later would stay undelivered.
    checker.handleUpdateNowIfNeeded();
}

// A checker whose release server is the given one, named through the environment.
std::unique_ptr<UpdateChecker> checkerFor (const LoopbackServer& server)
{
    // Lives only until this function returns, so the checker must take its base while it is being
    // constructed. Tests that need another base change the checker's settings afterwards.
    const ScopedEnvironment base ("BV3N_RELEASE_BASE", server.base().toStdString());
    auto checker = std::make_unique<UpdateChecker>();

    // The test server's certificate is its own trust anchor, so an https check fails unless the
    // checker is given it.
    if (server.base().startsWith ("https"))
        checker->settings.caFile = server.certificate();

    return checker;
}

class ReleaseCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Cleared beforehand as well, because a record left by another test or a run cut short
        // would give the first checker stamps and a version.
        recordFile().deleteFile();
        // A fatal failure in SetUp keeps the test body from running, so no check is made against a
        // server that did not start.
        ASSERT_TRUE (server.isRunning());
    }

    void TearDown() override { recordFile().deleteFile(); }

    LoopbackServer server;
};

TEST_F (ReleaseCheckTest, DueCheckAsksOnceAndTheRecordSurvivesARestart)
{
    server.reply (feedPath(), json ("{\"version\": \"9.0\"}"));

    {
        // This checker is destroyed before the next is built, so what the second one shows has to
        // come from what was stored outside it.
        auto checker = checkerFor (server);
        checker->checkIfDue();
        finish (*checker);
        EXPECT_EQ (checker->state.load(), UpdateChecker::UpdateAvailable);
    }

    // Comparing the whole list pins both the single request and its exact path and version query.
    ASSERT_EQ (server.requests(), juce::StringArray (feedPath()));

    {
        auto reopened = checkerFor (server);
        EXPECT_EQ (reopened->state.load(), UpdateChecker::UpdateAvailable);
        EXPECT_EQ (latestOf (*reopened), "9.0");
        // The stored stamps are fresh, so this must send nothing; the count below stays at one.
        reopened->checkIfDue();
        finish (*reopened);
    }

    EXPECT_EQ (server.requests().size(), 1);

    // Stamps a year ahead come from a wrong clock: they neither block checks nor keep the update shown.
    const auto yearAhead = now() + 365 * dayMs;
    // The version is stored beside the bad stamps, so the Idle state below shows that it is not
    // offered on their strength.
    recordFile().replaceWithText ("{\"lastCheck\": " + juce::String (yearAhead) + ", \"lastAttempt\": "
                                  + juce::String (yearAhead) + ", \"latest\": \"9.0\"}");

    auto skewed = checkerFor (server);
    // Both stamps are read as 0, which makes a check due again and brings the request count from
    // one to two.
    EXPECT_EQ (skewed->lastCheck.load(), 0);
    EXPECT_EQ (skewed->lastAttempt.load(), 0);
    EXPECT_EQ (skewed->state.load(), UpdateChecker::Idle);
    skewed->checkIfDue();
    finish (*skewed);
    EXPECT_EQ (server.requests().size(), 2);
}

TEST_F (ReleaseCheckTest, ReplyDecidesTheState)
{
    const juce::String running = fwc::upd::kPluginVersion;
    // Well-formed and newer, so nothing but its size can fail it: 27 bytes before the padding,
    // 69,967 of padding and 2 after make 69,996.
    const auto cutReply = "{\"version\": \"9.0\", \"pad\": \"" + juce::String::repeatedString ("p", 70000 - 33) + "\"}";

    Reply notFound = json ("{\"version\": \"9.0\"}");
    // The body still offers 9.0, so the status alone must make the check fail.
    notFound.status = 404;

    struct Case
    {
        const char* name;
        Reply reply;
        // Passed to startCheck(). A failure is shown as CheckFailed when the user asked; an
        // automatic one falls back to Idle, or to UpdateAvailable when an update was already
        // known.
        bool user;
        int before;
        juce::String latestBefore;
        int expectedState;
        juce::String expectedLatest;
        // Whether the reply counts as an answer and so moves lastCheck. "No release" counts,
        // although it brings no version.
        bool answered;
    };

    using C = UpdateChecker;
    // RestartNeeded survives a reply that names the version already known, 9.0, or no release at
    // all, but 9.1 turns it back into UpdateAvailable. A reply without a usable version leaves the
    // latest version as it was. The bracket row would take a parser that recurses at each bracket
    // 65,535 levels deep.
    const Case cases[] = {
        { "same version", json ("{\"version\": \"" + running + "\"}"), true, C::Idle, "", C::UpToDate, running, true },
        { "newer version", json ("{\"version\": \"9.0\", \"notes\": 1}"), false, C::Idle, "", C::UpdateAvailable, "9.0", true },
        { "known version after the installer opened", json ("{\"version\": \"9.0\"}"), false, C::RestartNeeded, "9.0",
          C::RestartNeeded, "9.0", true },
        { "other version after the installer opened", json ("{\"version\": \"9.1\"}"), false, C::RestartNeeded, "9.0",
          C::UpdateAvailable, "9.1", true },
        { "no release", json ("{\"error\": \"NO_RELEASE\"}"), true, C::Idle, "8.0", C::UpToDate, "8.0", true },
        { "no release after the installer opened", json ("{\"error\": \"NO_RELEASE\"}"), false, C::RestartNeeded, "9.0",
          C::RestartNeeded, "9.0", true },
        { "letter in the version, user", json ("{\"version\": \"9.a\"}"), true, C::Idle, "", C::CheckFailed, "", false },
        { "letter in the version, automatic", json ("{\"version\": \"9.a\"}"), false, C::UpToDate, "", C::Idle, "", false },
        { "status 404, user", notFound, true, C::Idle, "", C::CheckFailed, "", false },
        { "status 404, automatic from an update", notFound, false, C::UpdateAvailable, "9.0", C::UpdateAvailable, "9.0",
          false },
        { "70,000 bytes", json (cutReply), true, C::Idle, "", C::CheckFailed, "", false },
        { "65,535 brackets", json (juce::String::repeatedString ("[", 65535)), true, C::Idle, "", C::CheckFailed, "", false },
        { "not an object", json ("[\"9.0\"]"), false, C::Idle, "", C::Idle, "", false },
    };

    // A past stamp that is not zero lets the checks below tell a moved stamp from one left alone.
    const auto earlier = now() - 3 * dayMs;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server.reply (feedPath(), c.reply);

        auto checker = checkerFor (server);
        // Set after construction, since the constructor may have loaded a record left by the
        // previous row, and before startCheck(), so the check begins from this state.
        checker->state = c.before;
        checker->lastCheck = earlier;
        {
            const juce::ScopedLock sl (checker->lock);
            checker->latestVersion = c.latestBefore;
        }

        checker->startCheck (c.user);
        finish (*checker);

        EXPECT_EQ (checker->state.load(), c.expectedState);
        EXPECT_EQ (latestOf (*checker), c.expectedLatest);

        if (c.answered)
        {
            EXPECT_GT (checker->lastCheck.load(), earlier);
        }
        else
        {
            // A failure leaves the stamp of the last answer alone and sets the message even when
            // the check was automatic.
            EXPECT_EQ (checker->lastCheck.load(), earlier);
            EXPECT_EQ (messageOf (*checker), "Could not reach the update server");
        }
    }
}

TEST_F (ReleaseCheckTest, NoServerIsAFailedCheck)
{
    // The test program's default: a loopback port nobody listens on.
    UpdateChecker checker;
    checker.startCheck (true);
    finish (checker);
    EXPECT_EQ (checker.state.load(), UpdateChecker::CheckFailed);
    EXPECT_EQ (checker.lastCheck.load(), 0);
}

TEST_F (ReleaseCheckTest, TricklingReplyFailsAtTheDeadline)
{
    // A byte every quarter second passes the low-speed limit and would take a minute.
    Reply trickle = json ("{\"version\": \"9.0\"" + juce::String::repeatedString (" ", 240) + "}");
    // The body is 17 + 240 + 1 = 258 bytes, about 64 seconds at this pace. It is valid JSON, so
    // only the time can fail it.
    trickle.trickleSeconds = 0.25;
    server.reply (feedPath(), trickle);

    auto checker = checkerFor (server);
    // Far below the 20 seconds finish() waits, while the full reply takes far longer than that, so
    // a checker that ignored the deadline would fail the join as well.
    checker->settings.checkDeadlineMs = 1000;
    checker->startCheck (true);
    finish (*checker);

    EXPECT_EQ (checker->state.load(), UpdateChecker::CheckFailed);
    EXPECT_EQ (messageOf (*checker), "Could not reach the update server");
    EXPECT_EQ (checker->lastCheck.load(), 0);
}

TEST (ReleaseTransport, HttpsWithTheTrustedTestCertificate)
{
    LoopbackServer secure (true);
    ASSERT_TRUE (secure.isRunning());
    secure.reply (feedPath(), json ("{\"version\": \"9.0\"}"));

    auto trusted = checkerFor (secure);
    trusted->startCheck (true);
    finish (*trusted);
    EXPECT_EQ (trusted->state.load(), UpdateChecker::UpdateAvailable);

    // Without the test's trust anchor the same server is not believed.
    auto untrusted = checkerFor (secure);
    // Undoes what checkerFor() set, so the two checkers differ in the trust anchor alone.
    untrusted->settings.caFile = juce::File();
    untrusted->startCheck (true);
    finish (*untrusted);
    EXPECT_EQ (untrusted->state.load(), UpdateChecker::CheckFailed);
    // The one request is the trusted checker's; the other gives up on the certificate before it
    // sends any.
    EXPECT_EQ (secure.requests().size(), 1);
}

// Where libcurl refuses CURLOPT_QUICK_EXIT, the name is looked up on a thread of our own
// and libcurl is handed the addresses: the request still goes to the name, so the
// certificate must name it, and libcurl starts no lookup of its own.
TEST (ReleaseTransport, NameLookedUpForLibcurlIsStillTheNameTheCertificateMustHold)
{
    LoopbackServer named (true, "IP:127.0.0.1,DNS:localhost");
    LoopbackServer addressOnly (true);
    ASSERT_TRUE (named.isRunning() && addressOnly.isRunning());

    for (auto* server : { &named, &addressOnly })
        server->reply (feedPath(), json ("{\"version\": \"9.0\"}"));

    const auto byName = [] (const LoopbackServer& server)
    { return "https://localhost:" + server.base().fromLastOccurrenceOf (":", false, false); };

    for (const bool quickExitRefused : { false, true })
    {
        SCOPED_TRACE (quickExitRefused ? "libcurl refuses CURLOPT_QUICK_EXIT" : "libcurl takes CURLOPT_QUICK_EXIT");
        const bv3ntest::QuickExitRefusal refusal (quickExitRefused);
        // The counter runs on across rounds, so each round compares against its own start.
        const auto refusedBefore = bv3ntest::QuickExitRefusal::given();

        const struct
        {
            const LoopbackServer& server;
            juce::String base;
            int expectedState;
        } cases[] = {
            { named, byName (named), UpdateChecker::UpdateAvailable },
            { named, named.base(), UpdateChecker::UpdateAvailable },
            { addressOnly, byName (addressOnly), UpdateChecker::CheckFailed },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.base);
            auto checker = checkerFor (c.server);
            // Replaces the base only; the trust anchor still comes from the server given to
            // checkerFor(), so a failure by name is about the name, not about trust.
            checker->settings.releaseServerBase = c.base;
            checker->startCheck (true);
            finish (*checker);
            EXPECT_EQ (checker->state.load(), c.expectedState);
        }

        // Each of the three checks is refused once, including the one by plain address and the one
        // whose certificate does not fit.
        EXPECT_EQ (bv3ntest::QuickExitRefusal::given() - refusedBefore, quickExitRefused ? 3 : 0);
    }

    // Two matching cases in each of two rounds make four requests. The server whose certificate
    // lacks the name sees none, as the check stops before the request.
    EXPECT_EQ (named.requests().size(), 4);
    EXPECT_TRUE (addressOnly.requests().isEmpty());
}

TEST (ReleaseTransport, RedirectsOnlyToHttpsAndAtMostTwo)
{
    LoopbackServer secure (true);
    LoopbackServer plain;
    ASSERT_TRUE (secure.isRunning() && plain.isRunning());

    const auto redirect = [] (const juce::String& to)
    {
        Reply r;
        r.status = 302;
        r.location = to;
        return r;
    };

    // A usable answer waits here, so a downgrade that was followed would show as UpdateAvailable.
    plain.reply (feedPath(), json ("{\"version\": \"9.0\"}"));
    secure.reply ("/final", json ("{\"version\": \"9.0\"}"));
    secure.reply ("/hop1", redirect ("/final"));
    secure.reply ("/hop2", redirect (secure.base() + "/hop1"));
    secure.reply ("/toplain", redirect (plain.base() + feedPath()));

    struct Case
    {
        const char* route;
        int expectedState;
    };

    const Case cases[] = {
        { "/hop1", UpdateChecker::UpdateAvailable }, // two redirects
        { "/hop2", UpdateChecker::CheckFailed },     // three
        { "/toplain", UpdateChecker::CheckFailed },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.route);
        // This redirect counts as the first: feed, /hop1, /final is two, while feed, /hop2, /hop1,
        // /final is three.
        secure.reply (feedPath(), redirect (c.route));

        auto checker = checkerFor (secure);
        checker->startCheck (true);
        finish (*checker);
        EXPECT_EQ (checker->state.load(), c.expectedState);
    }

    // The step to plain http is refused before anything is sent, not after the reply arrives.
    EXPECT_TRUE (plain.requests().isEmpty());
}

// A reply or a redirect that is not UTF-8, or escapes what is no character, is no reply:
// nothing of it becomes text.
TEST (ReleaseTransport, ServerBytesThatAreNotUtf8AreNoReply)
{
    for (const auto& bad : bv3ntest::illFormedUtf8())
    {
        SCOPED_TRACE (bad.what);
        // A fresh server for each sample keeps the request count below to this sample's two
        // checks.
        LoopbackServer server;
        ASSERT_TRUE (server.isRunning());
        // Plain text follows the bad bytes, so a sequence cut short runs into an ordinary
        // character and not the end of the data.
        const auto junk = bad.bytes + std::string (200, 'A');

        Reply body;
        // The version before the notes is good and newer, so the check must reject the whole
        // reply, not just the field with the bad bytes.
        body.bodyBytes = "{\"version\": \"9.0\", \"notes\": \"" + junk + "\"}";
        server.reply (feedPath(), body);
        auto checker = checkerFor (server);
        checker->startCheck (true);
        finish (*checker);
        EXPECT_EQ (checker->state.load(), UpdateChecker::CheckFailed);

        Reply redirect;
        redirect.status = 302;
        redirect.locationBytes = "/final" + junk;
        server.reply (feedPath(), redirect);
        // A checker that cut the location off at the bad bytes would land here and succeed; the
        // state and the request count both guard against that.
        server.reply ("/final", json ("{\"version\": \"9.0\"}"));
        checker = checkerFor (server);
        checker->startCheck (true);
        finish (*checker);
        EXPECT_EQ (checker->state.load(), UpdateChecker::CheckFailed);
        EXPECT_EQ (server.requests().size(), 2) << "the redirect is not followed: " << server.requests().joinIntoString (" ");
    }

    LoopbackServer server;

    // An escape of half a surrogate pair is no character either; a whole pair is one.
    for (const auto* notes : { R"(\ud800)", R"(x\udfff)", R"(\ude00\ud83d)" })
    {
        SCOPED_TRACE (notes);
        server.reply (feedPath(), json (juce::String (R"({"version": "9.0", "notes": ")") + notes + "\"}"));
        auto checker = checkerFor (server);
        checker->startCheck (true);
        finish (*checker);
        EXPECT_EQ (checker->state.load(), UpdateChecker::CheckFailed);
    }

    // Guards against refusing too much: real multi-byte text and a proper pair must pass. The pair
    // d83d, de00 is 0x10000 + 0x3d * 0x400 + 0x200 = U+1F600.
    for (const auto& body : { "{\"version\": \"9.0\", \"notes\": \"" + bv3ntest::wellFormedMultiByte + "\"}",
                              std::string (R"({"version": "9.0", "notes": "\ud83d\ude00"})") })
    {
        SCOPED_TRACE (body);
        Reply good;
        good.bodyBytes = body;
        server.reply (feedPath(), good);
        auto checker = checkerFor (server);
        checker->startCheck (true);
        finish (*checker);
        EXPECT_EQ (checker->state.load(), UpdateChecker::UpdateAvailable);
    }
}

TEST (ReleaseTransport, PlainHttpOnlyForALoopbackBaseFromTheEnvironment)
{
    LoopbackServer plain;
    ASSERT_TRUE (plain.isRunning());
    plain.reply (feedPath(), json ("{\"version\": \"9.0\"}"));
    const auto port = plain.base().fromLastOccurrenceOf (":", false, false);

    // 0.0.0.0 reaches this machine too, but it is not a loopback name.
    {
        const ScopedEnvironment base ("BV3N_RELEASE_BASE", ("http://0.0.0.0:" + port).toStdString());
        UpdateChecker checker;
        checker.startCheck (true);
        finish (checker);
        EXPECT_EQ (checker.state.load(), UpdateChecker::CheckFailed);
    }

    // A loopback base that did not come from the environment.
    {
        UpdateChecker checker;
        checker.settings.releaseServerBase = plain.base();
        // The same kind of base works in the other tests when it comes from the environment, so
        // this flag alone makes the difference.
        checker.settings.releaseBaseFromEnvironment = false;
        checker.startCheck (true);
        finish (checker);
        EXPECT_EQ (checker.state.load(), UpdateChecker::CheckFailed);
    }

    // Both bases are turned down before a request is made, so the server saw nothing.
    EXPECT_TRUE (plain.requests().isEmpty());
}

TEST_F (ReleaseCheckTest, TwoOwnersMakeOneRequest)
{
    server.reply (feedPath(), json ("{\"version\": \"9.0\"}"));
    // Held for the whole test, because getShared() builds the checker itself and checkerFor()
    // cannot set the base for it.
    const ScopedEnvironment base ("BV3N_RELEASE_BASE", server.base().toStdString());

    auto first = UpdateChecker::getShared();
    auto second = UpdateChecker::getShared();
    first->checkIfDue();
    // This call may come while the first check is still running, and the one further down comes
    // after its answer; neither may send a second request.
    second->checkIfDue();
    finish (*first);
    second->checkIfDue();
    finish (*second);

    EXPECT_EQ (server.requests().size(), 1);
}

TEST_F (ReleaseCheckTest, DestroyingDuringAStalledReplyReturnsInTime)
{
    Reply stalled = json ("{\"version\": \"9.0\"}");
    stalled.stallSeconds = 30;
    server.reply (feedPath(), stalled);

    auto checker = checkerFor (server);
    checker->startCheck (true);
    // Makes sure the checker is already waiting for the stalled reply; destroyed sooner, it might
    // have no transfer to break off.
    ASSERT_TRUE (server.waitForRequests (1));

    const auto started = juce::Time::getMillisecondCounter();
    checker.reset();
    // The destructor has to end the transfer itself, well before the 30 second stall is over. The
    // unsigned difference stays right even if the counter wraps.
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 1000u);
}
} // namespace
