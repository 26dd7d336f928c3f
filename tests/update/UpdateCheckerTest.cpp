#include "update/UpdateChecker.h"
#include "processor/UserFolders.h"
#include "support/IllFormedUtf8.h"
#include "support/UpdateRecord.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using bv3ntest::dayMs;
using bv3ntest::latestOf;
using bv3ntest::now;
using bv3ntest::recordFile;
using fwc::upd::UpdateChecker;

constexpr juce::int64 hourMs = 3600000;

// A valid version one major step above the running one.
juce::String newerThanRunning()
{
    juce::StringArray pieces;
    pieces.addTokens (fwc::upd::kPluginVersion, ".", {});
    pieces.set (0, juce::String (pieces[0].getIntValue() + 1));
    return pieces.joinIntoString (".");
}

void writeRecord (const juce::String& text)
{
    ASSERT_TRUE (recordFile().getParentDirectory().createDirectory());
    ASSERT_TRUE (recordFile().replaceWithText (text));
}

void writeRecord (juce::int64 lastCheck, juce::int64 lastAttempt, const juce::String& latest)
{
    writeRecord ("{\"lastCheck\": " + juce::String (lastCheck) + ", \"lastAttempt\": " + juce::String (lastAttempt)
                 + ", \"latest\": \"" + latest + "\", \"checkedBy\": \"0.1\"}");
}

class UpdateCheckerTest : public ::testing::Test
{
protected:
    void SetUp() override { recordFile().deleteFile(); }
    void TearDown() override { recordFile().deleteFile(); }
};

TEST (UpdateCheckerShared, EveryOwnerSharesOneCheckerUntilTheLastRelease)
{
    auto first = UpdateChecker::getShared();
    auto second = UpdateChecker::getShared();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first.get(), second.get());

    std::weak_ptr<UpdateChecker> watch = first;
    first.reset();
    EXPECT_FALSE (watch.expired());
    EXPECT_EQ (UpdateChecker::getShared().get(), second.get());

    second.reset();
    EXPECT_TRUE (watch.expired());

    // A later owner gets a fresh checker.
    auto third = UpdateChecker::getShared();
    ASSERT_NE (third, nullptr);
    EXPECT_TRUE (watch.expired());
}

TEST_F (UpdateCheckerTest, MissingRecordLeavesDefaults)
{
    UpdateChecker checker;
    EXPECT_EQ (checker.state.load(), UpdateChecker::Idle);
    EXPECT_EQ (checker.lastCheck.load(), 0);
    EXPECT_EQ (checker.lastAttempt.load(), 0);
    EXPECT_TRUE (latestOf (checker).isEmpty());
    EXPECT_FALSE (checker.isThreadRunning());
}

TEST_F (UpdateCheckerTest, UnusableRecordLeavesDefaults)
{
    const juce::String records[] = {
        "{\"lastCheck\": 5, \"latest\": \"9.9\"",
        "[{\"lastCheck\": 5}]",
        "",
        "{\"lastCheck\": 5, \"x\": " + juce::String::repeatedString ("[", 200000) + "}",
    };

    for (const auto& record : records)
    {
        SCOPED_TRACE (record.substring (0, 40));
        writeRecord (record);

        UpdateChecker checker;
        EXPECT_EQ (checker.state.load(), UpdateChecker::Idle);
        EXPECT_EQ (checker.lastCheck.load(), 0);
        EXPECT_TRUE (latestOf (checker).isEmpty());
    }

    for (const auto& bad : bv3ntest::illFormedUtf8())
    {
        SCOPED_TRACE (bad.what);
        ASSERT_TRUE (bv3ntest::writeBytes (recordFile(), "{\"lastCheck\": 5, \"latest\": \"9.9" + bad.bytes + "\"}"));

        UpdateChecker checker;
        EXPECT_EQ (checker.lastCheck.load(), 0);
        EXPECT_TRUE (latestOf (checker).isEmpty());
    }
}

