#pragma once

// The per-sample voice path written once for any pack of lanes. Included by the
// VoiceLaneKernel*.cpp files, each compiled for its own instruction set, so every function
// here is compiled separately for each of them (and by a test that checks its building blocks
// on plain SSE2 lanes).
#include "voice/LanePack.h"
#include "voice/VoiceLaneKernel.h"
#include "voice/VoiceMath.h"

#include <algorithm>
#include <type_traits>

namespace tv16::lanekernel
{
    using lanes::laneBits;
    using lanes::load;
    using lanes::select;
    using lanes::splat;
    using lanes::store;

    constexpr int kVoices = VoiceLaneScratch::kVoices;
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

    // The voices' values added in voice order from zero, like a plain loop over the voices.
    TV16_LANES_INLINE double sumInVoiceOrder (const double* values) noexcept
    {
        double sum = 0.0;
        for (int i = 0; i < kVoices; ++i)
            sum += values[i];
        return sum;
    }

    // The same of the active lanes of x.
    template <typename P, typename Mask>
    TV16_LANES_INLINE double sumInVoiceOrder (const Mask& active, const P& x) noexcept
    {
        alignas (64) double values[P::kLanes];
        store (values, select (active, x, 0.0));
        return sumInVoiceOrder (values);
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

    // True where the correction at a falling edge, looking at wrapPhase (phase + 1 - edge),
    // could be non-zero: phase within d of the edge, either way round the cycle, widened by
    // 1e-12 for the rounding of the wrapped copy (a few 1e-16). Also true for anything that is
    // not an ordinary phase, so such lanes keep the exact path.
    template <typename P>
    TV16_LANES_INLINE auto nearEdge (const P& phase, const P& edge, const P& d) noexcept
    {
        const P distance = lanes::abs (phase - edge);
        const P reach = d + 1e-12;
        return ~((distance >= reach) & (distance <= 1.0 - reach) & (d > 0.0));
    }

    // A run of samples in four passes. Only the ladder, the phases and the envelope, glide,
    // LFO and amplifier smoothing carry state from one sample to the next; the heavy
    // arithmetic between them (pitch, cutoff warping, oscillators, input saturation) depends
    // only on values of its own sample, so those passes run over the whole run with nothing
    // holding back the next sample, the oscillators and the cutoff warping on packed lanes
    // without the padding. Every value is computed by the same expression as in a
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
            P lastCounted = splat<P> (-1.0); // no count yet
            double lastCount = 0.0;
            uint32_t lastActiveBits = 0;
            // Without GATE mode the envelope moves only at its steps, and the amplifier control
            // follows it: a repair is needed only at the start and after a step, and the rounded
            // envelope and the voice count are worked out again only when something moved.
            bool repairDue = true;
            P envRounded = splat<P> (0.0);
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
                const P activeFlags = select (active, 1.0, 0.0);
                store (w.active[n], activeFlags);
                lanes::storeUnaligned (w.packedActive + kVoices * n, activeFlags);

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
                lanes::storeUnaligned (w.lfo + kVoices * n, lfo);

                // Envelope: repair broken state, count towards the next step.
                bool envMoved = repairDue || in.anyGateMode;
                if (envMoved)
                {
                    const Mask vcaBroken = active & ~lanes::isFinite (vca);
                    vca = select (vcaBroken, 0.0, vca);
                    stage = select (vcaBroken, 0.0, stage);
                    env = select (active & ~lanes::isFinite (env), 0.0, env);
                    repairDue = false;
                }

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
                    repairDue = true;
                    envMoved = true;
                }
                if (envMoved)
                    envRounded = lanes::roundToFloat (env);

