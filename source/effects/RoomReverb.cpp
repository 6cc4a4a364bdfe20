#include "effects/RoomReverb.h"

#include <algorithm>
#include <cstring>
#include <xmmintrin.h>

namespace tv16
{
namespace
{
    using four::Bits;
    using four::Floats;

    constexpr short kCombTunings[] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 }; // at 44100 Hz
    constexpr short kAllPassTunings[] = { 556, 441, 341, 225 };
    constexpr int kStereoSpread = 23;

    // The framework's denormal guard: adding and removing 0.1 rounds tiny values to zero.
    inline Floats undenormalise (Floats x) noexcept
    {
        x += 0.1f;
        x -= 0.1f;
        return x;
    }

    inline float undenormalise (float x) noexcept
    {
        x += 0.1f;
        x -= 0.1f;
        return x;
    }

    // One sample of four combs side by side: read, damp, feed back and write, with the
    // framework's own float steps in the same order.
    inline void combStep (float* const* combAt, int t, float input, float damp, float feedbck, float undamp,
                          Floats& lastV, Bits& written, float* outs) noexcept
    {
        const Floats output = { combAt[0][t], combAt[1][t], combAt[2][t], combAt[3][t] };
        lastV = undenormalise ((output * undamp) + (lastV * damp));
        const Floats temp = undenormalise (input + (lastV * feedbck));
        written |= (Bits) temp;
        combAt[0][t] = temp[0];
        combAt[1][t] = temp[1];
        combAt[2][t] = temp[2];
        combAt[3][t] = temp[3];
        std::memcpy (outs, &output, sizeof output);
    }

    // Rows of four become columns of four.
    inline void transpose (Floats (&x)[4]) noexcept
    {
        __m128 a = (__m128) x[0], b = (__m128) x[1], c = (__m128) x[2], d = (__m128) x[3];
        _MM_TRANSPOSE4_PS (a, b, c, d);
        x[0] = (Floats) a;
        x[1] = (Floats) b;
        x[2] = (Floats) c;
        x[3] = (Floats) d;
    }

    // The smoothed values of the next four samples.
    inline Floats nextFour (juce::SmoothedValue<float>& value) noexcept
    {
        if (! value.isSmoothing())
        {
            const float v = value.getTargetValue();
            return Floats { v, v, v, v };
        }
        Floats x;
        for (int s = 0; s < 4; ++s)
            x[s] = value.getNextValue();
        return x;
    }

    inline int32_t bitsOf (float x) noexcept
    {
        int32_t b;
        std::memcpy (&b, &x, sizeof b);
        return b;
    }
} // namespace

RoomReverb::RoomReverb()
{
    setParameters (Parameters());
    setSampleRate (44100.0);
}

void RoomReverb::setParameters (const Parameters& newParams) noexcept
{
    const float wetScaleFactor = 3.0f;
    const float dryScaleFactor = 2.0f;

    const float wet = newParams.wetLevel * wetScaleFactor;
    dryGain.setTargetValue (newParams.dryLevel * dryScaleFactor);
    wetGain1.setTargetValue (0.5f * wet * (1.0f + newParams.width));
    wetGain2.setTargetValue (0.5f * wet * (1.0f - newParams.width));

    const bool frozen = newParams.freezeMode >= 0.5f;
    gain = frozen ? 0.0f : 0.015f;
    parameters = newParams;

    if (frozen)
    {
        damping.setTargetValue (0.0f);
        feedback.setTargetValue (1.0f);
    }
    else
    {
        damping.setTargetValue (parameters.damping * 0.4f);
        feedback.setTargetValue (parameters.roomSize * 0.28f + 0.7f);
    }
}

