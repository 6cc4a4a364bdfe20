/*
 * Tests the chorus in several ways: the dry pass-through when off, the steady-state level, the
 * delay memory sizing and the opposed tap modulation. It also checks that block processing matches
 * one-sample processing bit for bit, and that the chorus matches a plain reference model at
 * several sample rates and with every instruction set. The per-sample process(dry, left, right)
 * and the block process(left, right, n) must carry the same state (phase, zeroRun, chorusWrite)
 * from call to call. That is why several tests compare those members as well as the audio.
 */
#include "voice/Chorus.h"

#include "support/EveryInstructionSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace tv16;

TEST (Chorus, OffPassesTheDryBusToBothChannelsExactly)
{
    Chorus chorus;
    chorus.prepare (48000.0);
    chorus.setMode (0);
    for (int i = 0; i < 5000; ++i)
    {
        // The tiny 1e-7 ramp makes every sample a different value, so an exact equality would
        // catch any arithmetic applied to the dry signal.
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
        // A constant input fills the delay memory, so both taps read 0.5 at any delay. Once the
        // tap filters settle, both channels reach the same multiple of the input in both modes.
        EXPECT_NEAR (left, 0.5 * 2.1885022274370185, 1e-6) << mode;
        EXPECT_NEAR (right, 0.5 * 2.1885022274370185, 1e-6) << mode;
    }
}

TEST (Chorus, DelayMemoryIsAPowerOfTwoLongEnoughForTheTaps)
{
    struct Case { double rate; int length; };
    // The lengths are the smallest powers of two covering 20 ms, as the model below computes them:
    // 44100 × 0.02 = 882 gives 1024, 960 gives 1024, and 1920 gives 2048.
    for (const auto c : { Case { 44100.0, 1024 }, Case { 48000.0, 1024 }, Case { 96000.0, 2048 } })
    {
        Chorus chorus;
        chorus.prepare (c.rate);
        EXPECT_EQ (chorus.bufferLength(), c.length) << c.rate;
        // With a power-of-two length, `index & mask` wraps the ring without a division.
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
        // The rate passes through float before the division, as in the model. For mode 1, 24000 ×
        // 0.52 / 48000 gives a phase of 0.26.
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

    // Switching modes does not clear the memory, so the first wet sample already sees the earlier
    // input.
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
    // Mode 7 is outside 0..2, and the output must equal the input exactly.
    chorus.setMode (7);
    float left = 0, right = 0;
    chorus.process (0.3f, left, right);
    EXPECT_EQ (left, 0.3f);
    EXPECT_EQ (right, 0.3f);
}

// Runs of any length must give, sample for sample and bit for bit, what one sample at a time
// gives: the state carried from run to run is all there is. In every mode, with stretches of
// silence, in uneven runs, with and without a right channel, across mode changes.
TEST (Chorus, ARunSoundsExactlyLikeSampleBySample)
{
    std::vector<float> dry (20000);
    // A linear congruential generator seeded with a constant, so the input is the same on every
    // run.
    uint32_t noise = 12345;
    for (size_t i = 0; i < dry.size(); ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        // Every second stretch of 3000 samples out of three is silent (3000–5999, 12000–14999),
        // which exercises the run of zeros counted in zeroRun.
        const bool silent = (i / 3000) % 3 == 1;
        // `noise >> 9` keeps 23 bits, and dividing by 2^23 maps them into [0, 1). The result is
        // then centred and scaled to ±0.1.
        dry[i] = silent ? 0.0f : 0.6f * std::sin ((float) i * 0.013f) + ((float) (noise >> 9) / 8388608.0f - 0.5f) * 0.2f;
    }

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const bool withRight : { true, false })
        {
            Chorus one, block;
            one.prepare (rate);
            block.prepare (rate);
            // The block is processed in place, so blockLeft starts as a copy of the input.
            // blockRight is filled with -1 so that any write to it can be seen.
            std::vector<float> oneLeft, oneRight, blockLeft (dry), blockRight (dry.size(), -1.0f);
            const int sizes[] = { 1, 7, 64, 256, 13, 500 };
            size_t at = 0;
            for (int b = 0; at < dry.size(); ++b)
            {
                // The mode changes every five runs and cycles through 0, 1 and 2, so mode changes
                // land between runs of different lengths.
                const int mode = (b / 5) % 3;
                one.setMode (mode);
                block.setMode (mode);
                const int n = (int) std::min<size_t> ((size_t) sizes[b % 6], dry.size() - at);
                for (int i = 0; i < n; ++i)
                {
                    float l = 0, r = 0;
                    one.process (dry[at + (size_t) i], l, r);
                    oneLeft.push_back (l);
                    oneRight.push_back (r);
                }
                block.process (blockLeft.data() + at, withRight ? blockRight.data() + at : nullptr, n);
                at += (size_t) n;
            }

            for (size_t i = 0; i < dry.size(); ++i)
            {
                // memcmp compares the bits, so a difference between 0.0 and -0.0, or in a NaN
                // payload, fails where a float == would not.
                ASSERT_EQ (std::memcmp (&oneLeft[i], &blockLeft[i], sizeof (float)), 0) << rate << " sample " << i;
                if (withRight)
                {
                    ASSERT_EQ (std::memcmp (&oneRight[i], &blockRight[i], sizeof (float)), 0) << rate << " sample " << i;
                }
            }
            if (! withRight)
            {
                EXPECT_EQ (blockRight.front(), -1.0f); // no right channel: nothing written there
            }
            EXPECT_EQ (one.phase(), block.phase());
            EXPECT_EQ (one.zeroRun, block.zeroRun);
            EXPECT_EQ (one.chorusWrite, block.chorusWrite);
        }
}

