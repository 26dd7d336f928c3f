/*
 * Exercises how the bridge settings, the product folder and JSON files are located and read, with
 * a scratch folder in place of the user's home. Tests that depend on the home first point three
 * lookup callbacks at paths inside the scratch folder, then lay out files and compare what the
 * readers return. The callbacks are shared by the whole program and the chosen home is cached
 * behind them, so the order of installing sources, creating folders and reading matters. The
 * fixture puts the test home back after each test, and the last test, which has no fixture, relies
 * on that.
 */
#include "processor/UserFolders.h"
#include "support/IllFormedUtf8.h"
#include "support/SpecialFiles.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

namespace
{
// Each test gets its own folder inside the temporary home and its own sources.
class UserFoldersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The name is picked so that it does not exist yet, which keeps leftovers of another case
        // out of this one. Picking it creates nothing, hence the createDirectory call below.
        scratch = juce::File (juce::String (bv3ntest::TestEnvironment::home()))
                      .getChildFile ("user-folders")
                      .getNonexistentChildFile ("case", {}, false);
        ASSERT_TRUE (scratch.createDirectory());
    }

    void TearDown() override
    {
        // Restored before the delete, so that no lookup in between can work with sources that name
        // a deleted folder.
        bv3ntest::TestEnvironment::useTestHomeFolders();
        scratch.deleteRecursively();
    }

    // The callbacks capture copies, because they are called long after this function has returned.
    // Installing sources also has to drop the cached home: the table tests call this once per row
    // and expect a different answer each time.
    static void useSources (const juce::String& passwordHome, const juce::File& home, const juce::File& config)
    {
        HomeFolderSources sources;
        sources.passwordDatabaseHome = [passwordHome] { return passwordHome; };
        sources.systemHomeFolder = [home] { return home; };
        sources.userConfigFolder = [config] { return config; };
        setHomeFolderSourcesForTesting (std::move (sources));
    }

    // Takes the Library folder, not the home. The config source is already a Library folder, while
    // for a password home the caller adds "Library" first.
    static juce::File bridgeFileIn (const juce::File& libraryFolder)
    {
        return libraryFolder.getChildFile ("Application Support/Brevok/bridge.json");
    }

    // A failed ASSERT leaves only this helper. The calling test carries on with the failure
    // recorded, so its later checks may fail as well.
    static void writeFile (const juce::File& file, const juce::String& text)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (text));
    }

    // Takes the home and adds Library itself, unlike bridgeFileIn. The path is spelled out here so
    // that the expectation does not come from the code under test.
    static juce::String productFolderUnder (const juce::File& home)
    {
        return home.getChildFile ("Library/Application Support/Brevok/BV-3N").getFullPathName();
    }

    juce::File scratch;
};

// One row: the text of the file and the settings it must give. A row that sets only one key
// expects the default for the other, true or 9006.
struct BridgeFileCase
{
    const char* name;
    juce::String content;
    bool enabled;
    int port;
};

// Depth 2 gives "[[]]". The brackets balance, so the result is valid JSON and a refusal can only
// come from its depth.
juce::String nestedArrays (int depth)
{
    return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth);
}

