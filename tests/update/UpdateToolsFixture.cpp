#include "UpdateToolsFixture.h"

#include <dirent.h>
#include <unistd.h>

namespace bv3ntest
{
namespace
{
juce::StringArray linesOf (const juce::File& file)
{
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    lines.removeEmptyStrings();
    return lines;
}
} // namespace

FakeUpdateTools::FakeUpdateTools() : folder (makeTestFolder ("tools"))
{
    const auto path = [this] (const char* name) { return folder.getChildFile (name).getFullPathName().quoted ('\''); };

    for (const char* tool : { "pkgutil", "spctl" })
    {
        const juce::String name (tool);
        writeScript (folder.getChildFile (name),
                     "printf '%s\\n' \"" + name + " $*\" >> " + path ("tools.log") + "\n"
                     "cat " + path ((name + ".out").toRawUTF8()) + "\n"
                     ". " + path ((name + ".end").toRawUTF8()));
    }

    writeScript (opener(), "printf '%s\\n' \"$1\" >> " + path ("opener.log") + "\n. " + path ("opener.end"));

    setPkgutil (signatureReport());
    setSpctl ("rejected\n", 3);
    setOpenerExitCode (0);
}

FakeUpdateTools::~FakeUpdateTools()
{
    folder.deleteRecursively();
}

void FakeUpdateTools::useWith (fwc::upd::UpdateChecker& checker) const
{
    checker.settings.pkgutilPath = pkgutil().getFullPathName();
    checker.settings.spctlPath = spctl().getFullPathName();
    checker.settings.expectedSigningTeam = team;
    checker.settings.buildDate = buildDate;
    checker.settings.buildTime = buildTime;
    checker.opener = std::make_unique<fwc::upd::ProgramOpener> (opener().getFullPathName());
}

void FakeUpdateTools::setPkgutil (const juce::String& output, int exitCode)
{
    folder.getChildFile ("pkgutil.out").replaceWithText (output);
    setEnding ("pkgutil", "exit " + juce::String (exitCode));
}

void FakeUpdateTools::setSpctl (const juce::String& output, int exitCode)
{
    folder.getChildFile ("spctl.out").replaceWithText (output);
    setEnding ("spctl", "exit " + juce::String (exitCode));
}

void FakeUpdateTools::setOpenerExitCode (int exitCode)
{
    setEnding ("opener", "exit " + juce::String (exitCode));
}

void FakeUpdateTools::setEnding (const juce::String& fake, const juce::String& shell)
{
    folder.getChildFile (fake + ".end").replaceWithText (shell + "\n", false, false, "\n");
}

juce::String FakeUpdateTools::signatureReport (const juce::String& stampDay, const juce::String& certificateTeam,
                                               bool notarised)
{
    return "Package \"BV-3N.pkg\":\n"
           "   Status: signed by a developer certificate issued by Apple for distribution\n"
           + juce::String (notarised ? "   Notarization: trusted by the Apple notary service\n" : "")
           + "   Signed with a trusted timestamp on: " + stampDay + " 10:00:00 +0000\n"
           "   Certificate Chain:\n"
           "    1. Developer ID Installer: Brevok Audio (" + certificateTeam + ")\n"
           "       Expires: 2031-06-01 00:00:00 +0000\n"
           "    2. Developer ID Certification Authority\n"
           "    3. Apple Root CA\n";
}

juce::StringArray FakeUpdateTools::openerCalls() const
{
    return linesOf (folder.getChildFile ("opener.log"));
}

juce::StringArray FakeUpdateTools::toolCalls() const
{
    return linesOf (folder.getChildFile ("tools.log"));
}
void markVerified (fwc::upd::UpdateChecker& checker, const juce::File& package)
{
    const auto identity = fwc::upd::identityOfRegularFileNotLink (package);
    const juce::ScopedLock hold (checker.lock);
    checker.verifiedIdentity = identity;
}

juce::StringArray openFilesOfThisProcess()
{
    juce::StringArray files;

    if (auto* folder = ::opendir ("/proc/self/fd"))
    {
        while (const auto* entry = ::readdir (folder))
        {
            char target[4096];
            const auto length = ::readlink (("/proc/self/fd/" + std::string (entry->d_name)).c_str(), target, sizeof (target) - 1);

            if (length > 0)
                files.add (juce::String::fromUTF8 (target, (int) length));
        }

        ::closedir (folder);
    }

    return files;
}
} // namespace bv3ntest
