/*
 * Feeds noise, sines and impulses to the BV670 model and compares its output and meters with
 * formulas written out here or with a second instance set up for the purpose. A test usually takes
 * a prepared model, sets it, runs audio and then reads the meters, which hold the state after the
 * last block. Reductions are negative decibels: getGainReductionBDb belongs to channel A,
 * getGainReductionCDb to channel B, and getGainReductionDb is their mean. Modes 1 and 3 link the
 * channels; modes 2 and 3 work on mid and side. The last test runs the model inside a slot engine.
 */
#include "circuits/BV670.h"
#include "circuits/CircuitTable.h"
#include "circuits/CompressorSlotEngine.h"
#include "support/ModelSignals.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>


namespace
{
    using bv3ntest::expectDelayedCopy;
    using bv3ntest::noise;
    using bv3ntest::peakIndex;
    using bv3ntest::pi;
    using bv3ntest::prepared;
    using bv3ntest::run;
    using bv3ntest::sine;
    using bv3ntest::Stereo;

    Stereo scaled (const Stereo& s, float leftGain, float rightGain)
    {
        Stereo out = s;

        for (size_t i = 0; i < s.left.size(); ++i)
        {
            out.left[i] *= leftGain;
            out.right[i] *= rightGain;
        }

        return out;
    }

    // The gain computer as the model defines it: reduction for a level 'over' dB above
    // the threshold with knee K and slope S, limited to 60 dB.
    double expectedReduction (double over, double knee, double slope)
    {
        // The formula does not hold below the threshold, where its exponential grows: 10 dB under
        // with a 10 dB knee would come out as 7.2 dB of reduction instead of none.
        if (over <= 0.0)
            return 0.0;

        // The exponential rounds the knee: 20 dB over with knee 10 and slope 1 gives 20 - 10 * (1
        // - 0.135) = 11.35 dB of reduction. Far above the threshold the curve nears slope * (over
        // - knee).
        return std::clamp (-slope * (over - knee * (1.0 - std::exp (-over / knee))), -60.0, 0.0);
    }
}

TEST (BV670Circuit, LatencyAndDryPathAlignment)
{
    struct Case { double fs; int latency; };

    for (const Case c : { Case { 44100.0, 23 }, Case { 48000.0, 23 }, Case { 96000.0, 7 } })
    {
        SCOPED_TRACE (c.fs);
        auto model = prepared<BV670> (c.fs);
        EXPECT_EQ (model->getLatencySamples(), c.latency);
        EXPECT_EQ (model->getLatencySamples(), circuitLatencySamples (6, c.fs));

        // Mix 0 gives the input exactly as late as the wet path, even while compressing.
        model->setThresholdDb (-50.0);
        model->setMix (0.0);
        const auto input = noise (3000, 0.9f, 1);
        auto audio = input;
        run (*model, audio);
        expectDelayedCopy (audio, input, c.latency);
        // Confirms that the delayed copy was checked while the detector was at work, not with the
        // gain at rest.
        EXPECT_LT (model->getGainReductionDb(), -3.0);

        // The wet path of a quiet impulse peaks at the same delay.
        auto wet = prepared<BV670> (c.fs);
        // 0.01 is -40 dB, under the default threshold of -30. A new model is needed because the
        // first one is set to mix 0 and still holds the reduction from the noise.
        Stereo impulse (400);
        impulse.left[100] = impulse.right[100] = 0.01f;
        run (*wet, impulse);
        EXPECT_EQ (peakIndex (impulse.left) - 100, c.latency);
        EXPECT_GT (impulse.left[(size_t) (100 + c.latency)], 0.005f);
    }
}

// Usable before the first prepare: the dry path matches the short oversampler it is built with.
TEST (BV670Circuit, ProcessesBeforePrepare)
{
    BV670 model;
    EXPECT_EQ (model.getLatencySamples(), 7);

    Stereo impulse (300);
    impulse.left[50] = impulse.right[50] = 0.01f;
    run (model, impulse);
    EXPECT_EQ (peakIndex (impulse.left) - 50, 7);

    auto audio = noise (2000, 0.9f, 2);
    run (model, audio);

    for (size_t i = 0; i < audio.left.size(); ++i)
        ASSERT_TRUE (std::isfinite (audio.left[i]) && std::isfinite (audio.right[i])) << i;
}

