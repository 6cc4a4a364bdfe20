// The engine computes the six voices side by side with its own inline tan, tanh and exp2,
// once for each instruction set. Here the voices are written out plainly, formula by
// formula with the standard library, and the two must agree to within float rounding.
#include "voice/ControlCurves.h"
#include "voice/Juno106Tables.h"
#include "voice/VoiceEngine.h"

#include "VoiceTestHelpers.h"

#include "support/EveryInstructionSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

using namespace tv16;
using tv16::testing::VoiceRig;

namespace
{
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

double frac (double x) { return x - std::floor (x); }

// One-pole low-pass in trapezoidal form.
double lp (double x, double& state, double fc, double sr)
{
    const double t = std::tan (M_PI * std::min (fc, 0.45 * sr) / sr);
    const double v = (x - state) * (t / (1 + t));
    const double y = state + v;
    state = y + v;
    return y;
}

struct PlainVoice
{
    const SoundParams& p;
    Random& random;
    double sr;
    int note;
    int index;

    double phase = 0, sub = 0, s[4] = {}, env = 0, vca = 0, lfoPhase = 0, noteTime = 0;
    double freq, amp = 0, drift = 0, driftTarget;
    int stage = 1, counter = 0;

    PlainVoice (const SoundParams& params, Random& r, double rate, int n, int voiceIndex)
        : p (params), random (r), sr (rate), note (n), index (voiceIndex)
    {
        freq = notePitchHz (note, (int) p.range);
        driftTarget = (random.nextDouble() - 0.5) * 6;
    }

    // This voice's output for one sample, with the shared noise sample.
    double next (double noise)
    {
        lfoPhase += lfoRateHz (p.lfoRate) / sr;
        if (lfoPhase >= 1)
            lfoPhase -= 1;
        noteTime += 1 / sr;
        const double tri = 4 * std::abs (lfoPhase - 0.5) - 1;
        const double lfoDelay = lfoDelayS (p.lfoDelay);
        const double fade = noteTime <= lfoDelay ? 0 : std::min ((noteTime - lfoDelay) / std::max ((double) lfoFadeS (p.lfoDelay), 0.05), 1.0);
        const double lfo = tri * fade;

        const double depth = lfoDcoDepthCents (p.dcoLfo);
        const double f = depth > 0 ? freq * std::pow (2.0, lfo * depth / 1200) : freq;
        const double inc = f / sr, subInc = f * 0.5 / sr;

        const double saw = 2 * phase - 1 - blep (phase, inc);
        const double base = pulseWidthBase (p.dcoPwm);
        const double pw = (int) p.pwmSrc == 0 ? 0.5 - (0.5 - base) * (lfo + 1) / 2 : base;
        const double pulse = pw <= 0.002 ? 0 : (phase < pw ? 1 : -1) + blep (phase, inc) - blep (frac (phase + 1 - pw), inc) - (2 * pw - 1);
        const double sq = (sub < 0.5 ? 1 : -1) + blep (sub, subInc) - blep (frac (sub + 0.5), subInc);
        const double osc = (p.waveSaw > 0.5f ? (double) (float) saw : 0.0) + (p.wavePulse > 0.5f ? (double) (float) pulse : 0.0);
        const double mix = (double) (float) sq * subLevel (p.dcoSub) + noise + osc;
        phase += inc;
        if (phase >= 1)
            phase -= 1;
        sub += subInc;
        if (sub >= 1)
            sub -= 1;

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
                env = (env + k) * std::exp (-(1.0 / 240) / (decRelTauMs (p.envD) * 0.001)) - k;
                if (env <= sustainLevel (p.envS))
                    env = sustainLevel (p.envS), stage = 3;
            }
            else if (stage == 3)
                env = sustainLevel (p.envS);
        }
        vca = env;
        const double e = (float) env;

        drift += (driftTarget - drift) * 2e-6;
        if (std::abs (driftTarget - drift) < 0.05)
            driftTarget = (random.nextDouble() - 0.5) * 6;

        double c = (note - 60) * (p.vcfKybd / 127.0) / 12 + (double) (p.vcfFreq * 0.1099f) + envDepthOctaves (p.vcfEnv, (int) p.vcfPol) * e
                   + lfoCutoffDepthOctaves (p.vcfLfo) * lfo + ((double) juno106::voiceCutoffOffsetCents[index] + drift) / 1200;
        c = std::min (c, 13.0);
        const double fc = std::min (std::max (5.980000019073486 * std::pow (2.0, c), 5.0), 0.47 * sr);
        const double g = std::tan (M_PI * fc / sr);

        const double x1 = (float) (mix * 0.5);
        const double xin = (float) (std::tanh (1.15 * x1) / 1.15);
        const double k = resFeedback (p.vcfRes);
        const double G = g / (1 + g);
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
        const double y = (float) (in * (1 + 0.55 * k));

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
        const double noise = lp (2 * random.nextDouble() - 1, noiseState, 3000, sr) * noiseLevel (p.dcoNoise);
        double sum = 0, count = 0;
        for (auto& v : voices)
        {
            sum += v.next (noise);
            count += std::clamp (v.vca, 0.0, 1.0);
        }

        normGain += (1 / std::sqrt (std::max (0.55 * count, 1.0)) - normGain) * 0.002;
        double x = normGain * 0.42 * sum;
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

TV16_FOR_EVERY_INSTRUCTION_SET (VoiceReference);