void RoomReverb::setSizes (int channel, int intSampleRate)
{
    const int spread = channel == 0 ? 0 : kStereoSpread;
    int sizes[numCombs + numAllPasses];
    for (int i = 0; i < numCombs; ++i)
        sizes[i] = std::max (1, (intSampleRate * (kCombTunings[i] + spread)) / 44100);
    for (int i = 0; i < numAllPasses; ++i)
        sizes[numCombs + i] = std::max (1, (intSampleRate * (kAllPassTunings[i] + spread)) / 44100);

    bool changed = memory[channel].empty();
    for (int i = 0; i < numCombs; ++i)
        changed = changed || comb[channel][i].size != sizes[i];
    for (int i = 0; i < numAllPasses; ++i)
        changed = changed || allPass[channel][i].size != sizes[numCombs + i];

    if (changed)
    {
        size_t total = 0;
        for (const int s : sizes)
            total += (size_t) s;
        memory[channel].assign (total, 0.0f);

        // A line whose size changes starts again at its beginning; the others keep their place.
        float* p = memory[channel].data();
        longestLine[channel] = 0;
        for (int i = 0; i < numCombs + numAllPasses; ++i)
        {
            Line& line = i < numCombs ? comb[channel][i] : allPass[channel][i - numCombs];
            if (line.size != sizes[i])
                line.index = 0;
            line.size = sizes[i];
            line.data = p;
            p += sizes[i];
            longestLine[channel] = std::max (longestLine[channel], sizes[i]);
        }
    }
    clearChannel (channel);
}

void RoomReverb::setSampleRate (double sampleRate)
{
    jassert (sampleRate > 0);
    const int intSampleRate = (int) sampleRate;
    for (int ch = 0; ch < 2; ++ch)
        setSizes (ch, intSampleRate);

    const double smoothTime = 0.01;
    damping.reset (sampleRate, smoothTime);
    feedback.reset (sampleRate, smoothTime);
    dryGain.reset (sampleRate, smoothTime);
    wetGain1.reset (sampleRate, smoothTime);
    wetGain2.reset (sampleRate, smoothTime);
}

void RoomReverb::clearChannel (int channel) noexcept
{
    std::fill (memory[channel].begin(), memory[channel].end(), 0.0f);
    std::fill (std::begin (last[channel]), std::end (last[channel]), 0.0f);
    zeroRun[channel] = longestLine[channel];
}

void RoomReverb::reset() noexcept
{
    for (int ch = 0; ch < 2; ++ch)
        clearChannel (ch);
}

bool RoomReverb::isSilent (int channel) const noexcept
{
    if (zeroRun[channel] < longestLine[channel])
        return false;
    for (const float l : last[channel])
        if (l != 0.0f)
            return false;
    return true;
}

void RoomReverb::advance (Line& line, int numSamples) noexcept
{
    line.index = (int) (((int64_t) line.index + numSamples) % line.size);
}

int RoomReverb::samplesBeforeWrap (int numChannels, int limit) const noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        for (const auto& line : comb[ch])
            limit = std::min (limit, line.size - line.index);
        for (const auto& line : allPass[ch])
            limit = std::min (limit, line.size - line.index);
    }
    return limit;
}

// Zeros in and a silent memory: what the full computation would do, without the arithmetic.
// Every line moves on, the smoothed values take their steps, the memory stays zero.
void RoomReverb::advanceSilently (int numChannels, int numSamples) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        for (auto& line : comb[ch])
            advance (line, numSamples);
        for (auto& line : allPass[ch])
            advance (line, numSamples);
        zeroRun[ch] += numSamples;
    }

    for (auto* smoothed : { &damping, &feedback, &dryGain, &wetGain1 })
        for (int i = 0; i < numSamples && smoothed->isSmoothing(); ++i)
            smoothed->getNextValue();
    if (numChannels > 1)
        for (int i = 0; i < numSamples && wetGain2.isSmoothing(); ++i)
            wetGain2.getNextValue();
}