// Dual mono with only the left channel loud tells the three needles and reductions apart.
TEST (BV670Circuit, CapabilitiesAndMeterMapping)
{
    auto model = prepared<BV670>();
    const auto caps = model->getCapabilities();
    const auto expected = circuitCapabilities (6);
    static_assert (sizeof (CircuitCapabilities) == 16 + sizeof (double), "no padding to compare");
    // Comparing raw bytes covers all the fields at once, but only while the struct has no padding,
    // whose content is unspecified and could differ between equal values. The assertion above
    // stops the build if a new field breaks this.
    EXPECT_EQ (std::memcmp (&caps, &expected, sizeof (caps)), 0);
    EXPECT_TRUE (caps.hasTimeConstant && caps.hasStereoMode && caps.hasChannelB && caps.hasDcThreshold);
    EXPECT_FALSE (caps.hasSidechainLpf || caps.hasRatio || caps.hasAttack);
    EXPECT_EQ (caps.maxSidechainHpfHz, 500.0);

    model->setStereoMode (0);
    model->setThresholdDb (-40.0);
    auto audio = scaled (noise (8000, 0.8f, 3), 1.0f, 0.0f);
    double returned = 0.0;

    for (size_t pos = 0; pos < audio.left.size(); pos += 16)
        returned = model->process (audio.left.data() + pos, audio.right.data() + pos, nullptr, nullptr, 16);

    const double grA = model->getGainReductionBDb();
    const double grB = model->getGainReductionCDb();
    ASSERT_LT (grA, -3.0);
    EXPECT_EQ (grB, 0.0);
    EXPECT_NEAR (model->getGainReductionDb(), 0.5 * (grA + grB), 1.0e-12);
    EXPECT_EQ (model->getAuxMeter2(), model->getGainReductionDb());
    EXPECT_GT (model->getAuxMeter(), 0.01);

    // The needles are read separately from the reductions but are laid out alike: B for channel A,
    // C for channel B, and the plain one for the mean, here half of the first because channel B is
    // silent. process returns channel B's needle, not the mean.
    ASSERT_LT (model->getMeterGrB(), -1.0);
    EXPECT_EQ (model->getMeterGrC(), 0.0);
    EXPECT_NEAR (model->getMeterGr(), 0.5 * model->getMeterGrB(), 1.0e-9);
    EXPECT_EQ (returned, model->getMeterGrC());

    model->reset();
    EXPECT_EQ (model->getGainReductionDb(), 0.0);
    EXPECT_EQ (model->getGainReductionBDb(), 0.0);
    EXPECT_EQ (model->getMeterGrB(), 0.0);
}

TEST (BV670Circuit, TrimTableRowsAndInterpolation)
{
    struct Case { double knob; double offsetDb; double kneeDb; double slope; };
    // Knobs outside 0..1 take the end rows, so -0.5 reads like 0 and 1.5 like 1. The knob
    // 0.8610004 lies 4e-7 past a row and must still give that row to within 1.0e-12.
    const Case cases[] =
    {
        { 0.0, 21.0, 1.7, 1.1 },
        { 0.861, 0.0, 10.0, 1.0 },
        { 1.0, -13.7, 28.0, 1.05 },
        { -0.5, 21.0, 1.7, 1.1 },
        { 1.5, -13.7, 28.0, 1.05 },
        { 0.8610004, 0.0, 10.0, 1.0 },
        { 0.05, 20.4, 1.65, 1.05 },
        { 0.95, -9.55, 21.5, 1.025 },
        { 0.8305, 2.95, 7.75, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.knob);
        auto model = prepared<BV670>();
        // B is set first and checked after A has moved, which shows that setting A leaves B's trim
        // alone. Further down B gets A's knob value and must match it exactly.
        model->setThresholdKnobB (0.3);
        model->setThresholdKnobA (c.knob);

        const auto a = model->getTrimA();
        EXPECT_NEAR (a.offsetDb, c.offsetDb, 1.0e-12);
        EXPECT_NEAR (a.kneeDb, c.kneeDb, 1.0e-12);
        EXPECT_NEAR (a.slope, c.slope, 1.0e-12);
        EXPECT_NEAR (model->getTrimB().offsetDb, 17.7, 1.0e-12) << "B keeps its own trim";

        model->setThresholdKnobB (c.knob);
        const auto b = model->getTrimB();
        EXPECT_EQ (b.offsetDb, a.offsetDb);
        EXPECT_EQ (b.kneeDb, a.kneeDb);
        EXPECT_EQ (b.slope, a.slope);
    }

    // The table's rows themselves come out exactly.
    for (const Case c : { Case { 0.0, 21.0, 1.7, 1.1 }, Case { 0.861, 0.0, 10.0, 1.0 }, Case { 1.0, -13.7, 28.0, 1.05 } })
    {
        const auto t = BV670::trimForKnob (c.knob);
        EXPECT_EQ (t.offsetDb, c.offsetDb);
        EXPECT_EQ (t.kneeDb, c.kneeDb);
        EXPECT_EQ (t.slope, c.slope);
    }
}