// A stamp is a whole number of milliseconds after 1970 within 64 bits; anything else is
// no stamp, and the check is due. A number too large to read once became the lowest
// int64, and the comparison with the clock then overflowed.
TEST_F (UpdateCheckerTest, StampsThatAreNoTimeCountAsNone)
{
    for (const auto* stamp : { "99999999999999999999", "-99999999999999999999", "9223372036854775808", "1e400",
                               "-1e400", "0", "-5", "-9223372036854775808", "1.5e12", "\"1700000000000\"", "null" })
    {
        SCOPED_TRACE (stamp);
        writeRecord (juce::String ("{\"lastCheck\": ") + stamp + ", \"lastAttempt\": " + stamp + "}");

        UpdateChecker checker;
        EXPECT_EQ (checker.lastCheck.load(), 0);
        EXPECT_EQ (checker.lastAttempt.load(), 0);

        const auto started = now();
        checker.checkIfDue();
        checker.stopThread (5000);
        EXPECT_GE (checker.lastAttempt.load(), started) << "due";
    }

    // The furthest stamp an int64 holds is in the future: it counts as none too.
    writeRecord ("{\"lastCheck\": 9223372036854775807, \"lastAttempt\": 9223372036854775807}");
    UpdateChecker checker;
    EXPECT_EQ (checker.lastCheck.load(), 0);
    EXPECT_EQ (checker.lastAttempt.load(), 0);
}

TEST_F (UpdateCheckerTest, RecordDecidesTheStartingState)
{
    struct Case
    {
        const char* name;
        juce::int64 lastCheckAge;
        juce::String latest;
        bool expectLatestKept;
        int expectedState;
    };

    const auto newer = newerThanRunning();

    const Case cases[] = {
        { "newer, checked six days ago", 6 * dayMs, newer, true, UpdateChecker::UpdateAvailable },
        { "newer, checked eight days ago", 8 * dayMs, newer, true, UpdateChecker::Idle },
        { "newer, checked in the future", -(dayMs - hourMs), newer, true, UpdateChecker::UpdateAvailable },
        { "the running version", hourMs, fwc::upd::kPluginVersion, true, UpdateChecker::Idle },
        { "five parts", hourMs, "1.2.3.4.5", false, UpdateChecker::Idle },
        { "not a version", hourMs, "next", false, UpdateChecker::Idle },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto lastCheck = now() - c.lastCheckAge;
        const auto lastAttempt = lastCheck + 1234;
        writeRecord (lastCheck, lastAttempt, c.latest);

        UpdateChecker checker;
        EXPECT_EQ (checker.state.load(), c.expectedState);
        EXPECT_EQ (checker.lastCheck.load(), lastCheck);
        EXPECT_EQ (checker.lastAttempt.load(), lastAttempt);
        EXPECT_EQ (latestOf (checker), c.expectLatestKept ? c.latest : juce::String());
    }
}

TEST_F (UpdateCheckerTest, SavedRecordIsReadBack)
{
    const auto latest = newerThanRunning();
    const auto lastCheck = now() - hourMs;

    {
        UpdateChecker writer;
        writer.lastCheck = lastCheck;
        writer.lastAttempt = lastCheck + 5;
        {
            const juce::ScopedLock sl (writer.lock);
            writer.latestVersion = latest;
        }
        writer.saveState();
    }

    const auto text = recordFile().loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    const auto parsed = juce::JSON::parse (text);
    auto* object = parsed.getDynamicObject();
    ASSERT_NE (object, nullptr);
    const auto& properties = object->getProperties();
    ASSERT_EQ (properties.size(), 4);
    EXPECT_EQ (properties.getName (0).toString(), "lastCheck");
    EXPECT_EQ (properties.getName (1).toString(), "lastAttempt");
    EXPECT_EQ (properties.getName (2).toString(), "latest");
    EXPECT_EQ (properties.getName (3).toString(), "checkedBy");
    EXPECT_EQ (properties.getValueAt (3).toString(), juce::String (fwc::upd::kPluginVersion));

    UpdateChecker reader;
    EXPECT_EQ (reader.lastCheck.load(), lastCheck);
    EXPECT_EQ (reader.lastAttempt.load(), lastCheck + 5);
    EXPECT_EQ (latestOf (reader), latest);
    EXPECT_EQ (reader.state.load(), UpdateChecker::UpdateAvailable);
}

TEST_F (UpdateCheckerTest, SaveCreatesTheMissingProductFolder)
{
    appSupportFolder().deleteRecursively();

    UpdateChecker checker;
    checker.lastAttempt = 42;
    checker.saveState();

    UpdateChecker reader;
    EXPECT_EQ (reader.lastAttempt.load(), 42);
}

