#include "voice/ScalarVoice.h"

#include "voice/ControlCurves.h"
#include "voice/Juno106Tables.h"
#include "voice/VoiceMath.h"

#include <algorithm>
#include <cmath>

// Where a line's rounding differs from its textbook formula (a reciprocal multiplied rather
// than a division, a sum grouped in pairs), it is written the way the engine computes it:
// the comment gives the formula, the code the order of the operations.
namespace tv16
{

namespace
{
    constexpr double kPi = 3.14159265358979323846;
    constexpr double kSilence = 1e-5;

    double roundToFloat (double x) noexcept { return (double) (float) x; }

    // The fractional part of a phase (phases are never negative).
    double frac (double x) noexcept { return x - std::floor (x); }

    // Polynomial band-limited step around a jump at phase 0, for a phase p moving d per
    // sample; invD is 1 / d.
    double polyBlep (double p, double d, double invD) noexcept
    {
        if (p < d)
        {
            const double t = p * invD; // t = p / d
            return 2.0 * t - t * t - 1.0;
        }
        if (p > 1.0 - d)
        {
            const double t = (p - 1.0) * invD; // t = (p - 1) / d
            return t * t + 2.0 * t + 1.0;
        }
        return 0.0;
    }
} // namespace

ScalarVoiceEngine::ScalarVoiceEngine (Random& randomSource) : random (randomSource)
{
    for (int i = 0; i < kNumVoices; ++i)
    {
        voices[(size_t) i].index = i;
        levelGain[(size_t) i] = std::pow (10.0, static_cast<double> (juno106::voiceLevelDb[i]) / 20.0); // 10^(dB / 20)
    }
}

void ScalarVoiceEngine::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    for (auto& v : voices)
    {
        std::fill (std::begin (v.ladder), std::end (v.ladder), 0.0);
        v.gate = false;
        v.stage = Voice::idle;
        v.vcaCtrl = 0.0;
        v.note = -1;
    }

    hpfMode = 1;
    hpf.setCutoff (670.0, sampleRate);
    bass.setCutoff (120.0, sampleRate);
    noise.setCutoff (3000.0, sampleRate);
}

void ScalarVoiceEngine::updateVoiceParams (const SoundParams& p, double hostBpm) noexcept
{
    const double lfoRate = p.sync > 0.5f ? lfoSyncRateHz (p.lfoRate, hostBpm) : static_cast<double> (lfoRateHz (p.lfoRate));

    hpfMode = (int32_t) p.hpf;
    hpf.setCutoff (hpfMode == 2 ? 250.0 : 670.0, sampleRate);
    bass.setCutoff (120.0, sampleRate);

    auto& b = block;
    b.resK = resFeedback (p.vcfRes);
    b.resComp = 1.0 + 0.55 * b.resK;
    b.subLevel = subLevel (p.dcoSub);
    b.noiseLevel = noiseLevel (p.dcoNoise);
    b.pulseWidthBase = pulseWidthBase (p.dcoPwm);
    b.pwmFromLfo = (int) p.pwmSrc == 0;
    b.pulseOn = p.wavePulse > 0.5f;
    b.sawOn = p.waveSaw > 0.5f;
    b.busGain = vcaLevelGain (p.vcaLevel);
    const double pitchDepthCents = lfoDcoDepthCents (p.dcoLfo);
    b.pitchDepthOctaves = pitchDepthCents > 0.0 ? pitchDepthCents / 1200.0 : 0.0;
    b.envDepth = envDepthOctaves (p.vcfEnv, (int) p.vcfPol);
    b.lfoCutoffDepth = lfoCutoffDepthOctaves (p.vcfLfo);
    b.keyTrack = static_cast<double> (p.vcfKybd) / 127.0;
    b.cutoffBase = cutoffBaseOctaves (p.vcfFreq);
    b.range = p.range;
    b.porta = p.porta;

    for (auto& v : voices)
    {
        v.gateMode = (int) p.vcaMode == 1;
        v.sampleRate = sampleRate;
        v.stepSamples = (int32_t) std::max (1L, std::lround (sampleRate / 240.0)); // 240 envelope steps a second
        v.attackInc = attackIncrement (attackTimeMs (p.envA));
        v.decayTau = static_cast<double> (decRelTauMs (p.envD)) * 0.001;
        v.decayK = decRelK (p.envD);
        v.releaseTau = static_cast<double> (decRelTauMs (p.envR)) * 0.001;
        v.releaseK = decRelK (p.envR);
        v.sustain = sustainLevel (p.envS);
        v.gateRiseCoef = 1.0 - std::exp (-1.0 / (sampleRate * 0.0018)); // 1.8 ms
        v.gateFallCoef = 1.0 - std::exp (-1.0 / (sampleRate * 0.0022)); // 2.2 ms
        v.lfoInc = lfoRate / sampleRate;
        v.lfoDelay = lfoDelayS (p.lfoDelay);
        v.lfoFade = lfoFadeS (p.lfoDelay);
        v.resK = b.resK;
        v.resComp = b.resComp;

        // A filter that ran away in the last block starts this one cleared.
        const bool runaway = std::any_of (std::begin (v.ladder), std::end (v.ladder),
                                          [] (double s) { return ! std::isfinite (s) || std::abs (s) > 100.0; });
        if (runaway)
            std::fill (std::begin (v.ladder), std::end (v.ladder), 0.0);
    }
}

