// An instance sitting silent passes its blocks without computing the voices or the chorus, and
// must come out of the silence exactly where computing every sample would have left it: the
// noise clock, the polyphony gain, the bus filters, the chorus memory and its modulation.
#include "voice/Chorus.h"
#include "voice/VoiceEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>
#include <xmmintrin.h>

using namespace tv16;

namespace
{
// Flush-to-zero as the processor sets it for every block, restored afterwards.
struct FlushDenormals
{
    unsigned int saved = _mm_getcsr();
    FlushDenormals() { _mm_setcsr (saved | 0x8040); }
    ~FlushDenormals() { _mm_setcsr (saved); }
};

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

// One voice engine and chorus, rendered block by block like the processor does; with
// passSilently the silent blocks take the short way whenever it is open.
struct Instrument
{
    Random random { 4242 };
    VoiceEngine engine { random };
    Chorus chorus;
    SoundParams params;
    MidiOutList midi;
    int silentBlocksPassed = 0;

    explicit Instrument (const SoundParams& p) : params (p)
    {
        engine.prepare (48000.0);
        chorus.prepare (48000.0);
    }

    void block (int n, bool passSilently, std::vector<float>& left, std::vector<float>& right)
    {
        engine.updateVoiceParams (params, 120.0);
        chorus.setMode ((int) params.chorus);
        std::vector<float> l ((size_t) n, 0.0f), r ((size_t) n, 0.0f);
        if (passSilently && engine.allVoicesSilent())
        {
            const bool zeros = engine.renderSilentBlock (l.data(), n);
            if (zeros && chorus.canPassSilence())
            {
                float cl = 0.0f, cr = 0.0f;
                chorus.passSilence (n, l[0], cl, cr);
                std::fill (l.begin(), l.end(), cl);
                std::fill (r.begin(), r.end(), cr);
                ++silentBlocksPassed;
            }
            else
            {
                for (int i = 0; i < n; ++i)
                    chorus.process (l[(size_t) i], l[(size_t) i], r[(size_t) i]);
            }
        }
        else
        {
            engine.catchUpNoise();
            for (int i = 0; i < n; ++i)
                chorus.process (engine.renderVoices(), l[(size_t) i], r[(size_t) i]);
        }
        left.insert (left.end(), l.begin(), l.end());
        right.insert (right.end(), r.begin(), r.end());
    }
};

struct Case
{
    const char* name;
    float hpf, chorus, noise;

    // Named rather than dumped byte by byte, padding and all, in the test's messages.
    friend void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }
};

class SilentPass : public ::testing::TestWithParam<Case> {};
} // namespace

TEST_P (SilentPass, ANoteLongSilenceAndAChordSoundExactlyAsWhenEverySampleIsComputed)
{
    const FlushDenormals ftz;
    const auto c = GetParam();
    SoundParams p;
    p.hpf = c.hpf;
    p.chorus = c.chorus;
    p.dcoNoise = c.noise;
    p.envR = 30.0f;

    Instrument computed (p), passed (p);
    std::vector<float> lc, rc, lp, rp;
    auto both = [&] (int n) {
        computed.block (n, false, lc, rc);
        passed.block (n, true, lp, rp);
    };
    auto play = [&] (std::initializer_list<int> notes, bool on) {
        for (auto* inst : { &computed, &passed })
            for (const int note : notes)
                on ? inst->engine.polyNoteOn (note, 100, 0, inst->midi) : inst->engine.polyNoteOff (note, 0, inst->midi);
    };

    play ({ 60 }, true);
    both (256 * 20);
    play ({ 60 }, false);
    // Ten seconds of silence in blocks of odd sizes, so no block lines up with the chorus memory.
    for (int k = 0; k < 1900; ++k)
        both (200 + (k % 113));
    play ({ 57, 64, 69 }, true);
    for (int k = 0; k < 40; ++k)
        both (256);

    ASSERT_EQ (lc.size(), lp.size());
    for (size_t i = 0; i < lc.size(); ++i)
    {
        ASSERT_TRUE (sameBits (lc[i], lp[i])) << "left, sample " << i << ": " << lc[i] << " against " << lp[i];
        ASSERT_TRUE (sameBits (rc[i], rp[i])) << "right, sample " << i;
    }
    EXPECT_EQ (computed.random.getSeed(), passed.random.getSeed()) << "the noise clock lost its place";
    EXPECT_EQ (computed.engine.noise.state, passed.engine.noise.state) << "the noise colour lost its place";
    EXPECT_EQ (computed.engine.normGain, passed.engine.normGain);
    EXPECT_EQ (computed.chorus.phase(), passed.chorus.phase());
    EXPECT_GT (passed.silentBlocksPassed, 1500) << "the silence was computed after all";
}

