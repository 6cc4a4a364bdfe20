// Six held voices plus chorus II at 48 kHz in 256-sample blocks, the way the processor
// drives them, once per instruction set the voices can be computed with (first argument 0
// SSE2, 1 AVX2, 2 AVX-512; the engine picks the best one the processor has); the second
// argument is the number of voices held. Reports the
// real-time factor (seconds of audio per CPU second) and its inverse, CPU seconds per
// second of audio.
#include "voice/Chorus.h"
#include "voice/VoiceEngine.h"

#include <benchmark/benchmark.h>

#include <vector>
#include <xmmintrin.h>

namespace
{
    constexpr double kSampleRate = 48000.0;
    constexpr int kBlockSize = 256;

    struct HeldChord
    {
        tv16::Random random { 1234 };
        tv16::VoiceEngine engine { random };
        tv16::Chorus chorus;
        tv16::MidiOutList midiOut;
        tv16::SoundParams params;
        std::vector<float> left = std::vector<float> (kBlockSize), right = std::vector<float> (kBlockSize);

        HeldChord (const tv16::SoundParams& p, tv16::VoiceInstructionSet set, int voices) : params (p)
        {
            engine.useInstructionSet (set);
            engine.prepare (kSampleRate);
            chorus.prepare (kSampleRate);
            engine.updateVoiceParams (params, 120.0);
            const int notes[] = { 50, 57, 62, 65, 69, 74 };
            for (int v = 0; v < voices; ++v)
                engine.polyNoteOn (notes[v], 100, 0, midiOut);
            for (int i = 0; i < 20; ++i) // past the attack and decay
                renderBlock();
        }

        void renderBlock()
        {
            midiOut.clear();
            engine.updateVoiceParams (params, 120.0);
            chorus.setMode ((int) params.chorus);
            engine.renderVoices (left.data(), kBlockSize);
            chorus.process (left.data(), right.data(), kBlockSize);
        }
    };

    void runHeldChord (benchmark::State& state, const tv16::SoundParams& params)
    {
        const auto set = static_cast<tv16::VoiceInstructionSet> (state.range (0));
        if (! tv16::isSupported (set))
        {
            state.SkipWithError ("not supported by this processor");
            return;
        }
        state.SetLabel (tv16::instructionSetName (set));

        const unsigned int savedCsr = _mm_getcsr();
        _mm_setcsr (savedCsr | 0x8040); // flush-to-zero and denormals-are-zero, as the processor does

        HeldChord chord (params, set, state.range (1));
        for (auto _ : state)
        {
            chord.renderBlock();
            benchmark::DoNotOptimize (chord.left.data());
            benchmark::DoNotOptimize (chord.right.data());
        }

        _mm_setcsr (savedCsr);

        const double audioSeconds = (double) state.iterations() * kBlockSize / kSampleRate;
        state.counters["realtime_x"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
        state.counters["cpu_s_per_audio_s"] =
            benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.SetItemsProcessed (state.iterations() * kBlockSize);
    }

    void BM_SixVoicesChorusII (benchmark::State& state)
    {
        tv16::SoundParams p;
        p.chorus = 2.0f;
        runHeldChord (state, p);
    }

    // Everything that costs extra per sample: pulse with LFO PWM, sub, noise, pitch and
    // cutoff modulation, bass boost.
    void BM_SixVoicesChorusIIAllModulation (benchmark::State& state)
    {
        tv16::SoundParams p;
        p.chorus = 2.0f;
        p.wavePulse = 1.0f;
        p.pwmSrc = 0.0f;
        p.dcoSub = 80.0f;
        p.dcoNoise = 40.0f;
        p.dcoLfo = 30.0f;
        p.vcfLfo = 40.0f;
        p.vcfRes = 90.0f;
        p.hpf = 0.0f;
        runHeldChord (state, p);
    }
} // namespace

BENCHMARK (BM_SixVoicesChorusII)->ArgsProduct ({ { 0, 1, 2 }, { 6 } });
BENCHMARK (BM_SixVoicesChorusIIAllModulation)->ArgsProduct ({ { 0, 1, 2 }, { 1, 2, 4, 6 } });

