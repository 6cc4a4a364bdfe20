#include "effects/EffectsChain.h"

#include "effects/FourFloats.h"

#include "voice/Juno106Tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <xmmintrin.h>

namespace tv16
{
namespace
{
bool sameBits (float a, float b) noexcept { return std::memcmp (&a, &b, sizeof a) == 0; }

using four::Floats;
using four::load;
using four::store;
using four::Bits;

// The memory runs downwards: four consecutive samples sit in it back to front.
inline Floats reversed (Floats v) noexcept { return __builtin_shufflevector (v, v, 3, 2, 1, 0); }

// Every sample is a zero of either sign.
bool allZero (const float* data, int n) noexcept
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const Bits nonZero = (load (data + i) != 0.0f) | (load (data + i + 4) != 0.0f);
        if ((nonZero[0] | nonZero[1] | nonZero[2] | nonZero[3]) != 0)
            return false;
    }
    for (; i < n; ++i)
        if (data[i] != 0.0f)
            return false;
    return true;
}

constexpr float kBreaks[6] = { 0.0f, 25.0f, 51.0f, 76.0f, 102.0f, 127.0f };
constexpr float kDrive[6] = { 1.0f, 3.5f, 9.0f, 14.0f, 18.0f, 22.0f };
constexpr float kMakeUp[6] = { 1.0f, 0.6f, 0.38f, 0.30f, 0.27f, 0.26f };

float piecewise (const float (&values)[6], float x) noexcept
{
    if (x >= 127.0f)
        return values[5];
    if (x <= 0.0f)
        return values[0];
    int i = 1;
    while (x > kBreaks[i])
        ++i;
    const float t = (x - kBreaks[i - 1]) / (kBreaks[i] - kBreaks[i - 1]);
    return values[i - 1] + (values[i] - values[i - 1]) * t;
}

inline float saturate (float v, float amount, float drive, float makeUp) noexcept
{
    const float driven = v * drive;
    float shaped;
    if (driven < -1.0f)
        shaped = -0.99999994f;
    else
    {
        const float c = std::min (driven, 1.0f);
        shaped = (c - c * c * c / 3.0f) * 1.5f;
    }
    return v + amount * (makeUp * shaped - v);
}
} // namespace

EffectsChain::EffectsChain() = default;

void EffectsChain::prepare (double newSampleRate, int /*maxBlockSize*/)
{
    sampleRate = newSampleRate;
    clearDelay();
    fxReverb.setSampleRate (newSampleRate);
    fxReverb.reset();
}

void EffectsChain::clearDelay() noexcept
{
    std::fill (delayMemory.begin(), delayMemory.end(), 0.0f);
    delayPos = 0;
    delayZeroRun = kDelayCapacity;
}

void EffectsChain::setDelay (float newDelay) noexcept
{
    const float delay = juce::jlimit (0.0f, (float) (kDelayCapacity - 1), newDelay);
    delayInt = static_cast<int> (std::floor (delay));
    delayFrac = delay - (float) delayInt;
}

bool EffectsChain::isSilent() const noexcept
{
    return delayZeroRun >= kDelayCapacity && fxReverb.isSilent (0) && fxReverb.isSilent (1);
}

float EffectsChain::saturationDrive (float x) noexcept { return piecewise (kDrive, x); }
float EffectsChain::saturationMakeUp (float x) noexcept { return piecewise (kMakeUp, x); }

double EffectsChain::delaySeconds (float delTime, bool synced, double hostBpm) noexcept
{
    if (synced)
    {
        const long n = std::clamp (std::lround (delTime / 127.0f * 10.0f), 0L, 10L);
        return 60.0 * kDivQ[n] / std::max (hostBpm, 20.0);
    }
    return delTime / 127.0 * 0.9 + 0.02;
}

double EffectsChain::tailSeconds (const SoundParams& p) noexcept
{
    const double fall = std::log (0.001);
    double seconds = 0.0;
    if (p.delMix > 0.0f)
    {
        // Each echo is the last one times the feedback; the first comes one delay time late.
        const double time = std::min (1.9, delaySeconds (p.delTime, p.sync > 0.5f, 20.0));
        const double feedback = p.delFb / 127.0 * 0.85;
        const double echoes = feedback > 0.0 ? std::ceil (fall / std::log (feedback)) : 1.0;
        seconds += time * (echoes + 1.0);
    }
    if (p.revMix / 127.0f > 0.001f)
    {
        // The longest comb loses at least its feedback on each pass; damping only shortens it.
        const double feedback = p.revSize / 127.0 * 0.28 + 0.7;
        const double longestComb = (1617.0 + 23.0) / 44100.0;
        seconds += longestComb * std::ceil (fall / std::log (feedback));
    }
    return seconds;
}