// The static curve is channel A's gain computer; channel B's trim does not enter it.
TEST (BV670Circuit, StaticCurveFollowsChannelATrim)
{
    struct Case { double thresholdDb; double knobA; double inputDb; double offsetDb; double kneeDb; double slope; };
    // With threshold -30 and knob 0 the offset of 21 moves the working threshold to -9. An input
    // of -20 passes unchanged; an input of 0 is 9 dB over and loses 1.1 * (9 - 1.69) = 8.04 dB.
    // With threshold -60 the input of 40 is 79 dB over, where the formula gives about 85 dB and
    // the limit holds it at 60.
    const Case cases[] =
    {
        { -30.0, 0.861, -40.0, 0.0, 10.0, 1.0 },
        { -30.0, 0.861, -10.0, 0.0, 10.0, 1.0 },
        { -30.0, 0.0, -20.0, 21.0, 1.7, 1.1 },
        { -30.0, 0.0, 0.0, 21.0, 1.7, 1.1 },
        { -60.0, 0.0, 40.0, 21.0, 1.7, 1.1 },      // beyond 60 dB of reduction
        { -20.0, 1.0, 0.0, -13.7, 28.0, 1.05 },
        { -30.0, 0.861, -130.0, 0.0, 10.0, 1.0 },  // below 1e-6 the level counts as -120 dB
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.thresholdDb << " / " << c.knobA << " / " << c.inputDb);
        auto model = prepared<BV670>();
        model->setThresholdDb (c.thresholdDb);
        model->setThresholdKnobA (c.knobA);
        // Channel B goes to the far end of its knob and 10 dB higher in threshold, so if its trim
        // entered the curve the result would move well beyond the tolerance.
        model->setThresholdKnobB (c.knobA < 0.5 ? 1.0 : 0.0);
        model->setThresholdBDb (c.thresholdDb + 10.0);

        const double over = c.inputDb - (c.thresholdDb + c.offsetDb);
        EXPECT_NEAR (model->staticCurve (c.inputDb), c.inputDb + expectedReduction (over, c.kneeDb, c.slope), 1.0e-9);
    }

    // With slope 1 the output settles the knee width above the threshold.
    auto model = prepared<BV670>();
    // The model keeps its default threshold of -30 and knee of 10. At 25 dB in, the level is 55 dB
    // over and the exponential still adds 0.04 dB, so the output is -20.04, inside the tolerance.
    // The reduction of 45 dB stays under the limit of 60.
    EXPECT_NEAR (model->staticCurve (25.0), -30.0 + 10.0, 0.05);
}

// With the link set channel B's own controls are inaudible; with it clear and B set
// like A (equal thresholds: no detector scaling) nothing changes either.
TEST (BV670Circuit, ControlLinkAndChannelBControls)
{
    struct Case { const char* name; bool link; bool bLikeA; bool identical; };
    const Case cases[] =
    {
        { "linked, B different", true, false, true },
        { "unlinked, B like A", false, true, true },
        { "unlinked, B different", false, false, false },
    };

    const auto input = noise (20000, 0.7f, 4);

    for (int mode = 0; mode < 4; ++mode)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << ", " << c.name);
            auto reference = prepared<BV670>();
            auto model = prepared<BV670>();

            for (auto* m : { reference.get(), model.get() })
            {
                m->setStereoMode (mode);
                m->setThresholdDb (-35.0);
                m->setTimeConstantA (2);
                m->setThresholdKnobA (0.7);
                m->setMakeupDb (3.0);
            }

            model->setControlLink (c.link);

            if (c.bLikeA)
            {
                model->setThresholdBDb (-35.0);
                model->setTimeConstantB (2);
                model->setThresholdKnobB (0.7);
                model->setGainBDb (3.0);
            }
            else
            {
                // These values are far from A's in threshold, time constant, trim and gain, so
                // with the link set a leak from one of them would break the exact match.
                model->setThresholdBDb (-50.0);
                model->setTimeConstantB (4);
                model->setThresholdKnobB (0.0);
                model->setGainBDb (-6.0);
            }

            auto expected = input, actual = input;
            run (*reference, expected);
            run (*model, actual);
            ASSERT_LT (reference->getGainReductionDb(), -1.0);
            // One comparison serves both outcomes: sample-exact equality where B's controls must
            // not matter, and some difference where they must. The reduction asserted above makes
            // sure that thresholds and time constants have an effect to compare.
            EXPECT_EQ (actual.left == expected.left && actual.right == expected.right, c.identical);
        }
    }
}

// Channel B's threshold works by scaling its detector level: 10 dB lower for B reduces
// B's channel like a 10 dB louder signal in A.
TEST (BV670Circuit, ChannelBThresholdScalesItsDetector)
{
    auto model = prepared<BV670>();
    model->setStereoMode (0);
    model->setControlLink (false);
    model->setThresholdDb (-30.0);
    model->setThresholdBDb (-40.0);

    // 10 dB is a factor of 3.162. The left channel is that much louder against -30 dB while the
    // right plays the base level against -40 dB, so both lie equally far above their thresholds.
    const float louder = (float) std::pow (10.0, 10.0 / 20.0);
    const auto base = noise (20000, 0.05f, 5);
    Stereo audio (base.left.size());

    for (size_t i = 0; i < audio.left.size(); ++i)
    {
        audio.left[i] = louder * base.left[i];
        audio.right[i] = base.left[i];
    }

    for (size_t pos = 0; pos < audio.left.size(); pos += 16)
    {
        model->process (audio.left.data() + pos, audio.right.data() + pos, nullptr, nullptr, 16);

        // The start is left out. From there on the reductions are compared after each block, so
        // their movement has to agree as well as the final value.
        if (pos > 4000)
        {
            ASSERT_NEAR (model->getGainReductionCDb(), model->getGainReductionBDb(), 1.0e-4) << pos;
        }
    }

    EXPECT_LT (model->getGainReductionCDb(), -2.0);
}

