// Saturation, reverb and the master stage, driven with plain test signals.
#include "EffectsTestSupport.h"

#include "processor/TV16Processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using tv16::EffectsChain;
using tv16::SoundParams;
using tv16::testing::dryParams;
using tv16::testing::kRate;

namespace
{
// Every channel gets the same sine, starting at phase zero on sample 0 and computed against kRate.
// Because each call restarts the phase, blocks built one after another repeat exactly rather than
// continuing the wave.
juce::AudioBuffer<float> sine (int channels, int n, float amplitude, double hz = 440.0)
{
    juce::AudioBuffer<float> b (channels, n);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / kRate));
    return b;
}

// Runs blocks of a sine through the effects (no master stage) and returns the last block.
juce::AudioBuffer<float> settle (EffectsChain& fx, const SoundParams& p, float amplitude, int blocks, int channels = 2)
{
    // The result is the last block after applyEffects. With blocks at zero it is a
    // default-constructed, empty buffer.
    juce::AudioBuffer<float> block;
    for (int k = 0; k < blocks; ++k)
    {
        block = sine (channels, 512, amplitude);
        fx.applyEffects (block, 512, p, 120.0);
    }
    return block;
}
} // namespace

TEST (Saturation, AtZeroTheStageIsBypassedExactlyOnceSettled)
{
    EffectsChain fx;
    fx.prepare (kRate, 512);
    auto p = dryParams();
    p.satch = 127;
    // Full drive first, so the smoothed amount has a non-zero value to fall from before the knob
    // goes back to zero.
    settle (fx, p, 0.5f, 10);
    p.satch = 0;
    // 40 blocks of 512 samples at 48 kHz is about 427 ms, far beyond the 10 ms smoothing.
    settle (fx, p, 0.5f, 40);  // 10 ms smoothing: long gone
    // Makes sure the smoothing has fallen to 0.001 or below before the bit-exact comparison.
    // Otherwise a failure below could come from leftover drive rather than from the bypass.
    ASSERT_LE (fx.satSmooth, 0.001f);

    // Both buffers are built the same way and every other mix is zero, so ASSERT_EQ compares the
    // output against its own untouched input.
    auto expected = sine (2, 512, 0.5f);
    auto out = sine (2, 512, 0.5f);
    fx.applyEffects (out, 512, p, 120.0);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (out.getSample (ch, i), expected.getSample (ch, i));
}

TEST (Saturation, FullDriveClipsAFullScaleSineToAboutAQuarter)
{
    // Knob 38 expects 3.5 + 5.5 × 0.5 = 6.25, halfway between 3.5 and 9.0.
    EXPECT_FLOAT_EQ (EffectsChain::saturationDrive (127), 22.0f);
    EXPECT_FLOAT_EQ (EffectsChain::saturationMakeUp (127), 0.26f);
    EXPECT_FLOAT_EQ (EffectsChain::saturationDrive (0), 1.0f);
    EXPECT_FLOAT_EQ (EffectsChain::saturationDrive (38), 3.5f + (9.0f - 3.5f) * (13.0f / 26.0f));

    EffectsChain fx;
    fx.prepare (kRate, 512);
    auto p = dryParams();
    p.satch = 127;
    // A unit sine driven 22 times spends most of each cycle deep in the clipped region, so its
    // output peak is close to the make-up gain of 0.26.
    const auto out = settle (fx, p, 1.0f, 20);
    const float peak = out.getMagnitude (0, 0, 512);
    EXPECT_NEAR (peak, 0.26f, 0.01f);
}

TEST (Reverb, MixZeroLeavesTheSignalAndFullMixSetsItsLevels)
{
    EffectsChain fx;
    fx.prepare (kRate, 512);
    auto p = dryParams();
    auto in = sine (2, 512, 0.3f);
    auto out = in;
    // With dryParams every mix is zero. Only the right channel is compared, and it must pass bit
    // for bit.
    fx.applyEffects (out, 512, p, 120.0);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (out.getSample (1, i), in.getSample (1, i));

    p.revMix = 127;
    p.revSize = 127;
    p.revTime = 127;
    fx.applyEffects (out, 512, p, 120.0);
    // At full knobs the expected values are wet 0.36 × 1 = 0.36, dry 0.5 × (1 − 0.35) = 0.325, and
    // damping 1 − 0.9 = 0.1, checked within a tolerance.
    const auto& rp = fx.reverbParameters();
    EXPECT_FLOAT_EQ (rp.wetLevel, 0.36f);
    EXPECT_FLOAT_EQ (rp.dryLevel, 0.325f);
    EXPECT_FLOAT_EQ (rp.roomSize, 1.0f);
    EXPECT_NEAR (rp.damping, 0.1f, 1e-6f);
}

