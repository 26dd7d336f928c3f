/*
 * Maps gain to fader position and back along three straight dB segments that meet at 0.5 and 0.8,
 * so a changed segment must change in both functions.
 */
#include "bridge/MixerFaderLaw.h"

#include <algorithm>
#include <cmath>

double faderPosFromGain (double gain)
{
    // Written as a negated test so that NaN also gives 0.
    if (! (gain > 0.0005))
        return 0.0;

    const auto db = std::clamp (20.0 * std::log10 (gain), -60.0, 6.0);

    if (db >= 0.0)
        return 0.8 + db / 6.0 * 0.2;

    if (db >= -12.0)
        return 0.5 + (db + 12.0) / 12.0 * 0.3;

    return (db + 60.0) / 48.0 * 0.5;
}

double gainFromFaderPos (double position)
{
    if (! (position > 0.0))
        return 0.0;

    double db = 0.0;

    if (position >= 0.8)
        db = (position - 0.8) / 0.2 * 6.0;
    else if (position >= 0.5)
        db = (position - 0.5) / 0.3 * 12.0 - 12.0;
    else
        db = 96.0 * position - 60.0;

    return std::min (std::pow (10.0, db / 20.0), 2.0);
}
