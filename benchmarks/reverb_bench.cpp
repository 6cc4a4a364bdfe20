// The reverb alone on a stereo noise bus at 48 kHz in 256-sample blocks: the instrument's
// (argument 0) against the framework's Reverb it matches bit for bit (argument 1). Reports the
// real-time factor.
#include "effects/RoomReverb.h"

#include <benchmark/benchmark.h>

#include <vector>
#include <xmmintrin.h>

namespace
{
    constexpr double kSampleRate = 48000.0;
    constexpr int kBlockSize = 256;

    juce::Reverb::Parameters roomSettings()
    {
        juce::Reverb::Parameters p;
        p.roomSize = 0.8f;
        p.damping = 0.4f;
        p.wetLevel = 0.2f;
        p.dryLevel = 0.4f;
        p.width = 1.0f;
        return p;
    }

    void BM_Reverb (benchmark::State& state)
    {
        // Argument 0 times the instrument's reverb and argument 1 the framework's. Both objects
        // are built and set up either way, so only the processing call differs between the two
        // runs.
        const bool framework = state.range (0) != 0;
        tv16::RoomReverb ours;
        juce::Reverb theirs;
        ours.setSampleRate (kSampleRate);
        theirs.setSampleRate (kSampleRate);
        ours.setParameters (roomSettings());
        theirs.setParameters (roomSettings());
        state.SetLabel (framework ? "framework" : "instrument");

        const unsigned int savedCsr = _mm_getcsr();
        _mm_setcsr (savedCsr | 0x8040); // flush-to-zero and denormals-are-zero, as the processor does

        std::vector<float> left (kBlockSize), right (kBlockSize);
        // A linear congruential generator. (noise >> 8) / 16777216 - 0.5 keeps the top 24 bits and
        // gives values in [-0.5, 0.5). The input is fresh each block, so the reverb always has new
        // signal to work on.
        uint32_t noise = 1;
        for (auto _ : state)
        {
            for (int i = 0; i < kBlockSize; ++i)
            {
                noise = noise * 1664525u + 1013904223u;
                left[(size_t) i] = (float) (noise >> 8) / 16777216.0f - 0.5f;
                // Right is left negated, so the two inputs are exactly out of phase.
                right[(size_t) i] = -left[(size_t) i];
            }
            if (framework)
                theirs.processStereo (left.data(), right.data(), kBlockSize);
            else
                ours.processStereo (left.data(), right.data(), kBlockSize);
            benchmark::DoNotOptimize (left.data());
            benchmark::DoNotOptimize (right.data());
        }
        // Puts the caller's control word back for later benchmarks.
        _mm_setcsr (savedCsr);

        // kIsRate divides by the elapsed time. For example, 1,000 iterations are 256,000 samples,
        // which is 5.33 s of audio; if they took 0.05 s, the counter reads about 107.
        state.counters["realtime_x"] =
            benchmark::Counter ((double) state.iterations() * kBlockSize / kSampleRate, benchmark::Counter::kIsRate);
    }
} // namespace

BENCHMARK (BM_Reverb)->Arg (0)->Arg (1);
