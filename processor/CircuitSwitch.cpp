/*
 * Keeps the loudness steady when a slot changes its circuit type and passes latency changes on to
 * the host. prepareCircuitSwitch compares the static curves of the running model and a temporary
 * one of the new type at the recent peak level, and turns the difference into a gain.
 * compensateOutputForMakeup then spreads that gain over the makeup and output parameters as far as
 * their ranges allow.
 */
#include "processor/FerrowCompressorProcessor.h"

#include "circuits/CircuitFactory.h"
#include "circuits/CircuitTable.h"
#include "circuits/CompressorSlotEngine.h"
#include "circuits/ICompressorCircuit.h"

#include <cmath>

namespace
{
constexpr double circuitLoudnessOffsetDb[9] { 1.32, 2.65, 2.58, -2.06, -1.42, -1.37, -1.32, -1.17, 1.28 };
// Bits 3 and 9, the indices of makeup and output gain in pushSmoothedValue.
constexpr std::uint32_t makeupAndOutputBits = 0x208;

// The automatic gain a model would apply, as the slot engine computes it.
double automaticGainDb (const ICompressorCircuit& circuit, double attackMs, int autoGainMode)
{
    const double s = circuit.staticCurve (0.0);
    const double a = circuit.getCapabilities().hasAttack ? attackMs : 10.0;
    // The attack is multiplied by ln 10 and mapped to 0 to 1; longer attacks give less gain. For
    // 10 ms t is about 0.092 and the factor about 0.133, so a curve output of -12 dB at 0 dB gives
    // roughly 1.6 dB in mode 1.
    const double t = juce::jlimit (0.0, 1.0, (a * 2.302585092994046 - 0.1) / 249.9);
    const double c = std::cbrt (t);
    const double target = autoGainMode == 2 ? -12.0 : 0.0;
    return target - std::exp (-1.0 - 5.0 * c * c) * std::min (s, 0.0);
}

struct ShiftContext
{
    FerrowCompressorProcessor& processor;
    int slot;
    double& remaining;
    double& applied;
};

// Moves one parameter as far as its range allows and leaves the rest in remaining for the next
// call. At 10 with an upper end of 12, a remaining 5 becomes 3.
double shiftGainParameter (ShiftContext& context, const char* baseId)
{
    if (std::abs (context.remaining) < 1e-9)
        return 0.0;

    auto* parameter = context.processor.parameters.getParameter (makeSlotParamId (baseId, context.slot));
    if (parameter == nullptr)
        return 0.0;

    const auto& range = parameter->getNormalisableRange();
    const double current = range.convertFrom0to1 (parameter->getValue());
    const double target = juce::jlimit ((double) range.start, (double) range.end, current + context.remaining);
    const double change = target - current;
    context.remaining -= change;
    context.applied += change;

    if (std::abs (change) > 1e-9)
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (range.convertTo0to1 ((float) target));
        parameter->endChangeGesture();
    }

    return change;
}
} // namespace

void FerrowCompressorProcessor::handleAsyncUpdate()
{
    // The framework's own copy is a plain int, so the audio thread reads ours.
    const int latency = pendingLatency.load();
    reportedLatency.store (latency);
    setLatencySamples (latency);
}

// Makeup takes the gain first and output gets only what did not fit, unless outComp is on and
// output takes it all. The result can be smaller than amountDb when both ranges run out.
double FerrowCompressorProcessor::compensateOutputForMakeup (int slot, double* outputPart, double amountDb)
{
    slot = juce::jlimit (0, numSlots - 1, slot);
    double remaining = amountDb;
    double applied = 0.0;
    ShiftContext context { *this, slot, remaining, applied };

    auto* outComp = parameters.getParameter (makeSlotParamId ("outComp", slot));
    const bool outputCompensates = outComp != nullptr && outComp->convertFrom0to1 (outComp->getValue()) > 0.5f;

    if (! outputCompensates)
        shiftGainParameter (context, "makeupGain");

    const double output = shiftGainParameter (context, "outputGain");

    if (outputPart != nullptr)
        *outputPart = output;

    return applied;
}