namespace
{
// The chorus written the plain way, one sample after another: the model every run of the real
// one has to match bit for bit.
struct TextbookChorus
{
    // The reference chorus: a ring of past inputs, a triangle phase, and three one-pole low-passes
    // per tap. Its state mirrors chorusWrite, phase and zeroRun so those can be compared after
    // every run.
    std::vector<float> ring;
    int32_t mask = 0, write = 0;
    double rate = 0.0, phase = 0.0;
    OnePole lpA[3], lpB[3];
    int64_t zeroRun = 0;

    explicit TextbookChorus (double sampleRate) : rate (sampleRate)
    {
        int32_t length = 1;
        // Doubles the length until it covers 20 ms. At 1000 Hz, 20 samples gives 32, and at 192000
        // Hz, 3840 gives 4096.
        while (length < (int32_t) (sampleRate * 0.02))
            length *= 2;
        ring.assign ((size_t) length, 0.0f);
        mask = length - 1;
        // zeroRun starts at the ring length, the same count as a memory that has held zeros all
        // the way through.
        zeroRun = length;
        for (int k = 0; k < 3; ++k)
        {
            lpA[k].setCutoff (Chorus::kTapCutoffHz, sampleRate);
            lpB[k].setCutoff (Chorus::kTapCutoffHz, sampleRate);
        }
    }

    double tap (double delayMs) const
    {
        // The read position is delayMs behind the write index and fractional. At 48 kHz, 3 ms is
        // 144 samples back.
        const double pos = (double) write - delayMs * 0.001 * rate;
        const double whole = std::floor (pos);
        const double t = pos - whole;
        // The integer index is masked, so offsets of -1 and +2 wrap around the ring in both
        // directions.
        auto at = [this, whole] (int offset) { return (double) ring[(size_t) (((int32_t) whole + offset) & mask)]; };
        const double ym1 = at (-1), y0 = at (0), y1 = at (1), y2 = at (2);
        // A four-point cubic through ym1, y0, y1 and y2, evaluated at fraction t between y0 and
        // y1. When t = 0 it returns y0 exactly.
        const double c1 = 0.5 * (y1 - ym1);
        const double c2 = ym1 - 2.5 * y0 + 2.0 * y1 - 0.5 * y2;
        const double c3 = 1.5 * (y0 - y1) + 0.5 * (y2 - ym1);
        // Rounding through float makes the tap value the one a float tap would produce, so the
        // comparison can be bit-exact.
        return (double) (float) (((c3 * t + c2) * t + c1) * t + y0);
    }

