#pragma once

#include "effects/EffectsChain.h"

namespace tv16::testing
{
    constexpr double kRate = 48000.0;

    // Every effect's mix at zero, the delay free-running.
    inline SoundParams dryParams()
    {
        SoundParams p;
        p.satch = 0;
        p.delMix = 0;
        p.revMix = 0;
        p.sync = 0;
        return p;
    }
} // namespace tv16::testing
