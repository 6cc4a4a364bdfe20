// The engine computes the six voices side by side with its own inline tan, tanh and exp2,
// once for each instruction set. Here it is held to two references: the voices written out
// formula by formula with the standard library, which must agree to within float rounding,
// and the plain one-voice-at-a-time ScalarVoiceEngine, which computes the same operations in
// the same order and must agree to the bit.
#include "voice/ControlCurves.h"
#include "voice/Juno106Tables.h"
#include "voice/ScalarVoice.h"
#include "voice/VoiceEngine.h"

#include "VoiceTestHelpers.h"

#include "support/EveryInstructionSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

using namespace tv16;
using tv16::testing::VoiceRig;

namespace
{
// Polynomial correction for a step at phase 0, spread over one increment `d` on each side. Just
// after the wrap, t = p / d gives -1 at p = 0 and 0 at p = d, e.g. d = 0.01 and p = 0.005 give t =
// 0.5 and -0.25. Just before the wrap it runs from 0 at p = 1 - d to 1 at p = 1.
double blep (double p, double d)
{
    if (p < d)
    {
        const double t = p / d;
        return 2 * t - t * t - 1;
    }
    if (p > 1 - d)
    {
        const double t = (p - 1) / d;
        return t * t + 2 * t + 1;
    }
    return 0;
}

// Fractional part in [0, 1), also for negative input: frac (-0.25) is 0.75.
double frac (double x) { return x - std::floor (x); }

// One-pole low-pass in trapezoidal form.
double lp (double x, double& state, double fc, double sr)
{
    // The cutoff is capped at 0.45 * sr and prewarped with tan; for 3000 Hz at 48000 Hz, t = tan
    // (pi / 16), about 0.199.
    const double t = std::tan (M_PI * std::min (fc, 0.45 * sr) / sr);
    const double v = (x - state) * (t / (1 + t));
    const double y = state + v;
    // The state stores y + v, the trapezoidal integrator's next value.
    state = y + v;
    return y;
}

// One voice written out in double, formula by formula, reading the engine's own SoundParams and
// drawing from a Random that all voices of a PlainEngine share, so the order of draws must match
// the engine's.
struct PlainVoice
{
    const SoundParams& p;
    Random& random;
    double sr;
    int note;
    int index;

    double phase = 0, sub = 0, s[4] = {}, env = 0, vca = 0, lfoPhase = 0, noteTime = 0;
    double freq, amp = 0, drift = 0, driftTarget;
    // Stage 1 is attack, 2 decay and 3 sustain; this voice has no release, since it only plays
    // notes held for the whole render.
    int stage = 1, counter = 0;

    PlainVoice (const SoundParams& params, Random& r, double rate, int n, int voiceIndex)
        : p (params), random (r), sr (rate), note (n), index (voiceIndex)
    {
        freq = notePitchHz (note, (int) p.range);
        // The drift target is drawn as soon as the voice is created, uniformly in [-3, 3) cents,
        // so voices must start in the same order as the engine's.
        driftTarget = (random.nextDouble() - 0.5) * 6;
    }

