// The chorus alone on a noisy chord-like bus, in the processor's block size, at the first
// argument's sample rate (mode I and II sweep at different rates; the work per sample is the
// same), its taps worked out with the second argument's instruction set (0 SSE2, 1 AVX2,
// 2 AVX-512). Reports nanoseconds per block and samples per second.
#include "voice/Chorus.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>
#include <xmmintrin.h>

namespace
{
    constexpr int kBlockSize = 256;

    void BM_ChorusII (benchmark::State& state)
    {
        const auto sampleRate = (double) state.range (0);
        const auto set = static_cast<tv16::VoiceInstructionSet> (state.range (1));
        if (! tv16::isSupported (set))
        {
            state.SkipWithError ("not supported by this processor");
            return;
        }
        state.SetLabel (tv16::instructionSetName (set));

        tv16::Chorus chorus;
        chorus.useInstructionSet (set);
        chorus.prepare (sampleRate);
        chorus.setMode (2);

        // A second of bus signal, looped: a few partials and some noise.
        std::vector<float> bus ((size_t) sampleRate);
        uint32_t noise = 99;
        for (size_t i = 0; i < bus.size(); ++i)
        {
            noise = noise * 1664525u + 1013904223u;
            const double t = (double) i / sampleRate;
            bus[i] = (float) (0.3 * std::sin (2.0 * M_PI * 146.8 * t) + 0.2 * std::sin (2.0 * M_PI * 220.0 * t)
                              + 0.05 * ((double) (noise >> 8) / 16777216.0 - 0.5));
        }

        const unsigned int savedCsr = _mm_getcsr();
        _mm_setcsr (savedCsr | 0x8040); // flush-to-zero and denormals-are-zero, as the processor does

        std::vector<float> left (kBlockSize), right (kBlockSize);
        size_t at = 0;
        for (auto _ : state)
        {
            if (at + kBlockSize > bus.size())
                at = 0;
            std::copy (bus.begin() + (long) at, bus.begin() + (long) at + kBlockSize, left.begin());
            at += kBlockSize;
            chorus.process (left.data(), right.data(), kBlockSize);
            benchmark::DoNotOptimize (left.data());
            benchmark::DoNotOptimize (right.data());
        }

        _mm_setcsr (savedCsr);
        state.SetItemsProcessed (state.iterations() * kBlockSize);
    }
} // namespace

BENCHMARK (BM_ChorusII)->ArgsProduct ({ { 44100, 48000, 96000 }, { 0, 1, 2 } });