// In the M/S modes identical left and right leave the side channel silent, and both
// outputs carry half of the mid channel's result. The reference runs the mid signal
// (twice the input) through channel A of the matching L/R mode with a silent right.
TEST (BV670Circuit, MidSideWithIdenticalChannelsLeavesChannelBSilent)
{
    const auto mono = noise (30000, 0.3f, 6);

    for (const int mode : { 2, 3 })
    {
        SCOPED_TRACE (mode);
        auto model = prepared<BV670>();
        auto reference = prepared<BV670>();
        model->setStereoMode (mode);
        // Mode 2 is compared with mode 0 and mode 3 with mode 1: the same linking without the
        // mid/side encoding.
        reference->setStereoMode (mode - 2);

        for (auto* m : { model.get(), reference.get() })
            m->setThresholdDb (-30.0);

        auto audio = scaled (mono, 1.0f, 0.0f);
        audio.right = audio.left;
        auto mid = scaled (mono, 2.0f, 0.0f);
        run (*model, audio);
        run (*reference, mid);

        ASSERT_LT (reference->getGainReductionBDb(), -3.0);
        EXPECT_NEAR (model->getGainReductionBDb(), reference->getGainReductionBDb(), 1.0e-9);

        // Checked in mode 2 alone, because mode 3 links the channels and a silent side need not
        // show zero there.
        if (mode == 2)
        {
            EXPECT_EQ (model->getGainReductionCDb(), 0.0);
        }

        for (size_t i = 0; i < audio.left.size(); ++i)
        {
            // Decoding adds the side signal for one output and subtracts it for the other; with a
            // side of exactly zero both must be equal without tolerance.
            ASSERT_EQ (audio.left[i], audio.right[i]) << i;
            ASSERT_NEAR (audio.left[i], 0.5f * mid.left[i], 1.0e-6) << i;
        }
    }
}

// After a loud burst the gain reduction decays by the release factor per sample: the
// time constant measured from it is the channel's own release, or in the linked modes
// with two different positions the weighted average of the averaged releases.
TEST (BV670Circuit, ReleaseUsesOwnOrLinkedAveragedTimeConstants)
{
    // The sum of the weights is divided by the sum of weight / time, in milliseconds: positions 1
    // and 2 give 4 / (2/104 + 2/300) = 154.5, positions 3 and 4 about 1278. Position 1 enters the
    // average with 104, although it releases in 118 on its own.
    const double averaged12 = (2.0 + 2.0) / (2.0 / 104.0 + 2.0 / 300.0);
    const double averaged34 = (4.0 + 8.0) / (4.0 / 790.0 + 8.0 / 1850.0);

    struct Case { int mode; int positionA; int positionB; bool link; double releaseA; double releaseB; };
    // Averaging takes a linked mode, a clear control link and two different positions. Equal
    // positions keep 118 ms, a set control link makes B follow A's position, and modes 0 and 2
    // leave each channel its own time.
    const Case cases[] =
    {
        { 1, 1, 2, false, averaged12, averaged12 },
        { 3, 1, 2, false, averaged12, averaged12 },
        { 1, 3, 4, false, averaged34, averaged34 },
        { 1, 1, 1, false, 118.0, 118.0 },
        { 1, 1, 2, true, 118.0, 118.0 },
        { 0, 1, 2, false, 118.0, 300.0 },
        { 2, 3, 1, false, 790.0, 118.0 },
    };

    const double fs = 44100.0;
    const size_t burst = 22048;
    const size_t first = 2208, second = 11024;    // 50 and 250 ms after the burst; all on block edges

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << ", positions " << c.positionA << "/" << c.positionB
                                         << (c.link ? ", linked" : ""));
        auto model = prepared<BV670> (fs);
        model->setStereoMode (c.mode);
        model->setControlLink (c.link);
        model->setTimeConstantA (c.positionA);
        model->setTimeConstantB (c.positionB);
        model->setThresholdDb (-30.0);
        model->setThresholdBDb (-30.0);

        // In the M/S modes a left-only signal feeds mid and side alike.
        auto audio = c.mode >= 2 ? sine (burst + second, 1000.0, fs, 1.0f, 0.0f) : sine (burst + second, 1000.0, fs, 1.0f, 1.0f);
        std::fill (audio.left.begin() + (long) burst, audio.left.end(), 0.0f);
        std::fill (audio.right.begin() + (long) burst, audio.right.end(), 0.0f);

        double a1 = 0.0, b1 = 0.0;

        for (size_t pos = 0; pos < audio.left.size(); pos += 16)
        {
            model->process (audio.left.data() + pos, audio.right.data() + pos, nullptr, nullptr, 16);

            // True once, after the block that ends 2208 samples into the silence. This relies on
            // burst and first being multiples of 16; otherwise a1 and b1 would stay 0 and the
            // logarithms below would fail.
            if (pos + 16 == burst + first)
            {
                a1 = model->getGainReductionBDb();
                b1 = model->getGainReductionCDb();
            }
        }

        const double a2 = model->getGainReductionBDb();
        const double b2 = model->getGainReductionCDb();
        ASSERT_LT (a2, -1.0);
        ASSERT_LT (b2, -1.0);

        // For a decay by exp(-t / T), T equals t / ln(a1 / a2). The readings lie 8816 samples or
        // 199.9 ms apart, so a release of 118 ms shows as a ratio of about 5.4 between them.
        const double seconds = (double) (second - first) / fs;
        EXPECT_NEAR (1000.0 * seconds / std::log (a1 / a2), c.releaseA, 0.005 * c.releaseA);
        EXPECT_NEAR (1000.0 * seconds / std::log (b1 / b2), c.releaseB, 0.005 * c.releaseB);
    }
}

