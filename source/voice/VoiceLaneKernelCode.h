#pragma once

// The per-sample voice path written once for any pack of lanes. Included only by the
// VoiceLaneKernel*.cpp files, each after the pragma that selects its instruction set, so
// every function here is compiled separately for each of them.
#include "voice/LanePack.h"
#include "voice/VoiceLaneKernel.h"
#include "voice/VoiceMath.h"

namespace tv16::lanekernel
{
    using lanes::laneBits;
    using lanes::load;
    using lanes::select;
    using lanes::splat;
    using lanes::store;

    constexpr int kVoices = 6;
    constexpr double kPi = 3.14159265358979323846;
    constexpr double kSilence = 1e-5;

    // Polynomial band-limited step correction around a discontinuity at phase 0, with
    // invD = 1 / d computed once for all the corrections of a sample.
    template <typename P>
    TV16_LANES_INLINE P polyBlep (const P& p, const P& d, const P& invD) noexcept
    {
        const auto before = p < d;
        const auto after = p > 1.0 - d;
        const P t = select (before, p, p - 1.0) * invD;
        const P correction = select (before, 2.0 * t - t * t - 1.0, t * t + 2.0 * t + 1.0);
        return select (before | after, correction, 0.0);
    }

    // x - floor (x) for x >= 1 and below 2^51, where the phases live; anything else is
    // returned unchanged.
    template <typename P>
    TV16_LANES_INLINE P wrapPhase (const P& x) noexcept
    {
        const P nearest = voicemath::roundToWhole (x);
        const P below = nearest - select (nearest > x, 1.0, 0.0);
        return select ((x >= 1.0) & (x < 2251799813685248.0), x - below, x);
    }