    void process (int mode, float dry, float& left, float& right)
    {
        // The new input is stored before the taps read, so the ring already holds the current
        // sample at the write index.
        ring[(size_t) write] = dry;
        zeroRun = dry == 0.0f ? zeroRun + 1 : 0;
        left = right = dry;
        if (mode != 0)
        {
            // The rate constants are floats widened to double, and the phase wraps once per period
            // because the step is far below 1.
            phase += (double) (mode == 1 ? 0.52f : 0.86f) / rate;
            if (phase >= 1.0)
                phase -= 1.0;
            // The triangle is 1 at phase 0 and 1, and -1 at phase 0.5. Tap a adds the depth and
            // tap b subtracts it, so the two delays move in opposite directions around kCentreMs.
            const double tri = 4.0 * std::abs (phase - 0.5) - 1.0;
            double a = tap (Chorus::kCentreMs + Chorus::kDepthMs * tri);
            double b = tap (Chorus::kCentreMs - Chorus::kDepthMs * tri);
            for (int k = 0; k < 3; ++k)
            {
                a = lpA[k].process (a);
                b = lpB[k].process (b);
            }
            left = (float) (dry + Chorus::kWetGain * a);
            right = (float) (dry + Chorus::kWetGain * b);
        }
        // The write index advances only after both taps have read, so every tap delay is measured
        // from the sample just written.
        write = (write + 1) & mask;
    }
};
} // namespace

class ChorusTaps : public tv16::testing::EveryInstructionSet
{
};

// Every run length, with the modes switched between runs, through music, silence, loud
// chords and a whisper down at the smallest numbers a float holds; the taps worked out with
// each instruction set the processor has.
TEST_P (ChorusTaps, SoundExactlyLikeTheTextbookChorusAtEverySampleRate)
{

    // The run lengths straddle 64 (63, 64, 65) and include 8192, which is longer than the ring at
    // every rate tested: at most 4096 at 192 kHz.
    const int runs[] = { 1, 3, 63, 64, 65, 256, 1000, 8192, 2, 129, 17 };
    for (const double rate : { 1000.0, 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        Chorus chorus;
        chorus.useInstructionSet (GetParam());
        chorus.prepare (rate);
        TextbookChorus model (rate);
        uint32_t noise = 777;
        int64_t sample = 0;
        for (int r = 0; r < 33; ++r)
        {
            // The mode changes every two runs, cycling 0, 1, 2, so each mode is met with several
            // run lengths.
            const int mode = (r / 2) % 3;
            const int n = runs[r % 11];
            chorus.setMode (mode);
            std::vector<float> left ((size_t) n), right ((size_t) n);
            for (auto& x : left)
            {
                noise = noise * 1664525u + 1013904223u;
                const double grain = (double) (noise >> 8) / 16777216.0 - 0.5;
                const double wave = std::sin ((double) sample++ * 0.031);
                // Segments of 700 samples rotate through normal music, silence, very loud input,
                // and values below the smallest normal float, where subnormal arithmetic must
                // still match.
                switch ((sample / 700) % 4)
                {
                    case 0: x = (float) (0.6 * wave + 0.2 * grain); break;
                    case 1: x = 0.0f; break;
                    case 2: x = (float) (4000.0 * wave + 500.0 * grain); break;
                    default: x = (float) (3e-39 * wave + 1e-44 * grain); break;
                }
            }
            // The dry input is copied because the chorus overwrites left in place.
            const std::vector<float> dry (left);
            chorus.process (left.data(), right.data(), n);
            for (int i = 0; i < n; ++i)
            {
                float l = 0.0f, rr = 0.0f;
                model.process (mode, dry[(size_t) i], l, rr);
                ASSERT_EQ (std::memcmp (&l, &left[(size_t) i], sizeof l), 0) << rate << " Hz, run " << r << ", sample " << i;
                ASSERT_EQ (std::memcmp (&rr, &right[(size_t) i], sizeof rr), 0) << rate << " Hz, run " << r << ", sample " << i;
            }
            ASSERT_EQ (chorus.zeroRun, model.zeroRun) << rate << " Hz, run " << r;
            ASSERT_EQ (chorus.chorusWrite, model.write) << rate << " Hz, run " << r;
        }
        EXPECT_EQ (chorus.phase(), model.phase) << rate;
    }
}

// Instantiates the parameterised suite once for each instruction set the fixture offers.
TV16_FOR_EVERY_INSTRUCTION_SET (ChorusTaps);