                // Amplifier control: the envelope itself (ENV) or the smoothed gate (GATE). A voice
                // whose envelope ended at this step has env = 0 and so e = a = 0.
                P newVca = env;
                P a = envRounded;
                P e = envRounded;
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
                    e = lanes::roundToFloat (env);
                }
                vca = select (active, newVca, vca);

                // Drift: a slow random walk of the cutoff; the caller draws the new targets.
                const P newDrift = drift + (driftTarget - drift) * 2e-6;
                drift = select (active, newDrift, drift);
                const uint32_t driftBits = laneBits (active & (lanes::abs (driftTarget - newDrift) < 0.05));

                // Cutoff in octaves above 5.98 Hz.
                const P c = keyOctaves + in.cutoffBase + in.envDepth * e + in.lfoCutoffDepth * lfo
                            + (cutoffCents + newDrift) * (1.0 / 1200.0);
                lanes::storeUnaligned (w.cutoffOctaves + kVoices * n, c);

                // Amplifier.
                const P newAmp = amp + (levelGain * a - amp) * 0.05;
                amp = select (active, newAmp, amp);
                store (w.amp[n], newAmp);

                // The voice count: amplifier controls clamped to 0..1 (never -0 or NaN), added up
                // again only when one of them moved, which between envelope steps they do not.
                if (envMoved || activeBits != lastActiveBits)
                {
                    const P counted = select (active & (newVca > 0.0), lanes::minOf (newVca, 1.0), 0.0);
                    if (laneBits (counted != lastCounted) != 0)
                    {
                        lastCounted = counted;
                        lastCount = sumInVoiceOrder (active, counted);
                    }
                }
                lastActiveBits = activeBits;
                run.voiceCount[n] = lastCount;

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

        // 2. Pitch and the oscillator phases. From here on the per-sample inputs go into the
        // packed arrays: each sample's row is stored at its place, its padding lanes landing
        // where the next row then goes.
        const P sampleRate = load<P> (s.sampleRate);
        {
            P lastOscInc = load<P> (s.oscInc);
            P lastSubInc = load<P> (s.subInc);
            P phase = load<P> (s.oscPhase);
            P subPhase = load<P> (s.subPhase);

            for (int i = 0; i < n; ++i)
            {
                const Mask active = load<P> (w.active[i]) != 0.0;
                const int at = kVoices * i;

                P pitch = load<P> (w.freq[i]);
                if (in.pitchDepthOctaves > 0.0)
                    pitch = pitch * voicemath::exp2 (lanes::loadUnaligned<P> (w.lfo + at) * in.pitchDepthOctaves);
                const P oscInc = pitch / sampleRate;
                const P invInc = sampleRate / pitch; // 1 / oscInc, without waiting for it
                const P subInc = oscInc * 0.5;       // the same as pitch * 0.5 / sampleRate
                lanes::storeUnaligned (w.oscInc + at, oscInc);
                lanes::storeUnaligned (w.invInc + at, invInc);
                lanes::storeUnaligned (w.noise + at, splat<P> (noise[i]));
                lastOscInc = select (active, oscInc, lastOscInc);
                lastSubInc = select (active, subInc, lastSubInc);

                lanes::storeUnaligned (w.oscPhase + at, phase);
                lanes::storeUnaligned (w.subPhase + at, subPhase);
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

        // 3. Oscillators, the saturating input stage and the ladder's coefficients: nothing
        // here waits on another sample, so it runs a whole vector of packed lanes at a time,
        // the vector starting at element `at`.
        const auto pulseWidth = [&] (int at) TV16_LANES_INLINE_LAMBDA
        {
            return in.pwmFromLfo ? 0.5 - (0.5 - in.pulseWidthBase) * (load<P> (w.lfo + at) + 1.0) * 0.5
                                 : splat<P> (in.pulseWidthBase);
        };

        // Most vectors have no edge near any active voice, and then every band-limiting
        // correction is exactly zero: those take a copy of the same arithmetic without them.
        const auto oscillatorsAndInput = [&] (int at, auto withCorrections) TV16_LANES_INLINE_LAMBDA
        {
            const auto blep = [] (const P& p, const P& d, const P& invD) TV16_LANES_INLINE_LAMBDA
            {
                if constexpr (decltype (withCorrections)::value)
                    return polyBlep (p, d, invD);
                else
                    return splat<P> (0.0);
            };

            const P phase = load<P> (w.oscPhase + at);
            const P oscInc = load<P> (w.oscInc + at);
            const P invInc = load<P> (w.invInc + at);
            const P sawBlep = blep (phase, oscInc, invInc);

            P osc = splat<P> (0.0);
            if (in.sawOn)
                osc = lanes::roundToFloat (2.0 * phase - 1.0 - sawBlep);

            if (in.pulseOn)
            {
                const P pw = pulseWidth (at);
                const P edges = select (phase < pw, 1.0, -1.0) + sawBlep
                                - blep (wrapPhase (phase + 1.0 - pw), oscInc, invInc) - (2.0 * pw - 1.0);
                osc = osc + lanes::roundToFloat (select (pw > 0.002, edges, 0.0));
            }

            P subPart = splat<P> (0.0);
            if (in.subLevel != 0.0)
            {
                const P subPhase = load<P> (w.subPhase + at);
                const P subInc = oscInc * 0.5;
                const P invSubInc = invInc * 2.0;
                const P sub = select (subPhase < 0.5, 1.0, -1.0) + blep (subPhase, subInc, invSubInc)
                              - blep (wrapPhase (subPhase + 0.5), subInc, invSubInc);
                subPart = lanes::roundToFloat (sub) * in.subLevel;
            }
            const P x1 = lanes::roundToFloat ((subPart + load<P> (w.noise + at) + osc) * 0.5);

            // Saturating input stage, rounded to single precision.
            store (w.xin + at, lanes::roundToFloat (voicemath::tanh (1.15 * x1) * (1.0 / 1.15)));
        };

        const auto inputStage = [&] (int at) TV16_LANES_INLINE_LAMBDA
        {
            const P phase = load<P> (w.oscPhase + at);
            const P oscInc = load<P> (w.oscInc + at);
            // The saw's own test, as the correction makes it; the pulse's and the sub's falling
            // edges, whose corrections look at a wrapped copy of the phase, with a margin far
            // above the rounding of that copy.
            Mask near = (phase < oscInc) | (phase > 1.0 - oscInc);
            if (in.pulseOn)
                near = near | nearEdge (phase, pulseWidth (at), oscInc);
            if (in.subLevel != 0.0)
            {
                const P subPhase = load<P> (w.subPhase + at);
                const P subInc = oscInc * 0.5;
                near = near | (subPhase < subInc) | (subPhase > 1.0 - subInc) | nearEdge (subPhase, splat<P> (0.5), subInc);
            }
            if (laneBits (near & (load<P> (w.packedActive + at) != 0.0)) != 0)
                oscillatorsAndInput (at, std::true_type {});
            else
                oscillatorsAndInput (at, std::false_type {});
        };

        // The cutoff as the ladder's coefficients: the stages as y = G in + s / (1 + g), the
        // state sum S with weights G^3, G^2, G, 1 over 1 + g, and 1 / (1 + k G^4).
        // Every voice runs at the engine's rate; a packed vector mixes voices, so it takes the
        // rate from the first lane.
        const P sampleTime = splat<P> (s.sampleTime[0]);
        const P nyquistLimit = 0.47 * splat<P> (s.sampleRate[0]);
        const double k = in.resK;
        const auto warpCutoff = [&] (int at) TV16_LANES_INLINE_LAMBDA
        {
            // 5.98 Hz * 2^c, c at most 13 octaves, never below 5 Hz (also for NaN), never above
            // 0.47 * sampleRate. Below -60 octaves the result would be far under 5 Hz anyway.
            const P c = load<P> (w.cutoffOctaves + at);
            const Mask usable = c > -60.0;
            const P octaves = select (usable, select (c < 13.0, c, 13.0), 0.0);
            P fc = 5.980000019073486 * voicemath::exp2 (octaves);
            fc = select (usable & (fc > 5.0), fc, 5.0);
            fc = select (fc < nyquistLimit, fc, nyquistLimit);
            store (w.g + at, voicemath::tan (kPi * fc * sampleTime));
        };
        const auto ladderCoefficients = [&] (int at) TV16_LANES_INLINE_LAMBDA
        {
            const P g = load<P> (w.g + at);
            const P onePlusGInv = 1.0 / (1.0 + g); // also 1 - G
            const P G = g * onePlusGInv;
            const P G2 = G * G;
            const P G3 = G2 * G;
            const P G4 = G2 * G2;
            const P uScale = 1.0 / (1.0 + k * G4);
            store (w.onePlusGInv + at, onePlusGInv);
            store (w.G + at, G);
            store (w.G2 + at, G2);
            store (w.G3 + at, G3);
            store (w.G4 + at, G4);
            store (w.uScale + at, uScale);
            store (w.w0 + at, G3 * onePlusGInv);
            store (w.w1 + at, G2 * onePlusGInv);
            store (w.w2 + at, G * onePlusGInv);
            store (w.fbScale + at, (k * (1.0 / 0.9)) * uScale);
        };

        // 4. Four-pole ladder with saturating feedback, and the amplifier. The state feeds back
        // into itself from one sample to the next: u = (xin - k tanh (0.9 S) / 0.9) / (1 + k G^4),
        // each stage y = G in + s / (1 + g), the same as s + (in - s) G. Unrolled, stage j's
        // output is G^(j+1) u + c_j with c_0 = s_0 / (1 + g), c_j = G c_(j-1) + s_j / (1 + g):
        // the c_j need only the state, so they are worked out beside the feedback's tanh, and
        // from u to every stage's output is one multiply and one add.
        {
            P ladder[4];
            for (int j = 0; j < 4; ++j)
                ladder[j] = load<P> (s.ladder[j]);
            P lastG = load<P> (s.cutoffG);

            // The ladder waits on its own last sample; the vectors of step 3 are worked out
            // beside it, each two steps before the first sample that needs it. One step ahead
            // is too close: the ladder's unaligned loads then span vector stores still in
            // flight, which the processor cannot forward, and the step waits for them.
            // The cutoff's chain from octaves to coefficients is longer than a ladder step, and
            // a step's work cannot leave the processor before its slowest part is done: the
            // warping runs one step earlier than the rest, so each step holds half the chain.
            const int vectors = (kVoices * n + P::kLanes - 1) / P::kLanes;
            const auto vectorsFor = [&] (int sample)
            { return std::min ((kVoices * sample + kVoices - 1) / P::kLanes + 1, vectors); };
            int warped = 0, prepared = 0;
            const auto prepareFor = [&] (int sample) TV16_LANES_INLINE_LAMBDA
            {
                for (const int needed = vectorsFor (sample + 1); warped < needed; ++warped)
                    warpCutoff (warped * P::kLanes);
                for (const int needed = vectorsFor (sample); prepared < needed; ++prepared)
                {
                    inputStage (prepared * P::kLanes);
                    ladderCoefficients (prepared * P::kLanes);
                }
            };
            prepareFor (std::min (1, n - 1));

            for (int i = 0; i < n; ++i)
            {
                if (i + 2 < n)
                    prepareFor (i + 2);

                const int at = kVoices * i;
                const Mask active = load<P> (w.active[i]) != 0.0;
                const P G = lanes::loadUnaligned<P> (w.G + at);
                const P onePlusGInv = lanes::loadUnaligned<P> (w.onePlusGInv + at);
                lastG = select (active, lanes::loadUnaligned<P> (w.g + at), lastG);

                const P S = (lanes::loadUnaligned<P> (w.w0 + at) * ladder[0] + lanes::loadUnaligned<P> (w.w1 + at) * ladder[1])
                            + (lanes::loadUnaligned<P> (w.w2 + at) * ladder[2] + onePlusGInv * ladder[3]);
                const P xinScaled = lanes::loadUnaligned<P> (w.xin + at) * lanes::loadUnaligned<P> (w.uScale + at);
                const P c0 = onePlusGInv * ladder[0];
                const P c1 = G * c0 + onePlusGInv * ladder[1];
                const P c2 = G * c1 + onePlusGInv * ladder[2];
                const P c3 = G * c2 + onePlusGInv * ladder[3];
                const P u = xinScaled - lanes::loadUnaligned<P> (w.fbScale + at) * voicemath::tanh (0.9 * S);
                const P stageOut[4] = { G * u + c0, lanes::loadUnaligned<P> (w.G2 + at) * u + c1,
                                        lanes::loadUnaligned<P> (w.G3 + at) * u + c2,
                                        lanes::loadUnaligned<P> (w.G4 + at) * u + c3 };
                P next[4];
                for (int j = 0; j < 4; ++j)
                    next[j] = 2.0 * stageOut[j] - ladder[j]; // s = y + v = 2y - s
                const P y = lanes::roundToFloat (stageOut[3] * in.resComp);

                // A non-finite filter or voice output is silenced and clears the ladder. A
                // non-finite y always makes the product non-finite (inf * 0 is NaN), so one test
                // covers both; silenced lanes give +0 where y alone was broken and amp * 0 gave
                // a zero, which adds to the voice sum exactly as that zero did.
                const P unchecked = load<P> (w.amp[i]) * y;
                const Mask cleared = ~lanes::isFinite (unchecked);
                const P out = select (cleared, 0.0, unchecked);
                // Clearing is rare: as a branch it stays off the path from one sample's ladder
                // to the next.
                if (laneBits (cleared) == 0) [[likely]]
                {
                    for (int j = 0; j < 4; ++j)
                        ladder[j] = select (active, next[j], ladder[j]);
                }
                else
                {
                    for (int j = 0; j < 4; ++j)
                        ladder[j] = select (active, select (cleared, 0.0, next[j]), ladder[j]);
                }

                store (w.out[i], select (active, out, 0.0));
            }

            // The voice outputs added up apart from the ladder's loop, whose steps would otherwise
            // wait for each sample's six additions in a row to finish.
            for (int i = 0; i < n; ++i)
                run.sum[i] = sumInVoiceOrder (w.out[i]);

            for (int j = 0; j < 4; ++j)
                store (s.ladder[j], ladder[j]);
            store (s.cutoffG, lastG);
        }
    }
} // namespace tv16::lanekernel
