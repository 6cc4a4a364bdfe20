/*
 * Tests of one voice's envelope, gate and LFO timing, each built on a VoiceRig: set `params`, call
 * `apply`, press and release notes with `on` and `off`, then advance with `render` or
 * `renderEach`, whose callback gets the index of each sample rendered so the voice's fields can be
 * watched sample by sample. The envelope is checked to move only at step boundaries of
 * `stepSamples` samples, and to pass from attack through decay to sustain. GATE mode is checked
 * for its exponential rise and fall, and both VCA modes for the moment the voice goes idle. A
 * retriggered voice must continue from its present level, and the LFO must stay out of the pitch
 * until its delay has passed.
 */
#include "voice/ControlCurves.h"
#include "voice/VoiceEngine.h"

#include "VoiceTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tv16;
using tv16::testing::VoiceRig;

namespace
{
// Values for `vcaMode`: 0 lets the VCA follow the envelope, and 1 uses the gate's own exponential
// rise and fall.
constexpr int kEnvMode = 0, kGateMode = 1;
}

// The step is lround (rate / 240), the rule the reference voice in VoiceReferenceTest uses: 44100
// / 240 = 183.75 rounds to 184, and 48000 / 240 = 200.
TEST (VoiceEnvelope, StepsEvery184SamplesAt44100And200At48000)
{
    struct Case { double rate; int step; };
    for (const auto c : { Case { 44100.0, 184 }, Case { 48000.0, 200 } })
    {
        VoiceRig rig (c.rate);
        // A long attack keeps `env` changing at every step, so 5000 samples give about 25 changes
        // at 200 samples a step.
        rig.params.envA = 64; // a long attack: many equal steps
        rig.apply();
        EXPECT_EQ (rig.voice (0).stepSamples, c.step);

        rig.on (60);
        std::vector<int> changes;
        // Records each sample index where `env` differs from the sample before; consecutive
        // indices must lie exactly one step apart.
        double last = rig.voice (0).env;
        rig.renderEach (5000, [&] (int i) {
            if (rig.voice (0).env != last)
                changes.push_back (i);
            last = rig.voice (0).env;
        });

        ASSERT_GE (changes.size(), 10u);
        for (size_t i = 1; i < changes.size(); ++i)
            EXPECT_EQ (changes[i] - changes[i - 1], c.step) << c.rate;
    }
}

TEST (VoiceEnvelope, AttackRisesByTheAttackStepThenDecaysToSustain)
{
    VoiceRig rig;
    // The shortest attack must add, at the first step, exactly the increment `attackIncrement`
    // gives for 13 ms.
    rig.params.envA = 0;
    rig.params.envD = 40;
    rig.params.envS = 64;
    rig.apply();
    rig.on (60);

    auto& v = rig.voice (0);
    rig.render (200); // first step
    EXPECT_DOUBLE_EQ (v.env, attackIncrement (13.0f));
    EXPECT_EQ (v.stage, Voice::attack);

    // Three more steps bring the attack to its clamp of 1.0, and the stage switches to decay at
    // the same step.
    rig.render (200 * 3);
    EXPECT_EQ (v.env, 1.0);
    EXPECT_EQ (v.stage, Voice::decay);

    // After two seconds the decay has stopped, clamped exactly to the sustain level envS / 127.
    rig.render (rig.seconds (2.0));
    EXPECT_EQ (v.stage, Voice::sustainStage);
    EXPECT_DOUBLE_EQ (v.env, 64.0 / 127.0);
}

// With envS at 127 the sustain level is 1, which the decay already starts at, so its first step
// switches to sustain.
TEST (VoiceEnvelope, FullSustainEndsTheDecayAtTheFirstStep)
{
    VoiceRig rig;
    rig.params.envA = 0;
    rig.params.envS = 127;
    rig.apply();
    rig.on (60);

    auto& v = rig.voice (0);
    int decayAt = -1, sustainAt = -1;
    rig.renderEach (4000, [&] (int i) {
        if (v.stage == Voice::decay && decayAt < 0)
            decayAt = i;
        if (v.stage == Voice::sustainStage && sustainAt < 0)
            sustainAt = i;
    });

    ASSERT_GE (decayAt, 0);
    EXPECT_EQ (sustainAt - decayAt, v.stepSamples);
    EXPECT_EQ (v.env, 1.0);
}

// A one-pole rise with a 1.8 ms time constant reaches 1 - 1/e at 0.0018 * 48000 = 86.4 samples;
// the fall reaches 1/e of its starting value at 105.6 samples.
TEST (VoiceEnvelope, GateModeRisesWith1point8msAndFallsWith2point2ms)
{
    VoiceRig rig;
    rig.params.vcaMode = kGateMode;
    rig.apply();
    rig.on (60);

    auto& v = rig.voice (0);
    int riseSamples = -1;
    rig.renderEach (2000, [&] (int i) {
        // i + 1 counts the samples rendered, this one included.
        if (riseSamples < 0 && v.vcaCtrl >= 1.0 - std::exp (-1.0))
            riseSamples = i + 1;
    });
    EXPECT_NEAR (riseSamples, 0.0018 * 48000.0, 1.0);

    const double start = v.vcaCtrl;
    rig.off (60);
    int fallSamples = -1;
    rig.renderEach (2000, [&] (int i) {
        if (fallSamples < 0 && v.vcaCtrl <= start * std::exp (-1.0))
            fallSamples = i + 1;
    });
    EXPECT_NEAR (fallSamples, 0.0022 * 48000.0, 1.0);
}