    // This voice's output for one sample, with the shared noise sample.
    double next (double noise)
    {
        lfoPhase += lfoRateHz (p.lfoRate) / sr;
        if (lfoPhase >= 1)
            lfoPhase -= 1;
        noteTime += 1 / sr;
        // The triangle is 1 at phase 0 and -1 at phase 0.5.
        const double tri = 4 * std::abs (lfoPhase - 0.5) - 1;
        const double lfoDelay = lfoDelayS (p.lfoDelay);
        // No LFO until the delay has passed, then a linear fade-in lasting at least 0.05 s.
        const double fade = noteTime <= lfoDelay ? 0 : std::min ((noteTime - lfoDelay) / std::max ((double) lfoFadeS (p.lfoDelay), 0.05), 1.0);
        const double lfo = tri * fade;

        const double depth = lfoDcoDepthCents (p.dcoLfo);
        const double f = depth > 0 ? freq * std::pow (2.0, lfo * depth / 1200) : freq;
        const double inc = f / sr, subInc = f * 0.5 / sr;

        const double saw = 2 * phase - 1 - blep (phase, inc);
        const double base = pulseWidthBase (p.dcoPwm);
        // With `pwmSrc` 0 the LFO sweeps the width from 0.5 at lfo = -1 to `base` at lfo = 1;
        // otherwise the width is fixed at `base`.
        const double pw = (int) p.pwmSrc == 0 ? 0.5 - (0.5 - base) * (lfo + 1) / 2 : base;
        // Corrected edges at phase 0 and at phase pw; subtracting 2 * pw - 1, the mean of a ±1
        // pulse of width pw, removes its offset. Widths at or below 0.002 silence the pulse.
        const double pulse = pw <= 0.002 ? 0 : (phase < pw ? 1 : -1) + blep (phase, inc) - blep (frac (phase + 1 - pw), inc) - (2 * pw - 1);
        // Square wave at half the frequency, with corrected edges at phases 0 and 0.5.
        const double sq = (sub < 0.5 ? 1 : -1) + blep (sub, subInc) - blep (frac (sub + 0.5), subInc);
        // The (double) (float) casts round to single precision at each point where this reference
        // rounds.
        const double osc = (p.waveSaw > 0.5f ? (double) (float) saw : 0.0) + (p.wavePulse > 0.5f ? (double) (float) pulse : 0.0);
        const double mix = (double) (float) sq * subLevel (p.dcoSub) + noise + osc;
        phase += inc;
        if (phase >= 1)
            phase -= 1;
        sub += subInc;
        if (sub >= 1)
            sub -= 1;

        // One envelope step every lround (sr / 240) samples, 184 at 44100 Hz.
        if (++counter >= (int) std::lround (sr / 240))
        {
            counter = 0;
            if (stage == 1)
            {
                env += attackIncrement (attackTimeMs (p.envA));
                if (env >= 1)
                    env = 1, stage = 2;
            }
            else if (stage == 2)
            {
                const double k = decRelK (p.envD);
                // Each step scales env + k by exp (-T / tau) with T = 1/240 s, which is an
                // exponential approach toward -k, stopped and clamped at the sustain level.
                env = (env + k) * std::exp (-(1.0 / 240) / (decRelTauMs (p.envD) * 0.001)) - k;
                if (env <= sustainLevel (p.envS))
                    env = sustainLevel (p.envS), stage = 3;
            }
            else if (stage == 3)
                env = sustainLevel (p.envS);
        }
        vca = env;
        // Cutoff and amplitude both use the envelope rounded to float.
        const double e = (float) env;

        // The drift moves 2e-6 of the remaining distance each sample, and a new target is drawn
        // from the shared Random once it comes within 0.05 of the old one.
        drift += (driftTarget - drift) * 2e-6;
        if (std::abs (driftTarget - drift) < 0.05)
            driftTarget = (random.nextDouble() - 0.5) * 6;

        // The cutoff in octaves sums keyboard tracking, the knob, the envelope and the LFO with
        // this voice's fixed offset and drift in cents.
        double c = (note - 60) * (p.vcfKybd / 127.0) / 12 + (double) (p.vcfFreq * 0.1099f) + envDepthOctaves (p.vcfEnv, (int) p.vcfPol) * e
                   + lfoCutoffDepthOctaves (p.vcfLfo) * lfo + ((double) juno106::voiceCutoffOffsetCents[index] + drift) / 1200;
        c = std::min (c, 13.0);
        // The cutoff is clamped to [5 Hz, 0.47 * sr] after c is capped at 13.
        const double fc = std::min (std::max (5.980000019073486 * std::pow (2.0, c), 5.0), 0.47 * sr);
        const double g = std::tan (M_PI * fc / sr);

        const double x1 = (float) (mix * 0.5);
        // tanh (1.15 x) / 1.15 has unit slope at zero, so quiet input passes almost unchanged.
        const double xin = (float) (std::tanh (1.15 * x1) / 1.15);
        const double k = resFeedback (p.vcfRes);
        const double G = g / (1 + g);
        // Each trapezoidal stage gives y = G x + s / (1 + g), so the fourth stage's output is G^4
        // * in + S. Solving with that closed form applies the feedback within the same sample, and
        // the tanh bends only the state part S.
        const double S = (G * G * G * s[0] + G * G * s[1] + G * s[2] + s[3]) / (1 + g);
        const double fb = std::tanh (0.9 * S) / 0.9;
        double in = (xin - k * fb) / (1 + k * G * G * G * G);
        for (double& si : s)
        {
            const double v = (in - si) * G;
            const double y = si + v;
            si = y + v;
            in = y;
        }
        // Resonance lowers the passband, and the gain 1 + 0.55 k makes up for it.
        const double y = (float) (in * (1 + 0.55 * k));

        // The amplitude approaches this voice's level (from its dB table entry) times the envelope
        // by 5% a sample.
        amp += (std::pow (10.0, juno106::voiceLevelDb[index] / 20.0) * e - amp) * 0.05;
        return amp * y;
    }
};

// The voices summed and passed through the bus stages (bass boost on).
struct PlainEngine
{
    const SoundParams& p;
    Random random;
    double sr;
    std::vector<PlainVoice> voices;
    double noiseState = 0, normGain = 1, bassState = 0;

