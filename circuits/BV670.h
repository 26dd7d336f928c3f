#pragma once

#include "CircuitSettings.h"
#include "DcBlocker.h"
#include "DryDelayLine.h"
#include "NeedleBallistics.h"
#include "OnePole.h"
#include "Oversampler4x.h"
#include "RelaxedAtomic.h"

// Circuit type 6, the two-channel variable-mu compressor. Channels A and B are
// left and right, or mid and side in the M/S stereo modes. Each channel has its
// own gain element, feed-forward detector, program-dependent time constant, DC
// threshold trim and colour stage; the gain is applied at the host rate in front
// of a 4x oversampled tube stage.
//
// Every member has a fixed size, so the whole state copies by assignment: the
// slot engine fades from such a copy when a time constant or the stereo mode
// changes.
class BV670 : public CircuitSettings
{
public:
    BV670();
    BV670 (const BV670&) = delete;

    // Takes over the whole state of another instance, settings included.
    void copyStateFrom (const BV670& other);

    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    double process (float* left, float* right,
                    const float* keyLeft, const float* keyRight, int n) override;

    void setThresholdDb (double dB) override;
    void setThresholdKnobA (double x) override;
    void setThresholdKnobB (double x) override;
    void setCharacter (double x) override;
    void setSidechainHpfHz (double hz) override;

    double staticCurve (double inputDb) const override;

    void setTimeConstantA (int position) override;
    void setStereoMode (int mode) override;
    void setThresholdBDb (double dB) override;
    void setTimeConstantB (int position) override;
    void setGainBDb (double dB) override;
    void setControlLink (bool on) override;

    double getMeterGr() const override;
    double getMeterGrB() const override;
    double getMeterGrC() const override;
    double getGainReductionDb() const override;
    double getGainReductionBDb() const override;
    double getGainReductionCDb() const override;
    CircuitCapabilities getCapabilities() const override;
    double getAuxMeter() const override;
    double getAuxMeter2() const override;
    int getLatencySamples() const override;

    // What a DC threshold trim position does to its channel's gain computer.
    struct Trim
    {
        double offsetDb;
        double kneeDb;
        double slope;
    };

    static Trim trimForKnob (double knob);
    Trim getTrimA() const;
    Trim getTrimB() const;

    int getTimeConstantA() const { return timeConstantA; }
    int getTimeConstantB() const { return timeConstantB; }
    int getStereoMode() const { return stereoMode; }
    double getSidechainHpfHz() const { return sidechainHpfHz; }

    struct Channel
    {
        Oversampler4x oversampler;
        DcBlocker dcBlocker;
        OnePole scHighPass1, scHighPass2;
        OnePole shelfLowPass;
        OnePole subLowPass1, subLowPass2, subLowPass3;
        OnePole subHighPass;
        double subPeak = 0.0;
        OnePole toneLowPass;
        OnePole sagLowPass1, sagLowPass2;
        OnePole meanSquareLowPass;
        double envelope = 0.0;
        RelaxedAtomic<double> envelopeOut { 0.0 };
        double gain = 1.0;
        double holdFast = 0.0, holdSlow = 0.0, holdAverage = 0.0;
    };

private:
    BV670& operator= (const BV670&) = default;

    // A channel's controls, fixed for one block.
    struct Controls
    {
        int position;
        double colour;
        double thresholdDb;     // with the trim's offset
        double kneeDb;
        double slope;
        double attackRate;      // 4420 / (attack fs)
        double releaseFactor;   // m, per sample
    };

    // Per-sample factors of the program-dependent release of positions 5 and 6.
    struct HoldFactors
    {
        double fast5, slowRise5, slowFall5;
        double average6, fastRise6, fastFall6, slowRise6, slowFall6;
    };

    void updateCoefficients();
    void updateSidechainFilters() override;
    double gainForDb (double dB) const override;
    double runAudioPath (Channel& channel, double x, double colour, bool colourOn, double tubeScale);
    // Moves the envelope and its dB value; returns the level its gain computer sees.
    double stepEnvelope (Channel& channel, const Controls& c, double level, double attackScale,
                         double& envelopeDb) const;
    double holdProgramRelease (Channel& channel, int position, double gr) const;

    RelaxedAtomic<double> thresholdDb { -30.0 };
    double thresholdKnobA = 0.861;
    RelaxedAtomic<double> thresholdOffsetA { 0.0 };
    RelaxedAtomic<double> kneeA { 10.0 };
    RelaxedAtomic<double> slopeA { 1.0 };
    double thresholdKnobB = 0.861;
    double thresholdOffsetB = 0.0;
    double kneeB = 10.0;
    double slopeB = 1.0;
    double thresholdBDb = -30.0;
    double gainB = 1.0;
    int timeConstantA = 1;
    int timeConstantB = 1;
    bool controlLink = true;
    double character = 1.0;
    double holdDecay = 1.0;
    int stereoMode = 1;
    OnePole detectorHighPassA, detectorHighPassB;
    RelaxedAtomic<double> gainReductionDb { 0.0 };
    RelaxedAtomic<double> gainReductionADb { 0.0 };
    RelaxedAtomic<double> gainReductionBDb { 0.0 };
    RelaxedAtomic<double> meterValue { 0.0 };
    RelaxedAtomic<double> meterValueA { 0.0 };
    RelaxedAtomic<double> meterValueB { 0.0 };
    Channel channelA, channelB;
    NeedleBallistics needle, needleA, needleB;
    DryDelayLine delayLeft, delayRight;
    HoldFactors hold {};
};
