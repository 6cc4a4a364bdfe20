#include "voice/Chorus.h"

#include "voice/Juno106Tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tv16
{

ChorusTapKernel chorusTapKernel (VoiceInstructionSet set) noexcept
{
    return forInstructionSet<ChorusTapKernel> (set, chorusTapsSse2, chorusTapsAvx2, chorusTapsAvx512);
}

void Chorus::prepare (double sampleRate)
{
    chorusRate = sampleRate;

    const int32_t wanted = (int32_t) (sampleRate * 0.02);
    int32_t length = 1;
    while (length < wanted)
        length *= 2;

    chorusBuf.assign ((size_t) length + 3, 0.0f);
    chorusMask = length - 1;
    chorusWrite = 0;
    zeroRun = length;

    // process() writes a chunk of dry samples into the memory before it reads their taps. That
    // reads what the plain order reads as long as no sample overwrites memory an earlier one of
    // its chunk reads. Sample j writes at w and reads floor (w - d) - 1 .. floor (w - d) + 2, d
    // the delay in samples (1.5 .. 5.1 ms), so d - 2 <= w - read < d + 2. Sample j + m writes at
    // w + m, which is a read position of sample j only if m + (w - read) is a multiple of the
    // length. Below 1400 Hz d may be under 2, a read ahead of the write: one sample at a time.
    // Above, 0 < m + (w - read) < chunk - 1 + 0.0052 rate + 2 <= length.
    chunkLength = 1;
    if (sampleRate >= 1400.0)
        chunkLength = (int32_t) std::clamp (std::floor ((double) length - 0.0052 * sampleRate - 2.0), 1.0, (double) kMaxChunk);

    for (auto* lp : { tapLpA, tapLpB })
        for (int i = 0; i < 3; ++i)
            lp[i].setCutoff (kTapCutoffHz, sampleRate);
}

void Chorus::useInstructionSet (VoiceInstructionSet set) noexcept
{
    tapKernel = chorusTapKernel (set);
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

    // Chunk by chunk: the dry samples go into the memory and the sweep moves on, sample by
    // sample; then the taps of the whole chunk at once; then the tap filters, sample by sample.
    alignas (64) double phases[kMaxChunk + kChorusTapBatch];
    alignas (64) float taps[2 * (kMaxChunk + kChorusTapBatch)];
    for (int done = 0; done < numSamples;)
    {
        const int n = std::min ((int) chunkLength, numSamples - done);
        float* const dry = samples + done;

        // n <= length (see prepare): the chunk wraps around the end of the memory at most once.
        const int32_t first = write;
        const int beforeEnd = std::min (n, (int) (mask + 1 - first));
        std::memcpy (buf + first, dry, sizeof (float) * (size_t) beforeEnd);
        std::memcpy (buf, dry + beforeEnd, sizeof (float) * (size_t) (n - beforeEnd));
        write = (first + n) & mask;

        int lastSound = n - 1;
        while (lastSound >= 0 && dry[lastSound] == 0.0f)
            --lastSound;
        zeros = lastSound < 0 ? zeros + n : n - 1 - lastSound;

        for (int i = 0; i < n; ++i)
        {
            phase += increment;
            if (phase >= 1.0)
                phase -= 1.0;
            phases[i] = phase;
        }
        for (int i = n; i % kChorusTapBatch != 0; ++i)
            phases[i] = 0.0;
        for (int j = 0; j < 3; ++j)
            buf[mask + 1 + j] = buf[j & mask];

        tapKernel (buf, mask, first, chorusRate, phases, n, taps);

        for (int i = 0; i < n; ++i)
        {
            TapPair tap = { (double) taps[2 * i], (double) taps[2 * i + 1] };
            for (int k = 0; k < 3; ++k)
            {
                const TapPair v = (tap - state[k]) * g[k];
                tap = state[k] + v;
                state[k] = tap + v;
            }

            const float d = dry[i];
            dry[i] = (float) (d + kWetGain * tap[0]);
            if (right != nullptr)
                right[done + i] = (float) (d + kWetGain * tap[1]);
        }
        done += n;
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
    if (zeroRun < (int64_t) bufferLength())
        return false;
    double a = 0.0, b = 0.0;
    return tapFiltersStandStill (tapLpA, a) && tapFiltersStandStill (tapLpB, b);
}

void Chorus::passSilence (int numSamples, float dry, float& left, float& right) noexcept
{
    // The zeros go into the memory unless it holds nothing else already.
    const auto length = (int32_t) bufferLength();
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