    PlainEngine (const SoundParams& params, int64_t seed, double rate) : p (params), random (seed), sr (rate) {}

    void start (int note) { voices.emplace_back (p, random, sr, note, (int) voices.size()); }

    float next()
    {
        // The noise sample is drawn before any voice runs, so its Random draw comes before that
        // sample's drift redraws.
        const double noise = lp (2 * random.nextDouble() - 1, noiseState, 3000, sr) * noiseLevel (p.dcoNoise);
        double sum = 0, count = 0;
        for (auto& v : voices)
        {
            sum += v.next (noise);
            count += std::clamp (v.vca, 0.0, 1.0);
        }

        // The gain eases toward 1 / sqrt (max (0.55 * count, 1)): one full voice gives 1, six give
        // 1 / sqrt (3.3), about 0.55.
        normGain += (1 / std::sqrt (std::max (0.55 * count, 1.0)) - normGain) * 0.002;
        double x = normGain * 0.42 * sum;
        // The 120 Hz low-pass part is added back to the signal for the boost.
        const double boost = lp (x, bassState, 120, sr);
        x = (x + 1.6607250597988097 * boost) * 1.1885022274370185;
        return (float) (x * vcaLevelGain (p.vcaLevel));
    }
};

// Largest difference between the engine and the plain voices for the given notes, relative
// to the loudest plain sample (which must be loud enough to mean something).
double worstRelativeDifference (VoiceInstructionSet set, std::initializer_list<int> notes)
{
    constexpr double rate = 44100.0;
    constexpr int64_t seed = 99;
    // Both sides use seed 99 and start the notes in the same order, so their drift targets are
    // drawn in the same sequence.
    VoiceRig rig (rate, seed);
    rig.engine.useInstructionSet (set);
    rig.params = tv16::testing::everythingModulated();
    rig.apply();

    PlainEngine plain (rig.params, seed, rate);
    for (int note : notes)
    {
        rig.on (note);
        plain.start (note);
    }

    // 1.5 s at 44100 Hz is 66150 samples, long enough for the attacks, the decays and the LFO
    // fade.
    const auto rendered = rig.render (rig.seconds (1.5));
    double worst = 0, loudest = 0;
    for (float r : rendered)
    {
        const float expected = plain.next();
        worst = std::max (worst, (double) std::abs (r - expected));
        loudest = std::max (loudest, (double) std::abs (expected));
    }
    EXPECT_GT (loudest, 0.05);
    return worst / loudest;
}

// Each test is run once for each VoiceInstructionSet, which GetParam() returns.
class VoiceReference : public tv16::testing::EveryInstructionSet
{
};
} // namespace

TEST_P (VoiceReference, OneVoiceMatchesThePlainFormulasWithEverythingModulated)
{
    EXPECT_LT (worstRelativeDifference (GetParam(), { 57 }), 2.4e-7); // two single-precision steps at most
}

