/*
 * Checks the mappings from panel values (0..127) to times, rates, depths, gains and pitches
 * against worked examples. Some expected values carry long digit tails; these are float constants
 * read as double, such as 0.3f, so they can be compared exactly. It also checks that the resonance
 * table returns bit for bit what the direct search does, and that interpolation runs in float. The
 * Random source must follow a fixed sequence for a seed and must jump ahead or back to the seed
 * that drawing one by one reaches. Finally, the fast exp2, tan and tanh must stay within a few
 * units in the last place of the standard library, both scalar and in lanes.
 */
#include "voice/ControlCurves.h"
#include "voice/Juno106Tables.h"
#include "voice/Random.h"
#include "voice/VoiceMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

using namespace tv16;

namespace
{
// Each expected value is paired with a lambda, so the mapping is called inside the test that
// reports it. A tolerance of 0 selects an exact comparison.
struct CurveCase
{
    std::string what;
    std::function<double()> value;
    double expected;
    double tolerance; // 0: bit-exact
};

// Cent offset of a note's pitch from equal temperament at range 8'.
double tuningOffsetOf (int note)
{
    // Divides the pitch at range 1 (8') by the equal-tempered pitch from A4 = 440 Hz, then
    // converts the ratio to cents with 1200 × log2. The cases below show notes under 36 or over 96
    // taking the offset of note 36 or 96.
    return 1200.0 * std::log2 (notePitchHz (note, 1) / (440.0 * std::pow (2.0, (note - 69) / 12.0)));
}

const std::vector<CurveCase>& panelCurveCases()
{
    // Built once on first use and shared by every later call.
    static const std::vector<CurveCase> cases = {
        // Attack
        { "attack 0 is 13 ms", [] { return attackTimeMs (0); }, 13.0, 0 },
        { "attack below 0 is 13 ms", [] { return attackTimeMs (-3); }, 13.0, 0 },
        { "attack 16", [] { return attackTimeMs (16); }, 132.0, 0 },
        { "attack 40 between breakpoints", [] { return attackTimeMs (40); }, 321.26, 0.005 },
        { "attack 64", [] { return attackTimeMs (64); }, 522.0, 0 },
        { "attack 127 is 3183 ms", [] { return attackTimeMs (127); }, 3183.0, 0 },
        { "attack step at 0", [] { return attackIncrement (attackTimeMs (0)); }, 0.3205128205128205, 1e-17 },
        { "attack step at 127", [] { return attackIncrement (attackTimeMs (127)); }, 0.0013090375955597444, 1e-19 },
        { "attack step for 1 ms or less", [] { return attackIncrement (0.5f); }, 4.166666666666667, 1e-15 },
        // Decay / release
        { "decay tau 0 is 68 ms", [] { return decRelTauMs (0); }, 68.0, 0 },
        { "decay tau 16 is 68 ms", [] { return decRelTauMs (16); }, 68.0, 0 },
        { "decay tau 24", [] { return decRelTauMs (24); }, 98.265, 0.001 },
        { "decay tau 127 is 18.99 s", [] { return decRelTauMs (127); }, 18990.0, 0 },
        { "decay K 0", [] { return decRelK (0); }, 0.009999999776482582, 0 },
        { "decay K 16", [] { return decRelK (16); }, 0.009999999776482582, 0 },
        { "decay K 24", [] { return decRelK (24); }, 0.0125, 1e-7 },
        { "decay K 100", [] { return decRelK (100); }, 0.06, 1e-7 },
        { "decay K 120", [] { return decRelK (120); }, 0.209, 1e-6 },
        { "decay K 127", [] { return decRelK (127); }, 0.30000001192092896, 0 },
        { "sustain 127 is full", [] { return sustainLevel (127); }, 1.0, 0 },
        // LFO rate
        { "lfo rate 0 is 0.1 Hz", [] { return lfoRateHz (0); }, (double) 0.1f, 0 },
        { "lfo rate 0.5 is 0.1 Hz", [] { return lfoRateHz (0.5f); }, (double) 0.1f, 0 },
        { "lfo rate 1", [] { return lfoRateHz (1); }, 0.0564, 0.00005 },
        { "lfo rate 16", [] { return lfoRateHz (16); }, 0.3435, 0.00005 },
        { "lfo rate 32", [] { return lfoRateHz (32); }, 2.36, 1e-6 },
        { "lfo rate 100", [] { return lfoRateHz (100); }, 9.919, 0.0005 },
        { "lfo rate 127", [] { return lfoRateHz (127); }, 29.510000228881836, 0 },
        { "synced lfo 0 at 120 bpm is four beats", [] { return lfoSyncRateHz (0, 120.0); }, 0.5, 1e-15 },
        { "synced lfo 127 at 120 bpm is 1/32", [] { return lfoSyncRateHz (127, 120.0); }, 16.0, 1e-15 },
        { "synced lfo 64 at 120 bpm is a half beat", [] { return lfoSyncRateHz (64, 120.0); }, 4.0, 1e-15 },
        { "synced lfo at 10 bpm counts 20", [] { return lfoSyncRateHz (0, 10.0); }, 20.0 / 240.0, 1e-15 },
        // LFO delay and fade
        { "lfo delay 0", [] { return lfoDelayS (0); }, 0.0, 0 },
        { "lfo delay 1", [] { return lfoDelayS (1); }, (double) 0.02f, 0 },
        { "lfo delay 32", [] { return lfoDelayS (32); }, (double) 0.02f, 0 },
        { "lfo delay 48", [] { return lfoDelayS (48); }, 0.0775, 0.00005 },
        { "lfo delay 64 joins at 0.3 s", [] { return lfoDelayS (64); }, 0.3, 1e-6 },
        { "lfo delay 96", [] { return lfoDelayS (96); }, 0.966, 0.0005 },
        { "lfo delay 127 is 3 s", [] { return lfoDelayS (127); }, 3.0, 0 },
        { "lfo fade 0", [] { return lfoFadeS (0); }, (double) 0.4f, 0 },
        { "lfo fade 48", [] { return lfoFadeS (48); }, 0.65, 1e-6 },
        { "lfo fade 100", [] { return lfoFadeS (100); }, (double) 0.9f, 0 },
        { "lfo fade 127", [] { return lfoFadeS (127); }, (double) 0.9f, 0 },
        // Pitch depth
        { "pitch depth 0 is none", [] { return lfoDcoDepthCents (0); }, 0.0, 0 },
        { "pitch depth 1 is 19 cents", [] { return lfoDcoDepthCents (1); }, 19.0, 0 },
        { "pitch depth 20", [] { return lfoDcoDepthCents (20); }, 23.30, 0.005 },
        { "pitch depth 100", [] { return lfoDcoDepthCents (100); }, 205.52, 0.005 },
        { "pitch depth 127", [] { return lfoDcoDepthCents (127); }, 375.0, 0 },
        // Resonance
        { "res target 0", [] { return resTargetDb (0); }, 0.0, 0 },
        { "res target 8", [] { return resTargetDb (8); }, 0.0, 1e-6 },
        { "res target 20", [] { return resTargetDb (20); }, 3.5, 1e-5 },
        { "res target 64", [] { return resTargetDb (64); }, 11.1, 1e-5 },
        { "res target 119", [] { return resTargetDb (119); }, 28.05, 1e-5 },
        { "res target 120", [] { return resTargetDb (120); }, 28.399999618530273, 0 },
        { "res target 121", [] { return resTargetDb (121); }, 28.399999618530273, 0 },
        { "res feedback 0", [] { return resFeedback (0); }, 0.3339, 0.00005 },
        { "res feedback 8", [] { return resFeedback (8); }, 0.3339, 0.00005 },
        { "res feedback 20", [] { return resFeedback (20); }, 1.2401, 0.00005 },
        { "res feedback 64", [] { return resFeedback (64); }, 2.4868, 0.00005 },
        { "res feedback 90", [] { return resFeedback (90); }, 3.0980, 0.00005 },
        { "res feedback 119", [] { return resFeedback (119); }, 3.7556, 0.00005 },
        { "res feedback 120", [] { return resFeedback (120); }, 3.7632, 0.00005 },
        { "res feedback 121", [] { return resFeedback (121); }, 3.7632, 0.00005 },
        { "res feedback 122", [] { return resFeedback (122); }, 3.98, 0 },
        { "res feedback 124.5", [] { return resFeedback (124.5f); }, 4.01, 1e-12 },
        { "res feedback 127", [] { return resFeedback (127); }, 4.04, 0 },
        // Pitch and tuning
        { "A4 at 8' is 440 Hz", [] { return notePitchHz (69, 1); }, 440.0, 0 },
        { "A4 at 16' is 220 Hz", [] { return notePitchHz (69, 0); }, 220.0, 0 },
        { "A4 at 4' is 880 Hz", [] { return notePitchHz (69, 2); }, 880.0, 0 },
        { "middle C tuning offset", [] { return tuningOffsetOf (60); }, (double) -2.49f, 1e-9 },
        { "note below 36 uses note 36", [] { return tuningOffsetOf (30); }, (double) 0.27f, 1e-9 },
        { "note above 96 uses note 96", [] { return tuningOffsetOf (110); }, (double) -1.11f, 1e-9 },
        { "note 96 tuning offset", [] { return tuningOffsetOf (96); }, (double) -1.11f, 1e-9 },
        { "note 39 tuning offset", [] { return tuningOffsetOf (39); }, (double) -6.28f, 1e-9 },
        // Portamento
        { "porta 1", [] { return portaTauS (1); }, 0.0208, 0.00005 },
        { "porta 64", [] { return portaTauS (64); }, 0.2498, 0.00005 },
        { "porta 127", [] { return portaTauS (127); }, 3.0, 1e-12 },
        { "porta 0.5 does not glide", [] { return portaCoefficient (0.5f, 48000.0); }, 1.0, 0 },
        { "porta 127 coefficient", [] { return portaCoefficient (127, 48000.0); }, 1.0 - std::exp (-1.0 / 144000.0), 1e-15 },
        // Sub, PWM, noise, levels, filter scaling
        { "sub 11 is off", [] { return subLevel (11); }, 0.0, 0 },
        { "sub 127", [] { return subLevel (127); }, 1.2273544847941917, 0 },
        { "sub 69", [] { return subLevel (69); }, 0.5 * 1.2273544847941917, 1e-15 },
        { "pwm 0 is square", [] { return pulseWidthBase (0); }, 0.5, 0 },
        { "pwm 40", [] { return pulseWidthBase (40); }, 0.32, 1e-8 },
        { "pwm 112 closes", [] { return pulseWidthBase (112); }, 0.0, 0 },
        { "pwm 127 closes", [] { return pulseWidthBase (127); }, 0.0, 0 },
        { "noise 127", [] { return noiseLevel (127); }, 0.35, 1e-15 },
        { "vca level 0 is -24 dB", [] { return vcaLevelGain (0); }, std::pow (10.0, -24.0 / 20.0), 1e-15 },
        { "vca level 127 is 0 dB", [] { return vcaLevelGain (127); }, 1.0, 0 },
        { "master 0 is -30 dB", [] { return masterGain (0); }, std::pow (10.0, -30.0 / 20.0), 1e-15 },
        { "master 127 is 0 dB", [] { return masterGain (127); }, 1.0, 0 },
        { "vcf freq 90 in octaves", [] { return cutoffBaseOctaves (90); }, (double) (90.0f * 0.1099f), 0 },
        { "vcf env 40 positive", [] { return envDepthOctaves (40, 0); }, (double) (40.0f * 0.1f), 0 },
        { "vcf env 40 negative", [] { return envDepthOctaves (40, 1); }, -(double) (40.0f * 0.1f), 0 },
        { "vcf lfo 127", [] { return lfoCutoffDepthOctaves (127); }, 3.5, 1e-15 },
        { "note division table quarter", [] { return kDivQ[8]; }, 1.0, 0 },
        { "note division table triplet", [] { return kDivQ[1]; }, 1.0 / 6.0, 0 },
    };
    return cases;
}
} // namespace

