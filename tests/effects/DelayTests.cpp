// The delay: its time from the knob or the host's tempo, and its echoes.
#include "EffectsTestSupport.h"

#include <gtest/gtest.h>

using tv16::EffectsChain;
using tv16::testing::dryParams;
using tv16::testing::kRate;

TEST (Delay, TimesFollowTheKnobTheTempoAndTheCap)
{
    const struct
    {
        float knob;
        bool synced;
        double bpm;
        double seconds;
    } cases[] = {
        { 0, false, 120, 0.02 },
        { 127, false, 120, 0.92 },
        { 0, true, 120, 0.0625 },   // a thirty-second note
        { 127, true, 120, 2.0 },    // four beats
        { 127, true, 10, 12.0 },    // counted at 20 bpm
    };
    for (const auto& c : cases)
        EXPECT_NEAR (EffectsChain::delaySeconds (c.knob, c.synced, c.bpm), c.seconds, 1e-9) << c.knob;

    EffectsChain fx;
    fx.prepare (kRate, 512);
    auto p = dryParams();
    p.sync = 1;
    p.delTime = 127;
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    fx.applyEffects (block, 64, p, 10.0);
    EXPECT_FLOAT_EQ (fx.currentDelaySamples(), (float) (1.9 * kRate));
}

TEST (Delay, AnImpulseComesBackAfterTheDelayTimeAndDecays)
{
    EffectsChain fx;
    fx.prepare (kRate, 4096);
    auto p = dryParams();
    p.delTime = 0;  // 20 ms = 960 samples
    p.delMix = 127;
    p.delFb = 127;
    // Let the mix and feedback smoothing settle on silence first.
    for (int k = 0; k < 20; ++k)
    {
        juce::AudioBuffer<float> silence (1, 512);
        silence.clear();
        fx.applyEffects (silence, 512, p, 120.0);
    }
    juce::AudioBuffer<float> buf (1, 4096);
    buf.clear();
    buf.setSample (0, 0, 1.0f);
    fx.applyEffects (buf, 4096, p, 120.0);
    EXPECT_NEAR (buf.getSample (0, 0), 0.5f, 1e-3f);  // mono dry at half level at full mix
    EXPECT_NEAR (buf.getSample (0, 960), 1.0f, 1e-2f);
    EXPECT_NEAR (buf.getSample (0, 1920), 0.85f, 1e-2f);
    EXPECT_NEAR (buf.getSample (0, 500), 0.0f, 1e-6f);
}