void FerrowCompressorProcessor::prepareCircuitSwitch (int slot, int newType)
{
    slot = juce::jlimit (0, numSlots - 1, slot);
    newType = juce::jlimit (0, 8, newType);

    auto* circuitType = parameters.getParameter (makeSlotParamId ("circuitType", slot));
    if (circuitType == nullptr)
        return;

    const int currentType = juce::jlimit (0, 8, (int) std::nearbyint (circuitType->getValue() * 8.0f));
    if (currentType == newType)
        return;

    const auto& engine = *slotEngines[(size_t) slot];
    double g = 0.0;

    // The audio thread runs the slot's models, so the estimate uses a model of the
    // incoming type made for it here, preset from the slot's published values; the
    // real incoming model gets the same values from the switch itself.
    auto* active = engine.activeCircuit.load();
    auto incoming = makeCircuit (newType);
    // The index the engine is running, which can differ from the parameter value read above.
    const int activeType = engine.circuitIndex;

    if (active != nullptr && incoming != nullptr && activeType != newType)
    {
        const double ratio = engine.ratio;
        const bool allButtons = engine.allButtons || (isFetType (newType) && ratio >= 38.5);

        incoming->setThresholdDb (engine.thresholdDb);
        incoming->setInputDriveMode (engine.inputDriveMode);
        incoming->setRatio (ratio);
        incoming->setKnee (engine.knee);
        incoming->setAttackMs (engine.attackMs);
        incoming->setReleaseMs (engine.releaseMs);
        incoming->setAllButtons (allButtons);
        incoming->setThresholdKnobA (engine.thresholdKnobA);
        incoming->setOptoLimit (engine.optoLimit);
        incoming->setTimeConstantA (engine.timeConstantA);

        // Near silence there is no useful level to compare at, so no curve difference is
        // estimated.
        const bool silent = 10.0 * std::log10 (std::max (1e-12, (double) engine.meanSquareLong)) + 3.0 < -70.0;

        if (! silent)
        {
            const double level = 20.0 * std::log10 (std::max (1e-6, (double) engine.peakLong));
            const double outActive = active->staticCurve (level);
            const double outIncoming = incoming->staticCurve (level);
            // The table offset counts in full only from 6 dB of gain reduction upwards; at 3 dB it
            // counts half, and without reduction not at all.
            const double shareActive = juce::jlimit (0.0, 1.0, (level - outActive) / 6.0);
            const double shareIncoming = juce::jlimit (0.0, 1.0, (level - outIncoming) / 6.0);

            g = (outActive - outIncoming)
                - (shareIncoming * circuitLoudnessOffsetDb[newType] - shareActive * circuitLoudnessOffsetDb[juce::jlimit (0, 8, activeType)]);

            const int autoGainMode = engine.autoGainMode;
            if (autoGainMode > 0)
                g += automaticGainDb (*active, engine.attackMs, autoGainMode) - automaticGainDb (*incoming, engine.attackMs, autoGainMode);

            g = juce::jlimit (-24.0, 24.0, g);
        }
    }

    if (! fetLegacyLevel)
    {
        if (auto* threshold = parameters.getParameter (makeSlotParamId ("threshold", slot)))
        {
            // This is the drive that inputDriveText shows for a FET type. With the threshold at
            // -42 it is 12 dB: entering a FET type subtracts it, leaving one adds it, and a change
            // between two FET types cancels out. It is added after the 24 dB limit.
            const double l = -(threshold->convertFrom0to1 (threshold->getValue()) + 30.0);
            g += (isFetType (currentType) ? l : 0.0) - (isFetType (newType) ? l : 0.0);
        }
    }

    if (std::abs (g) < 1e-9)
        return;

    // The hold must be set before the parameters move, or smoothSlotValues would start pushing the
    // new gains into the model that is still running. It expires there by itself if nothing lifts
    // it.
    slotHoldMask[(size_t) slot].fetch_or (makeupAndOutputBits);
    double outputPart = 0.0;
    compensateOutputForMakeup (slot, &outputPart, g);
    pendingSwitchGainDb[(size_t) slot].store ((float) -outputPart);
}
