#pragma once

#include <juce_core/juce_core.h>

namespace fwc::upd
{
// Values of the maker and of the machine the update service works with.
// Read once when a checker is made; tests change them before starting work.
struct UpdateSettings
{
    // Scheme and host of the release server. Must be https; plain http is
    // accepted only for a loopback address given through BV3N_RELEASE_BASE.
    juce::String releaseServerBase;
    bool releaseBaseFromEnvironment = false;
    juce::String platformWord;

    // Extra trust anchor for the transport; empty means the system's store.
    // Only tests set it, never the environment.
    juce::File caFile;

    juce::String expectedSigningTeam;
    juce::String manualAddress;

    // Package checking tools (BV3N_PKGUTIL, BV3N_SPCTL).
    juce::String pkgutilPath;
    juce::String spctlPath;

    // Program that opens files and addresses on Linux (BV3N_OPENER).
    juce::String openerProgram;

    // Time limits; tests shorten them. A download ends when fewer than
    // downloadStallBytes arrived in a window of downloadStallWindowMs.
    int toolTimeoutMs = 60000;
    int checkDeadlineMs = 30000;
    int downloadStallWindowMs = 30000;
    juce::int64 downloadStallBytes = 16384;

    // Compile date ("Mmm dd yyyy") and time ("hh:mm:ss") of this build.
    juce::String buildDate;
    juce::String buildTime;

    // The build's values with the environment's overrides applied.
    static UpdateSettings fromEnvironment();
};
} // namespace fwc::upd