float ScalarVoiceEngine::renderSample() noexcept
{
    // One white noise sample, coloured by the 3000 Hz low-pass and shared by every voice.
    const double sharedNoise = noise.process (2.0 * random.nextDouble() - 1.0) * block.noiseLevel;

    double sum = 0.0;        // the voice outputs, in voice order
    double voiceCount = 0.0; // the amplifier controls, each clamped to 0..1
    for (auto& v : voices)
        if (v.isActive())
            sum += renderVoice (v, sharedNoise, voiceCount);

    // Polyphony scaling: gain -> 1 / sqrt (max (0.55 count, 1)), eased in by 0.002 a sample.
    normGain += (1.0 / std::sqrt (std::max (0.55 * voiceCount, 1.0)) - normGain) * 0.002;
    double x = normGain * 0.42 * sum;

    if (hpfMode == 0)
    {
        // Bass boost: x + 1.66 lp120 (x), a +8.5 dB shelf below ~120 Hz, then +1.5 dB overall.
        const double lp = bass.process (x);
        x = (x + 1.6607250597988097 * lp) * 1.1885022274370185;
    }
    else if (hpfMode == 2 || hpfMode == 3)
    {
        // High-pass: x - lp (x).
        x = x - hpf.process (x);
    }

    return (float) (x * block.busGain);
}