// Cases with a tolerance of 0 use EXPECT_EQ, so any rounding change in those mappings fails.
TEST (ControlCurves, EveryPanelExampleMapsToItsQuantity)
{
    for (const auto& c : panelCurveCases())
    {
        const double got = c.value();
        if (c.tolerance == 0)
            EXPECT_EQ (got, c.expected) << c.what;
        else
            EXPECT_NEAR (got, c.expected, c.tolerance) << c.what;
    }
}

TEST (ControlCurves, ResonanceTableMatchesTheFullSearchForEveryPanelValue)
{
    for (int x = 0; x <= 127; ++x)
    {
        const double fromTable = resFeedback ((float) x);
        const double direct = resFeedbackDirect ((float) x);
        // The table is checked against the direct search at all 128 integer panel values by
        // comparing bits, not just by ==.
        EXPECT_EQ (std::memcmp (&fromTable, &direct, sizeof (double)), 0) << "vcf_res " << x;
    }

    // In-between values are not in the table and still get the direct answer.
    EXPECT_EQ (resFeedback (20.5f), resFeedbackDirect (20.5f));
    // 20.5 is not a table entry. It must get the direct answer and fall strictly between its
    // integer neighbours, so the curve rises there.
    EXPECT_GT (resFeedback (20.5f), resFeedback (20));
    EXPECT_LT (resFeedback (20.5f), resFeedback (21));
}

