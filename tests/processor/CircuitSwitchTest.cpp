/*
 * Checks how a slot's gains move when its compressor model changes, so that the level stays close
 * across the switch. The preparation shifts makeup or output gain, marks the held gains in
 * slotHoldMask and stores a correction in pendingSwitchGainDb; the model parameter changes after
 * that, and a later audio block applies the switch and clears the hold. With a running signal the
 * shift comes from a level estimate, which expectedEstimateDb works out again from the engine's
 * published state. On a silent input only the FET input-drive term is left. Slot indices count
 * from 0, so slot 1 owns the ids ending in _s2.
 */
#include "support/GestureCounter.h"
#include "support/ProcessorHarness.h"

#include "circuits/CircuitFactory.h"
#include "circuits/CompressorSlotEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using bv3ntest::ProcessorHarness;

namespace
{
using bv3ntest::GestureCounter;

// What the editor does when the user picks a model: preparation, then the switch.
void selectModel (ProcessorHarness& h, int slot, int type)
{
    // The preparation comes first so that the gains are moved and held before the model parameter
    // changes.
    h.processor.prepareCircuitSwitch (slot, type);
    // Types run from 0 to 8 and the parameter takes a normalised value: type 3 becomes 0.375.
    setParameterWithGesture (h.processor.parameters.getParameter (makeSlotParamId ("circuitType", slot)), (float) type / 8.0f);
}

// The level estimate for a switch to newType, worked out from the slot's published level
// and settings: the two models' static outputs at the input peak, the share of each
// model's loudness offset, the automatic gains when they are on, the +-24 dB limit.
double expectedEstimateDb (const CompressorSlotEngine& e, int newType, double* unclamped = nullptr)
{
    // Loudness offsets in dB, indexed by model number. Another model would need an entry here and
    // a new divisor in selectModel.
    const double offsets[9] { 1.32, 2.65, 2.58, -2.06, -1.42, -1.37, -1.32, -1.17, 1.28 };
    const auto& active = *e.activeCircuit.load();
    auto incoming = makeCircuit (newType);
    // The active circuit already carries its settings, but the new one starts at its defaults, so
    // the settings are copied before its curve is read.
    incoming->setThresholdDb (e.thresholdDb);
    incoming->setInputDriveMode (e.inputDriveMode);
    incoming->setRatio (e.ratio);
    incoming->setKnee (e.knee);
    incoming->setAttackMs (e.attackMs);
    incoming->setReleaseMs (e.releaseMs);
    // For models 3 and 4 a ratio of 38.5 or more means all buttons, the same boundary at which the
    // FET ratio text turns to ALL.
    incoming->setAllButtons (e.allButtons || ((newType == 3 || newType == 4) && e.ratio >= 38.5));
    incoming->setThresholdKnobA (e.thresholdKnobA);
    incoming->setOptoLimit (e.optoLimit);
    incoming->setTimeConstantA (e.timeConstantA);

    // Needs a signal: a peakLong of zero would give minus infinity, so the caller runs a tone
    // first.
    const double level = 20.0 * std::log10 ((double) e.peakLong);
    const double outA = active.staticCurve (level), outN = incoming->staticCurve (level);
    // The offset counts in proportion to gain reduction: none at 0 dB, half at 3 dB, all of it
    // from 6 dB up.
    const double shareA = std::clamp ((level - outA) / 6.0, 0.0, 1.0);
    const double shareN = std::clamp ((level - outN) / 6.0, 0.0, 1.0);
    // Positive when the new model is quieter and has to be raised. Going from model 0 to 1 with
    // outputs of -20 and -26 dB and both shares at 1 gives 6 - (2.65 - 1.32) = 4.67 dB.
    double g = (outA - outN) - (shareN * offsets[newType] - shareA * offsets[(int) e.circuitIndex]);

    if (const int mode = e.autoGainMode; mode > 0)
    {
        const auto autoGain = [&] (const ICompressorCircuit& c)
        {
            const double a = c.getCapabilities().hasAttack ? (double) e.attackMs : 10.0;
            const double t = std::clamp ((a * std::log (10.0) - 0.1) / 249.9, 0.0, 1.0);
            const double cube = std::cbrt (t);
            // Gives back part of the reduction at 0 dB, less for a longer attack. At 10 ms, t is
            // about 0.092 and the factor about 0.133, so a curve value of -20 dB yields +2.66 dB
            // in mode 1 and -9.34 dB in mode 2.
            return (mode == 2 ? -12.0 : 0.0) - std::exp (-1.0 - 5.0 * cube * cube) * std::min (c.staticCurve (0.0), 0.0);
        };
        g += autoGain (active) - autoGain (*incoming);
    }

    // Stored before the limit, so that a failure message shows whether the clamp took part.
    if (unclamped != nullptr)
        *unclamped = g;

    return std::clamp (g, -24.0, 24.0);
}
} // namespace