// Positions 5 and 6 hold the reduction longer after a long loud passage than after a
// short one; position 1 releases the same way after either.
TEST (BV670Circuit, ProgramReleaseHoldsAfterLongPassages)
{
    const double fs = 44100.0;
    const size_t tail = 44100;

    struct Case { int position; bool programDependent; };

    for (const Case c : { Case { 1, false }, Case { 5, true }, Case { 6, true } })
    {
        SCOPED_TRACE (c.position);
        double reduction[2] = {};

        for (int k = 0; k < 2; ++k)
        {
            // 0.1 s against 4 s of the same sine, each followed by 1 s of silence, so the two
            // readings differ only in how long the loud passage lasted.
            const size_t burst = k == 0 ? 4410 : 176400;
            auto model = prepared<BV670> (fs);
            model->setTimeConstantA (c.position);
            model->setThresholdDb (-30.0);

            auto audio = sine (burst + tail, 1000.0, fs, 1.0f, 1.0f);
            std::fill (audio.left.begin() + (long) burst, audio.left.end(), 0.0f);
            std::fill (audio.right.begin() + (long) burst, audio.right.end(), 0.0f);
            run (*model, audio);
            reduction[k] = model->getGainReductionBDb();
        }

        // Reductions are negative, so a held reduction is the smaller number: after the long
        // passage more than 3 dB of extra reduction must remain.
        if (c.programDependent)
            EXPECT_LT (reduction[1], reduction[0] - 3.0);
        else
            EXPECT_NEAR (reduction[1], reduction[0], 0.05);
    }
}

// In the linked modes a level in one channel only halves the attack, except at position 5.
TEST (BV670Circuit, LinkedAttackSlowsWhenOneChannelIsQuiet)
{
    struct Case { int mode; int position; bool slower; };
    const Case cases[] = { { 1, 1, true }, { 3, 1, true }, { 1, 5, false }, { 0, 1, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << ", position " << c.position);
        double reduction[2] = {};

        for (int k = 0; k < 2; ++k)
        {
            auto model = prepared<BV670>();
            model->setStereoMode (c.mode);
            model->setTimeConstantA (c.position);
            model->setThresholdDb (-30.0);

            // Channel A gets x; channel B x as well, or silence. In the M/S modes the
            // channels are encoded: left only, or half of x on both sides.
            const bool oneChannel = k == 1;
            // 64 samples are short enough for the reading to fall into the attack, where its speed
            // shows. The same seed gives both runs the same x.
            const auto x = noise (64, 0.5f, 7).left;
            Stereo audio (x.size());

            for (size_t i = 0; i < x.size(); ++i)
            {
                // Mid is left plus right, side is left minus right. With x on the left alone both
                // are x; with half of x on each side mid is x and side is zero.
                if (c.mode >= 2)
                {
                    audio.left[i] = oneChannel ? 0.5f * x[i] : x[i];
                    audio.right[i] = oneChannel ? 0.5f * x[i] : 0.0f;
                }
                else
                {
                    audio.left[i] = x[i];
                    audio.right[i] = oneChannel ? 0.0f : x[i];
                }
            }

            run (*model, audio);
            reduction[k] = model->getGainReductionBDb();
        }

        ASSERT_LT (reduction[0], -1.0);

        // A slower attack leaves the reduction nearer to zero, hence the greater-than. In the
        // other cases channel A must not depend on channel B's level at all, which exact equality
        // tests.
        if (c.slower)
            EXPECT_GT (reduction[1], reduction[0] + 0.5);
        else
            EXPECT_EQ (reduction[1], reduction[0]);
    }
}

// Listen puts out the detector signal: at 25 Hz or below the two sidechain sections are
// left out, and a request above 500 Hz acts as 500 Hz.
TEST (BV670Circuit, SidechainHighPassRangeOnTheListenSignal)
{
    struct Case { double hz; double referenceHz; bool identical; };
    // Each limit is tried from both sides: 25 matches 20 and 26 does not; 2000 matches 500 and 400
    // does not.
    const Case cases[] = { { 25.0, 20.0, true }, { 2000.0, 500.0, true }, { 26.0, 20.0, false }, { 400.0, 500.0, false } };

    const auto input = noise (4000, 0.5f, 8);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hz);
        auto model = prepared<BV670>();
        auto reference = prepared<BV670>();
        model->setSidechainHpfHz (c.hz);
        reference->setSidechainHpfHz (c.referenceHz);
        // Listening brings the filter straight to the output; otherwise a change of its frequency
        // would show only through the gain.
        model->setSidechainListen (true);
        reference->setSidechainListen (true);

        auto a = input, b = input;
        run (*model, a);
        run (*reference, b);
        EXPECT_EQ (a.left == b.left && a.right == b.right, c.identical);
        EXPECT_LE (model->getSidechainHpfHz(), 500.0);
    }
}

