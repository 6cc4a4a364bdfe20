/*
 * Checks the voice engine's sound through VoiceRig in two groups. The spectral tests render a
 * steady held note and read single DFT bins: saw partials falling as 1/n, a band-limited saw
 * aliasing far less than a naive one, pulse width setting the second harmonic, and the high-pass
 * stage positions. The containment tests poison filter or envelope state, or drive extreme and
 * random panel settings through a Chorus, and require the output to stay finite and bounded. Each
 * test builds its own rigs, so tests share no engine state.
 */
#include "voice/ControlCurves.h"
#include "voice/VoiceEngine.h"

#include "VoiceTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tv16;
using tv16::testing::allFinite;
using tv16::testing::binMagnitude;
using tv16::testing::peakOf;
using tv16::testing::VoiceRig;

namespace
{
// A single held note with the filter wide open and a flat envelope: what comes out is
// the oscillator through the (almost transparent) ladder.
std::vector<float> steadyNote (VoiceRig& rig, int note, int samples)
{
    // These fields reach the engine only when apply() copies them, so all are set before that
    // call. Only filter, envelope and chorus fields are overwritten here, so range, waveforms,
    // pulse width and hpf set by the caller survive.
    rig.params.vcfFreq = 127;
    rig.params.vcfRes = 0;
    rig.params.vcfEnv = 0;
    rig.params.vcfKybd = 0;
    rig.params.envA = 0;
    rig.params.envS = 127;
    rig.params.chorus = 0;
    rig.apply();
    rig.on (note);
    // The second of output is thrown away so the measured window starts after the attack. render()
    // refreshes the parameters at every 256-sample block start while it runs.
    rig.render (rig.seconds (1.0)); // envelope, smoothing and polyphony gain settle
    return rig.render (samples);
}

// Energy in DFT bins that are not multiples of the fundamental's bin, relative to the
// fundamental, below the fundamental's frequency (aliases only: no harmonic lands there).
double aliasBelowFundamental (const std::vector<float>& x, int fundamentalBin)
{
    double alias = 0.0;
    // Bin 0 (DC) is skipped. For fundamentalBin 176 this sums the squared magnitudes of bins 1 to
    // 175, takes the square root and divides by the magnitude of bin 176, giving the alias level
    // relative to the fundamental.
    for (int k = 1; k < fundamentalBin; ++k)
        alias += std::pow (binMagnitude (x, k), 2.0);
    return std::sqrt (alias) / binMagnitude (x, fundamentalBin);
}
} // namespace

TEST (VoiceSound, AHeldSawHasItsPartialsAtTheHarmonicsFallingAsOneOverN)
{
    VoiceRig rig;
    // 4800 samples at 48 kHz is 0.1 s, so each bin is 10 Hz wide. 440 Hz lands exactly on bin 44
    // and harmonic n on bin 44n, so there is no leakage between harmonics.
    const auto x = steadyNote (rig, 69, 4800); // 440 Hz: 44 cycles in 4800 samples at 48 kHz
    const double h1 = binMagnitude (x, 44);
    ASSERT_GT (h1, 0.01);
    // The tolerance 0.1/n is 10% of the ideal ratio; for example n = 4 expects 0.25 ± 0.025.
    for (int n = 2; n <= 8; ++n)
        EXPECT_NEAR (binMagnitude (x, 44 * n) / h1, 1.0 / n, 0.1 / n) << "harmonic " << n;

    // Between the harmonics there is next to nothing.
    for (int k : { 22, 66, 100, 201, 333 })
        EXPECT_LT (binMagnitude (x, k) / h1, 0.01) << "bin " << k;
}

TEST (VoiceSound, TheBandLimitedSawAliasesFarLessThanANaiveSaw)
{
    VoiceRig rig;
    rig.params.range = 2; // 4': note 81 sounds at 1760 Hz, bin 176 of 4800
    const auto blep = steadyNote (rig, 81, 4800);

    // The reference saw has no band limiting, so its partials above 24 kHz fold back below the
    // fundamental.
    std::vector<float> naive (4800);
    for (size_t n = 0; n < naive.size(); ++n)
    {
        // The phase is computed from n rather than accumulated, so the reference picks up no
        // rounding drift of its own. It advances 1760/48000 per sample and wraps through fmod.
        const double phase = std::fmod (1760.0 * (double) n / 48000.0, 1.0);
        naive[n] = (float) (2.0 * phase - 1.0);
    }

    const double blepAlias = aliasBelowFundamental (blep, 176);
    const double naiveAlias = aliasBelowFundamental (naive, 176);
    // The first check proves the measure can see aliasing at all. The second requires the engine's
    // saw to show at most a quarter of the reference's alias level.
    EXPECT_GT (naiveAlias, 0.02);
    EXPECT_LT (blepAlias, naiveAlias / 4.0);
}

