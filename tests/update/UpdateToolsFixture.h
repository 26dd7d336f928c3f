#pragma once

#include "LoopbackServer.h"

#include "update/UpdateChecker.h"

namespace bv3ntest
{
// Fake package tools and opener for a checker: shell scripts in a test folder
// that print what the test chose, exit with the chosen code and log their
// arguments. The checker's settings point at them.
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
} // namespace bv3ntest