TEST (BV670Circuit, ExternalSidechainDetectsFromTheKeyOrOwnInputWithoutKey)
{
    struct Case { float inputLevel; float keyLevel; bool giveKey; bool expectReduction; };
    // A quiet input with a loud key must be reduced, and a loud input with a silent key must not.
    // A silent key therefore differs from a null one, where the model detects from its own input.
    const Case cases[] =
    {
        { 0.001f, 0.9f, true, true },
        { 0.9f, 0.0f, true, false },
        { 0.9f, 0.0f, false, true },
    };

    for (const auto& c : cases)
    {
        auto model = prepared<BV670>();
        model->setThresholdDb (-20.0);
        model->setExternalSidechain (true);
        auto audio = noise (4000, c.inputLevel, 9);
        const auto key = noise (4000, c.keyLevel, 10);
        run (*model, audio, c.giveKey ? &key : nullptr);

        if (c.expectReduction)
            EXPECT_LT (model->getGainReductionDb(), -3.0);
        else
            EXPECT_EQ (model->getGainReductionDb(), 0.0);
    }
}

// Below 0.01 the colour stages are off and, without gain reduction, the model is linear;
// the DC blocker stays in the path.
TEST (BV670Circuit, CharacterBelowOneHundredthLeavesALinearPath)
{
    struct Case { double character; bool linear; };

    for (const Case c : { Case { 0.0, true }, Case { 0.009, true }, Case { 1.0, false } })
    {
        SCOPED_TRACE (c.character);
        const auto input = noise (8000, 0.25f, 11);
        auto once = input;
        auto twice = scaled (input, 2.0f, 2.0f);

        // Each level gets a new model, so nothing left from the first run enters the second. The
        // threshold of 0 dB keeps the gain computer out, as the assertion confirms.
        for (auto* audio : { &once, &twice })
        {
            auto model = prepared<BV670>();
            model->setThresholdDb (0.0);
            model->setCharacter (c.character);
            run (*model, *audio);
            ASSERT_EQ (model->getGainReductionDb(), 0.0);
        }

        // A linear path doubles its output when its input doubles, so what remains of twice - 2 *
        // once comes from the colour stages.
        double deviation = 0.0;
        for (size_t i = 0; i < once.left.size(); ++i)
            deviation = std::max (deviation, (double) std::abs (twice.left[i] - 2.0f * once.left[i]));

        if (c.linear)
            EXPECT_LT (deviation, 1.0e-6);
        else
            EXPECT_GT (deviation, 1.0e-3);
    }

    auto model = prepared<BV670>();
    model->setCharacter (0.0);
    // After 88200 samples a constant 0.1 must have sunk below 1.0e-4, a fall of 60 dB, even with
    // the colour stages off.
    Stereo dc (88200, 0.1f);
    run (*model, dc);
    EXPECT_LT (std::abs (dc.left.back()), 1.0e-4f);
}

TEST (BV670Circuit, StepSettingsAreClampedToTheirRanges)
{
    struct Case { int given; int position; int mode; };

    // One number goes to all three setters. Positions are limited to 1..6 and the mode to 0..3, so
    // 6 is kept as a position but becomes mode 3.
    for (const Case c : { Case { -3, 1, 0 }, Case { 0, 1, 0 }, Case { 2, 2, 2 }, Case { 6, 6, 3 }, Case { 9, 6, 3 } })
    {
        BV670 model;
        model.setTimeConstantA (c.given);
        model.setTimeConstantB (c.given);
        model.setStereoMode (c.given);
        EXPECT_EQ (model.getTimeConstantA(), c.position) << c.given;
        EXPECT_EQ (model.getTimeConstantB(), c.position) << c.given;
        EXPECT_EQ (model.getStereoMode(), c.mode) << c.given;
    }
}

TEST (BV670Circuit, NanSettingsFallBackToSafeValues)
{
    using Setter = void (BV670::*) (double);
    struct Case { Setter setter; double fallback; };
    const Case cases[] =
    {
        { &BV670::setInputGainDb, 0.0 },
        { &BV670::setMakeupDb, 0.0 },
        { &BV670::setThresholdDb, 0.0 },
        { &BV670::setThresholdBDb, 0.0 },
        { &BV670::setGainBDb, 0.0 },
        { &BV670::setMix, 0.0 },
        { &BV670::setCharacter, 0.0 },
        { &BV670::setThresholdKnobA, 0.0 },
        { &BV670::setSidechainHpfHz, 20.0 },
    };

    const auto input = noise (8000, 0.9f, 12);

    for (const auto& c : cases)
    {
        auto withNan = prepared<BV670>();
        auto withFallback = prepared<BV670>();

        for (auto* model : { withNan.get(), withFallback.get() })
        {
            // Mode 3 with the link clear makes channel B's settings count, so a NaN in them can
            // show. The thresholds, mix and filter start away from their fallbacks: a setter that
            // ignored NaN and kept -30 dB would not match the model set to 0.
            model->setStereoMode (3);
            model->setControlLink (false);
            model->setThresholdDb (-30.0);
            model->setThresholdBDb (-36.0);
            model->setMix (0.7);
            model->setSidechainHpfHz (200.0);
        }

        (withNan.get()->*c.setter) (std::numeric_limits<double>::quiet_NaN());
        (withFallback.get()->*c.setter) (c.fallback);

        auto a = input, b = input;
        run (*withNan, a);
        run (*withFallback, b);
        // NaN is unequal to itself, so a NaN sample in either output fails these comparisons as
        // well.
        EXPECT_EQ (a.left, b.left);
        EXPECT_EQ (a.right, b.right);
    }
}

