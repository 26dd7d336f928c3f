/*
 * Gathers the processor's meter values into one message object, rounded to tenths. Input and
 * output levels come in linear and go out in dB, while reductions are only rounded. Building a
 * message also resets the needle peak, so two callers would split the peaks between them.
 */
#include "bridge/MeterMessage.h"

#include "circuits/CompressorSlotEngine.h"
#include "circuits/ICompressorCircuit.h"
#include "processor/FerrowCompressorProcessor.h"

#include <cmath>

namespace
{
float slotMeterGr (const FerrowCompressorProcessor& processor, int slotIndex)
{
    // The index is clamped to the engine array, so one out of range reads the nearest end slot. A
    // slot without an engine or an active circuit reads 0.
    const auto& engine = processor.slotEngines[(size_t) juce::jlimit (0, numSlots - 1, slotIndex)];
    auto* circuit = engine != nullptr ? engine->activeCircuit.load() : nullptr;
    return circuit != nullptr ? (float) circuit->getMeterGr() : 0.0f;
}
} // namespace

float meterTenths (float x)
{
    return std::round (x * 10.0f) / 10.0f;
}

float meterLevel (float linear)
{
    // NaN fails the comparison and reads as silence.
    return meterTenths (linear > 1.0e-5f ? 20.0f * std::log10 (linear) : -100.0f);
}

juce::var buildMeterMessage (FerrowCompressorProcessor& processor, int focusedSlot, int chainSize)
{
    const auto blend = processor.activeBlend.load();
    auto message = juce::var (new juce::DynamicObject());
    auto* o = message.getDynamicObject();

    o->setProperty ("t", "meter");
    o->setProperty ("slot", focusedSlot);
    // The blend scales this value and the two channel reductions; the needle peak and the per-slot
    // list go out unscaled.
    o->setProperty ("gr", (double) meterTenths (std::abs (slotMeterGr (processor, focusedSlot)) * blend));
    o->setProperty ("grL", (double) meterTenths (processor.grMeterA.load() * blend));
    o->setProperty ("grR", (double) meterTenths (processor.grMeterB.load() * blend));
    // Reading and resetting are one atomic step, so a peak stored between a separate load and
    // store cannot be lost.
    o->setProperty ("grPeak", (double) meterTenths (std::abs (processor.needleGrMax.exchange (0.0f))));
    o->setProperty ("inL", (double) meterLevel (processor.inputMeterL.load()));
    o->setProperty ("inR", (double) meterLevel (processor.inputMeterR.load()));
    o->setProperty ("outL", (double) meterLevel (processor.outputMeterL.load()));
    o->setProperty ("outR", (double) meterLevel (processor.outputMeterR.load()));

    juce::Array<juce::var> slots;

    for (int i = 0; i < chainSize; ++i)
        slots.add ((double) meterTenths (std::abs (slotMeterGr (processor, i))));

    o->setProperty ("slots", slots);
    return message;
}
