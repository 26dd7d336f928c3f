// The editor's meter views: where the needle, the rails and the history read the
// processor, the METER / GRAPH / EXPAND tabs and the sidechain panel button.
#include "ui/editor/FerrowCompressorEditor.h"

#include "circuits/CircuitCapabilities.h"
#include "circuits/CircuitTable.h"
#include "circuits/CompressorSlotEngine.h"
#include "circuits/ICompressorCircuit.h"
#include "processor/FerrowCompressorProcessor.h"
#include "processor/ParameterIds.h"

#include <cmath>

namespace
{
float peakToDb (float peak, float floorDb, float ceilingDb)
{
    // Peaks at or below 0.00001, which is -100 dB, return the floor, and this also keeps zero away
    // from the logarithm. With a range of -60 to 3, a peak of 0.5 gives -6.02 and a peak of 2.0 is
    // cut from 6.02 to 3.
    return peak > 0.00001f ? juce::jmin (ceilingDb, juce::jmax (floorDb, 20.0f * std::log10 (peak))) : floorDb;
}

float plainParameterValue (juce::AudioProcessorValueTreeState& tree, const juce::String& id, float fallback)
{
    // Returns the value in the parameter's own units rather than 0 to 1. An unknown id gives the
    // fallback, which lets callers keep their last value.
    if (auto* p = tree.getParameter (id))
        return p->convertFrom0to1 (p->getValue());
    return fallback;
}

void followPeak (float v, float& peak, int& hold)
{
    // A higher level is taken at once and restarts the hold; an equal one doesn't. The peak then
    // stands for 59 calls and drops by 0.4 dB on the 60th and on each one after, down to -100 at
    // the lowest.
    if (v > peak)
    {
        peak = v;
        hold = 60;
        return;
    }
    if (hold <= 1)
        peak = juce::jmax (-100.0f, peak - 0.4f);
    hold = juce::jmax (0, hold - 1); // stays put once the peak falls
}
} // namespace

// The sources are pulled by the views, not pushed to them. They capture the processor by
// reference, so it must outlive the meters.
void FerrowCompressorEditor::installMeterViews()
{
    auto& proc = processorRef;

    // The focused slot's needle, falling back with the slot's bypass blend.
    vuMeter.valueSource = [&proc]
    {
        // The slot is clamped before it is used as an index. The circuit pointer is loaded once
        // and tested, and an empty slot reads as 0 dB of reduction.
        const int slot = juce::jlimit (0, numSlots - 1, proc.focusedSlot.load());
        auto* circuit = proc.slotEngines[(size_t) slot]->activeCircuit.load();
        if (circuit == nullptr)
            return 0.0f;
        return (float) circuit->getMeterGr() * proc.activeBlend.load (std::memory_order_relaxed);
    };

    railMeter.valueSource = [&proc] (float& a, float& b, float& peakA, float& peakB)
    {
        const float blend = proc.activeBlend.load (std::memory_order_relaxed);
        a = proc.grMeterA.load (std::memory_order_relaxed) * blend;
        b = proc.grMeterB.load (std::memory_order_relaxed) * blend;
        peakA = proc.grPeakA.load (std::memory_order_relaxed) * blend;
        peakB = proc.grPeakB.load (std::memory_order_relaxed) * blend;
    };
    railMeter.startTimer (16);

    // The write position is published with release order after each record.
    historyPanel.historySource = [&proc]
    {
        // The view points into the live ring without copying it. The acquire load makes every
        // record written before the published position visible to the reader.
        return HistoryRingView { proc.historyRing.data(), (int) proc.historyRing.size(),
                                 proc.historyWritePos.load (std::memory_order_acquire) };
    };

    meterViewButton.onClick = [this] { showMeterView(); };
    graphViewButton.onClick = [this] { showGraphView(); };
    expandButton.onClick = [this] { applyExpandedView(); };
    sidechainButton.onClick = [this] { applySidechainPanel(); };
}

void FerrowCompressorEditor::showMeterView()
{
    // This must be set before the expanded view is closed: the notified toggle below runs
    // applyExpandedView at once, and that relights the tabs from showNeedle.
    showNeedle = true;
    meterViewButton.setToggleState (true, juce::dontSendNotification);
    graphViewButton.setToggleState (false, juce::dontSendNotification);
    vuMeter.curveMode = false;
    vuMeter.repaint();

    if (historyExpanded)
        expandButton.setToggleState (false, juce::sendNotificationSync);
}

void FerrowCompressorEditor::showGraphView()
{
    showNeedle = false;
    graphViewButton.setToggleState (true, juce::dontSendNotification);
    meterViewButton.setToggleState (false, juce::dontSendNotification);
    vuMeter.curveMode = true;
    vuMeter.repaint();

    if (historyExpanded)
        expandButton.setToggleState (false, juce::sendNotificationSync);
}

