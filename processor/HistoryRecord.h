#pragma once

#include <atomic>

// One millisecond of the gain-reduction history: the peaks in and out, and the
// reduction in dB (positive, 0 for none).
//
// The audio thread writes the ring's records while the editor reads them without a lock,
// so each field is an atomic float. Copies load and store each field with relaxed order:
// the ring's write index (release store, acquire load) is what orders whole records, and a
// record copied while it is being written may show old and new fields mixed.
struct HistoryRecord
{
    HistoryRecord() noexcept = default;

    HistoryRecord (float input, float output, float reductionDb) noexcept
        : inputPeak (input), outputPeak (output), gainReductionDb (reductionDb)
    {
    }

    HistoryRecord (const HistoryRecord& other) noexcept
        : HistoryRecord (other.inputPeak.load (std::memory_order_relaxed),
                         other.outputPeak.load (std::memory_order_relaxed),
                         other.gainReductionDb.load (std::memory_order_relaxed))
    {
    }

    HistoryRecord& operator= (const HistoryRecord& other) noexcept
    {
        inputPeak.store (other.inputPeak.load (std::memory_order_relaxed), std::memory_order_relaxed);
        outputPeak.store (other.outputPeak.load (std::memory_order_relaxed), std::memory_order_relaxed);
        gainReductionDb.store (other.gainReductionDb.load (std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }

    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> outputPeak { 0.0f };
    std::atomic<float> gainReductionDb { 0.0f };
};

static_assert (std::atomic<float>::is_always_lock_free, "the audio thread writes records and must not take a lock");
