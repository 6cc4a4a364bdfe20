#pragma once

#include <cstdint>

// Measured behaviour of the modelled six-voice polysynth: panel breakpoints and the
// small per-voice and per-note deviations that give it its character.
namespace juno106
{
    // Attack time in ms at panel values 0, 16, 32, ..., 112, 127.
    extern const float attackMs_vals[9];

    // Decay/release time constant in ms and curve offset K at 16, 32, ..., 112, 127.
    extern const float decRelTauMs_vals[8];
    extern const float decRelK_vals[8];

    // Free-running LFO rate in Hz at 0, 32, 64, 96, 127.
    extern const float lfoRateHz_vals[5];

    // LFO fade-in time in s at 32, 64, 127.
    extern const float lfoDelayFadeS[3];

    // LFO-to-pitch depth in cents and the panel values it is measured at.
    extern const float lfoDcoDepthCents_vals[5];
    extern const int32_t lfoDcoDepthCents_steps[5];

    // Resonance peak in dB above the DC gain at 0, 8, 16, ..., 120.
    extern const float resPeakDb_vals[16];
    extern const int32_t resPeakDb_steps[16];

    // Chorus modulation rate in Hz for modes I and II.
    extern const float chorusRateHz[2];

    // Per-voice output level in dB and filter cutoff offset in cents, voice 0..5.
    extern const float voiceLevelDb[6];
    extern const float voiceCutoffOffsetCents[6];

    // Pitch offset in cents of MIDI notes 36..96 (entry i is note 36 + i).
    extern const float tuningCents[61];
} // namespace juno106

namespace tv16
{
    // Note values in beats (a beat is a quarter note) for tempo-synced rates and times.
    extern const double kDivQ[11];
} // namespace tv16
