/*
 * Checks how folder lookups treat text taken from outside: environment variables, the working
 * directory and the user-dirs.dirs file. Each test covers ill-formed UTF-8, expecting a default or
 * an empty result, and well-formed multi-byte text, expecting it to be kept. The update settings
 * and checker take part because they read the environment too. Scoped helpers change the
 * environment and the working directory for one block, so their lifetime decides what each lookup
 * sees.
 */
#include "processor/SystemFolders.h"

#include "support/IllFormedUtf8.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TestEnvironment.h"
#include "update/UpdateChecker.h"
#include "update/UpdateSettings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

using bv3ntest::ScopedEnvironment;
using bv3ntest::ScopedWorkingDirectory;

namespace
{
// Adds two cases to the shared list, so that a bad sequence is met both at the start and at the
// very end of a long text.
std::vector<bv3ntest::Utf8Case> notUtf8Values()
{
    auto cases = bv3ntest::illFormedUtf8();
    cases.push_back ({ "overlong zero before 200 letters", "\xc0\x80" + std::string (200, 'A') });
    cases.push_back ({ "overlong zero after 200 letters", std::string (200, 'A') + "\xc0\x80" });
    return cases;
}

// The folder lies under the test home and is emptied first, so leftovers from an earlier run
// cannot make mkdir fail or bring in an old user-dirs.dirs.
juce::File scratchFolder (const char* name)
{
    const auto folder = juce::File (juce::String (bv3ntest::TestEnvironment::home())).getChildFile (name);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}
} // namespace

// The framework builds its text from these bytes unchecked, and an overlong form then
// overruns its buffer (a release address in the environment crashed every instance). A
// value that is not UTF-8 counts as unset: the default applies and the plug-in loads.
TEST (SystemFolders, EnvironmentThatIsNotUtf8CountsAsUnset)
{
    fwc::upd::UpdateSettings defaults;
    {
        const ScopedEnvironment base ("BV3N_RELEASE_BASE", "");
        defaults = fwc::upd::UpdateSettings::fromEnvironment();
    }
    ASSERT_FALSE (defaults.releaseBaseFromEnvironment);
    // This is the folder systemHomeFolder falls back to when HOME cannot be used, so it has to be
    // a real directory for the comparisons below.
    const juce::File passwordHome (passwordDatabaseHomeText());
    ASSERT_TRUE (passwordHome.isDirectory());

    for (const auto& bad : notUtf8Values())
    {
        SCOPED_TRACE (bad.what);
        // These guards live until the end of the loop body, so all six variables are bad together
        // while settings, checker and folders are read.
        const ScopedEnvironment base ("BV3N_RELEASE_BASE", "http://127.0.0.1:1/" + bad.bytes);
        const ScopedEnvironment tool ("BV3N_PKGUTIL", "/usr/bin/" + bad.bytes);
        const ScopedEnvironment opener ("BV3N_OPENER", bad.bytes);
        const ScopedEnvironment home ("HOME", "/home/" + bad.bytes);
        const ScopedEnvironment temporary ("TMPDIR", "/tmp/" + bad.bytes);
        const ScopedEnvironment path ("PATH", "/usr/bin:" + bad.bytes);

        // The whole value is refused even where valid text such as /usr/bin: comes before the bad
        // bytes; no part of it is kept.
        for (const auto* name : { "BV3N_RELEASE_BASE", "BV3N_PKGUTIL", "BV3N_OPENER", "HOME", "TMPDIR", "PATH" })
            EXPECT_FALSE (environmentText (name).has_value()) << name;

        const auto settings = fwc::upd::UpdateSettings::fromEnvironment();
        EXPECT_EQ (settings.releaseServerBase, defaults.releaseServerBase);
        EXPECT_FALSE (settings.releaseBaseFromEnvironment);
        EXPECT_EQ (settings.pkgutilPath, defaults.pkgutilPath);
        EXPECT_EQ (settings.openerProgram, defaults.openerProgram);

        fwc::upd::UpdateChecker checker;
        EXPECT_EQ (checker.settings.releaseServerBase, defaults.releaseServerBase) << "the plug-in loads with the default";

        EXPECT_EQ (systemHomeFolder(), passwordHome);
        EXPECT_EQ (temporaryFolder(), juce::File ("/tmp"));
        // Only the parent is checked, because the real home may have its own user-dirs.dirs that
        // names a different documents folder.
        EXPECT_TRUE (userDocumentsFolder().isAChildOf (passwordHome));
    }

    // Well-formed values, of any script, are taken as they are.
    const auto& good = bv3ntest::wellFormedMultiByte;
    const ScopedEnvironment base ("BV3N_RELEASE_BASE", "http://127.0.0.1:1/" + good + "/");
    const ScopedEnvironment home ("HOME", "/home/" + good);
    const ScopedEnvironment temporary ("TMPDIR", "/tmp/" + good);
    const auto settings = fwc::upd::UpdateSettings::fromEnvironment();
    // The trailing slash given above is dropped from the stored address.
    EXPECT_EQ (settings.releaseServerBase.toStdString(), "http://127.0.0.1:1/" + good);
    EXPECT_TRUE (settings.releaseBaseFromEnvironment);
    EXPECT_EQ (systemHomeFolder().getFullPathName().toStdString(), "/home/" + good);
    EXPECT_EQ (temporaryFolder().getFullPathName().toStdString(), "/tmp/" + good);
    EXPECT_EQ (userDocumentsFolder().getFullPathName().toStdString(), "/home/" + good + "/Documents");
    EXPECT_EQ (userConfigFolder().getFullPathName().toStdString(), "/home/" + good + "/.config");

    // A relative home is no home.
    const ScopedEnvironment relative ("HOME", "relative");
    EXPECT_EQ (systemHomeFolder(), passwordHome);
}

