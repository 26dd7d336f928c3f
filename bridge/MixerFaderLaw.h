#pragma once

// The parallel mixer's fader law: a linear gain 0..2 to a fader position 0..1 and back.
// Unity gain sits at 0.8, -12 dB at 0.5, -60 dB and below at the bottom.
double faderPosFromGain (double gain);
double gainFromFaderPos (double position);
