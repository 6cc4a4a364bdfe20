// The instrument's reverb against the framework's Reverb it replaces: the same samples, bit for
// bit, whatever the settings the panel can reach, the block sizes and the signal.
#include "effects/RoomReverb.h"

#include "effects/EffectsChain.h"
#include "voice/Random.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
enum class Signal { noise, impulses, silence, noiseThenSilenceThenNoise };

struct Case
{
    const char* name;
    Signal signal;
    int channels;
    double sampleRate;
};

// The parameters applyEffects gives the reverb for the knob positions of one block.
juce::Reverb::Parameters knobs (int size, int time, int mix)
{
    const float n = (float) mix / 127.0f;
    juce::Reverb::Parameters rp;
    rp.roomSize = (float) size / 127.0f;
    rp.damping = 1.0f - 0.9f * (float) time / 127.0f;
    rp.wetLevel = 0.36f * n;
    rp.dryLevel = 0.5f * (1.0f - 0.35f * n);
    rp.width = 1.0f;
    rp.freezeMode = 0.0f;
    return rp;
}

bool sameBits (const float* a, const float* b, int n)
{
    return std::memcmp (a, b, sizeof (float) * (size_t) n) == 0;
}

class ReverbPair
{
public:
    explicit ReverbPair (double rate)
    {
        framework.setSampleRate (rate);
        framework.reset();
        ours.setSampleRate (rate);
        ours.reset();
    }

    void set (const juce::Reverb::Parameters& p)
    {
        framework.setParameters (p);
        ours.setParameters (p);
    }

    // Runs one block through both; true when every output sample has the same bits.
    bool process (std::vector<float> left, std::vector<float> right, int channels)
    {
        auto l2 = left, r2 = right;
        const int n = (int) left.size();
        if (channels == 2)
        {
            framework.processStereo (left.data(), right.data(), n);
            ours.processStereo (l2.data(), r2.data(), n);
            return sameBits (left.data(), l2.data(), n) && sameBits (right.data(), r2.data(), n);
        }
        framework.processMono (left.data(), n);
        ours.processMono (l2.data(), n);
        return sameBits (left.data(), l2.data(), n);
    }

    juce::Reverb framework;
    tv16::RoomReverb ours;
};

class ReverbMatchesTheFramework : public ::testing::TestWithParam<Case> {};
} // namespace