TEST_P (VoiceReference, ASixNoteChordMatchesThePlainFormulasInEveryVoice)
{
    EXPECT_LT (worstRelativeDifference (GetParam(), { 45, 52, 57, 61, 64, 69 }), 2.4e-7);
}

namespace
{
// A note event of a performance, at a sample position.
struct NoteEvent
{
    // Sample position at which the event is applied.
    int time;
    int note;
    bool on;
    bool mono = false;
};
using Events = std::vector<NoteEvent>;

// notes pressed from `on` (each `spread` samples after the last, like a strum) and let go at
// `off`, on the poly path or, for mono, on the last-note-priority path.
Events held (std::initializer_list<int> notes, int on, int off, int spread = 0, bool mono = false)
{
    Events events;
    int i = 0;
    for (int note : notes)
    {
        // Both the press and the release are shifted by the spread: held ({ 60, 64 }, 100, 500,
        // 10) gives 60 on at 100 and off at 500, and 64 on at 110 and off at 510.
        events.push_back ({ on + spread * i, note, true, mono });
        events.push_back ({ off + spread * i, note, false, mono });
        ++i;
    }
    return events;
}

// The events of all the parts in time order (at equal times, in the order given).
template <typename Parts>
Events together (const Parts& parts)
{
    Events all;
    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());
    // stable_sort keeps events of equal time in the order the parts were given, so a release
    // listed before a press at the same sample stays first.
    std::stable_sort (all.begin(), all.end(), [] (const NoteEvent& a, const NoteEvent& b) { return a.time < b.time; });
    return all;
}

Events together (std::initializer_list<Events> parts) { return together<std::initializer_list<Events>> (parts); }

// Forty short chords that start and end at odd places inside blocks of 100 samples.
Events manyShortChords()
{
    std::vector<Events> chords;
    for (int c = 0; c < 40; ++c)
    {
        // Chord 1 starts at 1130 + 17 + 3 = 1150 with root 50 and ends at 1150 + 700 + 31 = 1881.
        // Each chord ends before the next one starts.
        const int start = c * 1130 + 17 * (c % 7) + 3;
        const int root = 45 + (c * 5) % 12;
        // Six notes per chord, strummed 7 samples apart.
        chords.push_back (held ({ root, root + 4, root + 7, root + 11, root + 14, root + 19 }, start, start + 700 + 31 * (c % 3), 7));
    }
    return together (chords);
}

// Changes a copy of the parameters and returns it, leaving the original as it was.
SoundParams with (SoundParams p, void (*change) (SoundParams&))
{
    change (p);
    return p;
}

// What is played, on what panel, and what it must show beyond matching sample for sample.
struct Performance
{
    std::string name;
    SoundParams params;
    Events events;
    int samples = 48000;
    double sampleRate = 48000.0;
    // Sets where the panel may change and where the voice state is compared.
    int blockSize = 256;
    void (*turnKnobs) (SoundParams&, int block) = nullptr; // the panel moving from block to block
    bool endsInSilence = false;       // every voice has finished and the bus is exactly zero
    bool reachesDriftTargets = false; // some voice's drift reaches its target and a new one is drawn
};

