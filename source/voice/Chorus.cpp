#include "voice/Chorus.h"

#include "voice/Juno106Tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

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
    zeroRun = length;

    for (auto* lp : { tapLpA, tapLpB })
        for (int i = 0; i < 3; ++i)
            lp[i].setCutoff (kTapCutoffHz, sampleRate);
}

void Chorus::setMode (int mode) noexcept
{
    // The rate table has two entries; anything outside the three positions counts as off.
    chorusMode = (mode == 1 || mode == 2) ? mode : 0;
}

namespace
{
    // Tap A in the first lane, tap B in the second: both taps are worked out together.
    using TapPair = double __attribute__ ((vector_size (16)));
} // namespace

void Chorus::process (float dry, float& left, float& right) noexcept
{
    float sample = dry;
    process (&sample, &right, 1);
    left = sample;
}

void Chorus::process (float* samples, float* right, int numSamples) noexcept
{
    if (chorusBuf.empty()) // not prepared yet: nothing to delay
    {
        if (right != nullptr)
            std::copy (samples, samples + numSamples, right);
        return;
    }

    if (chorusMode == 0)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float dry = samples[i];
            chorusBuf[(size_t) chorusWrite] = dry;
            zeroRun = dry == 0.0f ? zeroRun + 1 : 0;
            if (right != nullptr)
                right[i] = dry;
            chorusWrite = (chorusWrite + 1) & chorusMask;
        }
        return;
    }

    // The state is held in registers through the run, and the sweep's increment (the same
    // quotient every sample) is worked out once.
    const double increment = juno106::chorusRateHz[chorusMode - 1] / chorusRate;
    const double rate = chorusRate;
    float* const buf = chorusBuf.data();
    const int32_t mask = chorusMask;
    int32_t write = chorusWrite;
    double phase = chorusPhase;
    int64_t zeros = zeroRun;
    TapPair g[3], state[3];
    for (int k = 0; k < 3; ++k)
    {
        g[k] = TapPair { tapLpA[k].g, tapLpB[k].g };
        state[k] = TapPair { tapLpA[k].state, tapLpB[k].state };
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const float dry = samples[i];
        buf[write] = dry;
        zeros = dry == 0.0f ? zeros + 1 : 0;

        phase += increment;
        if (phase >= 1.0)
            phase -= 1.0;
        const double tri = 4.0 * std::abs (phase - 0.5) - 1.0;

        // Read positions behind the sample just written: i = floor (pos), t = pos - i.
        const TapPair delayMs = { kCentreMs + kDepthMs * tri, kCentreMs - kDepthMs * tri };
        const TapPair pos = (double) write - delayMs * 0.001 * rate;
        TapPair whole = (TapPair) _mm_cvtepi32_pd (_mm_cvttpd_epi32 ((__m128d) pos));
        whole = whole > pos ? whole - 1.0 : whole;
        const TapPair t = pos - whole;
        const auto iA = (int32_t) whole[0];
        const auto iB = (int32_t) whole[1];

        auto at = [buf, mask] (int32_t index) { return (double) buf[index & mask]; };
        const TapPair ym1 = { at (iA - 1), at (iB - 1) };
        const TapPair y0 = { at (iA), at (iB) };
        const TapPair y1 = { at (iA + 1), at (iB + 1) };
        const TapPair y2 = { at (iA + 2), at (iB + 2) };

        // Cubic (Catmull-Rom) interpolation, rounded to single precision.
        const TapPair c1 = 0.5 * (y1 - ym1);
        const TapPair c2 = ym1 - 2.5 * y0 + 2.0 * y1 - 0.5 * y2;
        const TapPair c3 = 1.5 * (y0 - y1) + 0.5 * (y2 - ym1);
        TapPair tap = ((c3 * t + c2) * t + c1) * t + y0;
        tap = (TapPair) _mm_cvtps_pd (_mm_cvtpd_ps ((__m128d) tap));

        for (int k = 0; k < 3; ++k)
        {
            const TapPair v = (tap - state[k]) * g[k];
            tap = state[k] + v;
            state[k] = tap + v;
        }

        samples[i] = (float) (dry + kWetGain * tap[0]);
        if (right != nullptr)
            right[i] = (float) (dry + kWetGain * tap[1]);

        write = (write + 1) & mask;
    }

    chorusWrite = write;
    chorusPhase = phase;
    zeroRun = zeros;
    for (int k = 0; k < 3; ++k)
    {
        tapLpA[k].state = state[k][0];
        tapLpB[k].state = state[k][1];
    }
}

