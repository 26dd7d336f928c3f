#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

using bv3ntest::ProcessorHarness;

namespace
{
// What the editor does when the user picks a model: preparation, then the switch.
void selectModel (ProcessorHarness& h, int slot, int type)
{
    h.processor.prepareCircuitSwitch (slot, type);
    setParameterWithGesture (h.processor.parameters.getParameter (makeSlotParamId ("circuitType", slot)), (float) type / 8.0f);
}

struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    int gestures = 0;
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { gestures += starting ? 1 : 0; }
};
} // namespace

TEST (CircuitSwitch, FetInputDriveMovesMakeupOnASilentInput)
{
    ProcessorHarness h;
    h.set ("threshold_s2", -40.0f);

    selectModel (h, 1, 3); // BV-D1 to BV-76
    EXPECT_NEAR (h.get ("makeupGain_s2"), -10.0f, 1e-4f);
    EXPECT_NEAR (h.get ("outputGain_s2"), 0.0f, 1e-4f);
    EXPECT_EQ (h.processor.slotHoldMask[1].load(), 0x208u);
    EXPECT_FLOAT_EQ (h.processor.pendingSwitchGainDb[1].load(), 0.0f);

    // Between the two FET models there is no input-drive term.
    selectModel (h, 1, 4);
    EXPECT_NEAR (h.get ("makeupGain_s2"), -10.0f, 1e-4f);

    selectModel (h, 1, 0);
    EXPECT_NEAR (h.get ("makeupGain_s2"), 0.0f, 1e-4f);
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

    const double applied = h.processor.compensateOutputForMakeup (0, nullptr, -10.0);
    EXPECT_NEAR (applied, -10.0, 1e-4);
    EXPECT_NEAR (h.get ("makeupGain"), -20.0f, 1e-4f);
    EXPECT_NEAR (h.get ("outputGain"), -5.0f, 1e-4f);

    // Beyond both ranges the rest is dropped.
    double outputPart = 0.0;
    const double more = h.processor.compensateOutputForMakeup (0, &outputPart, -100.0);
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

    for (auto* p : h.processor.getParameters())
        p->removeListener (&counter);

    EXPECT_EQ (counter.gestures, 0);
    EXPECT_EQ (h.processor.slotHoldMask[0].load(), 0u);
    EXPECT_NEAR (h.get ("makeupGain"), 0.0f, 1e-6f);
}

TEST (CircuitSwitch, HeldGainsJumpWhenTheSwitchIsApplied)
{
    ProcessorHarness h (48000.0, 64);
    h.set ("threshold", -40.0f);
    const auto silence = std::vector<float> (4800);
    h.run (silence, silence);

    selectModel (h, 0, 3);
    h.run (std::vector<float> (64), std::vector<float> (64));

    // The switch moved the hold into the snap mask: the new makeup is in force at once.
    EXPECT_EQ (h.processor.slotHoldMask[0].load(), 0u);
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
    EXPECT_EQ (h.processor.getLatencySamples(), 2 * before);
}
