/*
 * Maps panel values, nominally 0 to 127, to the times, rates, depths, levels and gains the voice
 * uses. Most curves either pass straight through the breakpoint tables from Juno106Tables.h,
 * geometric for times and rates and linear for the rest, or are closed formulas. Resonance
 * feedback is instead solved by bisection against a swept four-pole response. It is cached once
 * per whole panel value in a table built on first use.
 */
#include "voice/ControlCurves.h"

#include "voice/Juno106Tables.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tv16
{

namespace
{
    constexpr int32_t kAttackSteps[9] = { 0, 16, 32, 48, 64, 80, 96, 112, 127 };
    constexpr int32_t kDecRelSteps[8] = { 16, 32, 48, 64, 80, 96, 112, 127 };
    constexpr int32_t kLfoRateSteps[5] = { 0, 32, 64, 96, 127 };

    // First segment i >= 1 whose upper breakpoint is not below x.
    int segmentFor (float x, const int32_t* steps, int count) noexcept
    {
        // Starting at 1 and stopping at count - 1 keeps x past the last breakpoint in the last
        // segment. For example, x = 40 with kAttackSteps passes 16 and 32 and stops at i = 3, the
        // 32..48 segment.
        int i = 1;
        while (i < count - 1 && x > static_cast<float> (steps[i]))
            ++i;
        return i;
    }

    float segmentPosition (float x, const int32_t* steps, int i) noexcept
    {
        // The position within the segment: x = 40 in 32..48 gives t = 0.5. It leaves 0..1 when x
        // lies outside the table, so callers clamp x first.
        return (x - static_cast<float> (steps[i - 1])) / static_cast<float> (steps[i] - steps[i - 1]);
    }

    float geometric (float x, const int32_t* steps, const float* vals, int count) noexcept
    {
        const int i = segmentFor (x, steps, count);
        const float t = segmentPosition (x, steps, i);
        // Equal steps in x multiply by the same factor, so the middle of a segment gives the
        // geometric mean of its two ends; vals[i - 1] must not be zero.
        const float ratio = vals[i] / vals[i - 1];
        return vals[i - 1] * std::pow (ratio, t);
    }

    float linear (float x, const int32_t* steps, const float* vals, int count) noexcept
    {
        const int i = segmentFor (x, steps, count);
        const float t = segmentPosition (x, steps, i);
        return vals[i - 1] + (vals[i] - vals[i - 1]) * t;
    }

    // The swept frequencies of the resonance search, relative to the cutoff.
    struct SweepFrequencies
    {
        std::array<double, 400> w {};

        SweepFrequencies() noexcept
        {
            // 400 points evenly spaced in log frequency: i = 0 gives 10^-1.5 (about 0.032) and i =
            // 399 gives 10^1.5 (about 31.6).
            for (int i = 0; i < 400; ++i)
                w[(size_t) i] = std::pow (10.0, 3.0 * i / 399.0 - 1.5);
        }
    };

    const SweepFrequencies& sweepFrequencies() noexcept
    {
        static const SweepFrequencies sweep;
        return sweep;
    }

    struct FeedbackTable
    {
        std::array<double, 128> k {};

        FeedbackTable() noexcept
        {
            // Each entry is a full 30-step bisection over 400 frequencies, which is why whole
            // values are computed only once.
            for (int x = 0; x < 128; ++x)
                k[(size_t) x] = resFeedbackDirect (static_cast<float> (x));
        }
    };

    const FeedbackTable& feedbackTable() noexcept
    {
        static const FeedbackTable table;
        return table;
    }
} // namespace

float attackTimeMs (float x) noexcept
{
    if (x <= 0.0f)
        return juno106::attackMs_vals[0];
    if (x >= 127.0f)
        return juno106::attackMs_vals[8];
    return geometric (x, kAttackSteps, juno106::attackMs_vals, 9);
}

double attackIncrement (float attackMs) noexcept
{
    // Any attack of 1 ms or less gets exactly the 1 ms increment, since 1 / (1 * 0.001 * 240) =
    // 1000 / 240.
    if (attackMs <= 1.0f)
        return 1000.0 / 240.0;
    return 1.0 / (static_cast<double> (attackMs) * 0.001 * 240.0);
}

float decRelTauMs (float x) noexcept
{
    if (x <= 16.0f)
        return juno106::decRelTauMs_vals[0];
    if (x >= 127.0f)
        return juno106::decRelTauMs_vals[7];
    return geometric (x, kDecRelSteps, juno106::decRelTauMs_vals, 8);
}

float decRelK (float x) noexcept
{
    if (x <= 16.0f)
        return juno106::decRelK_vals[0];
    if (x >= 127.0f)
        return juno106::decRelK_vals[7];
    return linear (x, kDecRelSteps, juno106::decRelK_vals, 8);
}

double sustainLevel (float x) noexcept
{
    return static_cast<double> (x) / 127.0;
}

float lfoRateHz (float x) noexcept
{
    // Below 1 the panel's lowest position is a fixed slow rate, not the table's 0.05 Hz.
    if (x < 1.0f)
        return 0.1f;
    if (x >= 127.0f)
        return juno106::lfoRateHz_vals[4];
    return geometric (x, kLfoRateSteps, juno106::lfoRateHz_vals, 5);
}

double lfoSyncRateHz (float x, double bpm) noexcept
{
    // x picks one of 11 positions, with 127 giving n = 10 and kDivQ[0]. The rate is beats per
    // second divided by kDivQ, so an entry counts beats per cycle.
    const long n = std::clamp (std::lround (static_cast<double> (x) / 127.0 * 10.0), 0L, 10L);
    const double tempo = bpm > 20.0 ? bpm : 20.0; // a missing or nonsense tempo counts as 20
    return tempo / (kDivQ[10 - n] * 60.0);
}

// The pieces meet: 0.02 s at 32, 0.02 * 15 = 0.3 s at 64, and 0.3 * 10 = 3 s at 127. Below 1 there
// is no delay at all.
float lfoDelayS (float x) noexcept
{
    if (x < 1.0f)
        return 0.0f;
    if (x <= 32.0f)
        return 0.02f;
    if (x <= 64.0f)
    {
        const float t = (x - 32.0f) / 32.0f;
        return 0.02f * std::pow (0.3f / 0.02f, t);
    }
    if (x < 127.0f)
    {
        const float t = (x - 64.0f) / 63.0f;
        return 0.3f * std::pow (10.0f, t);
    }
    return 3.0f;
}

float lfoFadeS (float x) noexcept
{
    if (x <= 32.0f)
        return juno106::lfoDelayFadeS[0];
    if (x <= 64.0f)
    {
        const float t = (x - 32.0f) / 32.0f;
        return juno106::lfoDelayFadeS[0] + (juno106::lfoDelayFadeS[1] - juno106::lfoDelayFadeS[0]) * t;
    }
    // Between 64 and 127 the fade holds entry 1; only 127 and above reach entry 2.
    return juno106::lfoDelayFadeS[x < 127.0f ? 1 : 2];
}

float lfoDcoDepthCents (float x) noexcept
{
    if (x < 1.0f)
        return 0.0f;
    if (x <= 16.0f)
        return juno106::lfoDcoDepthCents_vals[0];
    if (x >= 127.0f)
        return juno106::lfoDcoDepthCents_vals[4];
    return geometric (x, juno106::lfoDcoDepthCents_steps, juno106::lfoDcoDepthCents_vals, 5);
}

float resTargetDb (float x) noexcept
{
    if (x <= 0.0f)
        return 0.0f;
    if (x < 120.0f)
        return linear (x, juno106::resPeakDb_steps, juno106::resPeakDb_vals, 16) - 1.2f;
    // Between 120 and 122 the target is flat, and resFeedbackDirect ignores it from 122 up.
    return 28.4f; // from 122 up the direct formula takes over
}

double resFeedbackDirect (float x) noexcept
{
    // This runs from 3.98 at 122 up to 4.04 at 127 and is held there above 127.
    if (x >= 122.0f)
        return 3.98 + 0.06 * std::min ((static_cast<double> (x) - 122.0) / 5.0, 1.0);

    const double target = resTargetDb (x);
    const auto& w = sweepFrequencies().w;
    // After 30 halvings the bracket is 3.98 / 2^30 wide, about 4e-9. A peak below the target
    // raises lo, so the search takes the peak-over-DC ratio to grow with mid.
    double lo = 0.0, hi = 3.98;

    for (int iteration = 0; iteration < 30; ++iteration)
    {
        const double mid = (lo + hi) * 0.5;
        // This equals the swept formula at zero frequency, where r = 1 + mid and m = 0.
        const double dcLevel = 20.0 * std::log10 (1.0 / (mid + 1.0));
        double peak = -200.0;

        for (const double f : w)
        {
            const double f2 = f * f;
            // r and m are the real and imaginary parts of (1 + jf)^4 + mid, the denominator whose
            // magnitude is inverted below.
            const double r = 1.0 - 6.0 * f2 + f2 * f2 + mid;
            const double m = 4.0 * f - 4.0 * f2 * f;
            peak = std::max (peak, 20.0 * std::log10 (1.0 / std::sqrt (r * r + m * m)));
        }

        if (peak - dcLevel < target)
            lo = mid;
        else
            hi = mid;
    }

    return (lo + hi) * 0.5;
}

double resFeedback (float x) noexcept
{
    // Fractional, negative, out-of-range and NaN inputs fail this test and are solved directly.
    if (x >= 0.0f && x <= 127.0f && x == std::floor (x))
        return feedbackTable().k[(size_t) x];
    return resFeedbackDirect (x);
}

double cutoffBaseOctaves (float vcfFreq) noexcept
{
    // The product is taken in single precision, then widened; 127 gives about 13.96 octaves.
    return static_cast<double> (vcfFreq * 0.1099f);
}

double envDepthOctaves (float vcfEnv, int polarityIndex) noexcept
{
    const double depth = static_cast<double> (vcfEnv * 0.1f);
    return polarityIndex != 0 ? -depth : depth;
}

double lfoCutoffDepthOctaves (float vcfLfo) noexcept
{
    return static_cast<double> (vcfLfo * 3.5f) / 127.0;
}

double notePitchHz (int32_t note, int rangeIndex) noexcept
{
    // Notes below 36 or above 96 reuse the cents of the nearest edge entry. Range index 1 leaves
    // the pitch alone and each step is an octave, so note 69 at range 1 with zero cents gives 440
    // Hz.
    const int entry = std::clamp (note - 36, 0, 60);
    const double cents = static_cast<double> (juno106::tuningCents[entry]);
    return 440.0 * std::pow (2.0, (note - 69 + cents / 100.0) / 12.0) * std::pow (2.0, rangeIndex - 1);
}

double portaTauS (float x) noexcept
{
    // From 0.02 s at 0 up to 0.02 * 150 = 3 s at 127.
    return 0.02 * std::pow (150.0, static_cast<double> (x) / 127.0);
}

double portaCoefficient (float x, double sampleRate) noexcept
{
    // The negated test also sends NaN here; a coefficient of 1 makes the pitch jump at once.
    if (! (x > 0.5f))
        return 1.0;
    return 1.0 - std::exp (-1.0 / (portaTauS (x) * sampleRate));
}

double pulseWidthBase (float x) noexcept
{
    // Reaches zero near x = 0.5 / 0.0045, about 111, and is held at zero above that.
    return std::max (0.0, 0.5 + static_cast<double> (x) * static_cast<double> (-0.0045f));
}

double subLevel (float x) noexcept
{
    if (x <= 11.0f)
        return 0.0;
    // Silent up to 11, then linear up to 1.2273544847941917 at 127.
    return (static_cast<double> (x) - 11.0) / 116.0 * 1.2273544847941917;
}

double noiseLevel (float x) noexcept
{
    return static_cast<double> (x) / 127.0 * 0.35;
}

double vcaLevelGain (float x) noexcept
{
    // From -24 dB at 0 up to exactly 1.0 at 127; masterGain below works the same way over 30 dB.
    return std::pow (10.0, (24.0 * static_cast<double> (x) / 127.0 - 24.0) / 20.0);
}

double masterGain (float x) noexcept
{
    return std::pow (10.0, (30.0 * static_cast<double> (x) / 127.0 - 30.0) / 20.0);
}

} // namespace tv16