void FerrowCompressorEditor::applyExpandedView()
{
    // The button's toggle is the source of truth, and the flag must be updated before
    // layoutHeader, applySidechainVisibility and resized, which depend on it.
    historyExpanded = expandButton.getToggleState();
    layoutHeader();

    historyPanel.setVisible (historyExpanded); // resized gives it its large view
    vuMeter.setVisible (! historyExpanded);

    // Neither tab is lit while expanded. On collapse showNeedle decides which one comes back.
    meterViewButton.setToggleState (showNeedle && ! historyExpanded, juce::dontSendNotification);
    graphViewButton.setToggleState (! showNeedle && ! historyExpanded, juce::dontSendNotification);

    sidechainButton.setVisible (! historyExpanded);
    applySidechainVisibility();

    shownChainSize = -1; // the chain strip lays itself out again
    railMeter.setVisible (historyExpanded);

    if (isFetType (modelIndex))
    {
        // On FET types the ratio is shown as a block of buttons instead of a knob, so the pair is
        // set again here and the buttons are synced to the current ratio.
        ratioKnob.setVisible (false);
        ratioBlock.setVisible (true);
        syncFetRatioButtons();
    }

    // Runs after the visibility changes, so the layout works from the final state. The tabs are
    // then raised, without taking focus, above what was laid out.
    resized();
    for (auto* tab : { &meterViewButton, &graphViewButton, &expandButton })
        tab->toFront (false);
    plateView.repaint();
}

void FerrowCompressorEditor::applySidechainPanel()
{
    sidechainOpen = sidechainButton.getToggleState();
    resized();
    updateControlVisibility();
    plateView.repaint();
}

void FerrowCompressorEditor::applySidechainVisibility()
{
    // The expanded history hides the panel without clearing sidechainOpen, so the panel returns on
    // collapse. The low-pass knob also needs a circuit that has one.
    const bool shown = sidechainOpen && ! historyExpanded;
    scHpfKnob.setVisible (shown);
    scLpfKnob.setVisible (shown && focusedCapabilities().hasSidechainLpf);
    for (auto* b : { &scInternalButton, &scExternalButton, &scListenButton, &scOffButton })
        b->setVisible (shown);
}

// One tick of the display: it adds a column to the strip chart and refreshes the levels, curve
// settings and curve table.
void FerrowCompressorEditor::feedMeterViews()
{
    auto& proc = processorRef;
    auto& tree = proc.parameters;

    // Strip chart: what the taps collected since the last tick.
    const int at = vuMeter.historyWriteIndex;
    // The exchange reads the peak and clears it in one step, so a peak arriving in between isn't
    // lost. It also means these values can have only one reader; a second would take peaks away
    // from the chart.
    vuMeter.historyInDb[at] = peakToDb (proc.inputPeakMax.exchange (0.0f), -60.0f, 3.0f);
    vuMeter.historyOutDb[at] = peakToDb (proc.outputPeakMax.exchange (0.0f), -60.0f, 3.0f);
    vuMeter.historyGrDb[at] = juce::jmax (0.0f, proc.grMax.exchange (0.0f));
    vuMeter.historyWriteIndex = (at + 1) % VUMeter::historyLength;

    // NaN marks a missing threshold parameter. The history panel receives it as it is, while the
    // curve keeps its last finite threshold.
    const float threshold = plainParameterValue (tree, makeSlotParamId ("threshold", selectedSlot), std::nanf (""));
    historyPanel.thresholdDb = threshold;
    if (std::isfinite (threshold))
        vuMeter.curveThresholdDb = threshold;

    // The rail's levels and held peaks advance only while it is visible, so its hold times count
    // visible ticks. The ceiling of 1000 dB leaves overs uncut in practice.
    if (railMeter.isVisible())
    {
        const float left = peakToDb (proc.outputMeterL.load(), -100.0f, 1000.0f);
        const float right = peakToDb (proc.outputMeterR.load(), -100.0f, 1000.0f);
        railMeter.levelLeftDb = left;
        railMeter.levelRightDb = right;
        followPeak (left, railMeter.levelPeakLeftDb, railMeter.levelHoldLeft);
        followPeak (right, railMeter.levelPeakRightDb, railMeter.levelHoldRight);
    }

    vuMeter.curveInputDb = peakToDb (juce::jmax (proc.inputMeterL.load(), proc.inputMeterR.load()), -60.0f, 1000.0f);
    // Passing the present value as the fallback leaves ratio and knee unchanged when the parameter
    // is missing.
    vuMeter.curveRatio = plainParameterValue (tree, makeSlotParamId ("ratio", selectedSlot), vuMeter.curveRatio);
    vuMeter.curveKnee = plainParameterValue (tree, makeSlotParamId ("knee", selectedSlot), vuMeter.curveKnee);

    const int slot = juce::jlimit (0, numSlots - 1, proc.focusedSlot.load());
    auto* circuit = proc.slotEngines[(size_t) slot]->activeCircuit.load();
    for (int i = 0; i < VUMeter::curvePoints; ++i)
    {
        // Points lie two thirds of a dB apart from -60: i = 45 gives -30 and i = 90 gives 0.
        // Starting with 60.0 keeps the division out of integer arithmetic.
        const double x = 60.0 * i / 90.0 - 60.0;
        // Without a circuit the output equals the input, which draws a straight line.
        vuMeter.curveTable[i] = (float) (circuit != nullptr ? circuit->staticCurve (x) : x);
    }
    vuMeter.curveTableValid = true;
}
