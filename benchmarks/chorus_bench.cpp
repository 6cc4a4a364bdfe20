// The chorus alone on a noisy chord-like bus, in the processor's block size, at the argument's
// sample rate (mode I and II sweep at different rates; the work per sample is the same).
// Reports nanoseconds per block and samples per second.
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
        tv16::Chorus chorus;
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

BENCHMARK (BM_ChorusII)->Arg (44100)->Arg (48000)->Arg (96000);
