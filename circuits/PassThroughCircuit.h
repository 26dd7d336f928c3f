/*
 * Implements ICompressorCircuit as a plain two-channel delay line. The setters only store their
 * values, and process takes nothing from them: its output depends on the input, the latency and
 * the rings. prepare has to run before process, since it looks up the latency and clears the
 * rings. The members are plain values and arrays, so the default assignment behind copyStateFrom
 * carries over the settings, the delayed audio and the write position together.
 */
#pragma once

#include "ICompressorCircuit.h"

// Stands in for a circuit model that is not built yet: it passes the signal
// through, delayed by that model's latency, compresses nothing, and answers with
// that model's capabilities, so a slot already has its final latency. It keeps
// the settings it is given, as a model would.
class PassThroughCircuit : public ICompressorCircuit
{
public:
    // Limits the delay to 2047 samples, because the slot being written takes one place in the
    // ring.
    static constexpr int ringLength = 2048;

    explicit PassThroughCircuit (int circuitType);

    void prepare (double sampleRate, int maximumBlockSize) override;
    // Silences the rings and rewinds the write position; the settings and the latency stay as they
    // are.
    void reset() override;
    double process (float* left, float* right,
                    const float* keyLeft, const float* keyRight, int n) override;

    // The whole state, settings included; both objects are of the same type.
    void copyStateFrom (const PassThroughCircuit& other);

    // The setters keep each value exactly as given, without clamping, so the public fields below
    // read back what the caller passed.
    void setInputGainDb (double dB) override { inputGainDb = dB; }
    void setOutputGainDb (double dB) override { outputGainDb = dB; }
    void setThresholdDb (double dB) override { thresholdDb = dB; }
    void setMakeupDb (double dB) override { makeupDb = dB; }
    void setMix (double v) override { mix = v; }
    void setRatio (double r) override { ratio = r; }
    void setKnee (double v) override { knee = v; }
    void setThresholdKnobA (double v) override { thresholdKnobA = v; }
    void setThresholdKnobB (double v) override { thresholdKnobB = v; }
    void setAttackMs (double ms) override { attackMs = ms; }
    void setReleaseMs (double ms) override { releaseMs = ms; }
    void setAutoRelease (bool on) override { autoRelease = on; }
    void setCharacter (double v) override { character = v; }
    void setSidechainHpfHz (double hz) override { sidechainHpfHz = hz; }
    void setSidechainLpfHz (double hz) override { sidechainLpfHz = hz; }
    void setSidechainListen (bool on) override { sidechainListen = on; }
    void setExternalSidechain (bool on) override { externalSidechain = on; }
    void setOptoLimit (bool on) override { optoLimit = on; }
    void setAllButtons (bool on) override { allButtons = on; }
    void setTimeConstantA (int v) override { timeConstantA = v; }
    void setStereoMode (int v) override { stereoMode = v; }
    void setTimeConstantMode (int v) override { timeConstantMode = v; }
    void setThresholdBDb (double dB) override { thresholdBDb = dB; }
    void setTimeConstantB (int v) override { timeConstantB = v; }
    void setGainBDb (double dB) override { gainBDb = dB; }
    void setControlLink (bool on) override { controlLink = on; }
    void setInputDriveMode (bool on) override { inputDriveMode = on; }

    // Output level equals input level, a slope of 1 throughout, which agrees with the 0 dB
    // reported by both gain reduction getters.
    double staticCurve (double inputDb) const override { return inputDb; }
    double getMeterGr() const override { return 0.0; }
    double getGainReductionDb() const override { return 0.0; }
    CircuitCapabilities getCapabilities() const override;
    // Valid once prepare has run; until then it is 0.
    int getLatencySamples() const override { return latency; }

    int type() const { return circuitType; }

    double inputGainDb = 0.0, outputGainDb = 0.0, thresholdDb = 0.0, makeupDb = 0.0, mix = 1.0;
    double ratio = 1.0, knee = 0.0, thresholdKnobA = 0.0, thresholdKnobB = 0.0;
    double attackMs = 0.0, releaseMs = 0.0, character = 0.0;
    double sidechainHpfHz = 20.0, sidechainLpfHz = 20000.0;
    double thresholdBDb = 0.0, gainBDb = 0.0;
    int timeConstantA = 1, stereoMode = 0, timeConstantMode = 0, timeConstantB = 1;
    bool autoRelease = false, sidechainListen = false, externalSidechain = false;
    bool optoLimit = false, allButtons = false, controlLink = false, inputDriveMode = false;

private:
    int circuitType;
    double sampleRate = 44100.0;
    int latency = 0;
    // The slot written next, always 0 to ringLength - 1 and shared by both rings, so the channels
    // cannot drift apart.
    int writeIndex = 0;
    // Zeroed, so that the first `latency` output samples are silence.
    float ringLeft[ringLength] {};
    float ringRight[ringLength] {};
};