std::vector<Performance> performances()
{
    using tv16::testing::everythingModulated;
    std::vector<Performance> list;

    // Fields not listed keep their defaults: 48000 Hz, blocks of 256, no knob movement.
    list.push_back ({ "a note held and let go in ENV mode", with (SoundParams {}, [] (SoundParams& p) { p.envR = 25; }),
                      held ({ 60 }, 0, 19200), 48000 });
    list.back().endsInSilence = true;

    list.push_back ({ "a chord of sub-oscillator and noise alone held and let go in GATE mode",
                      with (everythingModulated(), [] (SoundParams& p) { p.vcaMode = 1; p.hpf = 1; p.waveSaw = 0; p.wavePulse = 0; }),
                      held ({ 48, 55, 64 }, 100, 14000, 40), 30000 });
    list.back().endsInSilence = true;

    list.push_back ({ "release tails of a chord fading to silence",
                      with (SoundParams {}, [] (SoundParams& p) { p.envR = 32; p.envS = 127; p.wavePulse = 1; p.dcoSub = 60; }),
                      held ({ 52, 59, 64, 67 }, 0, 4800), 40000 });
    list.back().endsInSilence = true;

    list.push_back ({ "a mono line of pulse and sub gliding between held notes",
                      with (everythingModulated(), [] (SoundParams& p) { p.porta = 70; p.envR = 30; p.waveSaw = 0; }),
                      together ({ held ({ 57 }, 0, 30000, 0, true), held ({ 64 }, 6000, 12000, 0, true),
                                  held ({ 69 }, 18000, 36000, 0, true), held ({ 45 }, 40000, 46000, 0, true) }),
                      60000 });

    // The names follow the `hpf` values 0 to 3 in order.
    const char* busNames[] = { "the bass boost", "a flat voice bus", "the 250 Hz high-pass", "the 670 Hz high-pass" };
    for (int mode = 0; mode < 4; ++mode)
    {
        auto p = everythingModulated();
        p.hpf = (float) mode;
        list.push_back ({ std::string ("a chord through ") + busNames[mode], p, held ({ 40, 47, 52, 56 }, 0, 12000, 5), 24000 });
    }

    list.push_back ({ "everything modulated while the panel moves", everythingModulated(),
                      together ({ held ({ 50, 57, 62 }, 0, 30000, 11), held ({ 74 }, 9000, 20000) }), 48000 });
    list.back().turnKnobs = [] (SoundParams& p, int block)
    {
        // The values cycle from block to block, and the filter envelope's polarity flips every 40
        // blocks.
        p.vcfFreq = (float) (30 + (block * 7) % 70);
        p.vcfRes = (float) (40 + (block * 3) % 87);
        p.dcoPwm = (float) ((block * 5) % 120);
        p.envS = (float) (60 + block % 50);
        p.vcfPol = (float) ((block / 40) % 2);
    };

    // The seventh note arrives at sample 12000 while all six voices are held.
    list.push_back ({ "a six-note chord and a seventh note that steals a voice and glides",
                      with (everythingModulated(), [] (SoundParams& p) { p.porta = 50; }),
                      together ({ held ({ 45, 52, 57, 61, 64, 69 }, 0, 24000, 3), held ({ 76 }, 12000, 30000) }), 40000 });

    list.push_back ({ "short chords strummed across block edges at 44.1 kHz",
                      with (everythingModulated(), [] (SoundParams& p) { p.envA = 5; p.envR = 25; p.hpf = 2; }),
                      manyShortChords(), 46000, 44100.0, 100 });
    list.back().reachesDriftTargets = true;

    return list;
}

// The state a voice carries from one sample to the next, bit for bit.
::testing::AssertionResult sameVoiceState (const Voice& engine, const Voice& plain)
{
    // Pointers to members let each double be compared and named in one loop.
    const std::pair<const char*, double Voice::*> fields[] = {
        { "oscPhase", &Voice::oscPhase }, { "oscInc", &Voice::oscInc },     { "subPhase", &Voice::subPhase },
        { "cutoffG", &Voice::cutoffG },   { "vcaCtrl", &Voice::vcaCtrl },   { "env", &Voice::env },
        { "lfoPhase", &Voice::lfoPhase }, { "noteTime", &Voice::noteTime }, { "freq", &Voice::freq },
        { "amp", &Voice::amp },           { "drift", &Voice::drift },       { "driftTarget", &Voice::driftTarget },
    };
    // memcmp compares bit patterns, so 0.0 and -0.0 count as different, and identical NaNs as
    // equal.
    for (const auto& [name, field] : fields)
        if (std::memcmp (&(engine.*field), &(plain.*field), sizeof (double)) != 0)
            return ::testing::AssertionFailure() << name << ": engine " << std::setprecision (17) << engine.*field
                                                 << ", plain voice " << plain.*field;
    for (int j = 0; j < 4; ++j)
        if (std::memcmp (&engine.ladder[j], &plain.ladder[j], sizeof (double)) != 0)
            return ::testing::AssertionFailure() << "ladder state " << j + 1 << ": engine " << std::setprecision (17)
                                                 << engine.ladder[j] << ", plain voice " << plain.ladder[j];
    // The integer and bool fields are compared by value.
    if (engine.stage != plain.stage || engine.stepCounter != plain.stepCounter || engine.note != plain.note
        || engine.gate != plain.gate)
        return ::testing::AssertionFailure() << "stage " << engine.stage << "/" << plain.stage << ", step counter "
                                             << engine.stepCounter << "/" << plain.stepCounter << ", note "
                                             << engine.note << "/" << plain.note << ", gate " << engine.gate << "/"
                                             << plain.gate;
    return ::testing::AssertionSuccess();
}

