/*
 * Times one chord press, buildChord followed by plateNotes into a fixed plate array, under four
 * settings that all start from C major. Each benchmark only picks settings and a key and hands
 * them to buildAndLayOut, whose loop keeps the chord and the plate visible to the optimiser so
 * that neither call is dropped.
 */
#include "engine/ChordBuilder.h"
#include "engine/StrumPlate.h"

#include <benchmark/benchmark.h>

#include <array>

namespace
{
// One chord press as the processor does it: build the chord, then lay out the plate.
void buildAndLayOut (benchmark::State& state, const tv16::ChordSettings& settings, int key, bool walkKeys)
{
    // Zeroed once, then rewritten on every iteration.
    std::array<int32_t, tv16::kPlateSize> plate {};
    int k = key;
    for (auto _ : state)
    {
        tv16::ChordResult chord = tv16::buildChord (k, settings);
        tv16::plateNotes (chord, settings, false, plate.data());
        benchmark::DoNotOptimize (chord);
        benchmark::DoNotOptimize (plate);
        benchmark::ClobberMemory();
        // Stepping by 7 modulo 128 visits every key before repeating, because 7 and 128 share no
        // factor: 0, 7, ..., 126, then 133 % 128 = 5.
        if (walkKeys)
            k = (k + 7) % 128;
    }
}

tv16::ChordSettings inCMajor()
{
    tv16::ChordSettings s;
    s.root = 0;
    s.scale = 0;
    return s;
}

void triadSpread2 (benchmark::State& state)
{
    tv16::ChordSettings s = inCMajor(); // spread 2, first inversion
    buildAndLayOut (state, s, 62, false);
}

void ninthWithBass (benchmark::State& state)
{
    tv16::ChordSettings s = inCMajor();
    s.modifiers = tv16::mod::seven | tv16::mod::nine | tv16::mod::bass;
    buildAndLayOut (state, s, 62, false);
}

void smoothSeventh (benchmark::State& state)
{
    tv16::ChordSettings s = inCMajor();
    s.smooth = true;
    s.invert = 2;
    s.modifiers = tv16::mod::seven;
    buildAndLayOut (state, s, 67, false);
}

void fullChordSpreadWideAcrossKeys (benchmark::State& state)
{
    tv16::ChordSettings s = inCMajor();
    s.spread = 5;
    s.modifiers = tv16::mod::seven | tv16::mod::nine | tv16::mod::eleven | tv16::mod::six | tv16::mod::bass;
    buildAndLayOut (state, s, 0, true);
}
} // namespace

BENCHMARK (triadSpread2);
BENCHMARK (ninthWithBass);
BENCHMARK (smoothSeventh);
BENCHMARK (fullChordSpreadWideAcrossKeys);