TEST (VoiceSound, PulseWidthShapesTheEvenHarmonics)
{
    struct Case { float pwm; double secondOverFirst; double tolerance; };
    // Width 0.5: a square, no even harmonics. Width 0.32: |sin (2 pi d)| / (2 |sin (pi d)|).
    const double d = 0.32;
    // With d = 0.32, sin(2π·0.32) ≈ 0.905 and sin(π·0.32) ≈ 0.844, so the expected ratio is 0.905
    // / 1.688 ≈ 0.536. The case with dcoPwm 40 is checked against this ratio with an absolute
    // tolerance of 0.05.
    const double expected = std::abs (std::sin (2.0 * M_PI * d)) / (2.0 * std::abs (std::sin (M_PI * d)));
    for (const auto c : { Case { 0.0f, 0.0, 0.01 }, Case { 40.0f, expected, 0.05 } })
    {
        VoiceRig rig;
        rig.params.waveSaw = 0;
        rig.params.wavePulse = 1;
        rig.params.pwmSrc = 1; // MAN
        rig.params.dcoPwm = c.pwm;
        const auto x = steadyNote (rig, 69, 4800);
        const double h1 = binMagnitude (x, 44);
        ASSERT_GT (h1, 0.01);
        // The second harmonic of 440 Hz sits in bin 88.
        EXPECT_NEAR (binMagnitude (x, 88) / h1, c.secondOverFirst, c.tolerance) << "pwm " << c.pwm;
    }
}

TEST (VoiceSound, AClosedPulseWidthIsSilentButSubAndNoiseStillSound)
{
    VoiceRig rig;
    rig.params.waveSaw = 0;
    rig.params.wavePulse = 1;
    rig.params.pwmSrc = 1;
    // dcoPwm 127 must close the pulse so completely that the peak stays under 1e-6. The next two
    // rigs show that sub and noise still sound on their own.
    rig.params.dcoPwm = 127;
    EXPECT_LT (peakOf (steadyNote (rig, 60, 4800)), 1e-6f);

    VoiceRig sub;
    sub.params.waveSaw = 0;
    sub.params.wavePulse = 0;
    sub.params.dcoSub = 127;
    EXPECT_GT (peakOf (steadyNote (sub, 60, 4800)), 0.05f);

    VoiceRig noise;
    noise.params.waveSaw = 0;
    noise.params.dcoNoise = 127;
    EXPECT_GT (peakOf (steadyNote (noise, 60, 4800)), 0.01f);
}

TEST (VoiceSound, CutoffStaysWithinItsLimitsWhateverTheModulation)
{
    for (float freq : { 0.0f, 127.0f })
    {
        // The limits below are computed for 44.1 kHz, so this rig must run at that rate.
        VoiceRig rig (44100.0);
        rig.params.vcfFreq = freq;
        rig.params.vcfEnv = 127;
        // With the base cutoff at 0, the inverted polarity makes the envelope drive the cutoff
        // further down. With the base cutoff at 127, the positive polarity drives it further up.
        rig.params.vcfPol = freq > 0 ? 0.0f : 1.0f; // push further out of range
        rig.params.vcfLfo = 127;
        rig.params.vcfKybd = 127;
        rig.params.envA = 0;
        rig.apply();
        // Note 120 with full keyboard tracking pushes the cutoff up, and note 0 pushes it down.
        rig.on (freq > 0 ? 120 : 0);
        double lowest = 1e9, highest = 0;
        rig.renderEach (rig.seconds (0.5), [&] (int) {
            const double g = rig.voice (0).cutoffG;
            lowest = std::min (lowest, g);
            highest = std::max (highest, g);
        });
        // In the tan(π·f/fs) form, 5 Hz at 44.1 kHz gives about 3.56e-4, and 0.47·fs gives
        // tan(0.47π) ≈ 10.58.
        const double limitLow = std::tan (M_PI * 5.0 / 44100.0);
        const double limitHigh = std::tan (M_PI * 0.47);
        // The 1e-12 relative slack covers rounding. The EXPECT_NEAR checks below also require the
        // clamp to actually be reached, not just respected.
        EXPECT_GE (lowest, limitLow * (1 - 1e-12));
        EXPECT_LE (highest, limitHigh * (1 + 1e-12));
        if (freq > 0)
            EXPECT_NEAR (highest, limitHigh, limitHigh * 1e-12);
        else
            EXPECT_NEAR (lowest, limitLow, limitLow * 1e-12);
    }
}

TEST (VoiceSound, BassBoostAndHighPassShapeTheLowEnd)
{
    // The fundamental of A2 (110 Hz, bin 11) through the four stage positions.
    auto fundamental = [] (float hpf) {
        VoiceRig rig;
        rig.params.hpf = hpf;
        return binMagnitude (steadyNote (rig, 45, 4800), 11);
    };
    const double flat = fundamental (1), boosted = fundamental (0);
    const double cut250 = fundamental (2), cut670 = fundamental (3);
    EXPECT_GT (boosted, flat * 1.5);
    EXPECT_LT (cut250, flat * 0.5);
    // The higher cut position must take off at least half again of what the lower one leaves.
    EXPECT_LT (cut670, cut250 * 0.5);
}