// The voices of the engine and of the plain code, played from random sources seeded alike.
struct SideBySide
{
    static constexpr int64_t kSeed = 1106;

    // Two Randoms with the same seed feed the engine and the plain voices separately.
    SideBySide (VoiceInstructionSet set, double sampleRate)
    {
        engine.useInstructionSet (set);
        engine.prepare (sampleRate);
        plain.prepare (sampleRate);
    }

    // The event goes to the engine's note handling; the plain voices start and release the
    // voices it chose.
    void apply (const NoteEvent& e)
    {
        // Called before each read of `engine.voices` here, so the snapshot is taken from current
        // records.
        engine.syncVoiceRecords();
        const auto before = engine.voices;
        if (e.mono)
        {
            if (e.on)
                engine.monoNoteOn (e.note, 100, 0, midiOut);
            else
                engine.monoNoteOff (e.note, 0, midiOut);
        }
        else
        {
            if (e.on)
                engine.polyNoteOn (e.note, 100, 0, midiOut);
            else
                engine.polyNoteOff (e.note, 0, midiOut);
        }
        // The MIDI output of the note handling is not checked and is discarded.
        midiOut.clear();

        for (int v = 0; v < VoiceEngine::kNumVoices; ++v)
        {
            const auto& after = engine.voices[(size_t) v];
            // Voice choice is left to the engine: a changed startStamp means it started or stole
            // voice v, so the plain voice v starts the note it chose. A gate that fell from true
            // to false means a release.
            if (after.startStamp != before[(size_t) v].startStamp)
                plain.startVoice (v, after.note);
            else if (before[(size_t) v].gate && ! after.gate)
                plain.releaseVoice (v);
        }
    }

    // Plays the performance: the engine in runs between note events, the plain voices one
    // sample at a time. Counts the new drift targets the plain voices draw, and compares the
    // voices' state at the end of every block: a difference in the last bit of a double may
    // take a long time to reach the output, which is rounded to single precision.
    void play (const Performance& perf)
    {
        engineOut.assign ((size_t) perf.samples, 0.0f);
        plainOut.assign ((size_t) perf.samples, 0.0f);
        size_t next = 0;
        for (int blockStart = 0; blockStart < perf.samples; blockStart += perf.blockSize)
        {
            // Parameters are copied each block so that the knob changes never build up on one
            // another.
            SoundParams params = perf.params;
            if (perf.turnKnobs != nullptr)
                perf.turnKnobs (params, blockStart / perf.blockSize);
            engine.updateVoiceParams (params, 120.0);
            plain.updateVoiceParams (params, 120.0);

            const int blockEnd = std::min (perf.samples, blockStart + perf.blockSize);
            for (int i = blockStart; i < blockEnd;)
            {
                // Events at or before sample i are applied first, then rendering runs to the next
                // event or to the block end: with a block of 0 to 256 and an event at 100, samples
                // 0 to 99 are rendered, the event is applied, then 100 to 255.
                for (; next < perf.events.size() && perf.events[next].time <= i; ++next)
                    apply (perf.events[next]);
                const int end = next < perf.events.size() ? std::min (blockEnd, perf.events[next].time) : blockEnd;

                engine.renderVoices (engineOut.data() + i, end - i);
                for (int k = i; k < end; ++k)
                {
                    // Drift targets are saved before each sample, and every target that has
                    // changed afterwards counts as one redraw.
                    double targets[ScalarVoiceEngine::kNumVoices];
                    for (int v = 0; v < ScalarVoiceEngine::kNumVoices; ++v)
                        targets[v] = plain.voice (v).driftTarget;
                    plainOut[(size_t) k] = plain.renderSample();
                    for (int v = 0; v < ScalarVoiceEngine::kNumVoices; ++v)
                        driftRedraws += plain.voice (v).driftTarget != targets[v];
                }
                i = end;
            }
            compareVoiceState (blockEnd);
        }
    }