float EffectsChain::masterGain (float masterValue) noexcept
{
    return static_cast<float> (std::pow (10.0, (30.0 * masterValue / 127.0 - 30.0) / 20.0));
}

float EffectsChain::masterSample (float x, float gain) noexcept
{
    const float y = (gain * x) * 1.15f;
    const float a = std::fabs (y);
    if (a <= 0.8f)
        return y;
    if (! std::isfinite (a))
        return std::isnan (y) ? 0.0f : std::copysign (1.2f, y);
    return std::copysign (0.8f + std::tanh ((a - 0.8f) * 2.5f) / 2.5f, y);
}

void EffectsChain::stepSmoothers (float satTarget, float mixTarget, float fbTarget, float step) noexcept
{
    satSmooth += (satTarget - satSmooth) * step;
    mixSmooth += (mixTarget - mixSmooth) * step;
    fbSmooth += (fbTarget - fbSmooth) * step;
}

// A block of zeros into a delay whose every read in this block falls on zeros: the output is +0
// and only zeros are pushed, so the per-sample work reduces to the smoothing (until it stops
// moving) and moving the position on.
void EffectsChain::passSilence (float* left, float* right, int numSamples, float satTarget, float mixTarget,
                                float fbTarget, float step) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float sat = satSmooth, mix = mixSmooth, fb = fbSmooth;
        stepSmoothers (satTarget, mixTarget, fbTarget, step);
        if (sat == satSmooth && mix == mixSmooth && fb == fbSmooth)
            break; // a step that changes nothing changes nothing ever after
    }

    if (delayZeroRun < kDelayCapacity)
    {
        // The pushes of this block land on positions delayPos, delayPos - 1, ... (downwards).
        int pos = delayPos;
        int remaining = numSamples;
        while (remaining > 0)
        {
            const int run = std::min (remaining, pos + 1);
            std::fill (delayMemory.begin() + (pos - run + 1), delayMemory.begin() + (pos + 1), 0.0f);
            remaining -= run;
            pos = kDelayCapacity - 1;
        }
    }
    delayPos = (int) ((((int64_t) delayPos - numSamples) % kDelayCapacity + kDelayCapacity) % kDelayCapacity);
    delayZeroRun += numSamples;

    std::fill (left, left + numSamples, 0.0f);
    if (right != nullptr)
        std::fill (right, right + numSamples, 0.0f);
}

// The per-sample stage: smoothing, saturation, the delay and its non-finite guard.
void EffectsChain::runDelay (float* left, float* right, int begin, int end, float satTarget, float mixTarget,
                             float fbTarget, float step) noexcept
{
    float* const memory = delayMemory.data();
    int pos = delayPos;
    int64_t zeroRun = delayZeroRun;

    for (int i = begin; i < end; ++i)
    {
        stepSmoothers (satTarget, mixTarget, fbTarget, step);

        float l = left[i];
        float r = right != nullptr ? right[i] : 0.0f;

        if (satSmooth > 0.001f)
        {
            updateSaturationCurve();
            l = saturate (l, satSmooth, lastDrive, lastMakeUp);
            if (right != nullptr)
                r = saturate (r, satSmooth, lastDrive, lastMakeUp);
        }

        const float in = right != nullptr ? (l + r) * 0.5f : l;

        int index1 = pos + delayInt;
        int index2 = index1 + 1;
        if (index2 >= kDelayCapacity)
        {
            index1 %= kDelayCapacity;
            index2 %= kDelayCapacity;
        }
        const float value1 = memory[index1];
        const float value2 = memory[index2];
        const float delayed = value1 + delayFrac * (value2 - value1);

        const float pushed = in + fbSmooth * delayed;
        memory[pos] = pushed;
        pos = pos == 0 ? kDelayCapacity - 1 : pos - 1;
        uint32_t pushedBits;
        std::memcpy (&pushedBits, &pushed, sizeof pushedBits);
        zeroRun = pushedBits == 0 ? zeroRun + 1 : 0;

        const float wet = (delayed - 0.5f * in) * mixSmooth;
        l += wet;
        r += wet;

        if (! std::isfinite (l) || (right != nullptr && ! std::isfinite (r)))
        {
            clearDelay();
            pos = delayPos;
            zeroRun = delayZeroRun;
            l = 0.0f;
            r = 0.0f;
        }

        left[i] = l;
        if (right != nullptr)
            right[i] = r;
    }

    delayPos = pos;
    delayZeroRun = zeroRun;
}