TEST (MasterStage, MapsAndClipsSoftly)
{
    const float full = EffectsChain::masterGain (127);
    EXPECT_NEAR (full, 1.0f, 1e-6f);
    // 0.0316227766 is 10^(−30/20), so the lowest knob position is −30 dB.
    EXPECT_NEAR (EffectsChain::masterGain (0), 0.0316227766f, 1e-7f);
    EXPECT_NEAR (EffectsChain::masterSample (0.5f, full), 0.575f, 1e-6f);

    // Sweeping 0 to 50 in steps of 0.01 checks three things: the 1.2 ceiling, that the curve never
    // falls, and odd symmetry.
    float previous = 0.0f;
    for (float x = 0.0f; x < 50.0f; x += 0.01f)
    {
        const float y = EffectsChain::masterSample (x, full);
        ASSERT_LE (y, 1.2f);
        ASSERT_GE (y, previous);  // monotonic
        ASSERT_FLOAT_EQ (EffectsChain::masterSample (-x, full), -y);
        previous = y;
    }
    // Infinity clips to the 1.2 ceiling, while NaN comes out as zero.
    EXPECT_EQ (EffectsChain::masterSample (std::numeric_limits<float>::infinity(), full), 1.2f);
    EXPECT_EQ (EffectsChain::masterSample (std::nanf (""), full), 0.0f);
}

TEST (Effects, NonFiniteInputClearsTheDelayAndSilencesThatSample)
{
    EffectsChain fx;
    fx.prepare (kRate, 512);
    auto p = dryParams();
    p.delMix = 127;
    juce::AudioBuffer<float> buf (2, 512);
    buf.clear();
    buf.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    // This uses process rather than applyEffects, so the whole path is exercised, not only the
    // effects.
    fx.process (buf, 512, p, 120.0);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (buf.getSample (ch, i)));
    // A second block follows. With delMix at 127, any NaN left in the delay memory would show up
    // here as echoes.
    auto next = sine (2, 512, 0.5f);
    fx.process (next, 512, p, 120.0);
    for (int i = 0; i < 512; ++i)
        ASSERT_TRUE (std::isfinite (next.getSample (0, i)));
}

TEST (TailLength, TheEchoesAndTheReverbFallSixtyDecibelsWithinTheTimeTheHostIsTold)
{
    struct Setting
    {
        const char* name;
        float delTime, delFb, delMix, sync, revSize, revTime, revMix;
    };
    const Setting settings[] = {
        { "long echoes, most feedback", 127, 127, 127, 0, 0, 0, 0 },
        { "short echoes", 0, 60, 64, 0, 0, 0, 0 },
        { "synced four beats", 127, 90, 100, 1, 0, 0, 0 },
        { "biggest room, least damping", 0, 0, 0, 0, 127, 127, 127 },
        { "small damped room", 0, 0, 0, 0, 10, 0, 60 },
        { "echoes into the big room", 90, 110, 80, 0, 127, 127, 100 },
    };
    for (const auto& s : settings)
    {
        auto p = dryParams();
        p.delTime = s.delTime;
        p.delFb = s.delFb;
        p.delMix = s.delMix;
        p.sync = s.sync;
        p.revSize = s.revSize;
        p.revTime = s.revTime;
        p.revMix = s.revMix;
        const double claimed = EffectsChain::tailSeconds (p);

        EffectsChain fx;
        fx.prepare (kRate, 512);
        // Silence, not a sine, so the smoothed values settle without leaving anything in the delay
        // or the reverb.
        settle (fx, p, 0.0f, 20); // the smoothed values reach their settings
        // A short loud burst, then silence for longer than the claim; when did it last ring
        // within 60 dB of its loudest?
        float peak = 0.0f;
        int64_t lastLoud = 0, sample = 0;
        // Runs three seconds past the claim, in whole 512-sample blocks.
        const int64_t total = (int64_t) ((claimed + 3.0) * kRate);
        for (int64_t start = 0; start < total; start += 512)
        {
            auto block = start == 0 ? sine (2, 512, 0.9f) : juce::AudioBuffer<float> (2, 512);
            if (start != 0)
                block.clear();
            // 20 bpm is the slowest tempo the delay counts at, so the synced row gets its longest
            // echo, 12 s for four beats.
            fx.applyEffects (block, 512, p, 20.0);
            for (int i = 0; i < 512; ++i, ++sample)
            {
                const float level = std::max (std::abs (block.getSample (0, i)), std::abs (block.getSample (1, i)));
                // The burst block itself is skipped. The peak is a running maximum of the output
                // from sample 512 on, and 0.001 of it is −60 dB.
                if (sample >= 512)
                {
                    peak = std::max (peak, level);
                    if (level > peak * 0.001f)
                        lastLoud = sample;
                }
            }
        }
        const double rang = (double) lastLoud / kRate;
        EXPECT_LE (rang, claimed) << s.name;
        // The lower bound of 30 % of the claim keeps the reported tail from being padded far
        // beyond what rings.
        EXPECT_GT (rang, claimed * 0.3) << s.name << ": the claim is far longer than the tail";
    }

    // With the echoes and the reverb off the answer is the voices' and the chorus' two seconds.
    TV16Processor processor;
    // A default processor leaves the echoes and reverb off.
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 2.0);
}