    void compareVoiceState (int samplesPlayed)
    {
        engine.syncVoiceRecords();
        // Only the first difference is kept; later ones are often consequences of it.
        for (int v = 0; v < ScalarVoiceEngine::kNumVoices && firstStateDifference.empty(); ++v)
            if (const auto same = sameVoiceState (engine.voices[(size_t) v], plain.voice (v)); ! same)
                firstStateDifference = "after sample " + std::to_string (samplesPlayed - 1) + ", voice "
                                       + std::to_string (v) + ": " + same.message();
    }

    // Declared before `engine` and `plain`, which are built with references to them, so they are
    // constructed first.
    Random engineRandom { kSeed };
    Random plainRandom { kSeed };
    VoiceEngine engine { engineRandom };
    ScalarVoiceEngine plain { plainRandom };
    MidiOutList midiOut;
    std::vector<float> engineOut, plainOut;
    int driftRedraws = 0;
    std::string firstStateDifference;
};

uint32_t bitsOf (float x)
{
    // memcpy reads the float's bit pattern without breaking aliasing rules.
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

::testing::AssertionResult sameSamples (const std::vector<float>& engine, const std::vector<float>& plain)
{
    // One memcmp suffices when all samples agree; otherwise the first differing sample is reported
    // with its bits.
    if (engine.size() == plain.size() && std::memcmp (engine.data(), plain.data(), engine.size() * sizeof (float)) == 0)
        return ::testing::AssertionSuccess();

    for (size_t i = 0; i < std::min (engine.size(), plain.size()); ++i)
        if (bitsOf (engine[i]) != bitsOf (plain[i]))
            return ::testing::AssertionFailure()
                   << "first difference at sample " << i << ": engine " << std::setprecision (9) << engine[i] << " (0x"
                   << std::hex << bitsOf (engine[i]) << std::dec << "), plain voices " << plain[i] << " (0x" << std::hex
                   << bitsOf (plain[i]) << std::dec << ")";
    // Every common sample agreed, so only the lengths differ.
    return ::testing::AssertionFailure() << engine.size() << " samples against " << plain.size();
}

} // namespace

TEST_P (VoiceReference, EveryPerformanceSoundsBitForBitLikeThePlainVoices)
{
    for (const auto& perf : performances())
    {
        SCOPED_TRACE (perf.name);
        // Each performance gets fresh engines and Randoms.
        SideBySide voices (GetParam(), perf.sampleRate);
        voices.play (perf);

        EXPECT_GT (tv16::testing::peakOf (voices.plainOut), 0.01f) << "the performance should be heard";
        EXPECT_TRUE (sameSamples (voices.engineOut, voices.plainOut));
        // Equal final seeds show that both sides drew from their Randoms alike.
        EXPECT_EQ (voices.engineRandom.getSeed(), voices.plainRandom.getSeed()) << "the same random draws";
        EXPECT_EQ (voices.firstStateDifference, "") << "the voices should carry the same state";

        if (perf.endsInSilence)
        {
            EXPECT_TRUE (voices.engine.allVoicesSilent()) << "every voice should have finished";
            // The plain output must end exactly at zero, not merely at something small.
            EXPECT_EQ (voices.plainOut.back(), 0.0f);
        }
        if (perf.reachesDriftTargets)
        {
            EXPECT_GT (voices.driftRedraws, 0) << "some voice should reach its drift target";
        }
    }
}

TV16_FOR_EVERY_INSTRUCTION_SET (VoiceReference);
