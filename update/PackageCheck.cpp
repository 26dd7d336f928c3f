/*
 * Judges an installer package from the printed output of two macOS checks. readSignatureReport
 * gathers flags and a signing day from one text, assessmentPasses judges the other, and
 * packagePasses weighs both against the day of the build. The flags start as false, so a line that
 * is absent or worded differently proves nothing. Dates become day numbers, so they compare by
 * plain arithmetic.
 */
#include "update/PackageCheck.h"

#include <ctime>

namespace fwc::upd
{
namespace
{
// Rounds down where plain division rounds towards zero: floorDiv (-1, 12) is -(12 / 12) = -1. b
// must be positive.
juce::int64 floorDiv (juce::int64 a, juce::int64 b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

juce::StringArray trimmedLines (const juce::String& output)
{
    juce::StringArray lines;
    lines.addLines (output);
    lines.trim();
    return lines;
}
} // namespace

bool isExpectedSigner (const juce::String& line, const juce::String& prefix, const juce::String& team)
{
    // With an empty team, a line ending in " ()" would match.
    return team.isNotEmpty() && line.startsWith (prefix + "Developer ID Installer: ")
           && line.endsWith (" (" + team + ")");
}

SignatureReport readSignatureReport (const juce::String& output, const juce::String& team)
{
    SignatureReport report;
    bool signerSeen = false;
    const juce::String stampPrefix ("Signed with a trusted timestamp on: ");

    for (const auto& line : trimmedLines (output))
    {
        if (line == "Status: signed by a developer certificate issued by Apple for distribution")
            report.appleIssued = true;
        else if (line == "Notarization: trusted by the Apple notary service")
            report.notarised = true;
        else if (line.startsWith (stampPrefix))
        {
            if (const auto day = signingDayOf (line.substring (stampPrefix.length())))
                report.signingDay = day;
        }
        else if (line.startsWith ("1. ") && ! signerSeen)
        {
            // Set even when the signer is wrong, so a later "1. " line cannot change the verdict.
            signerSeen = true;
            report.signerOk = isExpectedSigner (line, "1. ", team);
        }
    }

    return report;
}

bool assessmentPasses (const juce::String& output, const juce::String& team)
{
    bool originOk = false;
    bool sourceNotarised = false;

    for (const auto& line : trimmedLines (output))
    {
        if (isExpectedSigner (line, "origin=", team))
            originOk = true;
        else if (line == "source=Notarized Developer ID")
            sourceNotarised = true;
    }

    return originOk && sourceNotarised;
}

juce::int64 daysSinceEpoch (juce::int64 year, juce::int64 month, juce::int64 day)
{
    // The year takes its carry while month still holds the given value: month 14 adds 1 to the
    // year, then becomes 2.
    year += floorDiv (month - 1, 12);
    month = month - 12 * floorDiv (month - 1, 12);

    // Counted from 1 March, so the leap day is the last day of a year.
    const auto y = month <= 2 ? year - 1 : year;
    const auto era = floorDiv (y, 400);
    const auto yearOfEra = y - era * 400;
    // March is month 0 here: 16 December gives (153 * 9 + 2) / 5 + 15 = 290. In 2026 dayOfEra is
    // then 9786, and the result 730485 + 9786 - 719468 = 20803.
    const auto dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const auto dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

std::optional<juce::int64> signingDayOf (const juce::String& stamp)
{
    const auto date = stamp.upToFirstOccurrenceOf (" ", false, false);
    juce::StringArray pieces;
    pieces.addTokens (date, "-", {});

    if (pieces.size() != 3)
        return std::nullopt;

    const auto year = pieces[0].getLargeIntValue();

    if (year <= 2000)
        return std::nullopt;

    return daysSinceEpoch (year, pieces[1].getLargeIntValue(), pieces[2].getLargeIntValue());
}

juce::int64 buildDayOf (const juce::String& date, const juce::String& time)
{
    static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    juce::StringArray parts;
    parts.addTokens (date, " ", {});
    // A compile date pads a one-digit day with a second blank; the empty piece would shift the day
    // and year.
    parts.removeEmptyStrings();

    int month = 0;

    for (int i = 0; i < 12; ++i)
        if (parts[0].equalsIgnoreCase (months[i]))
            month = i;

    juce::StringArray clock;
    clock.addTokens (time, ":", {});

    std::tm local {};
    local.tm_year = parts[2].getIntValue() - 1900;
    local.tm_mon = month;
    local.tm_mday = parts[1].getIntValue();
    local.tm_hour = clock[0].getIntValue();
    local.tm_min = clock[1].getIntValue();
    local.tm_sec = 0;
    // Lets mktime work out whether summer time applied.
    local.tm_isdst = -1;

    return floorDiv ((juce::int64) std::mktime (&local), 86400);
}

bool packagePasses (const SignatureReport& report, bool assessmentPassed, juce::int64 buildDay)
{
    // For build day 20803, signing day 20802 passes and 20801 does not. Without a signing day the
    // package fails before the dereference.
    return report.appleIssued && report.signerOk && (report.notarised || assessmentPassed)
           && report.signingDay.has_value() && *report.signingDay + 1 >= buildDay;
}
} // namespace fwc::upd
