#pragma once

#include "CircuitCapabilities.h"

// One compressor circuit model. Levels and gains are in dB, times in ms,
// frequencies in Hz, mix, knee and the DC threshold knobs 0..1. Gain reduction
// is reported as a value of 0 dB or less.
//
// Everything runs on the audio thread except getMeterGr, staticCurve and
// getCapabilities, which the message thread may call while audio runs.
class ICompressorCircuit
{
public:
    virtual ~ICompressorCircuit() = default;

    virtual void prepare (double sampleRate, int maximumBlockSize) = 0;
    virtual void reset() = 0;

    // Processes n samples in place. The key buffers are the external sidechain
    // and may be null. Returns the needle value of the block.
    virtual double process (float* left, float* right,
                            const float* keyLeft, const float* keyRight, int n) = 0;

    virtual void setInputGainDb (double dB) = 0;
    virtual void setOutputGainDb (double dB) = 0;
    virtual void setThresholdDb (double dB) = 0;
    virtual void setMakeupDb (double dB) = 0;
    virtual void setMix (double mix) = 0;
    virtual void setRatio (double) {}
    virtual void setKnee (double) {}
    virtual void setThresholdKnobA (double) {}
    virtual void setThresholdKnobB (double) {}
    virtual void setAttackMs (double) {}
    virtual void setReleaseMs (double) {}
    virtual void setAutoRelease (bool) {}
    virtual void setCharacter (double) {}
    virtual void setSidechainHpfHz (double hz) = 0;
    virtual void setSidechainLpfHz (double hz) = 0;
    virtual void setSidechainListen (bool on) = 0;
    virtual void setExternalSidechain (bool on) = 0;

    // Static output level for a steady input level with the current settings.
    virtual double staticCurve (double inputDb) const = 0;

    virtual void setOptoLimit (bool) {}
    virtual void setAllButtons (bool) {}
    virtual void setTimeConstantA (int) {}
    virtual void setStereoMode (int) {}
    virtual void setTimeConstantMode (int) {}
    virtual void setThresholdBDb (double) {}
    virtual void setTimeConstantB (int) {}
    virtual void setGainBDb (double) {}
    virtual void setControlLink (bool) {}
    virtual void setInputDriveMode (bool) {}

    virtual double getMeterGr() const = 0;
    virtual double getMeterGrB() const { return getMeterGr(); }
    virtual double getMeterGrC() const { return getMeterGr(); }
    virtual double getGainReductionDb() const = 0;
    virtual double getGainReductionBDb() const { return getGainReductionDb(); }
    virtual double getGainReductionCDb() const { return getGainReductionDb(); }
    virtual CircuitCapabilities getCapabilities() const = 0;
    virtual double getAuxMeter() const { return 0.0; }
    virtual double getAuxMeter2() const { return 0.0; }
    virtual int getLatencySamples() const { return 0; }
};
