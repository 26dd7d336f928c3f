/*
 * Checks how slot parameters travel from the host into the compressor engines. One route is
 * setPlain, which changes a parameter as a host does and leaves a bit in slotDirtyBits for
 * discrete slot parameters. The other is applySlotParameter, called here directly with a kind and
 * a plain value, which updates the engine's cached fields and the circuit models behind them.
 * Changing the circuit type in a prepared slot also starts a fade, so tests that need a settled
 * slot call runModel and then finishFade. Several tests write engine fields by hand first, because
 * the next apply call is what pushes them to the model.
 */
#include "circuits/CompressorSlotEngine.h"
#include "circuits/FetModel.h"
#include "circuits/TT1B.h"
#include "processor/FerrowCompressorProcessor.h"
#include "support/ModelSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{
    // Positions in the discrete list, which are also the kinds of applySlotParameter.
    enum Kind
    {
        // A kind is also a bit number in slotDirtyBits: circuitType is kind 0 and sets 1u << 0,
        // dcThresholdB is kind 18 and sets 1u << 18. Reordering the discrete list therefore means
        // renumbering these values and the bare 13 used below for timeConstantB.
        circuitTypeKind = 0, autoGainKind = 1, scOffKind = 3, scListenKind = 4, allButtonsInKind = 7,
        timeConstantKind = 8, stereoModeKind = 9, el8AudioKind = 10
    };

    class ParameterIntake : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Preparing matters: a slot that was not prepared switches circuits without a fade,
            // and the fade tests would find no outgoing circuit.
            processor = std::make_unique<FerrowCompressorProcessor>();
            processor->prepareToPlay (44100.0, 512);
        }

        // Slots count from 0 here, while parameter IDs count from 1, so slot 4 belongs to "_s5".
        // The index is not checked.
        CompressorSlotEngine& engine (int slot) { return *processor->slotEngines[(size_t) slot]; }

        // Takes the value in the parameter's own units and converts it, since the host setter
        // expects 0 to 1. A failed ASSERT leaves this helper but not the test that called it.
        void setPlain (const juce::String& id, float value)
        {
            auto* parameter = processor->parameters.getParameter (id);
            ASSERT_NE (parameter, nullptr) << id;
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        void clearDirtyBits()
        {
            for (auto& word : processor->slotDirtyBits)
                word.store (0);
        }

        // The slot runs circuit type 'type', as its parameter says.
        void runModel (int slot, int type)
        {
            // Both steps are needed: the direct call switches the engine, and the parameter keeps
            // the stored type in agreement with it.
            setPlain (makeSlotParamId ("circuitType", slot), (float) type);
            processor->applySlotParameter (slot, circuitTypeKind, (float) type);
            ASSERT_EQ (engine (slot).circuitIndex, type);
        }

        // Runs silence through the slot until a model fade has ended.
        void finishFade (int slot)
        {
            // 4096 zero samples in blocks of 16 make 256 calls, about 93 ms at 44.1 kHz. The
            // length must stay a multiple of 16, or the last block would run past the vectors.
            std::vector<float> left (4096), right (4096);
            for (size_t pos = 0; pos < left.size(); pos += 16)
                engine (slot).process (left.data() + pos, right.data() + pos, nullptr, nullptr, 16);
            // A null outgoing circuit is the sign that no fade is running.
            ASSERT_EQ (engine (slot).outgoingCircuit.load(), nullptr);
        }

        std::unique_ptr<FerrowCompressorProcessor> processor;
    };
} // namespace

