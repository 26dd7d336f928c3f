#pragma once

// Which controls a circuit model has. Every model answers with the same record
// whatever its settings, so callers may cache it.
struct CircuitCapabilities
{
    bool hasRatio = false;
    bool hasAttack = false;
    bool hasRelease = false;
    bool hasKnee = false;
    bool hasAutoRelease = false;
    bool hasOptoMode = false;
    bool hasAllButtons = false;
    bool thresholdIsPeakReduction = false;
    bool hasTimeConstant = false;
    bool hasStereoMode = false;
    bool hasAudioMode = false;
    bool hasAttackReleaseSelect = false;
    bool hasChannelB = false;
    bool thresholdIsInput = false;
    bool hasDcThreshold = false;
    bool hasSidechainLpf = false;
    double maxSidechainHpfHz = 2000.0;
};

static_assert (sizeof (bool) == 1, "each capability flag is one byte");