TEST_F (UpdateCheckerTest, CheckIsDueAfterADayAndSixHoursSinceTheAttempt)
{
    struct Case
    {
        const char* name;
        bool hasRecord;
        juce::int64 lastCheckAge;
        juce::int64 lastAttemptAge;
        bool expectDue;
    };

    const Case cases[] = {
        { "first use", false, 0, 0, true },
        { "checked a day and attempted six hours ago", true, dayMs + 1000, 6 * hourMs + 1000, true },
        { "checked an hour ago", true, hourMs, 7 * hourMs, false },
        { "attempted five hours ago", true, 2 * dayMs, 5 * hourMs, false },
        { "time stamps in the future", true, -dayMs, -dayMs, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        recordFile().deleteFile();

        if (c.hasRecord)
            writeRecord (now() - c.lastCheckAge, now() - c.lastAttemptAge, {});

        UpdateChecker checker;
        const auto attemptBefore = checker.lastAttempt.load();
        const auto started = now();
        checker.checkIfDue();
        checker.stopThread (5000);

        if (c.expectDue)
        {
            EXPECT_GE (checker.lastAttempt.load(), started);
            EXPECT_FALSE (checker.userInitiated.load());

            UpdateChecker reader; // the attempt was written to the record
            EXPECT_EQ (reader.lastAttempt.load(), checker.lastAttempt.load());
        }
        else
        {
            EXPECT_EQ (checker.lastAttempt.load(), attemptBefore);
        }
    }
}

TEST_F (UpdateCheckerTest, CheckDoesNothingWhileDownloadingOrVerifying)
{
    for (const int busy : { (int) UpdateChecker::Downloading, (int) UpdateChecker::Verifying })
    {
        UpdateChecker checker;
        checker.state = busy;
        checker.startCheck (true);

        EXPECT_EQ (checker.state.load(), busy);
        EXPECT_EQ (checker.lastAttempt.load(), 0);
        EXPECT_FALSE (checker.isThreadRunning());
        EXPECT_FALSE (recordFile().exists());
    }
}

TEST_F (UpdateCheckerTest, AutomaticCheckKeepsAKnownUpdateOnDisplay)
{
    writeRecord (now() - hourMs, now() - hourMs, newerThanRunning());

    UpdateChecker checker;
    ASSERT_EQ (checker.state.load(), UpdateChecker::UpdateAvailable);

    checker.startCheck (false);
    EXPECT_EQ (checker.stateBeforeCheck.load(), UpdateChecker::UpdateAvailable);
    EXPECT_EQ (checker.state.load(), UpdateChecker::UpdateAvailable);
    checker.stopThread (5000);
}

struct CountingListener : UpdateChecker::Listener
{
    void updateStateChanged() override { ++calls; }
    int calls = 0;
};

TEST_F (UpdateCheckerTest, ListenerAddedTwiceIsNotifiedOnce)
{
    UpdateChecker checker;
    CountingListener listener;
    checker.addListener (&listener);
    checker.addListener (&listener);

    checker.startCheck (true);
    checker.handleUpdateNowIfNeeded();
    EXPECT_EQ (listener.calls, 1);

    checker.removeListener (&listener);
    checker.stopThread (5000);
}

TEST (VersionText, ValidVersions)
{
    const struct
    {
        const char* text;
        bool valid;
    } cases[] = {
        { "1.0.114", true }, { "1.2", true }, { "12345.0.0.1", true }, { "1", false }, { "1..2", false },
        { "1.2.", false }, { ".1.2", false }, { "1.2.3.4.5", false }, { "1.123456", false }, { "1.a", false },
        { "1.2-beta", false }, { "", false }, { "1.0", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (fwc::upd::isValidVersion (c.text), c.valid) << c.text;
}

TEST (VersionText, NewerVersions)
{
    const struct
    {
        const char* a;
        const char* b;
        bool newer;
    } cases[] = {
        { "1.10", "1.9", true }, { "1.9", "1.10", false }, { "1.2.0", "1.2", false }, { "1.2", "1.2.0", false },
        { "1.2.1", "1.2", true }, { "2.0", "1.99999", true }, { "1.0.114", "1.0.114", false }, { "1.0.115", "1.0.114", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (fwc::upd::isNewerVersion (c.a, c.b), c.newer) << c.a << " vs " << c.b;
}
} // namespace