TEST (BV670Circuit, EmptyBlockLeavesBuffersAndReturnsTheNeedle)
{
    auto model = prepared<BV670>();
    model->setStereoMode (0);
    model->setThresholdDb (-40.0);
    auto audio = noise (2000, 0.8f, 13);
    run (*model, audio);
    const double needles[3] = { model->getMeterGr(), model->getMeterGrB(), model->getMeterGrC() };
    // Channel B's needle must have moved, or a call that simply returned 0 would pass for one that
    // returns the needle.
    ASSERT_LT (needles[2], 0.0);

    float left[4] = { 0.5f, 0.5f, 0.5f, 0.5f };
    float right[4] = { 0.25f, 0.25f, 0.25f, 0.25f };

    for (const int n : { 0, -3 })
    {
        // A count of zero or below means nothing to do: the call returns channel B's needle as it
        // stood and must not touch the samples, which a negative count would otherwise put at
        // risk.
        EXPECT_NEAR (model->process (left, right, nullptr, nullptr, n), needles[2], 1.0e-12) << n;
        EXPECT_NEAR (model->getMeterGr(), needles[0], 1.0e-12);
        EXPECT_NEAR (model->getMeterGrB(), needles[1], 1.0e-12);
    }

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (left[i], 0.5f);
        EXPECT_EQ (right[i], 0.25f);
    }
}

// Non-finite or huge input and key never produce a non-finite sample or meter, the
// output stays within +-10, and the model comes back to what a fresh one does.
TEST (BV670Circuit, SurvivesNonFiniteAndHugeInputAndRecovers)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 3.0e38f, -3.0e38f };

    struct Case { int mode; bool key; };

    for (const Case c : { Case { 1, false }, Case { 3, false }, Case { 0, true }, Case { 2, true } })
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << (c.key ? ", key" : ""));
        auto model = prepared<BV670>();
        model->setStereoMode (c.mode);
        model->setMakeupDb (50.0);
        model->setExternalSidechain (c.key);

        Stereo audio (44100 / 10);
        Stereo key (audio.left.size());

        // The four buffers start at different places in the list, so NaN, infinity and huge values
        // meet at the same sample. 3.0e38 is close to the largest float, and the sum of two such
        // values overflows.
        for (size_t i = 0; i < audio.left.size(); ++i)
        {
            audio.left[i] = bad[i % 5];
            audio.right[i] = bad[(i + 2) % 5];
            key.left[i] = bad[(i + 1) % 5];
            key.right[i] = bad[(i + 3) % 5];
        }

        run (*model, audio, &key);

        for (size_t i = 0; i < audio.left.size(); ++i)
        {
            // A comparison with NaN is false, so this one check rejects NaN, infinity and finite
            // values beyond the limit.
            ASSERT_TRUE (std::abs (audio.left[i]) <= 10.0f) << i;
            ASSERT_TRUE (std::abs (audio.right[i]) <= 10.0f) << i;
        }

        for (const double meter : { model->getMeterGr(), model->getMeterGrB(), model->getMeterGrC(),
                                    model->getGainReductionDb(), model->getAuxMeter() })
            ASSERT_TRUE (std::isfinite (meter));

        auto fresh = prepared<BV670>();
        for (auto* m : { model.get(), fresh.get() })
        {
            m->setStereoMode (c.mode);
            m->setMakeupDb (0.0);
            m->setExternalSidechain (false);
        }

        const auto quiet = sine (44100 * 5, 440.0, 44100.0, 0.3f, 0.2f);
        auto recovered = quiet, expected = quiet;
        run (*model, recovered);
        run (*fresh, expected);

        // The last 1000 of five seconds are compared, which gives slow releases and filters time
        // to forget the bad input. The tolerance allows for a small remainder.
        for (size_t i = recovered.left.size() - 1000; i < recovered.left.size(); ++i)
        {
            ASSERT_NEAR (recovered.left[i], expected.left[i], 1.0e-4) << i;
            ASSERT_NEAR (recovered.right[i], expected.right[i], 1.0e-4) << i;
        }

        EXPECT_NEAR (model->getMeterGr(), fresh->getMeterGr(), 1.0e-2);
    }
}

