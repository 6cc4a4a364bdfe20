#include "voice/Chorus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tv16;

TEST (Chorus, OffPassesTheDryBusToBothChannelsExactly)
{
    Chorus chorus;
    chorus.prepare (48000.0);
    chorus.setMode (0);
    for (int i = 0; i < 5000; ++i)
    {
        const float dry = std::sin (i * 0.01f) * 0.7f + 1e-7f * (float) i;
        float left = 0, right = 0;
        chorus.process (dry, left, right);
        ASSERT_EQ (left, dry);
        ASSERT_EQ (right, dry);
    }
    EXPECT_EQ (chorus.phase(), 0.0); // the modulation stands still while off
}

TEST (Chorus, ConstantInputSettlesAtDryPlusWet)
{
    for (int mode : { 1, 2 })
    {
        Chorus chorus;
        chorus.prepare (48000.0);
        chorus.setMode (mode);
        float left = 0, right = 0;
        for (int i = 0; i < 48000; ++i)
            chorus.process (0.5f, left, right);
        EXPECT_NEAR (left, 0.5 * 2.1885022274370185, 1e-6) << mode;
        EXPECT_NEAR (right, 0.5 * 2.1885022274370185, 1e-6) << mode;
    }
}

TEST (Chorus, DelayMemoryIsAPowerOfTwoLongEnoughForTheTaps)
{
    struct Case { double rate; int length; };
    for (const auto c : { Case { 44100.0, 1024 }, Case { 48000.0, 1024 }, Case { 96000.0, 2048 } })
    {
        Chorus chorus;
        chorus.prepare (c.rate);
        EXPECT_EQ (chorus.bufferLength(), c.length) << c.rate;
        EXPECT_EQ (chorus.chorusMask, c.length - 1);
    }
}

TEST (Chorus, TapsMoveInOppositeDirectionsAtTheModeRate)
{
    // An impulse train read through both taps: the stereo channels differ while the
    // chorus runs, and the phase advances by rate / sampleRate per sample.
    for (int mode : { 1, 2 })
    {
        Chorus chorus;
        chorus.prepare (48000.0);
        chorus.setMode (mode);
        double difference = 0.0;
        float left = 0, right = 0;
        for (int i = 0; i < 24000; ++i)
        {
            chorus.process ((i % 100) == 0 ? 1.0f : 0.0f, left, right);
            difference += std::abs (left - right);
        }
        EXPECT_GT (difference, 1.0);
        const double rate = mode == 1 ? 0.52 : 0.86;
        EXPECT_NEAR (chorus.phase(), std::fmod (24000 * (double) (float) rate / 48000.0, 1.0), 1e-9);
    }
}

TEST (Chorus, SwitchingOnReadsAudioAlreadyInTheMemory)
{
    Chorus chorus;
    chorus.prepare (48000.0);
    chorus.setMode (0);
    float left = 0, right = 0;
    for (int i = 0; i < 1000; ++i)
        chorus.process (0.25f, left, right);

    chorus.setMode (1);
    chorus.process (0.0f, left, right);
    // The taps 1.5..5.1 ms back still see 0.25, only filtered from zero state.
    EXPECT_GT (left, 0.0f);
    EXPECT_GT (right, 0.0f);
}

TEST (Chorus, UnknownModesCountAsOff)
{
    Chorus chorus;
    chorus.prepare (48000.0);
    chorus.setMode (7);
    float left = 0, right = 0;
    chorus.process (0.3f, left, right);
    EXPECT_EQ (left, 0.3f);
    EXPECT_EQ (right, 0.3f);
}