TEST_P (ReverbMatchesTheFramework, SampleForSampleOverEverySizeTimeAndMixThePanelReaches)
{
    const auto c = GetParam();
    ReverbPair pair (c.sampleRate);
    tv16::Random random (99);

    // Every block moves the three knobs, so all 128 positions of each are passed several times
    // and the parameter smoothing is always at work; block sizes from 1 to 700 samples put the
    // line wrap-arounds everywhere in a block.
    constexpr int kBlocks = 1200;
    for (int k = 0; k < kBlocks; ++k)
    {
        const int mix = 1 + (k * 11) % 127; // the chain skips the reverb at mix 0
        pair.set (knobs (k % 128, (k * 37) % 128, mix));

        const int n = 1 + random.nextInt (700);
        std::vector<float> left ((size_t) n, 0.0f), right ((size_t) n, 0.0f);
        const bool quiet = c.signal == Signal::silence
                           || (c.signal == Signal::noiseThenSilenceThenNoise && k >= kBlocks / 4 && k < kBlocks * 3 / 4);
        for (int i = 0; i < n && ! quiet; ++i)
        {
            if (c.signal == Signal::impulses)
            {
                left[(size_t) i] = random.nextInt (400) == 0 ? 0.9f : 0.0f;
                right[(size_t) i] = random.nextInt (400) == 0 ? -0.7f : 0.0f;
            }
            else
            {
                left[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;
                right[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;
            }
        }
        ASSERT_TRUE (pair.process (left, right, c.channels)) << "block " << k << " of " << n << " samples";
    }
}

INSTANTIATE_TEST_SUITE_P (
    Reverb, ReverbMatchesTheFramework,
    ::testing::Values (Case { "StereoNoise48k", Signal::noise, 2, 48000.0 },
                       Case { "StereoImpulses44k", Signal::impulses, 2, 44100.0 },
                       Case { "StereoSilence48k", Signal::silence, 2, 48000.0 },
                       Case { "StereoNoiseSilenceNoise96k", Signal::noiseThenSilenceThenNoise, 2, 96000.0 },
                       Case { "StereoNoise8k", Signal::noise, 2, 8000.0 },
                       Case { "MonoNoise48k", Signal::noise, 1, 48000.0 },
                       Case { "MonoImpulses96k", Signal::impulses, 1, 96000.0 },
                       Case { "MonoNoiseSilenceNoise44k", Signal::noiseThenSilenceThenNoise, 1, 44100.0 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (Reverb, ASilentStretchIsPassedWithoutLosingThePlaceOfAnyLine)
{
    // A reverb with nothing in it passes blocks of zeros without computing them, yet every comb
    // and all-pass must have moved on as if it had: the burst that follows a long silence
    // comes out exactly as from the framework's reverb, which computed every sample.
    for (const int channels : { 1, 2 })
    {
        ReverbPair pair (48000.0);
        pair.set (knobs (64, 64, 100));
        ASSERT_TRUE (pair.ours.isSilent (0));

        // Stretches whose lengths are no multiple of any line length.
        for (int k = 0; k < 777; ++k)
        {
            const std::vector<float> zeros ((size_t) (k % 300 + 1), 0.0f);
            ASSERT_TRUE (pair.process (zeros, zeros, channels));
            ASSERT_TRUE (pair.ours.isSilent (0)) << "zeros in must leave a silent reverb silent";
        }

        tv16::Random random (7);
        for (int k = 0; k < 400; ++k)
        {
            std::vector<float> l (256), r (256);
            for (size_t i = 0; i < l.size(); ++i)
            {
                l[i] = random.nextFloat() - 0.5f;
                r[i] = random.nextFloat() - 0.5f;
            }
            ASSERT_TRUE (pair.process (l, r, channels)) << channels << " channels, block " << k;
        }
        EXPECT_FALSE (pair.ours.isSilent (0));
    }
}

namespace
{
// The delay stage as it was built on the framework's delay line, for comparison.
struct FrameworkDelay
{
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> line { 192000 };
    float mixSmooth = 0.0f, fbSmooth = 0.0f;

    FrameworkDelay()
    {
        line.prepare ({ 48000.0, 512, 2 });
        line.reset();
    }

    void process (float* left, float* right, int n, float delay, float mixTarget, float fbTarget, float step)
    {
        line.setDelay (delay);
        for (int i = 0; i < n; ++i)
        {
            mixSmooth += (mixTarget - mixSmooth) * step;
            fbSmooth += (fbTarget - fbSmooth) * step;
            float l = left[i], r = right[i];
            const float in = (l + r) * 0.5f;
            const float delayed = line.popSample (0);
            line.pushSample (0, in + fbSmooth * delayed);
            const float wet = (delayed - 0.5f * in) * mixSmooth;
            l += wet;
            r += wet;
            if (! std::isfinite (l) || ! std::isfinite (r))
            {
                line.reset();
                l = r = 0.0f;
            }
            left[i] = l;
            right[i] = r;
        }
    }
};
} // namespace

TEST (Delay, EchoesMatchTheFrameworksDelayLineSampleForSampleThroughSilenceAndTrouble)
{
    // Every block a new time, feedback and mix; bursts of noise, long silences (which the chain
    // passes without computing once its memory has emptied) and a non-finite sample that
    // clears the memory.
    tv16::EffectsChain chain;
    chain.prepare (48000.0, 512);
    FrameworkDelay reference;
    tv16::Random random (5);
    const float step = 1.0f - std::exp (-1.0f / static_cast<float> (48000.0 * 0.01));

    for (int k = 0; k < 3000; ++k)
    {
        tv16::SoundParams p;
        p.satch = 0;
        p.revMix = 0;
        p.sync = 0;
        p.delTime = (float) ((k / 40 * 13) % 128);
        p.delFb = (float) ((k / 25 * 29) % 128);
        p.delMix = (float) ((k / 30 * 7) % 128);
        const int n = 1 + random.nextInt (512);
        juce::AudioBuffer<float> ours (2, n), theirs (2, n);
        const int phase = (k / 150) % 3; // noise, silence, silence
        for (int i = 0; i < n; ++i)
        {
            const float l = phase == 0 ? random.nextFloat() - 0.5f : 0.0f;
            const float r = phase == 0 ? random.nextFloat() - 0.5f : 0.0f;
            ours.setSample (0, i, l);
            ours.setSample (1, i, r);
        }
        if (k == 1234)
            ours.setSample (0, n / 2, std::numeric_limits<float>::infinity());
        theirs.makeCopyOf (ours);

        chain.applyEffects (ours, n, p, 120.0);
        reference.process (theirs.getWritePointer (0), theirs.getWritePointer (1), n, chain.currentDelaySamples(),
                           p.delMix / 127.0f, p.delFb / 127.0f * 0.85f, step);
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_TRUE (sameBits (ours.getReadPointer (ch), theirs.getReadPointer (ch), n)) << "block " << k << ", channel " << ch;
    }
}

namespace
{
// The saturation of the effects chain, written out plainly for comparison.
float saturated (float v, float amount)
{
    const float x = amount * 127.0f;
    const float drive = tv16::EffectsChain::saturationDrive (x);
    const float makeUp = tv16::EffectsChain::saturationMakeUp (x);
    const float driven = v * drive;
    const float shaped = driven < -1.0f ? -0.99999994f : (std::min (driven, 1.0f) - std::min (driven, 1.0f) * std::min (driven, 1.0f) * std::min (driven, 1.0f) / 3.0f) * 1.5f;
    return v + amount * (makeUp * shaped - v);
}

// Saturation and delay on the framework's delay line, one sample at a time, stereo or mono.
struct PlainSaturationAndDelay
{
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> line { 192000 };
    float satSmooth = 0.0f, mixSmooth = 0.0f, fbSmooth = 0.0f;

    explicit PlainSaturationAndDelay (double rate)
    {
        line.prepare ({ rate, 512, 2 });
        line.reset();
    }

    void process (float* left, float* right, int n, float delay, const tv16::SoundParams& p, float step)
    {
        line.setDelay (delay);
        for (int i = 0; i < n; ++i)
        {
            satSmooth += (p.satch / 127.0f - satSmooth) * step;
            mixSmooth += (p.delMix / 127.0f - mixSmooth) * step;
            fbSmooth += (p.delFb / 127.0f * 0.85f - fbSmooth) * step;
            float l = left[i], r = right != nullptr ? right[i] : 0.0f;
            if (satSmooth > 0.001f)
            {
                l = saturated (l, satSmooth);
                r = right != nullptr ? saturated (r, satSmooth) : r;
            }
            const float in = right != nullptr ? (l + r) * 0.5f : l;
            const float delayed = line.popSample (0);
            line.pushSample (0, in + fbSmooth * delayed);
            const float wet = (delayed - 0.5f * in) * mixSmooth;
            l += wet;
            r += wet;
            if (! std::isfinite (l) || (right != nullptr && ! std::isfinite (r)))
            {
                line.reset();
                l = r = 0.0f;
            }
            left[i] = l;
            if (right != nullptr)
                right[i] = r;
        }
    }
};
} // namespace

TEST (Delay, LongSteadySettingsWithSaturationEchoSampleForSampleAsComputedOneByOne)
{
    // Settings held for seconds at a time (so the smoothed values stand still and the chain
    // takes its four-at-a-time way), saturation from off to full, stereo and mono, short synced
    // echoes at a fast tempo, music, quiet tails, and an infinite sample in the middle of it.
    struct Setting
    {
        float satch, delTime, delFb, delMix, sync;
        double bpm;
    };
    const Setting settings[] = {
        { 0, 50, 40, 0, 0, 120 },   { 40, 50, 60, 50, 0, 120 }, { 127, 0, 127, 127, 0, 120 },
        { 10, 127, 90, 30, 0, 120 }, { 0, 0, 100, 80, 1, 999 }, { 80, 13, 127, 64, 1, 250 },
    };
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const int channels : { 2, 1 })
        {
            tv16::EffectsChain chain;
            chain.prepare (rate, 512);
            PlainSaturationAndDelay reference (rate);
            tv16::Random random (11);
            const float step = 1.0f - std::exp (-1.0f / static_cast<float> (rate * 0.01));
            int block = 0;
            for (const auto& s : settings)
                for (int k = 0; k < 400; ++k, ++block)
                {
                    tv16::SoundParams p;
                    p.satch = s.satch;
                    p.delTime = s.delTime;
                    p.delFb = s.delFb;
                    p.delMix = s.delMix;
                    p.sync = s.sync;
                    p.revMix = 0;
                    const int n = 1 + random.nextInt (512);
                    juce::AudioBuffer<float> ours (channels, n);
                    const bool playing = k % 100 < 30;
                    for (int ch = 0; ch < channels; ++ch)
                        for (int i = 0; i < n; ++i)
                            ours.setSample (ch, i, playing ? (random.nextFloat() - 0.5f) * 1.5f : 0.0f);
                    if (block == 1717)
                        ours.setSample (0, n / 3, std::numeric_limits<float>::infinity());
                    juce::AudioBuffer<float> theirs;
                    theirs.makeCopyOf (ours);

                    chain.applyEffects (ours, n, p, s.bpm);
                    reference.process (theirs.getWritePointer (0), channels > 1 ? theirs.getWritePointer (1) : nullptr, n,
                                       chain.currentDelaySamples(), p, step);
                    for (int ch = 0; ch < channels; ++ch)
                        ASSERT_TRUE (sameBits (ours.getReadPointer (ch), theirs.getReadPointer (ch), n))
                            << rate << " Hz, " << channels << " channels, block " << block << ", channel " << ch;
                }
        }
}
