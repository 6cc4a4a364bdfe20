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

    // The active lanes of x added in voice order from zero, like a plain loop over the voices.
    template <typename P, typename Mask>
    TV16_LANES_INLINE double sumInVoiceOrder (const Mask& active, const P& x) noexcept
    {
        alignas (64) double values[P::kLanes];
        store (values, select (active, x, 0.0));
        double sum = 0.0;
        for (int i = 0; i < kVoices; ++i)
            sum += values[i];
        return sum;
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

    // A run of samples in five passes. Only the ladder, the phases and the envelope, glide,
    // LFO and amplifier smoothing carry state from one sample to the next; the heavy
    // arithmetic between them (pitch, cutoff warping, oscillators, input saturation) depends
    // only on values of its own sample, so those passes run over the whole run with nothing
    // holding back the next sample. Every value is computed by the same expression as in a
    // sample-by-sample loop, so the result is the same to the bit.
    template <typename P>
    TV16_LANES_INLINE void renderVoiceLanes (VoiceLaneState& s, const VoiceLaneInputs& in, const double* noise,
                                             int numSamples, VoiceLaneScratch& w, VoiceLaneRun& run) noexcept
    {
        static_assert (P::kLanes >= kVoices && P::kLanes <= VoiceLaneState::kLanes);
        using Mask = decltype (P {} < P {});

        run.active = 0;
        run.newDriftTarget = 0;
        run.samples = numSamples;

        // 1. Envelope, glide, LFO, drift and amplifier smoothing, sample by sample.
        int n = 0; // samples with an active voice
        {
            P amp = load<P> (s.amp);
            P stage = load<P> (s.stage);
            P vca = load<P> (s.vcaCtrl);
            P env = load<P> (s.env);
            P counter = load<P> (s.stepCounter);
            P freq = load<P> (s.freq);
            P lfoPhase = load<P> (s.lfoPhase);
            P noteTime = load<P> (s.noteTime);
            P drift = load<P> (s.drift);
            const P driftTarget = load<P> (s.driftTarget);
            const Mask gateOn = load<P> (s.gate) != 0.0;
            const P targetFreq = load<P> (s.targetFreq);
            const P glideCoef = load<P> (s.glideCoef);
            const P lfoInc = load<P> (s.lfoInc);
            const P sampleTime = load<P> (s.sampleTime);
            const P lfoDelay = load<P> (s.lfoDelay);
            const P lfoFadeRate = load<P> (s.lfoFadeRate);
            const P stepSamples = load<P> (s.stepSamples);
            const P levelGain = load<P> (s.levelGain);
            const P keyOctaves = load<P> (s.keyOctaves);
            const P cutoffCents = load<P> (s.cutoffCents);

            for (; n < numSamples; ++n)
            {
                const Mask active = gateOn | (stage != 0.0) | (amp >= kSilence);
                const uint32_t activeBits = laneBits (active);
                if (activeBits == 0)
                    break;
                run.active |= activeBits;
                store (w.active[n], select (active, 1.0, 0.0));

                // Glide.
                const P newFreq = freq + (targetFreq - freq) * glideCoef;
                freq = select (active, newFreq, freq);
                store (w.freq[n], newFreq);

                // LFO: a triangle from +1 at phase 0, delayed and then faded in after every start.
                P newLfoPhase = lfoPhase + lfoInc;
                newLfoPhase = select (newLfoPhase >= 1.0, newLfoPhase - 1.0, newLfoPhase);
                lfoPhase = select (active, newLfoPhase, lfoPhase);

                const P newNoteTime = noteTime + sampleTime;
                noteTime = select (active, newNoteTime, noteTime);

                const P fade = select (newNoteTime <= lfoDelay, 0.0,
                                       lanes::minOf ((newNoteTime - lfoDelay) * lfoFadeRate, 1.0));
                const P lfo = (4.0 * lanes::abs (newLfoPhase - 0.5) - 1.0) * fade;
                store (w.lfo[n], lfo);

                // Envelope: repair broken state, count towards the next step.
                const Mask vcaBroken = active & ~lanes::isFinite (vca);
                vca = select (vcaBroken, 0.0, vca);
                stage = select (vcaBroken, 0.0, stage);
                env = select (active & ~lanes::isFinite (env), 0.0, env);

                P newCounter = counter + 1.0;
                const Mask stepping = active & (newCounter >= stepSamples);
                newCounter = select (stepping, 0.0, newCounter);
                counter = select (active, newCounter, counter);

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
                vca = select (active, newVca, vca);

                // Drift: a slow random walk of the cutoff; the caller draws the new targets.
                const P newDrift = drift + (driftTarget - drift) * 2e-6;
                drift = select (active, newDrift, drift);
                const uint32_t driftBits = laneBits (active & (lanes::abs (driftTarget - newDrift) < 0.05));

                // Cutoff in octaves above 5.98 Hz.
                const P c = keyOctaves + in.cutoffBase + in.envDepth * e + in.lfoCutoffDepth * lfo
                            + (cutoffCents + newDrift) * (1.0 / 1200.0);
                store (w.cutoffOctaves[n], c);

                // Amplifier.
                const P newAmp = amp + (levelGain * a - amp) * 0.05;
                amp = select (active, newAmp, amp);
                store (w.amp[n], newAmp);

                // The voice count: amplifier controls clamped to 0..1.
                run.voiceCount[n] = sumInVoiceOrder (active, select (newVca > 0.0, lanes::minOf (newVca, 1.0), 0.0));

                if (driftBits != 0)
                {
                    run.newDriftTarget = driftBits;
                    run.samples = ++n;
                    break;
                }
            }

            store (s.amp, amp);
            store (s.stage, stage);
            store (s.vcaCtrl, vca);
            store (s.env, env);
            store (s.stepCounter, counter);
            store (s.freq, freq);
            store (s.lfoPhase, lfoPhase);
            store (s.noteTime, noteTime);
            store (s.drift, drift);
        }

        // Samples without an active voice: no voice will become active without a note event.
        for (int i = n; i < run.samples; ++i)
        {
            run.sum[i] = 0.0;
            run.voiceCount[i] = 0.0;
        }
        if (n == 0)
            return;

        // 2. Pitch and the oscillator phases.
        const P sampleRate = load<P> (s.sampleRate);
        {
            P lastOscInc = load<P> (s.oscInc);
            P lastSubInc = load<P> (s.subInc);
            P phase = load<P> (s.oscPhase);
            P subPhase = load<P> (s.subPhase);

            for (int i = 0; i < n; ++i)
            {
                const Mask active = load<P> (w.active[i]) != 0.0;

                P pitch = load<P> (w.freq[i]);
                if (in.pitchDepthOctaves > 0.0)
                    pitch = pitch * voicemath::exp2 (load<P> (w.lfo[i]) * in.pitchDepthOctaves);
                const P oscInc = pitch / sampleRate;
                const P invInc = sampleRate / pitch; // 1 / oscInc, without waiting for it
                const P subInc = oscInc * 0.5;       // the same as pitch * 0.5 / sampleRate
                store (w.oscInc[i], oscInc);
                store (w.invInc[i], invInc);
                lastOscInc = select (active, oscInc, lastOscInc);
                lastSubInc = select (active, subInc, lastSubInc);

                store (w.oscPhase[i], phase);
                store (w.subPhase[i], subPhase);
                P nextPhase = phase + oscInc;
                nextPhase = select (nextPhase >= 1.0, nextPhase - 1.0, nextPhase);
                phase = select (active, nextPhase, phase);
                P nextSubPhase = subPhase + subInc;
                nextSubPhase = select (nextSubPhase >= 1.0, nextSubPhase - 1.0, nextSubPhase);
                subPhase = select (active, nextSubPhase, subPhase);
            }

            store (s.oscInc, lastOscInc);
            store (s.subInc, lastSubInc);
            store (s.oscPhase, phase);
            store (s.subPhase, subPhase);
        }

        // 3. Oscillators and the saturating input stage, each sample on its own.
        const auto inputStage = [&] (int i) TV16_LANES_INLINE_LAMBDA
        {
            const P phase = load<P> (w.oscPhase[i]);
            const P oscInc = load<P> (w.oscInc[i]);
            const P invInc = load<P> (w.invInc[i]);
            const P sawBlep = polyBlep (phase, oscInc, invInc);

            P osc = splat<P> (0.0);
            if (in.sawOn)
                osc = lanes::roundToFloat (2.0 * phase - 1.0 - sawBlep);

            if (in.pulseOn)
            {
                const P pw = in.pwmFromLfo ? 0.5 - (0.5 - in.pulseWidthBase) * (load<P> (w.lfo[i]) + 1.0) * 0.5
                                           : splat<P> (in.pulseWidthBase);
                const P edges = select (phase < pw, 1.0, -1.0) + sawBlep
                                - polyBlep (wrapPhase (phase + 1.0 - pw), oscInc, invInc) - (2.0 * pw - 1.0);
                osc = osc + lanes::roundToFloat (select (pw > 0.002, edges, 0.0));
            }

            P subPart = splat<P> (0.0);
            if (in.subLevel != 0.0)
            {
                const P subPhase = load<P> (w.subPhase[i]);
                const P subInc = oscInc * 0.5;
                const P invSubInc = invInc * 2.0;
                const P sub = select (subPhase < 0.5, 1.0, -1.0) + polyBlep (subPhase, subInc, invSubInc)
                              - polyBlep (wrapPhase (subPhase + 0.5), subInc, invSubInc);
                subPart = lanes::roundToFloat (sub) * in.subLevel;
            }
            const P x1 = lanes::roundToFloat ((subPart + noise[i] + osc) * 0.5);

            // Saturating input stage, rounded to single precision.
            return lanes::roundToFloat (voicemath::tanh (1.15 * x1) * (1.0 / 1.15));
        };

        // The cutoff as the ladder's coefficients: the stages as y = G in + s / (1 + g), the
        // state sum S with weights G^3, G^2, G, 1 over 1 + g, and 1 / (1 + k G^4).
        struct LadderCoefficients
        {
            P G, onePlusGInv, w0, w1, w2, uScale, fbScale;
        };
        const P sampleTime = load<P> (s.sampleTime);
        const P nyquistLimit = 0.47 * sampleRate;
        const double k = in.resK;
        P lastG = load<P> (s.cutoffG);
        const auto ladderCoefficients = [&] (int i) TV16_LANES_INLINE_LAMBDA
        {
            // 5.98 Hz * 2^c, c at most 13 octaves, never below 5 Hz (also for NaN), never above
            // 0.47 * sampleRate. Below -60 octaves the result would be far under 5 Hz anyway.
            const P c = load<P> (w.cutoffOctaves[i]);
            const Mask usable = c > -60.0;
            const P octaves = select (usable, select (c < 13.0, c, 13.0), 0.0);
            P fc = 5.980000019073486 * voicemath::exp2 (octaves);
            fc = select (usable & (fc > 5.0), fc, 5.0);
            fc = select (fc < nyquistLimit, fc, nyquistLimit);
            const P g = voicemath::tan (kPi * fc * sampleTime);
            lastG = select (load<P> (w.active[i]) != 0.0, g, lastG);

            LadderCoefficients r;
            r.onePlusGInv = 1.0 / (1.0 + g); // also 1 - G
            r.G = g * r.onePlusGInv;
            const P G2 = r.G * r.G;
            const P G3 = G2 * r.G;
            const P G4 = G2 * G2;
            r.uScale = 1.0 / (1.0 + k * G4);
            r.w0 = G3 * r.onePlusGInv;
            r.w1 = G2 * r.onePlusGInv;
            r.w2 = r.G * r.onePlusGInv;
            r.fbScale = (k * (1.0 / 0.9)) * r.uScale;
            return r;
        };

        // 4. Four-pole ladder with saturating feedback, and the amplifier. The state feeds back
        // into itself from one sample to the next: u = (xin - k tanh (0.9 S) / 0.9) / (1 + k G^4),
        // each stage y = G in + s / (1 + g), the same as s + (in - s) G.
        {
            P ladder[4];
            for (int j = 0; j < 4; ++j)
                ladder[j] = load<P> (s.ladder[j]);

            // The ladder waits on its own last sample; the next sample's input stage and cutoff,
            // which do not, are worked out beside it.
            P xin = inputStage (0);
            LadderCoefficients coefficients = ladderCoefficients (0);
            for (int i = 0; i < n; ++i)
            {
                const P xinNow = xin;
                const LadderCoefficients now = coefficients;
                // The next sample's input stage goes ahead of this sample's ladder in program
                // order and its cutoff behind it, which keeps the most work in flight while the
                // ladder waits on itself.
                if (i + 1 < n)
                    xin = inputStage (i + 1);
                const Mask active = load<P> (w.active[i]) != 0.0;
                const P G = now.G;
                const P onePlusGInv = now.onePlusGInv;

                const P S = (now.w0 * ladder[0] + now.w1 * ladder[1]) + (now.w2 * ladder[2] + onePlusGInv * ladder[3]);
                const P xinScaled = xinNow * now.uScale;
                P stageIn = xinScaled - now.fbScale * voicemath::tanh (0.9 * S);
                P next[4];
                for (int j = 0; j < 4; ++j)
                {
                    const P yj = G * stageIn + onePlusGInv * ladder[j];
                    next[j] = 2.0 * yj - ladder[j];
                    stageIn = yj;
                }
                const P y = lanes::roundToFloat (stageIn * in.resComp);

                // A non-finite filter or voice output is silenced and clears the ladder.
                const Mask yBroken = ~lanes::isFinite (y);
                P out = load<P> (w.amp[i]) * select (yBroken, 0.0, y);
                const Mask outBroken = ~lanes::isFinite (out);
                out = select (outBroken, 0.0, out);
                const Mask cleared = yBroken | outBroken;
                for (int j = 0; j < 4; ++j)
                    ladder[j] = select (active, select (cleared, 0.0, next[j]), ladder[j]);

                run.sum[i] = sumInVoiceOrder (active, out);
                if (i + 1 < n)
                    coefficients = ladderCoefficients (i + 1);

            }

            for (int j = 0; j < 4; ++j)
                store (s.ladder[j], ladder[j]);
            store (s.cutoffG, lastG);
        }
    }
} // namespace tv16::lanekernel
