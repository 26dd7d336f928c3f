/*
 * Pins the fixed table of circuit types against literal rows: which controls each type offers, its
 * highest sidechain high-pass frequency and its latency at four sample rates. Flags are turned
 * into a string so that a mismatch prints the whole pattern at once.
 */
#include "circuits/CircuitTable.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
    std::string flagsOf (const CircuitCapabilities& c)
    {
        // The position in this list is the position in the row strings, so both must change
        // together. The first row ends in 1 because hasSidechainLpf comes last.
        const bool flags[] = { c.hasRatio, c.hasAttack, c.hasRelease, c.hasKnee, c.hasAutoRelease,
                               c.hasOptoMode, c.hasAllButtons, c.thresholdIsPeakReduction,
                               c.hasTimeConstant, c.hasStereoMode, c.hasAudioMode,
                               c.hasAttackReleaseSelect, c.hasChannelB, c.thresholdIsInput,
                               c.hasDcThreshold, c.hasSidechainLpf };
        std::string text;

        for (const bool f : flags)
            text += f ? '1' : '0';

        return text;
    }

    struct CircuitRow { const char* flags; double maxHpf; int latency44; int latency48; int latency96; int latency60; };

    // The index is the circuit type, so rows must stay in type order.
    const CircuitRow rows[numCircuitTypes] =
    {
        { "1111100000000001", 2000.0, 65, 71, 143, 89 },
        { "1000000000000000", 2000.0, 23, 23, 7, 7 },
        { "1110100000000000", 500.0, 0, 0, 0, 0 },
        { "1110001000000100", 2000.0, 66, 70, 102, 66 },
        { "1110001000000100", 2000.0, 66, 70, 102, 66 },
        { "0000010100000000", 2000.0, 93, 99, 160, 102 },
        { "0000000011001010", 500.0, 23, 23, 7, 7 },
        { "1110000001100000", 2000.0, 23, 23, 7, 7 },
        { "1110000000010000", 2000.0, 23, 23, 7, 7 },
    };
}

TEST (CircuitTable, CapabilitiesAndLatencyOfTheNineModels)
{
    for (int type = 0; type < numCircuitTypes; ++type)
    {
        const auto caps = circuitCapabilities (type);
        const auto& row = rows[type];
        EXPECT_EQ (flagsOf (caps), row.flags) << "type " << type;
        EXPECT_EQ (caps.maxSidechainHpfHz, row.maxHpf) << "type " << type;
        EXPECT_EQ (circuitLatencySamples (type, 44100.0), row.latency44) << "type " << type;
        EXPECT_EQ (circuitLatencySamples (type, 48000.0), row.latency48) << "type " << type;
        EXPECT_EQ (circuitLatencySamples (type, 96000.0), row.latency96) << "type " << type;
        // 60 kHz separates the types: 1, 6, 7 and 8 already have their 96 kHz latency of 7, while
        // 3 and 4 still have the 66 of 44.1 kHz.
        EXPECT_EQ (circuitLatencySamples (type, 60000.0), row.latency60) << "type " << type;
    }
}
