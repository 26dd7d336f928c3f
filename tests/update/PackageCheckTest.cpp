/*
 * Tests how a downloaded package is judged and how programs are started, with shell scripts in
 * place of the system's tools. The verdict tests set what the fake tools print and how they end,
 * point an UpdateChecker at them with useWith, and compare what verifyPackage or runTool returns
 * with a table. Others cover the day arithmetic for signing stamps, the ProgramOpener, and the
 * descriptors a started program gets. The opener's program runs on by itself, so those tests have
 * their scripts write to files and poll these with waitFor.
 */
#include "UpdateToolsFixture.h"

#include "update/PackageCheck.h"
#include "update/UpdateChecker.h"
#include "support/IllFormedUtf8.h"
#include "support/ScopedWorkingDirectory.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace
{
using bv3ntest::FakeUpdateTools;
using fwc::upd::UpdateChecker;

// Most rows differ from a passing report in one respect. Those that pass with an spctl exit code
// of 3 show that the assessment is not needed when the signature report settles the matter; the
// row that passes through the assessment alone needs both its notarised source line and exit code
// 0. A failing signature tool is not made up for by a good assessment. For the stamp one day of
// slack is allowed: 2026-06-14 passes and 2026-06-13 does not.
TEST (PackageVerdict, ToolReportsDecide)
{
    const juce::String team = FakeUpdateTools::team;
    const auto good = FakeUpdateTools::signatureReport();
    const auto goodAssessment = "path: accepted\nsource=Notarized Developer ID\norigin=Developer ID Installer: Brevok Audio ("
                                + team + ")\n";
    // Someone else takes the first certificate line, and the right team moves to an indented one
    // below it. A check that searched the whole report for the team would wrongly pass this.
    const auto twoSigners = good.replace ("1. Developer ID Installer: Brevok Audio (" + team + ")",
                                          "1. Developer ID Installer: Someone Else (OTHER12345)\n"
                                          "    1. Developer ID Installer: Brevok Audio (" + team + ")");
    // 5400 lines of 39 bytes make 210600 bytes, more than the 64 KiB a Linux pipe holds by
    // default. A tool that writes this much into a pipe blocks until it is read, so waiting for
    // its end before reading would hang.
    const auto chatty = good + juce::String::repeatedString ("certificate detail line of some length\n", 5400);

    struct Case
    {
        const char* name;
        juce::String pkgutil;
        int pkgutilCode;
        juce::String spctl;
        int spctlCode;
        bool passes;
    };

    const Case cases[] = {
        { "signed, notarised, stamped on the build day", good, 0, "", 3, true },
        { "stamped the day before the build", FakeUpdateTools::signatureReport ("2026-06-14"), 0, "", 3, true },
        { "stamped two days before the build", FakeUpdateTools::signatureReport ("2026-06-13"), 0, "", 3, false },
        { "another team", FakeUpdateTools::signatureReport ("2026-06-15", "OTHER12345"), 0, "", 3, false },
        { "only the second certificate line is right", twoSigners, 0, "", 3, false },
        { "notarised through the assessment alone", FakeUpdateTools::signatureReport ("2026-06-15", team, false), 0,
          goodAssessment, 0, true },
        { "assessment without the notarised source", FakeUpdateTools::signatureReport ("2026-06-15", team, false), 0,
          goodAssessment.replace ("source=Notarized Developer ID", "source=Developer ID"), 0, false },
        { "assessment tool fails", FakeUpdateTools::signatureReport ("2026-06-15", team, false), 0, goodAssessment, 3,
          false },
        { "two-digit year", FakeUpdateTools::signatureReport ("26-06-15"), 0, "", 3, false },
        { "signature tool fails", good, 1, goodAssessment, 0, false },
        { "no Apple status line", good.replace ("Status: signed", "Status: self-signed"), 0, goodAssessment, 0, false },
        { "a 200 KiB report", chatty, 0, "", 3, true },
    };

    FakeUpdateTools tools;
    const auto package = bv3ntest::makeTestFolder ("pkg").getChildFile ("BV-3N-1.1.pkg");
    package.replaceWithText ("package");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        tools.setPkgutil (c.pkgutil, c.pkgutilCode);
        tools.setSpctl (c.spctl, c.spctlCode);

        // A new checker for each row, so that no state carries over from the one before.
        UpdateChecker checker;
        tools.useWith (checker);
        const auto started = juce::Time::getMillisecondCounter();
        EXPECT_EQ (checker.verifyPackage (package), c.passes);
        // The time is bounded too, so that a right verdict reached only after a long stall still
        // fails.
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 10000u);
    }

    // Each tool saw its own arguments and the package.
    const auto calls = tools.toolCalls();
    // The match is on a whole line, so an added, missing or reordered argument fails it.
    EXPECT_TRUE (calls.contains ("pkgutil --check-signature " + package.getFullPathName()));
    EXPECT_TRUE (calls.contains ("spctl --assess --type install -vv " + package.getFullPathName()));
    package.getParentDirectory().deleteRecursively();
}

