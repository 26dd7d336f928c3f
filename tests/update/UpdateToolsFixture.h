#pragma once

#include "LoopbackServer.h"

#include "update/UpdateChecker.h"

namespace bv3ntest
{
// Fake package tools and opener for a checker: shell scripts in a test folder
// that log their arguments, print what the test chose and end as it chose.
// The checker's settings point at them.
class FakeUpdateTools
{
public:
    static constexpr const char* team = "TEAM123456";
    static constexpr const char* buildDate = "Jun 15 2026";
    static constexpr const char* buildTime = "12:00:00";

    FakeUpdateTools();
    ~FakeUpdateTools();

    void useWith (fwc::upd::UpdateChecker& checker) const;

    void setPkgutil (const juce::String& output, int exitCode = 0);
    void setSpctl (const juce::String& output, int exitCode = 0);
    void setOpenerExitCode (int exitCode);

    // How "pkgutil", "spctl" or "opener" ends after its output, as shell text:
    // "exit 1", "kill -KILL $$", "sleep 30". The setters above write "exit <code>".
    void setEnding (const juce::String& fake, const juce::String& shell);

    // pkgutil's lines for a package of the expected team, notarised, stamped on the given day.
    static juce::String signatureReport (const juce::String& stampDay = "2026-06-15",
                                         const juce::String& certificateTeam = team, bool notarised = true);

    juce::StringArray openerCalls() const;
    juce::StringArray toolCalls() const;

    juce::File pkgutil() const { return folder.getChildFile ("pkgutil"); }
    juce::File spctl() const { return folder.getChildFile ("spctl"); }
    juce::File opener() const { return folder.getChildFile ("opener"); }

private:
    juce::File folder;
};

// Marks the file as the package the checker thread verified and read back, as it does
// before a hand-over: openInstaller then opens it while it stays as it is now.
void markVerified (fwc::upd::UpdateChecker& checker, const juce::File& package);

// The files this process holds open now, as the system names them ("... (deleted)" for
// one whose name is gone).
juce::StringArray openFilesOfThisProcess();
} // namespace bv3ntest
