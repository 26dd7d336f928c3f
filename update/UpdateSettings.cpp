/*
 * Fills the settings from built-in values, then lets environment variables replace the tool paths,
 * the opener and the server base.
 */
#include "update/UpdateSettings.h"

#include "processor/SystemFolders.h"

namespace fwc::upd
{
namespace
{
juce::String environment (const char* name)
{
    // Unset and whitespace-only variables both give an empty string, which callers treat as no
    // override.
    return environmentText (name).value_or (juce::String()).trim();
}

juce::String environmentOr (const char* name, const juce::String& fallback)
{
    const auto value = environment (name);
    return value.isNotEmpty() ? value : fallback;
}
} // namespace

UpdateSettings UpdateSettings::fromEnvironment()
{
    UpdateSettings s;
    s.releaseServerBase = "https://updates.brevok.audio";
    s.platformWord = "mac";
    s.expectedSigningTeam = "B7V3NQ4R2K";
    s.manualAddress = "https://brevok.audio/manuals/bv3n";
    s.pkgutilPath = environmentOr ("BV3N_PKGUTIL", "/usr/sbin/pkgutil");
    s.spctlPath = environmentOr ("BV3N_SPCTL", "/usr/sbin/spctl");
    s.openerProgram = environmentOr ("BV3N_OPENER", "xdg-open");
    // Taken when this source file is compiled, so an incremental build that skips it keeps the old
    // stamp.
    s.buildDate = __DATE__;
    s.buildTime = __TIME__;

    const auto base = environment ("BV3N_RELEASE_BASE");

    if (base.isNotEmpty())
    {
        s.releaseServerBase = base.trimCharactersAtEnd ("/");
        s.releaseBaseFromEnvironment = true;
    }

    return s;
}
} // namespace fwc::upd