TEST (CircuitSwitch, FetInputDriveMovesMakeupOnASilentInput)
{
    ProcessorHarness h;
    h.set ("threshold_s2", -40.0f);

    selectModel (h, 1, 3); // BV-D1 to BV-76
    // The FET models take the threshold as input drive of -(threshold + 30): -40 gives +10 dB,
    // which makeup takes back.
    EXPECT_NEAR (h.get ("makeupGain_s2"), -10.0f, 1e-4f);
    EXPECT_NEAR (h.get ("outputGain_s2"), 0.0f, 1e-4f);
    // Bits 3 and 9 are set; 3 is also the index under which smoothedSlotValues holds the makeup
    // gain.
    EXPECT_EQ (h.processor.slotHoldMask[1].load(), 0x208u);
    EXPECT_FLOAT_EQ (h.processor.pendingSwitchGainDb[1].load(), 0.0f);

    // Between the two FET models there is no input-drive term.
    selectModel (h, 1, 4);
    EXPECT_NEAR (h.get ("makeupGain_s2"), -10.0f, 1e-4f);

    // Leaving the FET models returns the 10 dB that entering them took.
    selectModel (h, 1, 0);
    EXPECT_NEAR (h.get ("makeupGain_s2"), 0.0f, 1e-4f);
}