// Ports lose their fraction and are clamped to 1024..65535, so 9100.9 gives 9100 and 80 gives
// 1024. The row with 4294967296 (2 to the 32nd) needs the clamp to come before any narrowing to 32
// bits: narrowed first, it would be 0 and end at 1024 instead of 65535.
TEST_F (UserFoldersTest, BridgeFileValuesAreConvertedAndClamped)
{
    // The refused objects all say enabled false, so reading true shows that the whole file was
    // ignored. In the single-quote row, a depth check that knows only double quotes would take the
    // brackets for string content and miss them. The names row holds maxJsonNames times "k" plus
    // "enabled" and "x", two over the limit.
    const BridgeFileCase cases[] = {
        { "enabled false", "{\"enabled\": false}", false, 9006 },
        { "enabled 0", "{\"enabled\": 0}", false, 9006 },
        { "enabled 1", "{\"enabled\": 1}", true, 9006 },
        { "port 80", "{\"port\": 80}", true, 1024 },
        { "port 1024", "{\"port\": 1024}", true, 1024 },
        { "port 70000", "{\"port\": 70000}", true, 65535 },
        { "port 9100.9", "{\"port\": 9100.9}", true, 9100 },
        { "port text", "{\"port\": \"9100\"}", true, 9100 },
        { "port negative", "{\"port\": -5}", true, 1024 },
        { "port beyond int", "{\"port\": 4294967296}", true, 65535 },
        { "port huge double", "{\"port\": 1e20}", true, 65535 },
        { "port huge negative double", "{\"port\": -1e20}", true, 1024 },
        { "both keys and others", "{\"other\": [1, 2], \"enabled\": false, \"port\": 9200}", false, 9200 },
        { "JSON array", "[{\"enabled\": false}]", true, 9006 },
        { "bare number", "9100", true, 9006 },
        { "invalid JSON", "{\"enabled\": false", true, 9006 },
        { "empty file", "", true, 9006 },
        { "moderate nesting", "{\"enabled\": false, \"x\": " + nestedArrays (20) + "}", false, 9006 },
        { "nesting deep enough to exhaust the stack",
          "{\"enabled\": false, \"x\": " + nestedArrays (200000) + "}", true, 9006 },
        { "deep nesting after a single-quoted quote",
          "{\"enabled\": false, \"x\": ['\"', " + nestedArrays (200000) + "]}", true, 9006 },
        { "more member names than the limit",
          "{\"enabled\": false, \"x\": [" + juce::String::repeatedString ("{\"k\": 0}, ", maxJsonNames) + "0]}", true, 9006 },
        { "larger than the size limit",
          "{\"enabled\": false, \"pad\": \"" + juce::String::repeatedString ("x", (int) maxJsonFileBytes) + "\"}",
          true, 9006 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A folder per row keeps the file of an earlier row from being read; "port 80" becomes
        // "port-80".
        const auto folder = scratch.getChildFile (juce::String (c.name).replaceCharacter (' ', '-'));
        // Both homes are the same folder, so both candidates name the same file and only its
        // content decides the result.
        useSources (folder.getFullPathName(), folder, folder.getChildFile ("Library"));
        writeFile (bridgeFileIn (folder.getChildFile ("Library")), c.content);

        const auto settings = readBridgeSettings();
        EXPECT_EQ (settings.enabled, c.enabled);
        EXPECT_EQ (settings.port, c.port);
    }
}

TEST_F (UserFoldersTest, MissingBridgeFileLeavesDefaults)
{
    // No Library folder is created here, so neither candidate exists.
    useSources (scratch.getFullPathName(), scratch, scratch.getChildFile ("Library"));

    const auto settings = readBridgeSettings();
    EXPECT_TRUE (settings.enabled);
    EXPECT_EQ (settings.port, 9006);
}

TEST_F (UserFoldersTest, BridgeFileCandidatesAreTriedInOrder)
{
    const auto passwordHome = scratch.getChildFile ("password");
    const auto config = scratch.getChildFile ("system/Library");
    // The sources are set once and only the files change afterwards, so the test also needs
    // readBridgeSettings to look at the disk on each call.
    useSources (passwordHome.getFullPathName(), scratch.getChildFile ("system"), config);

    // Only the second candidate exists.
    writeFile (bridgeFileIn (config), "{\"port\": 9201}");
    EXPECT_EQ (readBridgeSettings().port, 9201);

    // A directory named bridge.json at the first candidate is skipped.
    ASSERT_TRUE (bridgeFileIn (passwordHome.getChildFile ("Library")).createDirectory());
    EXPECT_EQ (readBridgeSettings().port, 9201);

    // A file at the first candidate wins over the second.
    ASSERT_TRUE (bridgeFileIn (passwordHome.getChildFile ("Library")).deleteRecursively());
    writeFile (bridgeFileIn (passwordHome.getChildFile ("Library")), "{\"port\": 9202}");
    // Both files exist now, and 9202 instead of 9201 tells which one was read.
    EXPECT_EQ (readBridgeSettings().port, 9202);
}

TEST_F (UserFoldersTest, BridgeFileWithoutPasswordEntryUsesTheConfigFolder)
{
    const auto config = scratch.getChildFile ("system/Library");

    // Neither value gives a usable first candidate: one is empty, and a relative path names no
    // fixed folder. The lookup must go on to the config folder instead of giving up.
    for (const juce::String& passwordHome : { juce::String(), juce::String ("relative/home") })
    {
        SCOPED_TRACE (passwordHome);
        useSources (passwordHome, scratch.getChildFile ("system"), config);
        writeFile (bridgeFileIn (config), "{\"port\": 9203}");
        EXPECT_EQ (readBridgeSettings().port, 9203);
    }
}

TEST_F (UserFoldersTest, CandidatesDifferingOnlyInCaseAreTriedOnce)
{
    // The second path differs from the first only in letter case, so it is not a
    // candidate of its own: a file there is not found.
    const auto passwordHome = scratch.getChildFile ("Home");
    // This needs a file system that tells "Home" from "home". On one that ignores case, the first
    // candidate would open this very file and enabled would read false.
    const auto config = scratch.getChildFile ("home/Library");
    useSources (passwordHome.getFullPathName(), scratch.getChildFile ("home"), config);
    writeFile (bridgeFileIn (config), "{\"enabled\": false}");

    EXPECT_TRUE (readBridgeSettings().enabled);
}

// The password home wins only if it holds Library/Application Support and differs from the system
// home by more than letter case. Otherwise the system home is used.
TEST_F (UserFoldersTest, AppSupportFolderChoosesTheHomeFolder)
{
    struct Case
    {
        const char* name;
        juce::String passwordHome;
        bool passwordHomeHasAppSupport;
        bool expectPasswordHome;
    };

    // This folder is never created by the test: the fallback is taken without the system home
    // having to exist.
    const auto systemHome = scratch.getChildFile ("system");
    const auto real = scratch.getChildFile ("real");
    const auto systemHomeOtherCase = scratch.getChildFile ("SYSTEM");

    const Case cases[] = {
        { "password home with Application Support", real.getFullPathName(), true, true },
        { "password home without Application Support", real.getFullPathName(), false, false },
        { "password home equal apart from case", systemHomeOtherCase.getFullPathName(), true, false },
        { "no password entry", {}, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The first row creates Application Support under "real". Left in place, it would make the
        // second row choose the password home too.
        real.deleteRecursively();
        systemHomeOtherCase.deleteRecursively();

        if (c.passwordHomeHasAppSupport)
        {
            ASSERT_TRUE (juce::File (c.passwordHome).getChildFile ("Library/Application Support").createDirectory());
        }

        // Installed after the folders are in place, because the choice is made at the first lookup
        // and then cached.
        useSources (c.passwordHome, systemHome, systemHome.getChildFile ("Library"));

        const auto expectedHome = c.expectPasswordHome ? juce::File (c.passwordHome) : systemHome;
        EXPECT_EQ (appSupportFolder().getFullPathName(), productFolderUnder (expectedHome));
        // Asking for the folder must only compute the path, not create anything.
        EXPECT_FALSE (appSupportFolder().exists());
    }
}

TEST_F (UserFoldersTest, HomeFolderIsComputedOnceAcrossThreads)
{
    const auto systemHome = scratch.getChildFile ("system");
    const auto real = scratch.getChildFile ("real");
    // Atomic because the lookup runs on whichever thread gets there first, and on several at once
    // if the guard under test fails.
    std::atomic<int> lookups { 0 };

    HomeFolderSources sources;
    // The counter is captured by reference and dies with the test body, so these sources must not
    // be called after it. TearDown replaces them.
    sources.passwordDatabaseHome = [&lookups, real]
    {
        ++lookups;
        return real.getFullPathName();
    };
    sources.systemHomeFolder = [systemHome] { return systemHome; };
    sources.userConfigFolder = [systemHome] { return systemHome.getChildFile ("Library"); };
    setHomeFolderSourcesForTesting (std::move (sources));

    // Sized before the threads start: each thread writes its own element, and the vector never
    // grows, so the captured references stay valid.
    std::vector<juce::String> results (8);
    std::vector<std::thread> threads;

    for (auto& result : results)
        threads.emplace_back ([&result] { result = appSupportFolder().getFullPathName(); });

    // Joining first makes the threads' writes visible to the checks below. A thread object
    // destroyed while still joinable would end the program.
    for (auto& t : threads)
        t.join();

    // One lookup served all eight callers, so late arrivals waited for the first result instead of
    // computing their own.
    EXPECT_EQ (lookups.load(), 1);

    // "real" has no Application Support folder yet, so the system home is the right answer at this
    // point.
    for (const auto& result : results)
        EXPECT_EQ (result, productFolderUnder (systemHome));

    // The cached home stays even when the real home gains the folder later.
    ASSERT_TRUE (real.getChildFile ("Library/Application Support").createDirectory());
    EXPECT_EQ (appSupportFolder().getFullPathName(), productFolderUnder (systemHome));

    // Computing it again picks up the change.
    realUserHomeFolder();
    // The call above is made for its side effect and its result is dropped: it replaces the cached
    // home that appSupportFolder answers from.
    EXPECT_EQ (appSupportFolder().getFullPathName(), productFolderUnder (real));
}

TEST_F (UserFoldersTest, ReadJsonFileReadsOnlySmallRegularFiles)
{
    const auto good = scratch.getChildFile ("good.json");
    writeFile (good, R"({"a":1})");
    // The brackets and quotes take 4 bytes, so the file is exactly maxJsonFileBytes long and still
    // accepted.
    writeFile (scratch.getChildFile ("limit.json"),
               "[\"" + juce::String::repeatedString ("x", (int) maxJsonFileBytes - 4) + "\"]");
    // One byte longer than the limit, which is enough to be refused.
    writeFile (scratch.getChildFile ("over.json"),
               "[\"" + juce::String::repeatedString ("x", (int) maxJsonFileBytes - 3) + "\"]");
    // Opening a pipe for reading normally waits until someone opens it for writing, and nobody
    // does here. The reader must therefore recognise it without such an open.
    const auto fifo = scratch.getChildFile ("pipe.json");
    ASSERT_TRUE (bv3ntest::makeFifo (fifo));
    ASSERT_TRUE (bv3ntest::makeSocketFile (scratch.getChildFile ("socket.json")));
    ASSERT_TRUE (scratch.getChildFile ("folder.json").createDirectory());
    // Links are judged by what they point to: the one to a regular file is read, the ones to the
    // pipe and the device are not. /dev/zero never ends, so reading it to the end would never
    // finish.
    ASSERT_TRUE (good.createSymbolicLink (scratch.getChildFile ("to-good.json"), false));
    ASSERT_TRUE (fifo.createSymbolicLink (scratch.getChildFile ("to-pipe.json"), false));
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (scratch.getChildFile ("to-zero.json"), false));

    struct Case
    {
        const char* name;
        bool parsed;
    };
    const Case cases[] = {
        { "good.json", true },    { "to-good.json", true }, { "limit.json", true },   { "over.json", false },
        { "pipe.json", false },   { "to-pipe.json", false }, { "socket.json", false }, { "to-zero.json", false },
        { "folder.json", false }, { "missing.json", false },
    };

    for (const auto& c : cases)
    {
        juce::var result;
        // Run through the helper so that a reader stuck on the pipe counts as a failed row.
        EXPECT_TRUE (bv3ntest::finishesWithoutBlocking ({ fifo }, [&] { result = readJsonFile (scratch.getChildFile (c.name)); }))
            << c.name;
        // A refusal shows as a void var. The accepted files hold an object or an array, so a
        // parsed result cannot be mistaken for one.
        EXPECT_EQ (! result.isVoid(), c.parsed) << c.name;
    }

    EXPECT_TRUE (bv3ntest::isFifo (fifo)) << "left as it was";

    // The writer escapes a character beyond 16 bits as two halves; they read back as one.
    const auto emoji = juce::String::fromUTF8 ("\xf0\x9f\x98\x80");
    const auto escaped = scratch.getChildFile ("escaped.json");
    // The second element is six plain characters starting with a backslash. The writer has to
    // escape that backslash, which is what tells this text from a real half on reading.
    writeFile (escaped, juce::JSON::toString (juce::Array<juce::var> { emoji + " x", "\\ud83d" }));
    // Checks the premise: if the writer had stored the character directly, the reads below would
    // not exercise the joining of halves.
    ASSERT_TRUE (escaped.loadFileAsString().contains ("\\ud83d\\ude00"));
    const auto read = readJsonFile (escaped);
    EXPECT_EQ (read[0].toString(), emoji + " x");
    EXPECT_EQ (read[1].toString(), "\\ud83d") << "a lone half written as text stays text";
}

// Every file these readers take is written as UTF-8; other bytes never become text.
TEST_F (UserFoldersTest, FilesThatAreNotUtf8ReadAsNoFile)
{
    const auto library = scratch.getChildFile ("Library");
    useSources (scratch.getFullPathName(), scratch, library);
    // Both candidates lead to this one file, so once it is refused no other file can supply
    // settings.
    const auto bridgeFile = bridgeFileIn (library);

    for (const auto& bad : bv3ntest::illFormedUtf8())
    {
        SCOPED_TRACE (bad.what);
        // Apart from the bad bytes inside "s" this is valid JSON with non-default settings.
        // Getting the defaults back shows that the whole file is dropped, not just the one string.
        ASSERT_TRUE (bv3ntest::writeBytes (bridgeFile, "{\"enabled\": false, \"port\": 9100, \"s\": \"" + bad.bytes + "\"}"));
        EXPECT_TRUE (readJsonFile (bridgeFile).isVoid());
        const auto settings = readBridgeSettings();
        EXPECT_TRUE (settings.enabled);
        EXPECT_EQ (settings.port, 9006);
    }

    const auto good = "{\"enabled\": false, \"port\": 9100, \"s\": \"" + bv3ntest::wellFormedMultiByte + "\"}";
    // The second round starts with a UTF-8 byte order mark, which has to be skipped and must not
    // spoil the parse.
    for (const auto& prefix : { std::string(), std::string ("\xef\xbb\xbf") })
    {
        ASSERT_TRUE (bv3ntest::writeBytes (bridgeFile, prefix + good));
        EXPECT_EQ (readJsonFile (bridgeFile)["s"].toString().toStdString(), bv3ntest::wellFormedMultiByte);
        EXPECT_FALSE (readBridgeSettings().enabled);
    }
}

TEST_F (UserFoldersTest, NamesThatAreNotUtf8AreListedApartForMessagesOnly)
{
    const auto folder = scratch.getChildFile ("names");
    // Kept as std::string, since the names appended to it hold bytes that are not valid text.
    const auto path = folder.getFullPathName().toStdString() + "/";
    ASSERT_TRUE (folder.createDirectory());

    // The 200 letters show that a name is kept whole after the bad bytes, while staying below the
    // usual limit of 255 bytes for a file name.
    for (const auto& bad : bv3ntest::illFormedUtf8())
        ASSERT_TRUE (bv3ntest::writeBytes (path + "x" + bad.bytes + std::string (200, 'A') + ".json", "{}"));
    // The upper-case extension must match as well, while notes.txt must appear in neither list.
    ASSERT_TRUE (bv3ntest::writeBytes (path + bv3ntest::wellFormedMultiByte + ".JSON", "{}"));
    ASSERT_TRUE (bv3ntest::writeBytes (path + "plain.json", "{}"));
    ASSERT_TRUE (bv3ntest::writeBytes (path + "notes.txt", "{}"));

    const auto listing = jsonFilesIn (folder);

    juce::StringArray names;
    for (const auto& file : listing.files)
        names.add (file.getFileName());
    // Sorted the same way as the expected names, so the order in which the folder is listed does
    // not matter.
    names.sort (false);
    juce::StringArray expected;
    expected.add (juce::String::fromUTF8 ((bv3ntest::wellFormedMultiByte + ".JSON").c_str()));
    expected.add ("plain.json");
    expected.sort (false);
    EXPECT_EQ (names, expected);

    ASSERT_EQ (listing.illFormedNames.size(), (int) bv3ntest::illFormedUtf8().size());
    // Each run of bad bytes becomes a single U+FFFD whatever its length, so all these names look
    // alike. The count above shows that equal texts are not merged.
    const auto shown = "x" + juce::String::charToString (0xfffd) + juce::String::repeatedString ("A", 200) + ".json";
    for (const auto& name : listing.illFormedNames)
        EXPECT_EQ (name, shown);

    // The framework's own removal would make texts of those names.
    std::error_code ignored;
    // Done on the raw path before TearDown deletes the rest. With an error code passed in, a
    // failure is not thrown.
    std::filesystem::remove_all (path, ignored);
}

TEST (TestHomeFolders, PointIntoTheTemporaryHomeWithBridgeDisabled)
{
    const juce::File home { juce::String (bv3ntest::TestEnvironment::home()) };

    EXPECT_TRUE (appSupportFolder().isAChildOf (home));
    // A missing file would give enabled as true, so false is not merely the fallback here.
    EXPECT_FALSE (readBridgeSettings().enabled);
}
} // namespace