double ScalarVoiceEngine::renderVoice (Voice& v, double sharedNoise, double& voiceCount) noexcept
{
    // Glide: freq += (target - freq) * coef, an exponential approach in Hz.
    v.freq += (v.targetFreq - v.freq) * v.glideCoef;

    // LFO: a triangle 4 |phase - 1/2| - 1 restarted at every start, silent for the delay and
    // then faded in: fade = min ((t - delay) / max (fadeTime, 0.05), 1).
    v.lfoPhase += v.lfoInc;
    if (v.lfoPhase >= 1.0)
        v.lfoPhase -= 1.0;
    v.noteTime += 1.0 / v.sampleRate;
    const double fadeRate = 1.0 / std::max (v.lfoFade, 0.05);
    const double fade = v.noteTime <= v.lfoDelay ? 0.0 : std::min ((v.noteTime - v.lfoDelay) * fadeRate, 1.0);
    const double lfo = (4.0 * std::abs (v.lfoPhase - 0.5) - 1.0) * fade;

    // Envelope: repairs, then one step every stepSamples samples.
    if (! std::isfinite (v.vcaCtrl))
    {
        v.vcaCtrl = 0.0;
        v.stage = Voice::idle;
    }
    if (! std::isfinite (v.env))
        v.env = 0.0;
    if (++v.stepCounter >= v.stepSamples)
    {
        v.stepCounter = 0;
        stepEnvelope (v);
    }

    // Amplifier control: the envelope (ENV), or the key gate smoothed by a one-pole that rises
    // faster than it falls (GATE); a gate that has faded in release ends the voice.
    double a, e; // amplifier and filter envelope of this sample, in single precision
    if (v.gateMode)
    {
        const double target = v.stage >= Voice::attack && v.stage <= Voice::sustainStage ? 1.0 : 0.0;
        v.vcaCtrl += (target - v.vcaCtrl) * (target > v.vcaCtrl ? v.gateRiseCoef : v.gateFallCoef);
        if (v.stage == Voice::release && v.vcaCtrl < kSilence)
        {
            v.vcaCtrl = 0.0;
            v.env = 0.0;
            v.stage = Voice::idle;
        }
        a = roundToFloat (v.vcaCtrl);
        e = roundToFloat (v.env);
    }
    else
    {
        v.vcaCtrl = v.env;
        a = e = roundToFloat (v.env);
    }
    voiceCount += v.vcaCtrl > 0.0 ? std::min (v.vcaCtrl, 1.0) : 0.0; // clamp (vcaCtrl, 0, 1), 0 for NaN

    // Drift: a slow walk of the cutoff towards a random target in [-3, 3) cents, a new one
    // drawn once it is within 0.05 cents.
    v.drift += (v.driftTarget - v.drift) * 2e-6;
    if (std::abs (v.driftTarget - v.drift) < 0.05)
        v.driftTarget = (random.nextDouble() - 0.5) * 6.0;

    // Amplifier: amp += (level * a - amp) * 0.05.
    v.amp += (levelGain[(size_t) v.index] * a - v.amp) * 0.05;

    // Pitch: f = freq * 2^(lfo * depth / 1200).
    double pitch = v.freq;
    if (block.pitchDepthOctaves > 0.0)
        pitch = pitch * voicemath::exp2 (lfo * block.pitchDepthOctaves);
    v.oscInc = pitch / v.sampleRate;
    v.subInc = v.oscInc * 0.5; // f / 2 / sampleRate
    const double invInc = v.sampleRate / pitch;
    const double invSubInc = invInc * 2.0;

    // Oscillators at this sample's phases, which then move on.
    const double phase = v.oscPhase;
    const double subPhase = v.subPhase;
    v.oscPhase += v.oscInc;
    if (v.oscPhase >= 1.0)
        v.oscPhase -= 1.0;
    v.subPhase += v.subInc;
    if (v.subPhase >= 1.0)
        v.subPhase -= 1.0;

    // Saw: 2p - 1 - blep (p).
    const double sawEdge = polyBlep (phase, v.oscInc, invInc);
    double osc = 0.0;
    if (block.sawOn)
        osc = roundToFloat (2.0 * phase - 1.0 - sawEdge);

    // Pulse of width pw, its mean 2 pw - 1 removed: a rising edge at 0, a falling one at pw.
    // With PWM from the LFO, pw = 0.5 - (0.5 - base) (lfo + 1) / 2.
    if (block.pulseOn)
    {
        const double pw = block.pwmFromLfo ? 0.5 - (0.5 - block.pulseWidthBase) * (lfo + 1.0) * 0.5 : block.pulseWidthBase;
        double pulse = 0.0;
        if (pw > 0.002)
            pulse = (phase < pw ? 1.0 : -1.0) + sawEdge - polyBlep (frac (phase + 1.0 - pw), v.oscInc, invInc) - (2.0 * pw - 1.0);
        osc = osc + roundToFloat (pulse);
    }

    // Sub: a square one octave down, its edges at 0 and 1/2.
    double sub = 0.0;
    if (block.subLevel != 0.0)
    {
        const double square = (subPhase < 0.5 ? 1.0 : -1.0) + polyBlep (subPhase, v.subInc, invSubInc)
                              - polyBlep (frac (subPhase + 0.5), v.subInc, invSubInc);
        sub = roundToFloat (square) * block.subLevel;
    }

    // Input stage: x1 = mix / 2, xin = tanh (1.15 x1) / 1.15.
    const double x1 = roundToFloat ((sub + sharedNoise + osc) * 0.5);
    const double xin = roundToFloat (voicemath::tanh (1.15 * x1) * (1.0 / 1.15));

    // Cutoff in octaves: key tracking + panel + envelope + LFO + the voice's offset and drift.
    const double keyOctaves = (v.note - 60) * block.keyTrack / 12.0;
    const double cutoffCents = static_cast<double> (juno106::voiceCutoffOffsetCents[v.index]);
    const double c = keyOctaves + block.cutoffBase + block.envDepth * e + block.lfoCutoffDepth * lfo
                     + (cutoffCents + v.drift) * (1.0 / 1200.0);

    // fc = 5.98 Hz * 2^min (c, 13), at least 5 Hz (also for NaN), at most 0.47 sampleRate;
    // g = tan (pi fc / sampleRate). Below -60 octaves fc is 5 Hz without the power.
    const bool usable = c > -60.0;
    const double octaves = usable ? (c < 13.0 ? c : 13.0) : 0.0;
    double fc = 5.980000019073486 * voicemath::exp2 (octaves);
    fc = usable && fc > 5.0 ? fc : 5.0;
    const double nyquistLimit = 0.47 * v.sampleRate;
    fc = fc < nyquistLimit ? fc : nyquistLimit;
    v.cutoffG = voicemath::tan (kPi * fc * (1.0 / v.sampleRate));

    // Ladder: four one-poles of G = g / (1 + g) in series with saturating feedback.
    const double g = v.cutoffG;
    const double k = block.resK;
    double* s = v.ladder;
    const double onePlusGInv = 1.0 / (1.0 + g);
    const double G = g * onePlusGInv;
    const double G2 = G * G;
    const double G3 = G2 * G;
    const double G4 = G2 * G2;
    const double uScale = 1.0 / (1.0 + k * G4);

    // S = (G^3 s1 + G^2 s2 + G s3 + s4) / (1 + g): the ladder's output without this input.
    const double S = (G3 * onePlusGInv * s[0] + G2 * onePlusGInv * s[1]) + (G * onePlusGInv * s[2] + onePlusGInv * s[3]);

    // u = (xin - k tanh (0.9 S) / 0.9) / (1 + k G^4).
    const double stageIn = xin * uScale - (k * (1.0 / 0.9)) * uScale * voicemath::tanh (0.9 * S);

    // Each stage: v = (in - s) G, y = s + v, s = y + v; written y = G in + s / (1 + g), s = 2y - s.
    // Unrolled from u: stage j gives G^(j+1) u + c_j, c_0 = s_0 / (1 + g), c_j = G c_(j-1) + s_j / (1 + g).
    const double Gpower[4] = { G, G2, G3, G4 };
    double partial = 0.0; // c_j
    double stageOut = 0.0;
    double next[4];
    for (int j = 0; j < 4; ++j)
    {
        partial = j == 0 ? onePlusGInv * s[0] : G * partial + onePlusGInv * s[j];
        stageOut = Gpower[j] * stageIn + partial;
        next[j] = 2.0 * stageOut - s[j];
    }
    const double y = roundToFloat (stageOut * block.resComp); // y4 (1 + 0.55 k)

    // A non-finite output is silenced and clears the ladder.
    const double out = v.amp * y;
    if (! std::isfinite (out))
    {
        std::fill (std::begin (v.ladder), std::end (v.ladder), 0.0);
        return 0.0;
    }
    std::copy (std::begin (next), std::end (next), std::begin (v.ladder));
    return out;
}