// A report that is not UTF-8 is no report: its lines are never read as text.
TEST (PackageVerdict, ReportsThatAreNotUtf8Fail)
{
    FakeUpdateTools tools;
    const auto package = bv3ntest::makeTestFolder ("pkg-utf8").getChildFile ("BV-3N-1.1.pkg");
    package.replaceWithText ("package");
    const auto report = FakeUpdateTools::signatureReport().toStdString();
    // The bytes are written straight to the file beside the fake tool, since a juce::String is no
    // dependable carrier for ill-formed UTF-8.
    const auto output = tools.pkgutil().getSiblingFile ("pkgutil.out");

    // The well-formed sample is the control: it shows that the added note alone does not spoil the
    // report, so the failures after it come from the bytes.
    std::vector<std::pair<std::string, bool>> cases { { bv3ntest::wellFormedMultiByte, true } };
    for (const auto& bad : bv3ntest::illFormedUtf8())
        cases.push_back ({ bad.bytes, false });

    for (const auto& [bytes, passes] : cases)
    {
        // The note follows a report that passes on its own. The 200 letters behind the bytes keep
        // a cut-off sequence from standing at the very end of the output.
        ASSERT_TRUE (bv3ntest::writeBytes (output, report + "Note: " + bytes + std::string (200, 'A') + "\n"));

        UpdateChecker checker;
        tools.useWith (checker);
        EXPECT_EQ (checker.verifyPackage (package), passes) << bytes;
    }

    package.getParentDirectory().deleteRecursively();
}

// The flag tells a tool that never ran from one that ran and refused. An empty command has to fail
// as well, here without the optional flag.
TEST (PackageVerdict, MissingSignatureToolCannotStart)
{
    UpdateChecker checker;
    juce::String output;
    bool couldNotStart = false;

    EXPECT_FALSE (checker.runTool ({ "/nonexistent/pkgutil", "--check-signature", "x" }, output, &couldNotStart));
    EXPECT_TRUE (couldNotStart);
    EXPECT_FALSE (checker.runTool ({}, output));
}

// What a fake ends with after a passing report or on its own, and whether that counts.
struct Ending
{
    const char* shell;
    bool passes;
    bool verdict; // ended on its own with an exit code
    // Long for the endings that come by themselves, and short for the one that hangs, so that the
    // test does not sit out its 30 seconds.
    int waitMs;
};

// An exit code of 1 is a verdict, though a refusal. A process ended by a signal has no exit code,
// so the two kill rows expect no verdict, and neither does the one that runs out of time.
const Ending endings[] = {
    { "exit 0", true, true, 10000 },
    { "exit 1", false, true, 10000 },
    { "kill -KILL $$", false, false, 10000 },
    { "kill -TERM $$", false, false, 10000 },
    { "sleep 30", false, false, 300 }, // hangs past its time-out
};

// The fake prints the same passing report each time, so the way it ends is the only thing that can
// change the result.
TEST (PackageVerdict, OnlyAToolThatExitsWithZeroPasses)
{
    FakeUpdateTools tools;
    UpdateChecker checker;
    tools.useWith (checker);

    for (const auto& e : endings)
    {
        SCOPED_TRACE (e.shell);
        tools.setEnding ("pkgutil", e.shell);
        checker.settings.toolTimeoutMs = e.waitMs;

        juce::String output;
        bool noVerdict = false;
        EXPECT_EQ (checker.runTool ({ tools.pkgutil().getFullPathName(), "--check-signature", "x" }, output, &noVerdict),
                   e.passes);
        EXPECT_EQ (noVerdict, ! e.verdict);
        // What the tool printed before its end has to be handed over even when it was killed or
        // timed out.
        EXPECT_TRUE (output.contains ("1. Developer ID Installer: Brevok Audio")) << output;
    }
}

