#pragma once

#include "CircuitMaths.h"
#include "ICompressorCircuit.h"

#include <cmath>

// The settings every circuit model keeps the same way: the three gains, the mix, the
// sidechain corners and the two sidechain switches. A model reacts to a change of a
// corner in updateSidechainFilters, and converts a gain in dB by its own law in
// gainForDb; a model with its own limits on a corner overrides that setter and passes
// the limited value on. The setters run between blocks, never per sample.
class CircuitSettings : public ICompressorCircuit
{
public:
    void setInputGainDb (double dB) override { inputGain = gainForDb (dB); }
    void setOutputGainDb (double dB) override { outputGain = gainForDb (dB); }
    void setMakeupDb (double dB) override { makeupGain = gainForDb (dB); }
    void setMix (double x) override { mix = circuitmaths::clampOrLow (x, 0.0, 1.0); }

    void setSidechainHpfHz (double hz) override
    {
        sidechainHpfHz = hz;
        updateSidechainFilters();
    }

    void setSidechainLpfHz (double hz) override
    {
        sidechainLpfHz = hz;
        updateSidechainFilters();
    }

    void setSidechainListen (bool on) override { sidechainListen = on; }
    void setExternalSidechain (bool on) override { externalSidechain = on; }

protected:
    // 10^(dB / 20) by pow unless the model's sound was made with another form.
    virtual double gainForDb (double dB) const { return std::pow (10.0, dB / 20.0); }

    // After either sidechain corner has been set.
    virtual void updateSidechainFilters() {}

    double sampleRate = 44100.0;
    double inputGain = 1.0;
    double outputGain = 1.0;
    double makeupGain = 1.0;
    double mix = 1.0;
    double sidechainHpfHz = 20.0;
    double sidechainLpfHz = 20000.0;
    bool sidechainListen = false;
    bool externalSidechain = false;
};