void ScalarVoiceEngine::stepEnvelope (Voice& v) noexcept
{
    constexpr double kStepSeconds = 1.0 / 240.0;

    switch (v.stage)
    {
        case Voice::attack: // a linear rise to 1
            v.env += v.attackInc;
            if (v.env >= 1.0)
            {
                v.env = 1.0;
                v.stage = Voice::decay;
            }
            break;
        case Voice::decay: // env = (env + K) e^(-step / tau) - K, down to the sustain level
            v.env = (v.env + v.decayK) * std::exp (-kStepSeconds / v.decayTau) - v.decayK;
            if (v.env <= v.sustain)
            {
                v.env = v.sustain;
                v.stage = Voice::sustainStage;
            }
            break;
        case Voice::sustainStage: // follows "env_s"
            v.env = v.sustain;
            break;
        case Voice::release: // the same curve down to 0.0005, where an ENV voice ends
            v.env = (v.env + v.releaseK) * std::exp (-kStepSeconds / v.releaseTau) - v.releaseK;
            if (v.env <= 0.0005)
            {
                v.env = 0.0;
                if (! v.gateMode)
                {
                    v.stage = Voice::idle;
                    v.vcaCtrl = 0.0;
                }
            }
            break;
        default:
            v.env = 0.0;
            break;
    }
}

void ScalarVoiceEngine::startVoice (int index, int32_t note) noexcept
{
    auto& v = voices[(size_t) index];
    v.startStamp = ++startCounter;
    v.note = note;
    v.targetFreq = notePitchHz (note, (int) block.range);

    // A voice restarted while held glides from its present pitch when portamento is on.
    if (block.porta > 0.5f && v.gate)
    {
        v.glideCoef = portaCoefficient (block.porta, sampleRate);
    }
    else
    {
        v.freq = v.targetFreq;
        v.glideCoef = 1.0;
    }

    v.stage = Voice::attack;
    v.noteTime = 0.0;
    v.lfoPhase = 0.0;
    v.gate = true;
    v.driftTarget = (random.nextDouble() - 0.5) * 6.0; // uniform in [-3, 3) cents
}

void ScalarVoiceEngine::releaseVoice (int index) noexcept
{
    auto& v = voices[(size_t) index];
    v.gate = false;
    v.stage = Voice::release;
}

} // namespace tv16
