#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace fwc::upd
{
// What the signature tool said about a package.
struct SignatureReport
{
    bool appleIssued = false;
    bool notarised = false;
    bool signerOk = false;
    std::optional<juce::int64> signingDay; // days since 1970-01-01
};

// True when the line is prefix + "Developer ID Installer: " ... " (" + team + ")".
bool isExpectedSigner (const juce::String& line, const juce::String& prefix, const juce::String& team);

// Reads the signature tool's output; only the first "1. " line names the signer.
SignatureReport readSignatureReport (const juce::String& output, const juce::String& team);

// True when the assessment tool names the team's installer certificate as origin
// and reports a notarised Developer ID source.
bool assessmentPasses (const juce::String& output, const juce::String& team);

// Days from 1970-01-01 in the proleptic Gregorian calendar; months outside
// 1..12 carry into the year.
juce::int64 daysSinceEpoch (juce::int64 year, juce::int64 month, juce::int64 day);

// "2026-12-16" (up to the first blank) as days since 1970; none unless three
// pieces and a year above 2000.
std::optional<juce::int64> signingDayOf (const juce::String& stamp);

// The build's day from its compile date ("Dec 16 2026") and time ("10:20:30"),
// read as local time, seconds taken as 0.
juce::int64 buildDayOf (const juce::String& date, const juce::String& time);

// Apple-issued, the expected signer, notarised by either tool, and signed no
// earlier than the day before the build.
bool packagePasses (const SignatureReport& report, bool assessmentPassed, juce::int64 buildDay);
} // namespace fwc::upd