TEST (SystemFolders, WorkingDirectoryThatIsNotUtf8IsNone)
{
    const auto scratch = scratchFolder ("working-directory");
    // The paths are joined as raw bytes in std::string, so the bad names never pass through a
    // framework String.
    const auto base = scratch.getFullPathName().toStdString() + "/";

    for (const auto& bad : notUtf8Values())
    {
        SCOPED_TRACE (bad.what);
        const auto path = base + "x" + bad.bytes;
        // Calling mkdir directly hands the name to the system byte for byte. The file system has
        // to accept names that are not UTF-8.
        ASSERT_EQ (::mkdir (path.c_str(), 0700), 0);
        const ScopedWorkingDirectory inside (path);
        // Without this check a failed change would leave workingFolder() looking at some other
        // directory.
        ASSERT_TRUE (inside.changed);
        EXPECT_EQ (workingFolder(), juce::File());
    }

    const auto good = base + bv3ntest::wellFormedMultiByte;
    ASSERT_EQ (::mkdir (good.c_str(), 0700), 0);
    const ScopedWorkingDirectory inside (good);
    ASSERT_TRUE (inside.changed);
    EXPECT_EQ (workingFolder().getFullPathName().toStdString(), good);

    // The framework's own removal would make texts of those names.
    std::error_code ignored;
    // This overload reports failure through the error code instead of throwing, so a clean-up
    // problem does not fail the test.
    std::filesystem::remove_all (base, ignored);
}

// The documents and settings folders are found in the user's user-dirs.dirs as the
// framework finds them; a file that is not UTF-8 is no file.
TEST (SystemFolders, UserDirsFileIsReadOnlyAsUtf8)
{
    const auto scratch = scratchFolder ("xdg-home");
    // With HOME on the scratch folder, both $HOME in the file and the default folders resolve
    // there.
    const ScopedEnvironment home ("HOME", scratch.getFullPathName().toStdString());
    const auto documents = scratch.getChildFile (juce::String::fromUTF8 ("Docs \xc3\xa9"));
    const auto settings = scratch.getChildFile ("settings");
    // Both folders must exist, because an entry that names a missing folder is ignored, as the
    // last step shows.
    ASSERT_TRUE (documents.createDirectory());
    ASSERT_TRUE (settings.createDirectory());
    const auto dirs = scratch.getChildFile (".config/user-dirs.dirs");

    EXPECT_EQ (userDocumentsFolder(), scratch.getChildFile ("Documents")) << "no file";
    EXPECT_EQ (userConfigFolder(), scratch.getChildFile (".config"));

    // The lines cover a comment, a $HOME prefix, indentation, an absolute path and a key that
    // neither lookup asks for.
    const std::string lines = "# written by xdg-user-dirs-update\n"
                              "XDG_DOCUMENTS_DIR=\"$HOME/Docs \xc3\xa9\"\n"
                              "  XDG_CONFIG_HOME=\"" + settings.getFullPathName().toStdString() + "\"\n"
                              "XDG_MUSIC_DIR=\"$HOME/Music\"\n";
    ASSERT_TRUE (bv3ntest::writeBytes (dirs, lines));
    EXPECT_EQ (userDocumentsFolder(), documents);
    EXPECT_EQ (userConfigFolder(), settings);

    for (const auto& bad : notUtf8Values())
    {
        SCOPED_TRACE (bad.what);
        // The valid entries are still there and the bad bytes sit under an unrelated key, yet both
        // lookups return to their defaults: the file is taken or refused as a whole.
        ASSERT_TRUE (bv3ntest::writeBytes (dirs, lines + "XDG_DESKTOP_DIR=\"$HOME/" + bad.bytes + "\"\n"));
        EXPECT_EQ (userDocumentsFolder(), scratch.getChildFile ("Documents"));
        EXPECT_EQ (userConfigFolder(), scratch.getChildFile (".config"));
    }

    // A folder that is not there, or a relative one, leaves the default.
    ASSERT_TRUE (bv3ntest::writeBytes (dirs, "XDG_DOCUMENTS_DIR=\"$HOME/gone\"\nXDG_CONFIG_HOME=\"settings\"\n"));
    EXPECT_EQ (userDocumentsFolder(), scratch.getChildFile ("Documents"));
    // A settings folder does exist in the scratch home, so this entry is refused for being
    // relative, not for being missing.
    EXPECT_EQ (userConfigFolder(), scratch.getChildFile (".config"));
    scratch.deleteRecursively();
}
