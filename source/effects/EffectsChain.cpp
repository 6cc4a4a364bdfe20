#include "effects/EffectsChain.h"

#include "voice/Juno106Tables.h"

#include <algorithm>
#include <cmath>

namespace tv16
{
namespace
{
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

void EffectsChain::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;
    fxDelay.prepare ({ newSampleRate, static_cast<juce::uint32> (std::max (1, maxBlockSize)), 2 });
    fxDelay.reset();
    fxReverb.setSampleRate (newSampleRate);
    fxReverb.reset();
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

void EffectsChain::applyEffects (juce::AudioBuffer<float>& buffer, int numSamples, const SoundParams& p, double hostBpm) noexcept
{
    const int channels = buffer.getNumChannels();
    if (channels < 1 || numSamples < 1)
        return;

    double d = sampleRate * delaySeconds (p.delTime, p.sync > 0.5f, hostBpm);
    d = std::max (d, 1.0);
    d = std::min (d, 1.9 * sampleRate);
    delaySamples = std::min (static_cast<float> (d), 192000.0f);
    fxDelay.setDelay (delaySamples);

    const float P = std::exp (-1.0f / static_cast<float> (sampleRate * 0.01));
    const float satTarget = p.satch / 127.0f;
    const float mixTarget = p.delMix / 127.0f;
    const float fbTarget = p.delFb / 127.0f * 0.85f;

    float* left = buffer.getWritePointer (0);
    float* right = channels > 1 ? buffer.getWritePointer (1) : nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        satSmooth += (satTarget - satSmooth) * (1.0f - P);
        mixSmooth += (mixTarget - mixSmooth) * (1.0f - P);
        fbSmooth += (fbTarget - fbSmooth) * (1.0f - P);

        float l = left[i];
        float r = right != nullptr ? right[i] : 0.0f;

        if (satSmooth > 0.001f)
        {
            const float x = satSmooth * 127.0f;
            const float drive = saturationDrive (x);
            const float makeUp = saturationMakeUp (x);
            l = saturate (l, satSmooth, drive, makeUp);
            if (right != nullptr)
                r = saturate (r, satSmooth, drive, makeUp);
        }

        const float in = right != nullptr ? (l + r) * 0.5f : l;
        const float delayed = fxDelay.popSample (0);
        fxDelay.pushSample (0, in + fbSmooth * delayed);
        const float wet = (delayed - 0.5f * in) * mixSmooth;
        l += wet;
        r += wet;

        if (! std::isfinite (l) || (right != nullptr && ! std::isfinite (r)))
        {
            fxDelay.reset();
            l = 0.0f;
            r = 0.0f;
        }

        left[i] = l;
        if (right != nullptr)
            right[i] = r;
    }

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
        if (right != nullptr)
            fxReverb.processStereo (left, right, numSamples);
        else
            fxReverb.processMono (left, numSamples);
    }
}

void EffectsChain::applyMaster (juce::AudioBuffer<float>& buffer, int numSamples, float masterValue) noexcept
{
    const float gain = masterGain (masterValue);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        float* data = buffer.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
            data[i] = masterSample (data[i], gain);
    }
}

void EffectsChain::process (juce::AudioBuffer<float>& buffer, int numSamples, const SoundParams& p, double hostBpm) noexcept
{
    applyEffects (buffer, numSamples, p, hostBpm);
    applyMaster (buffer, numSamples, p.master);
}

} // namespace tv16