namespace
{
    bool sameBits (double a, double b) noexcept { return std::memcmp (&a, &b, sizeof a) == 0; }

    // One step of a tap's three low-passes with a zero tap; true when no state changed, so every
    // later step gives the same output (the last stage's y).
    bool tapFiltersStandStill (const OnePole (&filters)[3], double& output) noexcept
    {
        OnePole copy[3] = { filters[0], filters[1], filters[2] };
        double x = 0.0; // the sign of a zero tap makes no difference to any stage
        for (auto& lp : copy)
            x = lp.process (x);
        output = x;
        for (int i = 0; i < 3; ++i)
            if (! sameBits (copy[i].state, filters[i].state))
                return false;
        return true;
    }
} // namespace

bool Chorus::canPassSilence() const noexcept
{
    if (chorusBuf.empty())
        return false;
    if (chorusMode == 0)
        return true;
    if (zeroRun < (int64_t) chorusBuf.size())
        return false;
    double a = 0.0, b = 0.0;
    return tapFiltersStandStill (tapLpA, a) && tapFiltersStandStill (tapLpB, b);
}

void Chorus::passSilence (int numSamples, float dry, float& left, float& right) noexcept
{
    // The zeros go into the memory unless it holds nothing else already.
    const auto length = (int32_t) chorusBuf.size();
    if (zeroRun < length)
    {
        int32_t pos = chorusWrite;
        for (int i = 0; i < std::min (numSamples, (int) length); ++i)
        {
            chorusBuf[(size_t) pos] = dry;
            pos = (pos + 1) & chorusMask;
        }
    }
    zeroRun += numSamples;
    chorusWrite = (int32_t) (((int64_t) chorusWrite + numSamples) & chorusMask);

    if (chorusMode == 0)
    {
        left = right = dry;
        return;
    }

    double a = 0.0, b = 0.0;
    tapFiltersStandStill (tapLpA, a);
    tapFiltersStandStill (tapLpB, b);
    left = (float) (dry + kWetGain * a);
    right = (float) (dry + kWetGain * b);

    chorusPhase = advancedPhase (chorusPhase, juno106::chorusRateHz[chorusMode - 1] / chorusRate, numSamples);
}

double Chorus::advancedPhase (double phase, double increment, int64_t steps) noexcept
{
    auto oneStep = [&phase, increment]
    {
        phase += increment;
        if (phase >= 1.0)
            phase -= 1.0;
    };

    while (steps > 0)
    {
        if (phase > 0.0 && phase < 1.0 && increment > 0.0)
        {
            // Inside one binade [top / 2, top) the phase sits on a grid of spacing ulp, and each
            // step lands on the grid point nearest phase + increment: it adds the increment
            // rounded to the grid, the same amount every time, so k steps add k times that
            // amount, exactly. Not when the increment lies exactly halfway between two grid
            // points: rounding to even then alternates, so those steps are taken one by one.
            int exponent = 0;
            std::frexp (phase, &exponent);
            const double top = std::ldexp (1.0, exponent);
            const double ulp = std::ldexp (1.0, exponent - 53);
            const double units = increment / ulp;
            const double whole = std::floor (units);
            const double fraction = units - whole;
            if (fraction != 0.5)
            {
                const double stepSize = (fraction < 0.5 ? whole : whole + 1.0) * ulp;
                // Every step taken here starts below top - stepSize - ulp, so it neither leaves
                // the binade nor reaches 1; one step fewer than that for the division's rounding.
                const double room = std::floor ((top - phase - ulp) / stepSize) - 1.0;
                if (room >= 1.0)
                {
                    const auto k = std::min (steps, (int64_t) room);
                    phase += (double) k * stepSize;
                    steps -= k;
                    if (steps == 0)
                        break;
                }
            }
        }
        oneStep();
        --steps;
    }
    return phase;
}

} // namespace tv16