TEST (CircuitSwitch, SteadyToneMovesTheGainByTheLevelEstimate)
{
    struct Case { const char* name; int from, to; float threshold, ratio, autoGain, outComp, amplitude; };
    const Case cases[] = {
        { "BV-D1 to BV-160", 0, 1, -30.0f, 4.0f, 0.0f, 0.0f, 0.5f },
        { "BV-160 to BV-2A, auto gain -12 dB", 1, 5, -40.0f, 8.0f, 2.0f, 0.0f, 0.5f },
        { "BV-4K to BV-76, FET drive term", 2, 3, -35.0f, 4.0f, 0.0f, 0.0f, 0.3f },
        { "BV-670 to VO-1D, auto gain 0 dB, output compensates", 6, 8, -45.0f, 4.0f, 1.0f, 1.0f, 0.7f },
        { "BV-D1 to BV-670, deep", 0, 6, -60.0f, 40.0f, 0.0f, 0.0f, 0.9f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorHarness h (48000.0, 512);
        h.set ("threshold", c.threshold);
        h.set ("ratio", c.ratio);
        h.set ("autoGain", c.autoGain);
        h.set ("outComp", c.outComp);
        selectModel (h, 0, c.from);

        // Long enough for the one-second level trackers to settle on the tone.
        const auto tone = bv3ntest::monoSine (96000, 220.0, 48000.0, c.amplitude);
        h.run (tone, tone);

        const auto& engine = *h.processor.slotEngines[0];
        // Shows that the audio run has applied the first switch; the estimate reads the engine and
        // would otherwise start from the wrong model.
        ASSERT_EQ ((int) engine.circuitIndex, c.from);
        // Read after the first switch, because its preparation may have moved these gains too.
        const float makeupBefore = h.get ("makeupGain"), outputBefore = h.get ("outputGain");
        double unclamped = 0.0;
        double g = expectedEstimateDb (engine, c.to, &unclamped);
        // With an estimate near zero, gains that never moved would pass as well.
        EXPECT_GT (std::abs (g), 0.3) << "the estimate does not run";

        const double drive = -(c.threshold + 30.0);
        // Entering a FET model subtracts the drive and leaving one adds it: a threshold of -35
        // going from 2 to 3 lowers g by 5 dB. It is added after the 24 dB limit, which covers the
        // estimate alone.
        g += (c.from == 3 || c.from == 4 ? drive : 0.0) - (c.to == 3 || c.to == 4 ? drive : 0.0);

        selectModel (h, 0, c.to);

        // The gain that takes the amount lands on its 0.1 dB grid; the outgoing model is
        // compensated by the amount itself.
        const bool output = c.outComp > 0.5f;
        const auto moved = [&] (const char* id, float before)
        {
            const auto& range = h.processor.parameters.getParameter (id)->getNormalisableRange();
            return (double) range.snapToLegalValue ((float) (before + g)) - before;
        };
        const double makeupMove = output ? 0.0 : moved ("makeupGain", makeupBefore);
        const double outputMove = output ? moved ("outputGain", outputBefore) : 0.0;
        EXPECT_NEAR (h.get ("makeupGain") - makeupBefore, makeupMove, 1e-4) << "estimate " << g << ", unclamped " << unclamped;
        EXPECT_NEAR (h.get ("outputGain") - outputBefore, outputMove, 1e-4);
        // The sign is opposite to the output gain's move and the value is g itself, not the amount
        // snapped to the grid.
        EXPECT_NEAR (h.processor.pendingSwitchGainDb[0].load(), output ? -g : 0.0, 1e-4);
    }
}

TEST (CircuitSwitch, OutputCompensationTakesTheWholeAmount)
{
    ProcessorHarness h;
    h.set ("threshold", -40.0f);
    h.set ("outComp", 1.0f);

    selectModel (h, 0, 3);
    EXPECT_NEAR (h.get ("makeupGain"), 0.0f, 1e-4f);
    EXPECT_NEAR (h.get ("outputGain"), -10.0f, 1e-4f);
    EXPECT_NEAR (h.processor.pendingSwitchGainDb[0].load(), 10.0f, 1e-4f);
}

TEST (CircuitSwitch, MakeupStopsAtItsRangeAndOutputTakesTheRest)
{
    ProcessorHarness h;
    h.set ("threshold", -40.0f);
    h.set ("makeupGain", -15.0f);

    // Makeup has 5 dB left down to its end at -20, so it takes -5 and the output gain takes the
    // other -5.
    const double applied = h.processor.compensateOutputForMakeup (0, nullptr, -10.0);
    EXPECT_NEAR (applied, -10.0, 1e-4);
    EXPECT_NEAR (h.get ("makeupGain"), -20.0f, 1e-4f);
    EXPECT_NEAR (h.get ("outputGain"), -5.0f, 1e-4f);

    // Beyond both ranges the rest is dropped.
    double outputPart = 0.0;
    const double more = h.processor.compensateOutputForMakeup (0, &outputPart, -100.0);
    // Makeup is already at its end, so the output gain alone moves, from -5 to its end at -50: 45
    // of the 100 dB are applied.
    EXPECT_NEAR (more, -45.0, 1e-4);
    EXPECT_NEAR (outputPart, -45.0, 1e-4);
}

TEST (CircuitSwitch, NothingMovesWithoutAChange)
{
    ProcessorHarness h;
    h.set ("threshold", -40.0f);

    GestureCounter counter;
    for (auto* p : h.processor.getParameters())
        p->addListener (&counter);

    // The model that is already current.
    h.processor.prepareCircuitSwitch (0, 0);

    // Legacy FET level and a silent input: no estimate and no input-drive term.
    h.processor.fetLegacyLevel = true;
    h.processor.prepareCircuitSwitch (0, 3);

    // The counter is declared after the harness and destroyed before it, so it has to leave the
    // parameters while both exist.
    for (auto* p : h.processor.getParameters())
        p->removeListener (&counter);

    EXPECT_EQ (counter.begins, 0);
    EXPECT_EQ (h.processor.slotHoldMask[0].load(), 0u);
    EXPECT_NEAR (h.get ("makeupGain"), 0.0f, 1e-6f);
}

TEST (CircuitSwitch, HeldGainsJumpWhenTheSwitchIsApplied)
{
    ProcessorHarness h (48000.0, 64);
    h.set ("threshold", -40.0f);
    const auto silence = std::vector<float> (4800);
    // 100 ms of silence settles the smoothing on the old values before the switch.
    h.run (silence, silence);

    selectModel (h, 0, 3);
    h.run (std::vector<float> (64), std::vector<float> (64));

    // The switch moved the hold into the snap mask: the new makeup is in force at once.
    EXPECT_EQ (h.processor.slotHoldMask[0].load(), 0u);
    // One block of 64 samples is about 1.3 ms; a smoothed value would still be on its way, so this
    // tolerance accepts only a jump.
    EXPECT_NEAR (h.processor.smoothedSlotValues[0][3], -10.0, 1e-9);
}

TEST (CircuitSwitch, AsyncUpdateReportsThePendingLatency)
{
    ProcessorHarness h;
    const int before = h.processor.getLatencySamples();
    h.set ("chainSize", 2.0f);
    h.run (std::vector<float> (512), std::vector<float> (512));
    EXPECT_EQ (h.processor.getLatencySamples(), before) << "the audio thread never reports";

    h.processor.handleAsyncUpdate();
    // Two default slots in series cost twice the latency of one.
    EXPECT_EQ (h.processor.getLatencySamples(), 2 * before);
}