// Four samples of both channels, each float step as in the one-sample loop. Every line's four
// positions are read before any of them is written: a chunk never comes back to a position,
// so what each sample reads was written before the chunk began. That leaves only the combs'
// damping state passing from sample to sample; the comb sums, the all-passes and the mix
// work on four samples side by side.
void RoomReverb::stereoFour (float* const* combAt, float* const (*allPassAt)[numAllPasses], int t, float* left,
                             float* right, four::Floats* lastV, four::Bits& written) noexcept
{
    // The bits of everything stored, collected in a register: the line stores below may alias
    // anything.
    Bits stored = {};
    const Floats l = four::load (left), r = four::load (right);
    const Floats input = (l + r) * gain;
    const Floats damp = nextFour (damping);
    const Floats feedbck = nextFour (feedback);
    const Floats undamp = 1.0f - damp;

    // Rows: one comb's four samples. Comb k of group g is comb 4g + k (left 0..7, right 8..15).
    Floats rows[4][4];
    for (int g = 0; g < 4; ++g)
        for (int k = 0; k < 4; ++k)
            rows[g][k] = four::load (combAt[4 * g + k] + t);

    // The comb outputs added in comb order from zero, as the one-sample loop does.
    Floats outL = {}, outR = {};
    for (int g = 0; g < 2; ++g)
        for (int k = 0; k < 4; ++k)
        {
            outL += rows[g][k];
            outR += rows[2 + g][k];
        }

    for (auto& group : rows)
        transpose (group); // now group[s] holds the group's four combs at sample s

    for (int s = 0; s < 4; ++s)
        for (int g = 0; g < 4; ++g)
        {
            lastV[g] = undenormalise ((rows[g][s] * undamp[s]) + (lastV[g] * damp[s]));
            const Floats temp = undenormalise (input[s] + (lastV[g] * feedbck[s]));
            stored |= (Bits) temp;
            rows[g][s] = temp;
        }

    for (int g = 0; g < 4; ++g)
    {
        transpose (rows[g]);
        for (int k = 0; k < 4; ++k)
            four::store (combAt[4 * g + k] + t, rows[g][k]);
    }

    for (int j = 0; j < numAllPasses; ++j)
    {
        const Floats bufferedL = four::load (allPassAt[0][j] + t);
        const Floats tempL = undenormalise (outL + (bufferedL * 0.5f));
        four::store (allPassAt[0][j] + t, tempL);
        outL = bufferedL - outL;

        const Floats bufferedR = four::load (allPassAt[1][j] + t);
        const Floats tempR = undenormalise (outR + (bufferedR * 0.5f));
        four::store (allPassAt[1][j] + t, tempR);
        outR = bufferedR - outR;

        stored |= (Bits) tempL | (Bits) tempR;
    }
    written |= stored;

    const Floats dry = nextFour (dryGain);
    const Floats wet1 = nextFour (wetGain1);
    const Floats wet2 = nextFour (wetGain2);
    four::store (left, outL * wet1 + outR * wet2 + l * dry);
    four::store (right, outR * wet1 + outL * wet2 + r * dry);
}

void RoomReverb::processStereo (float* const left, float* const right, const int numSamples) noexcept
{
    jassert (left != nullptr && right != nullptr);
    if (numSamples <= 0)
        return;

    if (isSilent (0) && isSilent (1))
    {
        bool zeros = true;
        for (int i = 0; i < numSamples; ++i)
            zeros = zeros && left[i] == 0.0f && right[i] == 0.0f;
        if (zeros)
        {
            advanceSilently (2, numSamples);
            // 0 * gain added to zero wet signals is +0, whatever the sign of the input zero
            std::fill (left, left + numSamples, 0.0f);
            std::fill (right, right + numSamples, 0.0f);
            return;
        }
    }

    // Lanes 0..7 the left combs, 8..15 the right ones; four vectors of four.
    Floats lastV[4];
    std::memcpy (lastV, last, sizeof lastV);
    Bits written = {}; // the bits stored (but by the one-sample all-passes): anything but zero?
    int32_t writtenAllPass = 0;

    int i = 0;
    while (i < numSamples)
    {
        const int chunk = samplesBeforeWrap (2, numSamples - i);

        float* combAt[16];
        for (int j = 0; j < numCombs; ++j)
        {
            combAt[j] = comb[0][j].data + comb[0][j].index;
            combAt[8 + j] = comb[1][j].data + comb[1][j].index;
        }
        float* allPassAt[2][numAllPasses];
        for (int ch = 0; ch < 2; ++ch)
            for (int j = 0; j < numAllPasses; ++j)
                allPassAt[ch][j] = allPass[ch][j].data + allPass[ch][j].index;

        // Four samples at a time, then the rest one by one.
        int t = 0;
        for (; t + 4 <= chunk; t += 4, i += 4)
            stereoFour (combAt, allPassAt, t, left + i, right + i, lastV, written);

        for (; t < chunk; ++t, ++i)
        {
            const float input = (left[i] + right[i]) * gain;
            const float damp = damping.getNextValue();
            const float feedbck = feedback.getNextValue();
            const float undamp = 1.0f - damp;

            alignas (16) float outs[16];
            for (int v = 0; v < 4; ++v)
                combStep (combAt + 4 * v, t, input, damp, feedbck, undamp, lastV[v], written, outs + 4 * v);

            // Added in comb order from zero, exactly as the framework does.
            float outL = 0.0f, outR = 0.0f;
            for (int j = 0; j < numCombs; ++j)
            {
                outL += outs[j];
                outR += outs[8 + j];
            }

            for (int j = 0; j < numAllPasses; ++j)
            {
                const float bufferedL = allPassAt[0][j][t];
                const float tempL = undenormalise (outL + (bufferedL * 0.5f));
                allPassAt[0][j][t] = tempL;
                outL = bufferedL - outL;

                const float bufferedR = allPassAt[1][j][t];
                const float tempR = undenormalise (outR + (bufferedR * 0.5f));
                allPassAt[1][j][t] = tempR;
                outR = bufferedR - outR;

                writtenAllPass |= bitsOf (tempL) | bitsOf (tempR);
            }

            const float dry = dryGain.getNextValue();
            const float wet1 = wetGain1.getNextValue();
            const float wet2 = wetGain2.getNextValue();
            left[i] = outL * wet1 + outR * wet2 + left[i] * dry;
            right[i] = outR * wet1 + outL * wet2 + right[i] * dry;
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            for (auto& line : comb[ch])
                line.index = line.index + chunk == line.size ? 0 : line.index + chunk;
            for (auto& line : allPass[ch])
                line.index = line.index + chunk == line.size ? 0 : line.index + chunk;
        }
    }

    std::memcpy (last, lastV, sizeof lastV);

    // Which channel stored something other than zero is not worth telling apart here.
    const bool quiet = (written[0] | written[1] | written[2] | written[3] | writtenAllPass) == 0;
    for (int ch = 0; ch < 2; ++ch)
        zeroRun[ch] = quiet ? zeroRun[ch] + numSamples : 0;
}