// The copy takes the whole state, rate and settings included: both continue alike.
TEST (BV670Circuit, CopyStateContinuesExactly)
{
    auto source = prepared<BV670> (44100.0);
    source->setStereoMode (3);
    source->setControlLink (false);
    source->setTimeConstantA (6);
    source->setTimeConstantB (5);
    source->setThresholdDb (-32.0);
    source->setThresholdBDb (-40.0);
    source->setThresholdKnobA (0.3);
    source->setThresholdKnobB (0.95);
    source->setGainBDb (3.0);
    source->setMakeupDb (2.0);
    source->setCharacter (1.5);
    source->setSidechainHpfHz (100.0);
    source->setMix (0.8);

    auto warmUp = noise (22050, 0.7f, 14);
    run (*source, warmUp);

    // The target starts at another rate and with other audio in its history, so a delay, envelope
    // or setting of its own that survived the copy would show in the comparison.
    auto copy = prepared<BV670> (96000.0);
    auto other = noise (5000, 0.9f, 15);
    run (*copy, other);
    copy->copyStateFrom (*source);
    // 23 is the figure for 44.1 kHz; at the 96 kHz it was prepared with, the copy would report 7.
    EXPECT_EQ (copy->getLatencySamples(), 23);

    const auto input = noise (20000, 0.7f, 16);
    auto a = input, b = input;
    run (*source, a);
    run (*copy, b);

    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
    EXPECT_EQ (copy->getMeterGr(), source->getMeterGr());
    EXPECT_EQ (copy->getMeterGrB(), source->getMeterGrB());
    EXPECT_EQ (copy->getMeterGrC(), source->getMeterGrC());
    EXPECT_EQ (copy->getAuxMeter(), source->getAuxMeter());
    EXPECT_EQ (copy->staticCurve (-10.0), source->staticCurve (-10.0));
}

// In a slot, a setting change of the running model fades from a copy that keeps the
// old setting to the model with the new one: a 150 ms raised cosine that starts at
// once. The references are slots that keep the old setting and that change it at once.
TEST (BV670Circuit, SettingChangeInASlotFadesFromTheRunningCopy)
{
    const double fs = 44100.0;
    // 150 ms at 44.1 kHz. The fade ends near sample 13232 + 6615 = 19847, which leaves about 2000
    // samples to check what follows it.
    const int fade = 6615;
    const size_t at = 13232;        // where the loud passage ends, on a block edge
    const size_t total = 21856;

    using Setting = std::function<void (BV670&)>;
    struct Case { const char* name; Setting setUp; Setting change; };
    // Channel B's own time constant counts only with the control link clear, and mode 0 keeps the
    // channels from sharing an averaged release; hence the set-up in the second case.
    const Case cases[] =
    {
        { "timeConstantA", [] (BV670&) {}, [] (BV670& m) { m.setTimeConstantA (4); } },
        { "timeConstantB", [] (BV670& m) { m.setControlLink (false); m.setStereoMode (0); },
                           [] (BV670& m) { m.setTimeConstantB (4); } },
        { "stereoMode", [] (BV670&) {}, [] (BV670& m) { m.setStereoMode (2); } },
    };

    auto input = sine (total, 997.0, fs, 0.8f, 0.5f);
    // The drop by 20 dB starts the release at the moment of the change, which is where the old and
    // new time constants part.
    for (size_t i = at; i < total; ++i)
    {
        input.left[i] *= 0.1f;
        input.right[i] *= 0.1f;
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        enum { kept, changed, faded };
        std::unique_ptr<CompressorSlotEngine> engines[3];
        Stereo outputs[3] = { input, input, input };

        for (auto& engine : engines)
        {
            engine = std::make_unique<CompressorSlotEngine>();
            engine->prepare (fs, 512);
            // Pointer and index are set by hand and have to name the same model, entry 6.
            engine->activeCircuit = engine->circuits[6].get();
            engine->circuitIndex = 6;
            c.setUp (engine->bv670());
        }

        for (size_t pos = 0; pos < total; pos += 16)
        {
            if (pos == at)
            {
                // This must come before the change: it sets aside a copy of the running model, and
                // the copy has to hold the old setting. The changed engine gets no such call and
                // switches at once.
                ASSERT_TRUE (engines[faded]->startSpareCrossfade());
                c.change (engines[changed]->bv670());
                c.change (engines[faded]->bv670());
            }

            for (int k = 0; k < 3; ++k)
                engines[k]->process (outputs[k].left.data() + pos, outputs[k].right.data() + pos, nullptr, nullptr, 16);

            // 6608 is the last block edge before the 6615 samples of the fade are over, so the
            // copy must still be the outgoing circuit.
            if (pos + 16 == at + 6608)
            {
                EXPECT_EQ (engines[faded]->outgoingCircuit.load(), engines[faded]->spareBV670.get());
            }
        }

        EXPECT_EQ (engines[faded]->outgoingCircuit.load(), nullptr);

        // The fade shows in the output later by this many samples, so the expected weight below is
        // shifted by the same amount.
        const int stage = engines[faded]->characterLatencySamples();
        double difference = 0.0;

        for (size_t i = 0; i < total; ++i)
        {
            const double r = std::clamp (((double) i - stage - (double) at) / fade, 0.0, 1.0);
            // The weight of the new setting is 0 at r = 0, 0.5 halfway and 1 at the end. Because r
            // is clamped, the same formula demands the kept output before the fade and the changed
            // output after it.
            const double w = 0.5 - 0.5 * std::cos (pi * r);

            for (auto channel : { &Stereo::left, &Stereo::right })
            {
                const double o = (outputs[kept].*channel)[i];
                const double a = (outputs[changed].*channel)[i];
                ASSERT_NEAR ((outputs[faded].*channel)[i], o + (a - o) * w, 1.0e-6) << "sample " << i;

                if (r > 0.0 && r < 1.0)
                    difference = std::max (difference, std::abs (a - o));
            }
        }

        // If the old and new settings sounded alike during the fade, a missing fade would pass the
        // sample checks too.
        EXPECT_GT (difference, 0.01);
    }
}