TEST_F (ParameterIntake, OnlyDiscreteSlotParametersSetDirtyBits)
{
    struct Case { const char* id; float first, second; int slot; std::uint32_t word; };
    // threshold is a continuous parameter and chainSize belongs to no slot, so both must leave
    // every word at 0.
    const Case cases[] = {
        { "threshold_s5", -30.0f, -10.0f, 4, 0 },
        { "chainSize", 3.0f, 5.0f, 0, 0 },
        { "autoRelease_s5", 1.0f, 0.0f, 4, 1u << 2 },     // two changes leave one bit
        { "circuitType", 4.0f, 6.0f, 0, 1u << 0 },
        { "dcThresholdB_s10", 0.2f, 0.7f, 9, 1u << 18 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        clearDirtyBits();
        setPlain (c.id, c.first);
        setPlain (c.id, c.second);

        // The whole word is compared in all slots, so a stray bit beside the right one, or the
        // right bit in a neighbouring slot, fails too.
        for (int k = 0; k < numSlots; ++k)
            EXPECT_EQ (processor->slotDirtyBits[(size_t) k].load(), k == c.slot ? c.word : 0u) << "slot " << k;
    }
}

// 2.5 must give 3, which rules out rounding half to even. 8.7 rounds to 9 and is then held at 8,
// the last type.
TEST_F (ParameterIntake, CircuitTypeRoundsHalfAwayFromZeroAndClamps)
{
    struct Case { float value; int type; };
    for (const Case c : { Case { 2.5f, 3 }, Case { 8.7f, 8 }, Case { -1.0f, 0 }, Case { 1.4f, 1 } })
    {
        processor->applySlotParameter (1, circuitTypeKind, c.value);
        EXPECT_EQ (engine (1).circuitIndex, c.type) << c.value;
        // The cases follow each other without finishFade, so a switch may arrive while the
        // previous fade still runs; the active circuit must change at once all the same.
        EXPECT_EQ (engine (1).activeCircuit.load(), engine (1).circuits[(size_t) c.type].get()) << c.value;
    }
}

// Unlike the circuit type, these kinds drop the fraction: auto gain 1.9 becomes 1. Time constants
// arrive as choice indexes, so 5 is cached as 6, and an audio mode of 7 is held at the top mode,
// 2.
TEST_F (ParameterIntake, SteppedValuesTruncateAndTimeConstantsCountFromOne)
{
    struct Case { int kind; float value; std::function<int (CompressorSlotEngine&)> cached; int expected; };
    const Case cases[] = {
        { timeConstantKind, 0.0f, [] (CompressorSlotEngine& e) { return e.timeConstantA.load(); }, 1 },
        { timeConstantKind, 5.0f, [] (CompressorSlotEngine& e) { return e.timeConstantA.load(); }, 6 },
        { 13, 2.0f, [] (CompressorSlotEngine& e) { return e.timeConstantB.load(); }, 3 },
        { autoGainKind, 1.9f, [] (CompressorSlotEngine& e) { return e.autoGainMode.load(); }, 1 },
        { el8AudioKind, 7.0f, [] (CompressorSlotEngine& e) { return e.el8AudioMode.load(); }, 2 },
    };

    for (const auto& c : cases)
    {
        processor->applySlotParameter (2, c.kind, c.value);
        EXPECT_EQ (c.cached (engine (2)), c.expected) << "kind " << c.kind << ", value " << c.value;
    }
}

// Types 3 and 4 turn all buttons on by themselves from a ratio of 38.5, but not at 38.4. Type 1
// ignores the ratio and follows its switch.
TEST_F (ParameterIntake, AllButtonsAreForcedOnFetSlotsAtTheTopRatio)
{
    struct Case { int type; double ratio; bool switchOn; bool expected; };
    const Case cases[] = {
        { 3, 38.5, false, true },
        { 3, 38.4, false, false },
        { 4, 38.5, false, true },
        { 1, 38.5, false, false },
        { 1, 4.0, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << c.type << ", ratio " << c.ratio << ", switch " << c.switchOn);
        const int slot = 3;
        runModel (slot, c.type);
        setPlain (makeSlotParamId ("allButtonsIn", slot), c.switchOn ? 1.0f : 0.0f);
        // The ratio is taken from the smoothed values, where index 2 holds it, so setting the
        // ratio parameter would not reach this rule. It must be in place before the apply call.
        processor->smoothedSlotValues[slot][2] = c.ratio;

        // The value passed is 0 even when the switch is on, and the last case still expects true:
        // the switch is read from the parameter, not from this argument.
        processor->applySlotParameter (slot, allButtonsInKind, 0.0f);

        EXPECT_EQ (engine (slot).allButtons, c.expected);
        EXPECT_EQ (processor->allButtonsState[slot], c.expected ? 1 : 0);
        // For a circuit that is no FetModel the cast gives null, and the engine's flag and the
        // processor's state are the whole check.
        if (auto* fet = dynamic_cast<FetModel*> (engine (slot).circuits[(size_t) c.type].get()))
        {
            EXPECT_EQ (fet->isAllButtons(), c.expected);
        }
    }
}

// The character amount goes to one place at a time. With type 7 in mode 2 the model gets 0.6 and
// the slot's own stage 0; with mode 0, or with another type running, the stage gets 0.6 and the
// model 0.
TEST_F (ParameterIntake, El8AudioMovesCharacterToTheVaDovModelOnlyWhileItRuns)
{
    struct Case { int type; int mode; double stage; double model; };
    const Case cases[] = {
        { 7, 2, 0.0, 0.6 },
        { 7, 0, 0.6, 0.0 },
        { 0, 2, 0.6, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << c.type << ", mode " << c.mode);
        const int slot = 5;
        runModel (slot, c.type);
        // Set after runModel and before the apply call, which splits this cached amount between
        // the stage and the model.
        engine (slot).characterAmount = 0.6;

        processor->applySlotParameter (slot, el8AudioKind, (float) c.mode);

        EXPECT_DOUBLE_EQ (engine (slot).character.amountTarget, c.stage);
        EXPECT_DOUBLE_EQ (engine (slot).bvel8().distortionTarget, c.model);
        // The mode reaches the model even when another circuit runs; the amount is what depends on
        // the running type.
        EXPECT_EQ (engine (slot).bvel8().getAudioMode(), c.mode);
    }
}

TEST_F (ParameterIntake, SidechainOffOpensBothFiltersAndOffAgainRestoresThem)
{
    const int slot = 0;

    // A model without a sidechain low-pass is always given 20 kHz.
    runModel (slot, 8);
    engine (slot).sidechainHpfHz = 300.0;
    engine (slot).sidechainLpfHz = 800.0;
    auto& model = dynamic_cast<TT1B&> (*engine (slot).circuits[8]);

    // Switching off changes what the model is given and leaves the engine's cached 300 Hz alone,
    // which is how the second call can restore it.
    processor->applySlotParameter (slot, scOffKind, 1.0f);
    EXPECT_EQ (model.getSidechainHpfHz(), 20.0);
    EXPECT_EQ (model.getSidechainLpfHz(), 20000.0);
    processor->applySlotParameter (slot, scOffKind, 0.0f);
    EXPECT_EQ (model.getSidechainHpfHz(), 300.0);
    EXPECT_EQ (model.getSidechainLpfHz(), 20000.0);

    // The BV-D1 has a low-pass: listen to its filtered detector with a 5 kHz tone.
    runModel (slot, 0);
    engine (slot).sidechainLpfHz = 500.0;
    processor->applySlotParameter (slot, scListenKind, 1.0f);

    // Returns the output level relative to the input sine's RMS, so 1.0 means the tone passed
    // unchanged. The first 4096 samples are left out, as they hold the fade from type 8 and the
    // filter's settling.
    const auto listenLevel = [this, slot] (bool sidechainOff)
    {
        processor->applySlotParameter (slot, scOffKind, sidechainOff ? 1.0f : 0.0f);
        std::vector<float> left (8192), right (8192);
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = (float) (0.5 * std::sin (2.0 * 3.141592653589793 * 5000.0 * (double) i / 44100.0));
        for (size_t pos = 0; pos < left.size(); pos += 16)
            engine (slot).process (left.data() + pos, right.data() + pos, nullptr, nullptr, 16);
        return bv3ntest::rms (left, 4096, left.size()) / (0.5 / std::sqrt (2.0));
    };

    // 5 kHz lies ten times above the 500 Hz cutoff, where even a first-order low-pass lets through
    // only about 0.1. The third call shows that the cutoff comes back after being opened.
    EXPECT_LT (listenLevel (false), 0.2);
    EXPECT_NEAR (listenLevel (true), 1.0, 0.02);
    EXPECT_LT (listenLevel (false), 0.2);
}

TEST_F (ParameterIntake, CircuitSwitchFadesOnlyInAPreparedSlot)
{
    {
        SCOPED_TRACE ("prepared, BV-D1 to BV-2A");
        auto& e = engine (4);
        // Read before the switch, since this circuit then becomes the outgoing one.
        auto* previous = e.activeCircuit.load();
        processor->slotHoldMask[4].store (0x208);
        processor->pendingSwitchGainDb[4].store (-6.0f);

        processor->applySlotParameter (4, circuitTypeKind, 5.0f);

        EXPECT_EQ (e.activeCircuit.load(), e.circuits[5].get());
        EXPECT_EQ (e.outgoingCircuit.load(), previous);
        EXPECT_FALSE (e.crossfadeRaisedCosine);
        // The fade starts below zero by the new model's latency: at one linear step a sample, the
        // position reaches 0 after latencySamples samples.
        EXPECT_DOUBLE_EQ (e.crossfadePosition, -(e.crossfadeLinearStep * e.latencySamples));
        // The pending -6 dB becomes the outgoing circuit's gain, about 0.501. It is reset to 0
        // once used, so it cannot carry over into the next switch.
        EXPECT_NEAR (e.outgoingGain, std::pow (10.0, -6.0 / 20.0), 1e-9);

        // The held gains jump to their new values at the switch.
        EXPECT_EQ (processor->slotHoldMask[4].load(), 0u);
        EXPECT_EQ (processor->slotSnapMask[4].load(), 0x208u);
        EXPECT_EQ (processor->pendingSwitchGainDb[4].load(), 0.0f);
    }

    {
        SCOPED_TRACE ("the same model again only pushes the cached values");
        auto& e = engine (6);
        runModel (6, 5);
        // Needed because runModel itself starts a fade, which would leave an outgoing circuit and
        // hide whether the repeated call started one.
        finishFade (6);
        e.thresholdDb = -33.0;

        processor->applySlotParameter (6, circuitTypeKind, 5.0f);

        EXPECT_EQ (e.outgoingCircuit.load(), nullptr);
        // The BV-2A's curve starts to reduce just above its threshold.
        EXPECT_EQ (e.circuits[5]->staticCurve (-33.0), -33.0);
        EXPECT_LT (e.circuits[5]->staticCurve (-32.99), -32.99);
    }

    {
        SCOPED_TRACE ("unprepared");
        FerrowCompressorProcessor idle;
        auto& e = *idle.slotEngines[4];

        idle.applySlotParameter (4, circuitTypeKind, 5.0f);

        EXPECT_EQ (e.activeCircuit.load(), e.circuits[5].get());
        EXPECT_EQ (e.outgoingCircuit.load(), nullptr);
    }
}

// The running model takes the new setting at once while the spare, still on the old one, fades
// out. The earlier model fade must be finished first, or no copy would be used, as the last part
// shows.
TEST_F (ParameterIntake, Bv670SettingChangeFadesFromACopyOfTheRunningModel)
{
    const int slot = 7;
    auto& e = engine (slot);
    runModel (slot, 6);
    finishFade (slot);
    const int before = e.stereoMode;

    processor->applySlotParameter (slot, stereoModeKind, (float) (before + 1));

    ASSERT_EQ (e.outgoingCircuit.load(), e.spareBV670.get());
    EXPECT_TRUE (e.crossfadeRaisedCosine);
    EXPECT_EQ (e.crossfadePosition, 0.0);
    EXPECT_EQ (e.stereoMode, before + 1);
    EXPECT_EQ (e.bv670().getStereoMode(), before + 1);
    EXPECT_EQ (e.spareBV670->getStereoMode(), before);

    // A second change during the fade only updates the setting.
    e.crossfadePosition = 0.3;
    // The position was moved to 0.3 so that a restarted fade would show as a jump back to 0.
    processor->applySlotParameter (slot, stereoModeKind, (float) (before + 2));
    EXPECT_EQ (e.outgoingCircuit.load(), e.spareBV670.get());
    EXPECT_EQ (e.crossfadePosition, 0.3);
    EXPECT_EQ (e.bv670().getStereoMode(), before + 2);
    EXPECT_EQ (e.spareBV670->getStereoMode(), before);

    // During a model fade a time-constant change takes effect at once, without the copy.
    const int other = 8;
    auto& f = engine (other);
    auto* previous = f.activeCircuit.load();
    processor->applySlotParameter (other, circuitTypeKind, 6.0f);
    ASSERT_EQ (f.outgoingCircuit.load(), previous);
    processor->applySlotParameter (other, timeConstantKind, 3.0f);
    EXPECT_EQ (f.outgoingCircuit.load(), previous);
    EXPECT_EQ (f.bv670().getTimeConstantA(), 4);
}

TEST_F (ParameterIntake, SlotsAndKindsOutOfRangeAreIgnored)
{
    struct Case { int slot; int kind; };
    // Slot 10 and kind 19 are each one past the end. Were a call accepted, its value of 2 would
    // show as auto gain 2 or circuit 2, so all slots are checked for their initial 0.
    for (const Case c : { Case { -1, autoGainKind }, Case { 10, autoGainKind }, Case { 1000, circuitTypeKind },
                          Case { 0, 19 }, Case { 0, -1 } })
    {
        processor->applySlotParameter (c.slot, c.kind, 2.0f);

        for (int k = 0; k < numSlots; ++k)
        {
            EXPECT_EQ (engine (k).autoGainMode, 0) << c.slot << "/" << c.kind;
            EXPECT_EQ (engine (k).circuitIndex, 0) << c.slot << "/" << c.kind;
        }
    }
}

TEST_F (ParameterIntake, ReapplyPushesEverySlotValue)
{
    const int slot = 2;
    const auto id = [slot] (const char* base) { return makeSlotParamId (base, slot); };
    setPlain (id ("circuitType"), 6.0f);
    setPlain (id ("timeConstant"), 2.0f);
    setPlain (id ("makeupGain"), 6.0f);
    setPlain (id ("outputGain"), -3.0f);
    setPlain (id ("outComp"), 1.0f);
    setPlain (id ("outCompRef"), 2.0f);
    setPlain (id ("scHPF"), 300.0f);
    setPlain (id ("scOff"), 1.0f);
    setPlain (id ("distortion"), 0.4f);
    setPlain (id ("mix"), 0.5f);
    setPlain (id ("el8Audio"), 1.0f);
    // Set to true beforehand so that the closing loop shows the flag leaves input drive mode off
    // in all slots.
    processor->fetLegacyLevel = true;

    processor->reapplySlotParameters();

    auto& e = engine (slot);
    EXPECT_FALSE (processor->smoothingPrimed);
    EXPECT_EQ (e.activeCircuit.load(), e.circuits[6].get());
    EXPECT_EQ (e.timeConstantA, 3);
    EXPECT_EQ (e.bv670().getTimeConstantA(), 3);
    // With compensation on, the makeup gain above the reference is taken off the output: -3 - (6 -
    // 2) = -7 dB, a factor of about 0.447.
    EXPECT_NEAR (e.outputGainLinear, std::pow (10.0, (-3.0 - (6.0 - 2.0)) / 20.0), 1e-6);
    EXPECT_EQ (e.sidechainHpfHz, 300.0);
    // The engine remembers 300 Hz while the model gets 20 Hz, because scOff is on.
    EXPECT_EQ (e.bv670().getSidechainHpfHz(), 20.0);
    EXPECT_NEAR (e.character.amountTarget, 0.4, 1e-6);
    EXPECT_NEAR (e.character.slotMix, 0.5, 1e-6);
    EXPECT_EQ (e.el8AudioMode, 1);
    EXPECT_EQ (e.bvel8().getAudioMode(), 1);

    for (int k = 0; k < numSlots; ++k)
        EXPECT_FALSE (engine (k).inputDriveMode) << k;
}
