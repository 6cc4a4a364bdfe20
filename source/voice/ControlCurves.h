#pragma once

#include <cstdint>

// Panel value (0..127) to physical quantity. Pure functions; the table-based ones
// interpolate in single precision like the hardware measurements they come from.
namespace tv16
{
    // Envelope.
    float attackTimeMs (float x) noexcept;          // "env_a", ms
    double attackIncrement (float attackMs) noexcept; // per envelope step (240 steps per second)
    float decRelTauMs (float x) noexcept;           // "env_d" / "env_r", ms
    float decRelK (float x) noexcept;               // "env_d" / "env_r", curve offset
    double sustainLevel (float x) noexcept;         // "env_s", 0..1

    // LFO.
    float lfoRateHz (float x) noexcept;
    double lfoSyncRateHz (float x, double bpm) noexcept;
    float lfoDelayS (float x) noexcept;
    float lfoFadeS (float x) noexcept;
    float lfoDcoDepthCents (float x) noexcept;

    // Filter.
    float resTargetDb (float x) noexcept;
    double resFeedbackDirect (float x) noexcept;    // the full search, slow
    double resFeedback (float x) noexcept;          // same value; whole panel values come from a table
    double cutoffBaseOctaves (float vcfFreq) noexcept;
    double envDepthOctaves (float vcfEnv, int polarityIndex) noexcept;
    double lfoCutoffDepthOctaves (float vcfLfo) noexcept;

    // Oscillators and levels.
    double notePitchHz (int32_t note, int rangeIndex) noexcept;
    double portaTauS (float x) noexcept;
    double portaCoefficient (float x, double sampleRate) noexcept; // 1 = no glide
    double pulseWidthBase (float x) noexcept;
    double subLevel (float x) noexcept;
    double noiseLevel (float x) noexcept;
    double vcaLevelGain (float x) noexcept;
    double masterGain (float x) noexcept;
} // namespace tv16