void EffectsChain::updateSaturationCurve() noexcept
{
    const float x = satSmooth * 127.0f;
    if (x != lastSatX)
    {
        lastSatX = x;
        lastDrive = saturationDrive (x);
        lastMakeUp = saturationMakeUp (x);
    }
}

bool EffectsChain::smoothersSettled (float satTarget, float mixTarget, float fbTarget, float step) const noexcept
{
    // One step that moves none of them: every later step moves none of them either.
    const float sat = satSmooth + (satTarget - satSmooth) * step;
    const float mix = mixSmooth + (mixTarget - mixSmooth) * step;
    const float fb = fbSmooth + (fbTarget - fbSmooth) * step;
    return sameBits (sat, satSmooth) && sameBits (mix, mixSmooth) && sameBits (fb, fbSmooth);
}

namespace
{
    inline Floats saturate (Floats v, float amount, float drive, float makeUp) noexcept
    {
        const Floats driven = v * drive;
        const Floats c = 1.0f < driven ? Floats {} + 1.0f : driven;
        Floats shaped = (c - c * c * c / 3.0f) * 1.5f;
        shaped = driven < -1.0f ? Floats {} - 0.99999994f : shaped;
        return v + amount * (makeUp * shaped - v);
    }
} // namespace

// The smoothed values stand still, so four samples at a time go through the same float steps
// as runDelay: a sample reads what was pushed at least four samples before it (the delay is
// four samples or more), so the four are independent. Where four samples would wrap around
// the memory, or one of them is not finite, the per-sample stage takes over for them.
void EffectsChain::runSettledDelay (float* left, float* right, int numSamples, float satTarget, float mixTarget,
                                    float fbTarget, float step) noexcept
{
    const bool saturating = satSmooth > 0.001f;
    if (saturating)
        updateSaturationCurve();
    const float amount = satSmooth, drive = lastDrive, makeUp = lastMakeUp;
    const float mix = mixSmooth, fb = fbSmooth, frac = delayFrac;
    const int d = delayInt;
    float* const memory = delayMemory.data();

    int i = 0;
    while (i < numSamples)
    {
        const int pos = delayPos;
        // The five memory cells the four samples read, unless they straddle the wrap.
        int read = pos + d - 3;
        if (read >= kDelayCapacity)
            read -= kDelayCapacity;
        const bool fourFit = i + 4 <= numSamples && d >= 4 && pos >= 3 && read + 4 < kDelayCapacity;
        if (fourFit)
        {
            Floats l = load (left + i);
            Floats r = right != nullptr ? load (right + i) : Floats {};
            if (saturating)
            {
                l = saturate (l, amount, drive, makeUp);
                if (right != nullptr)
                    r = saturate (r, amount, drive, makeUp);
            }
            const Floats in = right != nullptr ? (l + r) * 0.5f : l;
            const Floats value1 = reversed (load (memory + read));
            const Floats value2 = reversed (load (memory + read + 1));
            const Floats delayed = value1 + frac * (value2 - value1);
            const Floats pushed = in + fb * delayed;
            const Floats wet = (delayed - 0.5f * in) * mix;
            l += wet;
            r += wet;

            // x - x is 0 for a finite x and NaN otherwise.
            const Bits bad = right != nullptr ? ((l - l) != 0.0f) | ((r - r) != 0.0f) : (l - l) != 0.0f;
            if (_mm_movemask_ps ((__m128) bad) == 0)
            {
                store (memory + pos - 3, reversed (pushed));
                store (left + i, l);
                if (right != nullptr)
                    store (right + i, r);
                delayPos = pos - 4 < 0 ? pos - 4 + kDelayCapacity : pos - 4;
                // Pushes that were +0, counted from the last one back.
                const int nonZero = _mm_movemask_ps ((__m128) ((Bits) pushed != 0));
                delayZeroRun = nonZero == 0 ? delayZeroRun + 4 : 3 - (31 - __builtin_clz ((unsigned) nonZero));
                i += 4;
                continue;
            }
        }
        const int end = fourFit ? i + 4 : i + 1;
        runDelay (left, right, i, end, satTarget, mixTarget, fbTarget, step);
        i = end;
    }
}

