// An instance sitting silent passes its blocks without computing the voices or the chorus, and
// must come out of the silence exactly where computing every sample would have left it: the
// noise clock, the polyphony gain, the bus filters, the chorus memory and its modulation.
#include "voice/Chorus.h"
#include "voice/VoiceEngine.h"

#include <gtest/gtest.h>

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