TEST (VoiceEnvelope, GateModeVoiceGoesIdleWhenTheGateHasFadedWhateverTheEnvelope)
{
    VoiceRig rig;
    rig.params.vcaMode = kGateMode;
    // The gate, not the long filter release, must decide when the voice ends.
    rig.params.envR = 127; // a release of many seconds on the filter envelope
    rig.apply();
    rig.on (60);
    rig.render (rig.seconds (0.5));
    rig.off (60);

    auto& v = rig.voice (0);
    int idleAt = -1;
    double gateBefore = 0.0;
    // `gateBefore` keeps the last gate value seen before idle, which must still be at least 1e-5,
    // so the voice cannot have gone idle early.
    rig.renderEach (rig.seconds (0.2), [&] (int i) {
        if (idleAt < 0 && v.stage == Voice::idle)
            idleAt = i;
        if (idleAt < 0)
            gateBefore = v.vcaCtrl;
    });

    // 2.2 ms * ln (1e5) is about 25 ms.
    ASSERT_GE (idleAt, 0);
    EXPECT_NEAR (idleAt / 48000.0, 0.0022 * std::log (1e5), 0.002);
    EXPECT_GE (gateBefore, 1e-5);
    EXPECT_EQ (v.vcaCtrl, 0.0);
    EXPECT_EQ (v.env, 0.0);
}

TEST (VoiceEnvelope, EnvModeVoiceGoesIdleAtTheStepWhereTheReleaseReachesItsFloor)
{
    VoiceRig rig;
    rig.params.vcaMode = kEnvMode;
    // The release must run down to a step where `env` falls from above 0.0005 straight to zero and
    // the voice becomes idle.
    rig.params.envR = 30;
    rig.apply();
    rig.on (60);
    rig.render (rig.seconds (0.5));
    rig.off (60);

    auto& v = rig.voice (0);
    int idleAt = -1;
    int counterWhenIdle = -1;
    double envBefore = 0.0;
    rig.renderEach (rig.seconds (3.0), [&] (int i) {
        if (idleAt < 0 && v.stage == Voice::idle)
        {
            idleAt = i;
            counterWhenIdle = v.stepCounter;
        }
        if (idleAt < 0)
            envBefore = v.env;
    });

    ASSERT_GE (idleAt, 0);
    EXPECT_GT (envBefore, 0.0005);
    EXPECT_EQ (v.env, 0.0);
    EXPECT_EQ (v.vcaCtrl, 0.0);
    // A step counter of 0 shows that idle was reached on a step boundary, not between steps.
    EXPECT_EQ (counterWhenIdle, 0); // it ended on an envelope step

    // Idle, then silent once the output smoothing has decayed: no longer computed.
    EXPECT_FALSE (v.gate);
    EXPECT_EQ (rig.engine.activeVoiceCount(), 0);
}

TEST (VoiceEnvelope, AVoiceRestartedDuringItsReleaseAttacksFromItsPresentLevel)
{
    VoiceRig rig;
    rig.params.envA = 48;
    rig.params.envR = 100;
    rig.apply();
    rig.on (60);
    rig.render (rig.seconds (1.0));
    rig.off (60);
    rig.render (rig.seconds (0.3));

    auto& v = rig.voice (0);
    const double level = v.env;
    ASSERT_GT (level, 0.05);
    ASSERT_EQ (v.stage, Voice::release);

    // A new note on the same key must reuse the same voice object, restart the attack and keep
    // `env` as it stood.
    rig.on (60);
    EXPECT_EQ (&rig.voice (0), &v);
    EXPECT_EQ (v.stage, Voice::attack);
    EXPECT_EQ (v.env, level); // nothing reset at the start

    double firstStep = level;
    // Renders exactly one step so that `firstStep` holds `env` just after the first attack step.
    rig.renderEach (v.stepSamples, [&] (int) { firstStep = v.env; });
    EXPECT_DOUBLE_EQ (firstStep, level + v.attackInc);
}

TEST (VoiceEnvelope, LfoIsDelayedThenFadedInAtEveryStart)
{
    VoiceRig rig;
    // These numbers come from the LFO curves for lfoDelay 48; the 0.07 s checked next lies inside
    // the delay.
    rig.params.lfoDelay = 48; // 0.0775 s delay, 0.65 s fade
    rig.params.dcoLfo = 127;  // so the LFO shows in the pitch
    rig.params.sync = 0;
    rig.apply();
    rig.on (69);

    auto& v = rig.voice (0);
    int modulatedDuringDelay = 0;
    rig.renderEach (rig.seconds (0.07), [&] (int) {
        // With no LFO in the pitch, the phase increment stays exactly freq / 48000.
        if (v.oscInc != v.freq / 48000.0)
            ++modulatedDuringDelay;
    });
    EXPECT_EQ (modulatedDuringDelay, 0);

    double maxDeviationLater = 0.0;
    // After the delay and fade the LFO must move the pitch by more than 10 Hz at some sample.
    rig.renderEach (rig.seconds (1.0), [&] (int) {
        maxDeviationLater = std::max (maxDeviationLater, std::abs (v.oscInc * 48000.0 - v.freq));
    });
    EXPECT_GT (maxDeviationLater, 10.0);
}