TEST (ControlCurves, InterpolationIsSinglePrecision)
{
    // Geometric between 32 and 48: 266 * (388/266)^0.5 worked out in float.
    const float t = (40.0f - 32.0f) / 16.0f;
    // Both the fraction (0.5) and the power are computed in float. A double computation would
    // usually differ in the last bit and fail the exact EXPECT_EQ.
    const float expected = 266.0f * std::pow (388.0f / 266.0f, t);
    EXPECT_EQ (attackTimeMs (40), expected);
}

TEST (RandomSource, FollowsTheFrameworkSequenceForAGivenSeed)
{
    Random r (1);
    // Seeded sources must give these exact values in this order. Each nextInt advances the state
    // by one step.
    EXPECT_EQ (r.nextInt(), 384748);
    EXPECT_EQ (r.nextInt(), -1151252339);
    EXPECT_EQ (r.nextInt(), -549383847);

    Random d (12345);
    EXPECT_EQ (d.nextDouble(), 0.10588156874291599);
    EXPECT_EQ (d.nextDouble(), 0.7982597060035914);

    Random a, b;
    // Two sources built without a seed must not start from the same seed.
    EXPECT_NE (a.getSeed(), b.getSeed());
}

// A silent stretch moves the random source on without drawing from it, and a catch-up goes
// back over its end: both must land where drawing one by one does.
TEST (RandomSource, JumpsAheadAndBackExactlyWhereDrawingOneByOneLands)
{
    // The starts include 0, 1 and one just below 2^48, so the jump-ahead is tested near the top of
    // the 48-bit state.
    for (const int64_t start : { (int64_t) 0, (int64_t) 1, (int64_t) 12345, (int64_t) 0xfffffffffffe })
    {
        Random walker (start);
        for (uint64_t steps = 0; steps <= 5000; ++steps)
        {
            // seedAfter(start, steps) must equal the seed after that many nextInt calls, checked
            // for every count from 0 to 5000.
            ASSERT_EQ (Random::seedAfter (start, steps), walker.getSeed()) << start << " after " << steps;
            // The sequence repeats after 2^48 steps, so jumping 2^48 − steps forward from the
            // walker returns to where it started. With steps = 0, a full period returns the same
            // seed.
            const uint64_t back = ((uint64_t) 1 << 48) - steps; // a full period less the steps
            // The seed from the constructor is compared in its low 48 bits only, the width
            // seedAfter returns.
            ASSERT_EQ (Random::seedAfter (walker.getSeed(), back), Random (start).getSeed() & 0xffffffffffff)
                << start << " back " << steps;
            walker.nextInt();
        }
    }
}