// A tool given by a path runs from there: an absolute one as it is, any other from the
// working directory, "~" at its start included; a bare name is looked up on PATH, one
// that begins with "~" too. The framework would read "~" as a home folder.
TEST (PackageVerdict, ToolIsFoundWhereItsPathSays)
{
    const auto working = bv3ntest::makeTestFolder ("working");
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // JUCE takes a path that begins with "~" as absolute, so getChildFile ("~") would lead to the
    // home folder. Joining the text keeps the character as it is; "~tool" below is built that way
    // for the same reason.
    const juce::File tilde (working.getFullPathName() + "/~"); // a child named "~" given as a path
    ASSERT_TRUE (working.getChildFile ("bin").createDirectory());
    ASSERT_TRUE (tilde.createDirectory());
    bv3ntest::writeScript (working.getChildFile ("bin/tool"), "echo bin");
    bv3ntest::writeScript (tilde.getChildFile ("tool"), "echo working");
    bv3ntest::writeScript (juce::File (working.getFullPathName() + "/bin/~tool"), "echo named");
    // A decoy: if "~/tool" were read as a path in the home folder, the output would be "home",
    // which no row expects.
    const auto homeTool = bv3ntest::writeScript (home.getChildFile ("tool"), "echo home");

    const bv3ntest::ScopedWorkingDirectory inside (working.getFullPathName().toStdString());
    ASSERT_TRUE (inside.changed);
    // PATH holds the test's own folder alone, so a bare name cannot be found elsewhere. The
    // scripts still run, because their interpreter is named by an absolute path and echo is built
    // into the shell.
    const bv3ntest::ScopedEnvironment path ("PATH", working.getChildFile ("bin").getFullPathName().toStdString());

    const struct
    {
        juce::String program;
        const char* ranFrom;
    } cases[] = {
        { working.getChildFile ("bin/tool").getFullPathName(), "bin" },
        { "bin/tool", "bin" },
        { "./bin/tool", "bin" },
        { "~/tool", "working" },
        { "tool", "bin" },
        { "~tool", "named" },
    };

    UpdateChecker checker;

    for (const auto& c : cases)
    {
        juce::String output;
        EXPECT_TRUE (checker.runTool ({ c.program }, output)) << c.program;
        EXPECT_EQ (output.trim(), c.ranFrom) << c.program;
    }

    // The decoy lies outside the working folder and has to be deleted by itself.
    homeTool.deleteFile();
    working.deleteRecursively();
}

