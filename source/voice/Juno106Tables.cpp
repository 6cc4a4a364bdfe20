/*
 * Defines the measured constant tables declared in the header: envelope, LFO and resonance
 * breakpoints, chorus rates, per-voice level and cutoff offsets, per-note tuning and tempo-sync
 * note lengths. Each array's size must match its extern declaration, and each steps array pairs
 * element by element with its value array.
 */
#include "voice/Juno106Tables.h"

namespace juno106
{
    const float attackMs_vals[9] = { 13.0f, 132.0f, 266.0f, 388.0f, 522.0f, 809.0f, 1309.0f, 2158.0f, 3183.0f };

    const float decRelTauMs_vals[8] = { 68.0f, 142.0f, 616.0f, 1072.0f, 1464.0f, 2181.0f, 4591.0f, 18990.0f };
    const float decRelK_vals[8] = { 0.01f, 0.015f, 0.025f, 0.045f, 0.035f, 0.045f, 0.105f, 0.30f };

    const float lfoRateHz_vals[5] = { 0.05f, 2.36f, 4.54f, 8.44f, 29.51f };

    const float lfoDelayFadeS[3] = { 0.4f, 0.9f, 0.9f };

    const float lfoDcoDepthCents_vals[5] = { 19.0f, 43.0f, 90.0f, 188.0f, 375.0f };
    // The panel positions of the five depth measurements, in ascending order and ending at 127,
    // the top of the panel range.
    const int32_t lfoDcoDepthCents_steps[5] = { 16, 32, 64, 96, 127 };

    const float resPeakDb_vals[16] = { 1.2f, 1.2f, 3.2f, 6.2f, 6.8f, 7.4f, 9.4f, 7.9f,
                                       12.3f, 13.1f, 15.1f, 17.1f, 19.7f, 19.1f, 26.8f, 29.6f };
    // Sixteen positions spaced 8 apart, one for each peak value above; 120 is the highest.
    const int32_t resPeakDb_steps[16] = { 0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120 };

    const float chorusRateHz[2] = { 0.52f, 0.86f };

    const float voiceLevelDb[6] = { 0.07f, -0.01f, -0.13f, 0.32f, 0.0f, -0.23f };
    const float voiceCutoffOffsetCents[6] = { 3.6f, -4.7f, 19.1f, 3.1f, -12.2f, -8.8f };

    // 61 entries cover notes 36 to 96: five rows of twelve notes, plus the final note 96.
    const float tuningCents[61] = {
        // 36..47
        0.27f, -3.23f, -1.96f, -6.28f, -6.81f, -4.44f, 0.03f, -1.45f, -1.27f, 0.00f, -4.33f, -1.93f,
        // 48..59
        0.27f, -3.23f, -1.96f, -1.63f, -2.42f, -0.31f, 0.03f, -1.45f, -1.27f, 0.00f, -1.23f, -1.93f,
        // 60..71
        -2.49f, -0.62f, -1.96f, -1.63f, -0.23f, -0.31f, 0.03f, -1.45f, -1.27f, 0.00f, 0.32f, -0.47f,
        // 72..83
        -1.11f, -0.62f, -0.73f, -0.47f, -0.23f, -0.31f, 0.03f, -0.53f, -0.40f, 0.00f, 0.32f, -1.20f,
        // 84..95
        -1.11f, -0.62f, 0.50f, -0.47f, -0.78f, 0.21f, -0.46f, -0.53f, -1.27f, -0.82f, -0.84f, -1.20f,
        // 96
        -1.11f,
    };
} // namespace juno106

namespace tv16
{
    // A beat is a quarter note, so the entries run in ascending order from 0.125 (a thirty-second
    // note) to 4 (a whole note).
    const double kDivQ[11] = { 0.125, 1.0 / 6.0, 0.25, 1.0 / 3.0, 0.375, 0.5, 2.0 / 3.0, 0.75, 1.0, 2.0, 4.0 };
} // namespace tv16
