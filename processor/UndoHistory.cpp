/*
 * Records parameter changes as undo steps, replays them, and switches between two stored states.
 * Gesture starts and ends open and close a nested transaction; when the outermost one closes, the
 * values before and after are compared and an entry is pushed if they differ. Undo and redo write
 * an entry's values back with recording switched off, while a slot reset or memory switch wraps
 * its writes in one transaction so they form a single step. A requested history clear is carried
 * out at the start of the next transaction call, undo or redo.
 */
#include "processor/FerrowCompressorProcessor.h"

#include <cmath>

namespace
{
constexpr size_t maxUndoEntries = 100;

void setWithGestureIfDifferent (juce::AudioProcessorParameter& parameter, float value, float tolerance)
{
    if (std::abs (parameter.getValue() - value) > tolerance)
        setParameterWithGesture (&parameter, value);
}
} // namespace

void FerrowCompressorProcessor::UndoListener::parameterGestureChanged (int, bool gestureIsStarting)
{
    if (gestureIsStarting)
        processor.beginUndoTransaction();
    else
        processor.endUndoTransaction();
}

void FerrowCompressorProcessor::takePendingUndoHistoryClear()
{
    // The exchange takes a request exactly once. Resetting the nesting count below also drops a
    // gesture that is still open: its end then finds a count of zero and records nothing.
    if (! undoHistoryClearPending.exchange (false))
        return;

    undoStack.clear();
    redoStack.clear();
    undoSnapshot.clear();
    undoNesting = 0;
}

std::vector<float> FerrowCompressorProcessor::captureParameterValues() const
{
    const auto& list = getParameters();

    std::vector<float> values;
    values.reserve ((size_t) list.size());

    for (auto* parameter : list)
        values.push_back (parameter->getValue());

    return values;
}

void FerrowCompressorProcessor::beginUndoTransaction()
{
    takePendingUndoHistoryClear();

    if (applyingSnapshot)
        return;

    if (undoNesting++ == 0)
        undoSnapshot = captureParameterValues();
}

void FerrowCompressorProcessor::endUndoTransaction()
{
    takePendingUndoHistoryClear();

    if (applyingSnapshot)
        return;

    if (undoNesting <= 0)
    {
        undoNesting = 0;
        return;
    }

    if (--undoNesting > 0)
        return;

    auto current = captureParameterValues();

    // Exact comparison on purpose: a NaN never equals, so it always records.
    if (current == undoSnapshot)
        return;

    undoStack.push_back ({ undoSnapshot, std::move (current) });

    if (undoStack.size() > maxUndoEntries)
        undoStack.erase (undoStack.begin());

    redoStack.clear();
}

void FerrowCompressorProcessor::applyParameterSnapshot (const float* first, const float* last)
{
    const auto& list = getParameters();

    // Values are matched to parameters by index alone, so a snapshot of another length is refused
    // whole.
    if (last - first != (std::ptrdiff_t) list.size())
        return;

    // Gestures reported while the values are set would open transactions; this flag makes begin
    // and end return early, so a replay does not record itself.
    applyingSnapshot = true;
    ++bulkChangeDepth;

    for (int i = 0; i < list.size(); ++i)
        setWithGestureIfDifferent (*list[i], first[i], 1.0e-7f);

    // Only the outermost bulk change asks for the reapply, once its values are in place.
    if (--bulkChangeDepth == 0)
        reapplyAllPending.store (true);

    applyingSnapshot = false;
}

void FerrowCompressorProcessor::undo()
{
    takePendingUndoHistoryClear();

    if (undoStack.empty())
        return;

    auto entry = std::move (undoStack.back());
    undoStack.pop_back();
    applyParameterSnapshot (entry.before.data(), entry.before.data() + entry.before.size());
    redoStack.push_back (std::move (entry));
}

void FerrowCompressorProcessor::redo()
{
    takePendingUndoHistoryClear();

    if (redoStack.empty())
        return;

    auto entry = std::move (redoStack.back());
    redoStack.pop_back();
    applyParameterSnapshot (entry.after.data(), entry.after.data() + entry.after.size());
    undoStack.push_back (std::move (entry));
}

void FerrowCompressorProcessor::resetSlotToDefaults (int slot)
{
    beginUndoTransaction();
    ++bulkChangeDepth;

    // With no other gesture open the count stands at one here, so a gesture around a single write
    // takes it to two and back, and only the final end records the whole slot.
    for (auto* baseId : slotParameterIds)
        if (auto* parameter = parameters.getParameter (makeSlotParamId (baseId, slot)))
            setWithGestureIfDifferent (*parameter, parameter->getDefaultValue(), 1.0e-7f);

    if (--bulkChangeDepth == 0)
        reapplyAllPending.store (true);

    endUndoTransaction();
}

void FerrowCompressorProcessor::selectABMemory (bool selectB)
{
    if (memoryBActive == selectB)
        return;

    auto& leaving = selectB ? memoryA : memoryB;
    auto& entering = selectB ? memoryB : memoryA;

    // Saved before any value is written, or the memory being left would take on the other one's
    // sound.
    leaving = parameters.copyState();

    // Never used: start as a copy, so the first switch keeps the current sound.
    if (! entering.isValid())
        entering = leaving.createCopy();

    beginUndoTransaction();
    ++bulkChangeDepth;

    for (const auto& child : entering)
    {
        if (! child.hasType ("PARAM"))
            continue;

        const auto id = child.getProperty ("id").toString();
        if (id == "bypass")
            continue;

        if (auto* parameter = parameters.getParameter (id))
        {
            // The state stores plain units while parameters are set as 0 to 1, so the value is
            // converted, then limited in case it lies outside the parameter's range.
            const auto plain = (float) (double) child.getProperty ("value");
            setWithGestureIfDifferent (*parameter, juce::jlimit (0.0f, 1.0f, parameter->convertTo0to1 (plain)), 1.0e-6f);
        }
    }

    if (--bulkChangeDepth == 0)
        reapplyAllPending.store (true);

    endUndoTransaction();
    memoryBActive = selectB;
}
