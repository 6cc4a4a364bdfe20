#include "voice/Chorus.h"

#include "voice/Juno106Tables.h"

#include <cmath>

namespace tv16
{

void Chorus::prepare (double sampleRate)
{
    chorusRate = sampleRate;

    const int32_t wanted = (int32_t) (sampleRate * 0.02);
    int32_t length = 1;
    while (length < wanted)
        length *= 2;

    chorusBuf.assign ((size_t) length, 0.0f);
    chorusMask = length - 1;
    chorusWrite = 0;

    for (auto* lp : { tapLpA, tapLpB })
        for (int i = 0; i < 3; ++i)
            lp[i].setCutoff (kTapCutoffHz, sampleRate);
}

void Chorus::setMode (int mode) noexcept
{
    // The rate table has two entries; anything outside the three positions counts as off.
    chorusMode = (mode == 1 || mode == 2) ? mode : 0;
}

float Chorus::readTap (double delayMs) const noexcept
{
    const double pos = chorusWrite - delayMs * 0.001 * chorusRate;
    // floor without a library call: truncate, then step down for negative fractions
    double whole = (double) (int64_t) pos;
    if (whole > pos)
        whole -= 1.0;
    const double t = pos - whole;
    const auto i = (int32_t) whole;

    const double ym1 = chorusBuf[(size_t) ((i - 1) & chorusMask)];
    const double y0 = chorusBuf[(size_t) (i & chorusMask)];
    const double y1 = chorusBuf[(size_t) ((i + 1) & chorusMask)];
    const double y2 = chorusBuf[(size_t) ((i + 2) & chorusMask)];

    const double c1 = 0.5 * (y1 - ym1);
    const double c2 = ym1 - 2.5 * y0 + 2.0 * y1 - 0.5 * y2;
    const double c3 = 1.5 * (y0 - y1) + 0.5 * (y2 - ym1);
    return (float) (((c3 * t + c2) * t + c1) * t + y0);
}

void Chorus::process (float dry, float& left, float& right) noexcept
{
    if (chorusBuf.empty()) // not prepared yet: nothing to delay
    {
        left = right = dry;
        return;
    }

    chorusBuf[(size_t) chorusWrite] = dry;

    if (chorusMode == 0)
    {
        left = right = dry;
    }
    else
    {
        chorusPhase += juno106::chorusRateHz[chorusMode - 1] / chorusRate;
        if (chorusPhase >= 1.0)
            chorusPhase -= 1.0;
        const double tri = 4.0 * std::abs (chorusPhase - 0.5) - 1.0;

        double tapA = readTap (kCentreMs + kDepthMs * tri);
        double tapB = readTap (kCentreMs - kDepthMs * tri);

        for (int i = 0; i < 3; ++i)
        {
            tapA = tapLpA[i].process (tapA);
            tapB = tapLpB[i].process (tapB);
        }

        left = (float) (dry + kWetGain * tapA);
        right = (float) (dry + kWetGain * tapB);
    }

    chorusWrite = (chorusWrite + 1) & chorusMask;
}

} // namespace tv16