// Days count from 1970-01-01 as day 0. For 2000-03-01 that is 30 years of 365 days, 10950, plus 7
// leap days from 1972 to 1996, plus 31 and 29 days for January and February of 2000: 11017. The
// next two checks step over a year's end and a leap day.
TEST (PackageVerdict, SigningDays)
{
    using fwc::upd::daysSinceEpoch;
    using fwc::upd::signingDayOf;

    EXPECT_EQ (daysSinceEpoch (1970, 1, 1), 0);
    EXPECT_EQ (daysSinceEpoch (2000, 3, 1), 11017);
    EXPECT_EQ (daysSinceEpoch (2024, 12, 31) + 1, daysSinceEpoch (2025, 1, 1));
    EXPECT_EQ (daysSinceEpoch (2024, 2, 29) + 1, daysSinceEpoch (2024, 3, 1));

    // A time after the date does not change the day. Months outside 1 to 12 are carried, not
    // refused: month 0 of 2026 is December 2025. A well-formed date can still give no day, as
    // 2000-06-15 does.
    const struct
    {
        const char* stamp;
        std::optional<juce::int64> day;
    } cases[] = {
        { "2026-06-15 10:00:00 +0000", daysSinceEpoch (2026, 6, 15) },
        { "2026-13-01", daysSinceEpoch (2027, 1, 1) }, // the month carries into the year
        { "2026-00-10", daysSinceEpoch (2025, 12, 10) },
        { "2000-06-15", std::nullopt },
        { "26-06-15", std::nullopt },
        { "2026-06", std::nullopt },
        { "2026-06-15-01", std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (signingDayOf (c.stamp), c.day) << c.stamp;
}

// Each script writes its process id, sleeps for half a second and then ends as its row says. The
// opener has to return within 250 ms, half of that sleep, so it cannot have waited for the
// program. A report is expected only for a failed ending, and none once the opener is gone.
TEST (SystemOpenerProgram, ReturnsAtOnceAndReportsOnlyAFailedEnding)
{
    const auto folder = bv3ntest::makeTestFolder ("opener");
    const auto pidFile = folder.getChildFile ("pid");

    const struct
    {
        const char* shell;
        bool reported;
        bool openerGoneFirst; // destroyed while its program still runs
    } cases[] = {
        { "exit 0", false, false },
        { "exit 1", true, false },
        { "kill -KILL $$", true, false },
        { "kill -TERM $$", true, false },
        { "exit 1", false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.shell) + (c.openerGoneFirst ? ", opener gone first" : ""));
        pidFile.deleteFile();
        const auto script = bv3ntest::writeScript (folder.getChildFile ("open"),
                                                   "echo $$ > '" + pidFile.getFullPathName() + "'\nsleep 0.5\n" + c.shell);
        // Set by the callback while this thread is polling, hence atomic.
        std::atomic<bool> reported { false };
        auto opener = std::make_unique<fwc::upd::ProgramOpener> (script.getFullPathName());

        const auto started = juce::Time::getMillisecondCounter();
        ASSERT_TRUE (opener->openFile (juce::File ("/tmp/BV-3N-1.1.pkg"), [&reported] { reported = true; }));
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 250u);

        // Waits for a number and not merely for the file, since the shell creates the file before
        // echo fills it.
        ASSERT_TRUE (bv3ntest::waitFor ([&] { return pidFile.loadFileAsString().trim().getIntValue() > 0; }));
        const auto pid = pidFile.loadFileAsString().trim().getIntValue();

        if (c.openerGoneFirst)
            opener.reset();

        // Reaped once it ended: no zombie stays.
        EXPECT_TRUE (bv3ntest::waitFor ([&] { return ! juce::File ("/proc/" + juce::String (pid)).exists(); }));
        // The result is left unused on purpose: the wait gives the callback time to arrive after
        // the program has gone. In the rows that expect no report, it gives a wrong one time to
        // show.
        bv3ntest::waitFor ([&] { return reported.load(); }, 300);
        EXPECT_EQ (reported.load(), c.reported);
    }

    folder.deleteRecursively();
}

TEST (SystemOpenerProgram, PassesTheArgumentUntouched)
{
    const auto folder = bv3ntest::makeTestFolder ("opener");
    const auto log = folder.getChildFile ("log");
    const auto marker = folder.getChildFile ("marker");
    // printf with %s writes the argument as it came, whereas some shells' echo would interpret
    // backslashes in it. Appending keeps one line for each call.
    const auto script = bv3ntest::writeScript (folder.getChildFile ("open"),
                                               "printf '%s\\n' \"$1\" >> '" + log.getFullPathName() + "'");

    // Holds a space, a semicolon, quotes and a command substitution. If a shell parsed it at any
    // point, touch would create the marker, which is checked for below.
    const auto tricky = "/tmp/a b;touch '" + marker.getFullPathName() + "' $(touch '" + marker.getFullPathName() + "').pkg";

    fwc::upd::ProgramOpener opener (script.getFullPathName());
    EXPECT_TRUE (opener.openFile (juce::File (tricky), {}));
    // The first line has to be in the log before the second program starts, or the two could be
    // appended in either order.
    ASSERT_TRUE (bv3ntest::waitFor ([&] { return log.loadFileAsString().isNotEmpty(); }));
    EXPECT_TRUE (opener.openAddress ("https://example.test/x?a=1&b=2"));

    juce::StringArray expected { tricky, "https://example.test/x?a=1&b=2" };
    juce::StringArray logged;
    // The list is built anew at each poll, so that lines of an earlier look are not counted twice.
    ASSERT_TRUE (bv3ntest::waitFor (
        [&]
        {
            logged.clear();
            logged.addLines (log.loadFileAsString().trimEnd());
            return logged.size() == expected.size();
        }));
    EXPECT_EQ (logged, expected);
    EXPECT_FALSE (marker.exists());

    // No callback is passed here, so a program that does not exist has to show in the return
    // value.
    fwc::upd::ProgramOpener missing (folder.getChildFile ("no-such-program").getFullPathName());
    EXPECT_FALSE (missing.openAddress ("https://example.test"));
    folder.deleteRecursively();
}