TEST (VoiceContainment, ABlownUpFilterIsSilentForAtMostOneBlock)
{
    VoiceRig rig;
    rig.on (60);
    rig.render (1000);

    // The poisons are NaN, infinity and a large finite value, so the guard must catch magnitude as
    // well as non-finite values.
    for (double poison : { std::nan (""), (double) INFINITY, 1e6 })
    {
        auto& v = rig.voice (0);
        // The poison is written straight into the voice record through the reference that voice(0)
        // returns after syncing.
        std::fill (std::begin (v.ladder), std::end (v.ladder), poison);
        const auto block = rig.render (256);
        // The poisoned block itself must already come out finite, before the block-start guard
        // runs.
        EXPECT_TRUE (allFinite (block)) << poison;

        rig.apply(); // next block start: the guard has cleared whatever was left
        for (double s : v.ladder)
            EXPECT_LE (std::abs (s), 100.0) << poison;
        const auto after = rig.render (256);
        EXPECT_TRUE (allFinite (after));
        // A peak above 0.01 shows the voice plays on rather than staying muted; below 2.0 it also
        // shows the output has not blown up.
        EXPECT_GT (peakOf (after), 0.01f) << "plays on after " << poison;
        EXPECT_LT (peakOf (after), 2.0f);
    }
}

TEST (VoiceContainment, BrokenEnvelopeStateIsRepairedOnTheSpot)
{
    VoiceRig rig;
    rig.on (60);
    rig.render (500);
    auto& v = rig.voice (0);

    // A NaN envelope must be finite again after a single sample.
    v.env = std::nan ("");
    rig.render (1);
    EXPECT_TRUE (std::isfinite (v.env));

    // An infinite VCA control is handled by sending the voice to idle, and the control value must
    // be finite afterwards.
    v.vcaCtrl = INFINITY;
    rig.render (1);
    EXPECT_EQ (v.stage, Voice::idle);
    EXPECT_TRUE (std::isfinite (v.vcaCtrl));
    EXPECT_TRUE (allFinite (rig.render (1000)));
}

namespace
{
// Highest raw value of every sound parameter.
SoundParams everythingAtMaximum()
{
    SoundParams p;
    for (const auto& f : kSoundParamFields)
        p.*(f.member) = 127.0f;
    p.range = 2;
    p.pwmSrc = 1;
    p.wavePulse = p.waveSaw = 1;
    p.hpf = 3;
    p.vcfPol = 1;
    p.vcaMode = 1;
    p.chorus = 2;
    p.sync = 1;
    return p;
}

std::vector<float> playChordsThrough (VoiceRig& rig, int blocks)
{
    std::vector<float> all;
    Chorus chorus;
    chorus.prepare (rig.sampleRate);
    for (int b = 0; b < blocks; ++b)
    {
        rig.apply();
        // The chorus mode follows the same params as the voices, one block late at most.
        chorus.setMode ((int) rig.params.chorus);
        // Every eighth block starts seven notes, reaching both ends of the MIDI range. Five blocks
        // later every sounding note is released.
        if (b % 8 == 0)
            for (int n : { 24 + b % 60, 40 + b % 50, 55, 67, 79, 100, 127 - b % 30 })
                rig.on (n);
        if (b % 8 == 5)
            for (int n = 0; n < 128; ++n)
                while (rig.engine.noteRefCount[n] > 0)
                    rig.off (n);
        for (int i = 0; i < 256; ++i)
        {
            float left = 0, right = 0;
            // The output is interleaved left, right, so its size is 2 × 256 × blocks.
            chorus.process (rig.engine.renderVoices(), left, right);
            all.push_back (left);
            all.push_back (right);
        }
        // MIDI produced during the block is discarded, as the processor does per block.
        rig.midi.clear();
    }
    return all;
}
} // namespace

TEST (VoiceContainment, ExtremeAndRandomPanelSettingsStayFinite)
{
    {
        VoiceRig rig;
        for (const auto& f : kSoundParamFields)
            rig.params.*(f.member) = 0.0f;
        EXPECT_TRUE (allFinite (playChordsThrough (rig, 40))) << "all at 0";
    }
    {
        VoiceRig rig;
        rig.params = everythingAtMaximum();
        const auto out = playChordsThrough (rig, 40);
        EXPECT_TRUE (allFinite (out)) << "all at maximum";
        EXPECT_LT (peakOf (out), 20.0f);
    }

    Random dice (7);
    const SoundParams top = everythingAtMaximum();
    for (int sweep = 0; sweep < 12; ++sweep)
    {
        // The sweeps alternate between 44.1 and 96 kHz, and each uses its own seed.
        VoiceRig rig (sweep % 2 == 0 ? 44100.0 : 96000.0, sweep);
        for (const auto& f : kSoundParamFields)
            rig.params.*(f.member) = (float) std::floor (dice.nextDouble() * (top.*(f.member) + 1.0));
        const auto out = playChordsThrough (rig, 24);
        // ASSERT stops at the first sweep whose output is not finite.
        ASSERT_TRUE (allFinite (out)) << "sweep " << sweep;
        EXPECT_LT (peakOf (out), 20.0f) << "sweep " << sweep;
    }
}