namespace
{
// Measures the gap between a and b in units of the spacing of doubles just above |b|. Equal values
// return 0 before the division, so a b of zero with an equal a is not divided.
double ulpDistance (double a, double b)
{
    if (a == b)
        return 0.0;
    const double ulp = std::nextafter (std::abs (b), INFINITY) - std::abs (b);
    return std::abs (a - b) / ulp;
}
} // namespace

TEST (VoiceMath, FastFunctionsAgreeWithTheLibraryToAFewUnitsInTheLastPlace)
{
    using SixLanes = lanes::Pack<lanes::Double2, 3>;
    double worstExp2 = 0, worstTan = 0, worstTanh = 0;
    for (int i = 0; i <= 200000; ++i)
    {
        const double u = i / 200000.0;
        // The exponents span -70 to 13, the tangent angles run from 1e-5 up to 0.47π, and the tanh
        // inputs span ±25.
        const double e = -70.0 + 83.0 * u;                     // cutoff exponents
        const double t = 1e-5 + (0.47 * 3.141592653589793 - 1e-5) * u; // warped cutoff angles
        const double h = -25.0 + 50.0 * u;                     // saturator inputs

        worstExp2 = std::max (worstExp2, ulpDistance (voicemath::exp2 (e), std::exp2 (e)));
        worstTan = std::max (worstTan, ulpDistance (voicemath::tan (t), std::tan (t)));
        worstTanh = std::max (worstTanh, ulpDistance (voicemath::tanh (h), std::tanh (h)));
        // Scaling by 1e-9 also checks tiny tanh inputs, where the result is close to its input.
        worstTanh = std::max (worstTanh, ulpDistance (voicemath::tanh (h * 1e-9), std::tanh (h * 1e-9)));

        // Six fractions of each angle fill a pack of three two-lane doubles (6 lanes), so the
        // vector tan meets the same 4-unit bound as the scalar one.
        double angles[6], tans[6];
        for (int lane = 0; lane < 6; ++lane)
            angles[lane] = t * (lane + 1) / 6.0;
        lanes::store (tans, voicemath::tan (lanes::load<SixLanes> (angles)));
        for (int lane = 0; lane < 6; ++lane)
            worstTan = std::max (worstTan, ulpDistance (tans[lane], std::tan (angles[lane])));
    }

    EXPECT_LE (worstExp2, 2.0);
    EXPECT_LE (worstTan, 4.0);
    EXPECT_LE (worstTanh, 4.0);
    // NaN must pass through tanh, and ±40 must saturate to exactly ±1.
    EXPECT_TRUE (std::isnan (voicemath::tanh (std::nan (""))));
    EXPECT_EQ (voicemath::tanh (40.0), 1.0);
    EXPECT_EQ (voicemath::tanh (-40.0), -1.0);
}