// The lines of an "ls -ln /proc/self/fd" listing for descriptors above the standard
// three, leaving out the lister's own look at /proc.
juce::StringArray descriptorsBeyondStandardStreams (const juce::String& listing)
{
    juce::StringArray lines, found;
    lines.addLines (listing);

    for (const auto& line : lines)
    {
        // Skips what is not a descriptor, such as the "total" line that ls prints first.
        if (! line.contains (" -> "))
            continue;

        // In "l-wx------ 1 0 0 64 Jun 15 10:00 3 -> /tmp/x" the last word before the arrow is the
        // descriptor, 3, and what follows the arrow is its target, /tmp/x.
        const auto fd = line.upToFirstOccurrenceOf (" -> ", false, false).fromLastOccurrenceOf (" ", false, false);
        const auto target = line.fromFirstOccurrenceOf (" -> ", false, false);

        if (fd.getIntValue() > 2 && ! target.startsWith ("/proc/"))
            found.add (line);
    }

    return found;
}

// A child process inherits each descriptor that is not marked close-on-exec, unless whoever starts
// it sees to that. The test opens four such descriptors, then has a program started by runTool and
// one started by ProgramOpener list what they hold.
TEST (StartedPrograms, HoldOnlyTheirStandardStreams)
{
    const auto folder = bv3ntest::makeTestFolder ("descriptors");

    // What a host holds: a loopback connection to a controller and an open file,
    // none of them close-on-exec.
    const auto listener = ::socket (AF_INET, SOCK_STREAM, 0);
    // The port is left at 0, so the kernel picks a free one; getsockname reads it back for the
    // connect below.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    ASSERT_EQ (::bind (listener, reinterpret_cast<sockaddr*> (&address), length), 0);
    ASSERT_EQ (::listen (listener, 1), 0);
    ASSERT_EQ (::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length), 0);
    const auto client = ::socket (AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ (::connect (client, reinterpret_cast<sockaddr*> (&address), length), 0);
    // One thread can do both ends: the kernel completes the connection in the listener's queue, so
    // connect returns before accept is called.
    const auto accepted = ::accept (listener, nullptr, nullptr);
    const auto file = ::open (folder.getChildFile ("held").getFullPathName().toRawUTF8(), O_RDWR | O_CREAT, 0600);

    const int held[] = { listener, client, accepted, file };

    // Checks the test's own premise: a descriptor marked close-on-exec would vanish in the child
    // by itself, and the test would show nothing.
    for (const auto fd : held)
    {
        ASSERT_GE (fd, 0);
        ASSERT_EQ (::fcntl (fd, F_GETFD) & FD_CLOEXEC, 0);
    }

    const auto listing = folder.getChildFile ("listing");
    // With exec, ls takes the place of the shell, so the listing is that of the started process
    // itself and not of a child of it.
    const auto tool = bv3ntest::writeScript (folder.getChildFile ("tool"), "exec ls -ln /proc/self/fd");
    // The opener hands back no output, so this script writes its listing to the path it is given
    // as the address.
    const auto openerScript = bv3ntest::writeScript (folder.getChildFile ("opener"), "exec ls -ln /proc/self/fd > \"$1\"");

    const struct
    {
        const char* name;
        std::function<juce::String()> run;
    } programs[] = {
        { "verification tool",
          [&]
          {
              UpdateChecker checker;
              juce::String output;
              EXPECT_TRUE (checker.runTool ({ tool.getFullPathName() }, output));
              return output;
          } },
        { "opener",
          [&]
          {
              fwc::upd::ProgramOpener opener (openerScript.getFullPathName());
              EXPECT_TRUE (opener.openAddress (listing.getFullPathName()));
              // The program runs on after openAddress has returned, so the file is polled until
              // the line for descriptor 2 is in it.
              EXPECT_TRUE (bv3ntest::waitFor ([&] { return listing.loadFileAsString().contains (" 2 -> "); }));
              return listing.loadFileAsString();
          } },
    };

    for (const auto& p : programs)
    {
        SCOPED_TRACE (p.name);
        const auto output = p.run();
        // Makes sure first that there is a real listing: an empty one would pass the next check,
        // with nothing found in it.
        EXPECT_TRUE (output.contains (" 0 -> ") && output.contains (" 1 -> ") && output.contains (" 2 -> ")) << output;
        EXPECT_EQ (descriptorsBeyondStandardStreams (output), juce::StringArray()) << output;
    }

    // Closed only now, as the descriptors have to be open in this process while both programs are
    // started.
    for (const auto fd : held)
        ::close (fd);

    folder.deleteRecursively();
}
} // namespace
