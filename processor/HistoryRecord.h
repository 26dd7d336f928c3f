#pragma once

// One millisecond of the gain-reduction history: the peaks in and out, and the
// reduction in dB (positive, 0 for none).
struct HistoryRecord
{
    float inputPeak = 0.0f;
    float outputPeak = 0.0f;
    float gainReductionDb = 0.0f;
};