    template <typename P>
    TV16_LANES_INLINE VoiceLaneSums renderVoiceLanes (VoiceLaneState& s, const VoiceLaneInputs& in) noexcept
    {
        static_assert (P::kLanes >= kVoices && P::kLanes <= VoiceLaneState::kLanes);
        using Mask = decltype (P {} < P {});

        VoiceLaneSums result;

        const P amp = load<P> (s.amp);
        P stage = load<P> (s.stage);
        const Mask active = (load<P> (s.gate) != 0.0) | (stage != 0.0) | (amp >= kSilence);
        result.active = laneBits (active);
        if (result.active == 0)
            return result;

        // Glide.
        const P oldFreq = load<P> (s.freq);
        const P freq = oldFreq + (load<P> (s.targetFreq) - oldFreq) * load<P> (s.glideCoef);
        store (s.freq, select (active, freq, oldFreq));

        // LFO: a triangle from +1 at phase 0, delayed and then faded in after every start.
        const P oldLfoPhase = load<P> (s.lfoPhase);
        P lfoPhase = oldLfoPhase + load<P> (s.lfoInc);
        lfoPhase = select (lfoPhase >= 1.0, lfoPhase - 1.0, lfoPhase);
        store (s.lfoPhase, select (active, lfoPhase, oldLfoPhase));

        const P oldNoteTime = load<P> (s.noteTime);
        const P noteTime = oldNoteTime + load<P> (s.sampleTime);
        store (s.noteTime, select (active, noteTime, oldNoteTime));

        const P lfoDelay = load<P> (s.lfoDelay);
        const P fade = select (noteTime <= lfoDelay, 0.0,
                               lanes::minOf ((noteTime - lfoDelay) * load<P> (s.lfoFadeRate), 1.0));
        const P lfo = (4.0 * lanes::abs (lfoPhase - 0.5) - 1.0) * fade;

        // Pitch.
        P pitch = freq;
        if (in.pitchDepthOctaves > 0.0)
            pitch = freq * voicemath::exp2 (lfo * in.pitchDepthOctaves);
        const P sampleRate = load<P> (s.sampleRate);
        const P oscInc = pitch / sampleRate;
        const P invInc = sampleRate / pitch; // 1 / oscInc, without waiting for it
        const P subInc = oscInc * 0.5;       // the same as pitch * 0.5 / sampleRate
        store (s.oscInc, select (active, oscInc, load<P> (s.oscInc)));
        store (s.subInc, select (active, subInc, load<P> (s.subInc)));

        // Oscillators.
        const P phase = load<P> (s.oscPhase);
        const P sawBlep = polyBlep (phase, oscInc, invInc);

        P osc = splat<P> (0.0);
        if (in.sawOn)
            osc = lanes::roundToFloat (2.0 * phase - 1.0 - sawBlep);

        if (in.pulseOn)
        {
            const P pw = in.pwmFromLfo ? 0.5 - (0.5 - in.pulseWidthBase) * (lfo + 1.0) * 0.5
                                       : splat<P> (in.pulseWidthBase);
            const P edges = select (phase < pw, 1.0, -1.0) + sawBlep
                            - polyBlep (wrapPhase (phase + 1.0 - pw), oscInc, invInc) - (2.0 * pw - 1.0);
            osc = osc + lanes::roundToFloat (select (pw > 0.002, edges, 0.0));
        }

        const P subPhase = load<P> (s.subPhase);
        P subPart = splat<P> (0.0);
        if (in.subLevel != 0.0)
        {
            const P invSubInc = invInc * 2.0;
            const P sub = select (subPhase < 0.5, 1.0, -1.0) + polyBlep (subPhase, subInc, invSubInc)
                          - polyBlep (wrapPhase (subPhase + 0.5), subInc, invSubInc);
            subPart = lanes::roundToFloat (sub) * in.subLevel;
        }
        const P x1 = lanes::roundToFloat ((subPart + in.noise + osc) * 0.5);

        P nextPhase = phase + oscInc;
        nextPhase = select (nextPhase >= 1.0, nextPhase - 1.0, nextPhase);
        store (s.oscPhase, select (active, nextPhase, phase));
        P nextSubPhase = subPhase + subInc;
        nextSubPhase = select (nextSubPhase >= 1.0, nextSubPhase - 1.0, nextSubPhase);
        store (s.subPhase, select (active, nextSubPhase, subPhase));

        // Envelope: repair broken state, count towards the next step.
        P vca = load<P> (s.vcaCtrl);
        P env = load<P> (s.env);
        const Mask vcaBroken = active & ~lanes::isFinite (vca);
        vca = select (vcaBroken, 0.0, vca);
        stage = select (vcaBroken, 0.0, stage);
        env = select (active & ~lanes::isFinite (env), 0.0, env);

        const P oldCounter = load<P> (s.stepCounter);
        P counter = oldCounter + 1.0;
        const Mask stepping = active & (counter >= load<P> (s.stepSamples));
        counter = select (stepping, 0.0, counter);
        store (s.stepCounter, select (active, counter, oldCounter));

        if (const uint32_t steppingBits = laneBits (stepping))
        {
            store (s.vcaCtrl, vca);
            store (s.stage, stage);
            store (s.env, env);
            stepEnvelopes (s, steppingBits);
            vca = load<P> (s.vcaCtrl);
            stage = load<P> (s.stage);
            env = load<P> (s.env);
        }

        // Amplifier control: the envelope itself (ENV) or the smoothed gate (GATE). A voice
        // whose envelope ended at this step has env = 0 and so e = a = 0.
        P newVca = env;
        P a = lanes::roundToFloat (env);
        if (in.anyGateMode)
        {
            const Mask gateMode = load<P> (s.gateMode) != 0.0;
            const P target = select ((stage >= 1.0) & (stage <= 3.0), 1.0, 0.0);
            P smoothed = vca + (target - vca) * select (target > vca, load<P> (s.gateRiseCoef), load<P> (s.gateFallCoef));
            const Mask faded = gateMode & (stage == 4.0) & (smoothed < kSilence);
            smoothed = select (faded, 0.0, smoothed);
            env = select (faded, 0.0, env);
            stage = select (faded, 0.0, stage);
            newVca = select (gateMode, smoothed, env);
            a = select (gateMode, lanes::roundToFloat (smoothed), lanes::roundToFloat (env));
        }
        const P e = lanes::roundToFloat (env);
        store (s.vcaCtrl, select (active, newVca, vca));
        store (s.env, env);
        store (s.stage, stage);

        // Drift: a slow random walk of the cutoff; the engine draws the new targets.
        const P oldDrift = load<P> (s.drift);
        const P driftTarget = load<P> (s.driftTarget);
        const P drift = oldDrift + (driftTarget - oldDrift) * 2e-6;
        store (s.drift, select (active, drift, oldDrift));
        result.newDriftTarget = laneBits (active & (lanes::abs (driftTarget - drift) < 0.05));

        // Cutoff: 5.98 Hz * 2^c, c at most 13 octaves, never below 5 Hz (also for NaN), never
        // above 0.47 * sampleRate. Below -60 octaves the result would be far under 5 Hz anyway.
        const P c = load<P> (s.keyOctaves) + in.cutoffBase + in.envDepth * e + in.lfoCutoffDepth * lfo
                    + (load<P> (s.cutoffCents) + drift) * (1.0 / 1200.0);
        const Mask usable = c > -60.0;
        const P octaves = select (usable, select (c < 13.0, c, 13.0), 0.0);
        P fc = 5.980000019073486 * voicemath::exp2 (octaves);
        fc = select (usable & (fc > 5.0), fc, 5.0);
        const P nyquistLimit = 0.47 * sampleRate;
        fc = select (fc < nyquistLimit, fc, nyquistLimit);
        const P g = voicemath::tan (kPi * fc * load<P> (s.sampleTime));
        store (s.cutoffG, select (active, g, load<P> (s.cutoffG)));

        // Saturating input stage, rounded to single precision.
        const P xin = lanes::roundToFloat (voicemath::tanh (1.15 * x1) * (1.0 / 1.15));

        // Four-pole ladder with saturating feedback. The state feeds back into itself from one
        // sample to the next, so everything that does not need the new state is worked out
        // beside that loop: the weights of S, 1 / (1 + k G^4) and the input share of u. Each
        // stage is written as y = G in + s / (1 + g), the same as s + (in - s) G.
        P ladder[4], oldLadder[4];
        for (int j = 0; j < 4; ++j)
            ladder[j] = oldLadder[j] = load<P> (s.ladder[j]);

        const double k = in.resK;
        const P onePlusGInv = 1.0 / (1.0 + g); // also 1 - G
        const P G = g * onePlusGInv;
        const P G2 = G * G;
        const P G3 = G2 * G;
        const P G4 = G2 * G2;
        const P uScale = 1.0 / (1.0 + k * G4);
        const P S = (G3 * onePlusGInv * ladder[0] + G2 * onePlusGInv * ladder[1])
                    + (G * onePlusGInv * ladder[2] + onePlusGInv * ladder[3]);
        const P fbScale = (k * (1.0 / 0.9)) * uScale;
        const P xinScaled = xin * uScale;
        P stageIn = xinScaled - fbScale * voicemath::tanh (0.9 * S); // u = (xin - k tanh (0.9 S) / 0.9) / (1 + k G^4)
        for (int j = 0; j < 4; ++j)
        {
            const P yj = G * stageIn + onePlusGInv * ladder[j];
            ladder[j] = 2.0 * yj - ladder[j];
            stageIn = yj;
        }
        const P y = lanes::roundToFloat (stageIn * in.resComp);

        // Amplifier; a non-finite filter or voice output is silenced and clears the ladder.
        const Mask yBroken = ~lanes::isFinite (y);
        const P newAmp = amp + (load<P> (s.levelGain) * a - amp) * 0.05;
        P out = newAmp * select (yBroken, 0.0, y);
        const Mask outBroken = ~lanes::isFinite (out);
        out = select (outBroken, 0.0, out);
        const Mask cleared = yBroken | outBroken;
        for (int j = 0; j < 4; ++j)
            store (s.ladder[j], select (active, select (cleared, 0.0, ladder[j]), oldLadder[j]));
        store (s.amp, select (active, newAmp, amp));

        // The bus: outputs and amplifier controls added in voice order, like a plain loop.
        const P count = select (newVca > 0.0, lanes::minOf (newVca, 1.0), 0.0);
        alignas (64) double outs[P::kLanes];
        alignas (64) double counts[P::kLanes];
        store (outs, select (active, out, 0.0));
        store (counts, select (active, count, 0.0));
        for (int i = 0; i < kVoices; ++i)
        {
            result.sum += outs[i];
            result.voiceCount += counts[i];
        }
        return result;
    }
} // namespace tv16::lanekernel