void RoomReverb::processMono (float* const samples, const int numSamples) noexcept
{
    jassert (samples != nullptr);
    if (numSamples <= 0)
        return;

    if (isSilent (0))
    {
        bool zeros = true;
        for (int i = 0; i < numSamples; ++i)
            zeros = zeros && samples[i] == 0.0f;
        if (zeros)
        {
            advanceSilently (1, numSamples);
            std::fill (samples, samples + numSamples, 0.0f);
            return;
        }
    }

    Floats lastV[2];
    std::memcpy (lastV, last[0], sizeof lastV);
    Bits written = {};
    int32_t writtenAllPass = 0;

    int i = 0;
    while (i < numSamples)
    {
        const int chunk = samplesBeforeWrap (1, numSamples - i);

        float* combAt[numCombs];
        for (int j = 0; j < numCombs; ++j)
            combAt[j] = comb[0][j].data + comb[0][j].index;
        float* allPassAt[numAllPasses];
        for (int j = 0; j < numAllPasses; ++j)
            allPassAt[j] = allPass[0][j].data + allPass[0][j].index;

        for (int t = 0; t < chunk; ++t, ++i)
        {
            const float input = samples[i] * gain;
            const float damp = damping.getNextValue();
            const float feedbck = feedback.getNextValue();
            const float undamp = 1.0f - damp;

            alignas (16) float outs[numCombs];
            for (int v = 0; v < 2; ++v)
                combStep (combAt + 4 * v, t, input, damp, feedbck, undamp, lastV[v], written, outs + 4 * v);

            float output = 0.0f;
            for (int j = 0; j < numCombs; ++j)
                output += outs[j];

            for (int j = 0; j < numAllPasses; ++j)
            {
                const float buffered = allPassAt[j][t];
                const float temp = undenormalise (output + (buffered * 0.5f));
                allPassAt[j][t] = temp;
                output = buffered - output;
                writtenAllPass |= bitsOf (temp);
            }

            const float dry = dryGain.getNextValue();
            const float wet1 = wetGain1.getNextValue();
            samples[i] = output * wet1 + samples[i] * dry;
        }

        for (auto& line : comb[0])
            line.index = line.index + chunk == line.size ? 0 : line.index + chunk;
        for (auto& line : allPass[0])
            line.index = line.index + chunk == line.size ? 0 : line.index + chunk;
    }

    std::memcpy (last[0], lastV, sizeof lastV);
    const bool quiet = (written[0] | written[1] | written[2] | written[3] | writtenAllPass) == 0;
    zeroRun[0] = quiet ? zeroRun[0] + numSamples : 0;
}

} // namespace tv16