bool EffectsChain::applyEffects (juce::AudioBuffer<float>& buffer, int numSamples, const SoundParams& p, double hostBpm) noexcept
{
    const int channels = buffer.getNumChannels();
    if (channels < 1 || numSamples < 1)
        return false;

    double d = sampleRate * delaySeconds (p.delTime, p.sync > 0.5f, hostBpm);
    d = std::max (d, 1.0);
    d = std::min (d, 1.9 * sampleRate);
    delaySamples = std::min (static_cast<float> (d), 192000.0f);
    setDelay (delaySamples);

    const float P = std::exp (-1.0f / static_cast<float> (sampleRate * 0.01));
    const float step = 1.0f - P;
    const float satTarget = p.satch / 127.0f;
    const float mixTarget = p.delMix / 127.0f;
    const float fbTarget = p.delFb / 127.0f * 0.85f;

    float* left = buffer.getWritePointer (0);
    float* right = channels > 1 ? buffer.getWritePointer (1) : nullptr;

    const bool zerosIn = delayInt >= 1 && delayZeroRun >= (int64_t) delayInt + 1 && allZero (left, numSamples)
                         && (right == nullptr || allZero (right, numSamples));

    const bool silentBlock = zerosIn;
    if (silentBlock)
        passSilence (left, right, numSamples, satTarget, mixTarget, fbTarget, step);
    else if (smoothersSettled (satTarget, mixTarget, fbTarget, step))
        runSettledDelay (left, right, numSamples, satTarget, mixTarget, fbTarget, step);
    else
        runDelay (left, right, 0, numSamples, satTarget, mixTarget, fbTarget, step);

    bool silentOut = silentBlock;
    const float mix = p.revMix / 127.0f;
    if (mix > 0.001f)
    {
        juce::Reverb::Parameters rp;
        rp.roomSize = p.revSize / 127.0f;
        rp.damping = 1.0f - 0.9f * p.revTime / 127.0f;
        rp.wetLevel = 0.36f * mix;
        rp.dryLevel = 0.5f * (1.0f - 0.35f * mix);
        rp.width = 1.0f;
        rp.freezeMode = 0.0f;
        fxReverb.setParameters (rp);
        silentOut = silentOut && fxReverb.isSilent (0) && (right == nullptr || fxReverb.isSilent (1));
        if (right != nullptr)
            fxReverb.processStereo (left, right, numSamples);
        else
            fxReverb.processMono (left, numSamples);
    }
    return silentOut;
}

void EffectsChain::applyMaster (juce::AudioBuffer<float>& buffer, int numSamples, float masterValue) noexcept
{
    const float gain = masterGain (masterValue);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        float* data = buffer.getWritePointer (ch);
        int i = 0;
        // Four at a time while all four stay in the straight part, where the stage is one
        // multiplication chain; the clipper takes the others one by one.
        for (; i + 4 <= numSamples; i += 4)
        {
            const Floats y = (gain * load (data + i)) * 1.15f;
            const Bits straight = (y <= 0.8f) & (y >= -0.8f);
            if ((straight[0] & straight[1] & straight[2] & straight[3]) != 0)
                store (data + i, y);
            else
                for (int k = i; k < i + 4; ++k)
                    data[k] = masterSample (data[k], gain);
        }
        for (; i < numSamples; ++i)
            data[i] = masterSample (data[i], gain);
    }
}

void EffectsChain::process (juce::AudioBuffer<float>& buffer, int numSamples, const SoundParams& p, double hostBpm) noexcept
{
    // The master stage maps a zero to the same zero (its gain is positive): a block of zeros
    // is done.
    if (applyEffects (buffer, numSamples, p, hostBpm))
        return;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        if (! allZero (buffer.getReadPointer (ch), numSamples))
        {
            applyMaster (buffer, numSamples, p.master);
            return;
        }
}

} // namespace tv16