INSTANTIATE_TEST_SUITE_P (Voices, SilentPass,
                          ::testing::Values (Case { "PlainBusChorusI", 1, 1, 0 },
                                             Case { "BassBoostChorusII", 0, 2, 30 },
                                             Case { "HighPass250ChorusOff", 2, 0, 60 },
                                             Case { "HighPass670ChorusII", 3, 2, 0 }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (SilentPassVoices, AVoiceStillRingingOutKeepsTheInstrumentComputing)
{
    Random random (1);
    VoiceEngine engine (random);
    engine.prepare (48000.0);
    SoundParams p;
    p.envR = 100.0f; // a long release
    engine.updateVoiceParams (p, 120.0);
    MidiOutList midi;
    EXPECT_TRUE (engine.allVoicesSilent());
    engine.polyNoteOn (60, 100, 0, midi);
    EXPECT_FALSE (engine.allVoicesSilent());
    for (int i = 0; i < 4800; ++i)
        engine.renderVoices();
    engine.polyNoteOff (60, 0, midi);
    for (int i = 0; i < 4800; ++i)
        engine.renderVoices();
    EXPECT_FALSE (engine.allVoicesSilent()) << "the release tail would be cut";
}

TEST (SilentPassChorus, ATapStillHoldingSoundMustBeComputed)
{
    const FlushDenormals ftz;
    Chorus chorus;
    chorus.prepare (48000.0);
    chorus.setMode (1);
    EXPECT_TRUE (chorus.canPassSilence());
    float l = 0, r = 0;
    chorus.process (0.5f, l, r);
    EXPECT_FALSE (chorus.canPassSilence());
    for (int i = 0; i < 1023; ++i)
        chorus.process (0.0f, l, r);
    EXPECT_FALSE (chorus.canPassSilence()) << "the memory still holds the sample";
    int zerosUntilSilent = 0;
    while (! chorus.canPassSilence() && zerosUntilSilent < 48000)
    {
        chorus.process (0.0f, l, r);
        ++zerosUntilSilent;
    }
    EXPECT_TRUE (chorus.canPassSilence());
    EXPECT_EQ (l, 0.0f);
    EXPECT_EQ (r, 0.0f);
}

namespace
{
double steppedPhase (double phase, double increment, int64_t steps)
{
    for (int64_t i = 0; i < steps; ++i)
    {
        phase += increment;
        if (phase >= 1.0)
            phase -= 1.0;
    }
    return phase;
}
} // namespace

TEST (SilentPassChorus, TheSweepComesOutOfAnyStretchOfSilenceOnTheSameSampleAsWhenStepped)
{
    // Both chorus rates at the rates a host may run, from phases all over the sweep (just after
    // the wrap, at the binade edges, near the top) and over stretches from one sample to a minute.
    const double rates[] = { 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
    Random random (99);
    int compared = 0;
    for (const double hz : { 0.52, 0.86 })
        for (const double rate : rates)
        {
            const double increment = hz / rate;
            std::vector<double> starts = { 0.0, 0.25, 0.5, 1.0 - increment, 0.5 - increment, increment * 0.5,
                                           std::nextafter (0.5, 0.0), std::nextafter (1.0, 0.0), 1.0e-9 };
            for (int k = 0; k < 20; ++k)
                starts.push_back (random.nextDouble());
            for (const double start : starts)
                for (const int64_t steps : { 1LL, 2LL, 3LL, 255LL, 256LL, 4097LL, 48000LL, 1000003LL, 2880000LL })
                {
                    const double stepped = steppedPhase (start, increment, steps);
                    const double jumped = Chorus::advancedPhase (start, increment, steps);
                    ASSERT_EQ (stepped, jumped) << hz << " Hz at " << rate << " Hz from " << start << ", " << steps << " steps";
                    ++compared;
                }
        }
    EXPECT_GT (compared, 2000);

    // An increment exactly halfway between two grid points of the upper half of the sweep:
    // rounding to even makes the steps there alternate, and the jump must not assume otherwise.
    const double halfway = std::ldexp (1.0, -20) + std::ldexp (1.0, -54);
    for (const double start : { 0.5, 0.5 + std::ldexp (1.0, -53), 0.3, 0.75 })
        for (const int64_t steps : { 1LL, 7LL, 1000LL, 300000LL })
            ASSERT_EQ (steppedPhase (start, halfway, steps), Chorus::advancedPhase (start, halfway, steps))
                << "halfway increment from " << start << ", " << steps << " steps";
}

TEST (SilentPassVoices, TheNoiseColourComesOutOfAnySilenceWhereComputingEverySampleLeavesIt)
{
    // The colour filter is run only over the end of a passed silence: whatever it held before,
    // it must arrive at the very bits the per-sample noise reaches, at every rate, for silences
    // shorter and longer than that stretch, with other draws from the random source (a new
    // note's drift) coming before the filter catches up.
    const FlushDenormals ftz;
    int compared = 0;
    for (const double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int seed = 0; seed < 40; ++seed)
            for (const int length : { 1, 37, 300, 1000, 30011 })
            {
                Random randomA (seed), randomB (seed);
                VoiceEngine computed (randomA), passed (randomB);
                SoundParams p;
                p.dcoNoise = 100.0f;
                for (auto* engine : { &computed, &passed })
                {
                    engine->prepare (rate);
                    engine->updateVoiceParams (p, 120.0);
                }
                for (int i = 0; i < 100 + seed; ++i)
                {
                    computed.renderVoices();
                    passed.renderVoices();
                }
                std::vector<float> dry (512);
                for (int done = 0; done < length;)
                {
                    const int n = std::min (length - done, 1 + (done * 7 + seed) % 512);
                    for (int i = 0; i < n; ++i)
                        computed.renderVoices();
                    passed.renderSilentBlock (dry.data(), n);
                    done += n;
                }
                randomA.nextDouble();
                randomB.nextDouble();
                passed.catchUpNoise();
                ASSERT_EQ (computed.noise.state, passed.noise.state)
                    << rate << " Hz, seed " << seed << ", " << length << " samples of silence";
                ASSERT_EQ (randomA.getSeed(), randomB.getSeed());
                ++compared;
            }
    EXPECT_EQ (compared, 5 * 40 * 5);
}
