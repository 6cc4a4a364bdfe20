#include "voice/VoiceEngine.h"

#include "voice/ControlCurves.h"
#include "voice/Juno106Tables.h"
#include "voice/VoiceMath.h"

#include <algorithm>
#include <cmath>

namespace tv16
{

namespace
{
    constexpr double kPi = 3.14159265358979323846;
    constexpr double kStepSeconds = 1.0 / 240.0; // envelope rates assume 240 steps per second
    constexpr double kSilence = 1e-5;

    // Polynomial band-limited step correction around a discontinuity at phase 0.
    inline double polyBlep (double p, double d) noexcept
    {
        if (p < d)
        {
            const double t = p / d;
            return 2.0 * t - t * t - 1.0;
        }
        if (p > 1.0 - d)
        {
            const double t = (p - 1.0) / d;
            return t * t + 2.0 * t + 1.0;
        }
        return 0.0;
    }

    // x - floor (x) for the non-negative phase sums used here, without a library call.
    inline double wrapPhase (double x) noexcept
    {
        return (x >= 1.0 && x < 4.0e15) ? x - (double) (int64_t) x : x;
    }
} // namespace

VoiceEngine::VoiceEngine (Random& randomSource) : random (randomSource)
{
    for (int i = 0; i < kNumVoices; ++i)
    {
        voices[(size_t) i].index = i;
        voiceNote[(size_t) i].store (-1);
        voiceLevelGain[i] = std::pow (10.0, static_cast<double> (juno106::voiceLevelDb[i]) / 20.0);
    }

    monoStack.reserve (128); // distinct notes only, so normal play never grows it

    resFeedback (0.0f); // builds the resonance table here rather than on the audio thread
}

void VoiceEngine::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;

    for (auto& v : voices)
    {
        std::fill (std::begin (v.ladder), std::end (v.ladder), 0.0);
        v.gate = false;
        v.stage = Voice::idle;
        v.vcaCtrl = 0.0;
        v.note = -1;
        voiceNote[(size_t) v.index].store (-1);
    }

    hpfMode = 1;
    hpf.setCutoff (670.0, sampleRate);
    bass.setCutoff (120.0, sampleRate);
    noise.setCutoff (3000.0, sampleRate);

    clearNoteRefCounts();
}

void VoiceEngine::updateVoiceParams (const SoundParams& p, double hostBpm) noexcept
{
    auto& b = block;

    b.lfoRateHz = p.sync > 0.5f ? lfoSyncRateHz (p.lfoRate, hostBpm)
                                : static_cast<double> (lfoRateHz (p.lfoRate));

    hpfMode = (int32_t) p.hpf;
    hpf.setCutoff (hpfMode == 2 ? 250.0 : 670.0, sampleRate);
    bass.setCutoff (120.0, sampleRate);
    b.chorusMode = (int) p.chorus;

    b.resK = resFeedback (p.vcfRes);
    b.resComp = 1.0 + 0.55 * b.resK;
    b.subLevel = subLevel (p.dcoSub);
    b.noiseLevel = noiseLevel (p.dcoNoise);
    b.pulseWidthBase = pulseWidthBase (p.dcoPwm);
    b.pwmFromLfo = (int) p.pwmSrc == 0;
    b.pulseOn = p.wavePulse > 0.5f;
    b.sawOn = p.waveSaw > 0.5f;
    b.busGain = vcaLevelGain (p.vcaLevel);
    b.masterGain = masterGain (p.master);
    b.pitchDepthCents = lfoDcoDepthCents (p.dcoLfo);
    b.envDepth = envDepthOctaves (p.vcfEnv, (int) p.vcfPol);
    b.lfoCutoffDepth = lfoCutoffDepthOctaves (p.vcfLfo);
    b.keyTrack = static_cast<double> (p.vcfKybd) / 127.0;
    b.cutoffBase = cutoffBaseOctaves (p.vcfFreq);
    b.range = p.range;
    b.porta = p.porta;

    const bool gateMode = (int) p.vcaMode == 1;
    const auto stepSamples = (int32_t) std::max (1L, std::lround (sampleRate / 240.0));
    const double attackInc = attackIncrement (attackTimeMs (p.envA));
    const double decayTau = static_cast<double> (decRelTauMs (p.envD)) * 0.001;
    const double decayK = decRelK (p.envD);
    const double releaseTau = static_cast<double> (decRelTauMs (p.envR)) * 0.001;
    const double releaseK = decRelK (p.envR);
    const double sustain = sustainLevel (p.envS);
    const double gateRise = 1.0 - std::exp (-1.0 / (sampleRate * 0.0018));
    const double gateFall = 1.0 - std::exp (-1.0 / (sampleRate * 0.0022));
    const double lfoInc = b.lfoRateHz / sampleRate;
    const double lfoDelay = lfoDelayS (p.lfoDelay);
    const double lfoFade = lfoFadeS (p.lfoDelay);

    for (auto& v : voices)
    {
        v.gateMode = gateMode;
        v.sampleRate = sampleRate;
        v.stepSamples = stepSamples;
        v.attackInc = attackInc;
        v.decayTau = decayTau;
        v.decayK = decayK;
        v.releaseTau = releaseTau;
        v.releaseK = releaseK;
        v.sustain = sustain;
        v.gateRiseCoef = gateRise;
        v.gateFallCoef = gateFall;
        v.lfoInc = lfoInc;
        v.lfoDelay = lfoDelay;
        v.lfoFade = lfoFade;

        // A filter that ran away in the last block starts this one cleared.
        for (const double s : v.ladder)
        {
            if (! std::isfinite (s) || std::abs (s) > 100.0)
            {
                std::fill (std::begin (v.ladder), std::end (v.ladder), 0.0);
                break;
            }
        }
    }
}

float VoiceEngine::renderVoices() noexcept
{
    const double white = 2.0 * random.nextDouble() - 1.0;
    const double noiseSample = noise.process (white) * block.noiseLevel;

    // Sources and envelopes voice by voice, then the filters two voices at a time: the six
    // filter chains are independent, and this way they run side by side.
    VoiceFrame frames[kNumVoices];
    bool active[kNumVoices];
    bool anyActive = false;
    for (int i = 0; i < kNumVoices; ++i)
    {
        auto& v = voices[(size_t) i];
        active[i] = v.isActive();
        anyActive = anyActive || active[i];
        if (active[i])
            frames[i].lfo = advanceGlideAndLfo (v);
    }

    double sum = 0.0;
    double voiceCount = 0.0;

    if (anyActive)
    {
        renderPitches (active, frames);

        for (int i = 0; i < kNumVoices; ++i)
            if (active[i])
                renderSources (voices[(size_t) i], frames[i], noiseSample);

        renderFilters (active, frames);

        for (int i = 0; i < kNumVoices; ++i)
            if (active[i])
                sum += renderAmplifier (voices[(size_t) i], frames[i], voiceCount);
    }

    normGain += (1.0 / std::sqrt (std::max (0.55 * voiceCount, 1.0)) - normGain) * 0.002;
    double x = normGain * 0.42 * sum;

    if (hpfMode == 0)
    {
        const double lp = bass.process (x);
        x = (x + 1.6607250597988097 * lp) * 1.1885022274370185; // +8.5 dB below ~120 Hz, +1.5 dB overall
    }
    else if (hpfMode == 2 || hpfMode == 3)
    {
        x = x - hpf.process (x);
    }

    return (float) (x * block.busGain);
}

double VoiceEngine::advanceGlideAndLfo (Voice& v) noexcept
{
    v.freq += (v.targetFreq - v.freq) * v.glideCoef;

    v.lfoPhase += v.lfoInc;
    if (v.lfoPhase >= 1.0)
        v.lfoPhase -= 1.0;
    v.noteTime += 1.0 / v.sampleRate;
    const double tri = 4.0 * std::abs (v.lfoPhase - 0.5) - 1.0;
    const double fade = v.noteTime <= v.lfoDelay
                            ? 0.0
                            : std::min ((v.noteTime - v.lfoDelay) / std::max (v.lfoFade, 0.05), 1.0);
    return tri * fade;
}

void VoiceEngine::renderPitches (const bool* active, VoiceFrame* frames) noexcept
{
    using voicemath::VoiceLanes;

    if (! (block.pitchDepthCents > 0.0))
    {
        for (int i = 0; i < kNumVoices; ++i)
            frames[i].pitchHz = voices[(size_t) i].freq;
        return;
    }

    VoiceLanes lfo {}, freq {};
    for (int i = 0; i < kNumVoices; ++i)
    {
        if (active[i])
        {
            lfo.set (i, frames[i].lfo);
            freq.set (i, voices[(size_t) i].freq);
        }
    }

    const VoiceLanes f = freq * voicemath::exp2 (lfo * block.pitchDepthCents / 1200.0);
    for (int i = 0; i < kNumVoices; ++i)
        frames[i].pitchHz = f[i];
}

void VoiceEngine::renderSources (Voice& v, VoiceFrame& frame, double noiseSample) noexcept
{
    const auto& b = block;
    const double lfo = frame.lfo;

    const double f = frame.pitchHz;
    v.oscInc = f / v.sampleRate;
    v.subInc = f * 0.5 / v.sampleRate;

    // Oscillators.
    double osc = 0.0;
    if (b.sawOn)
        osc = (float) (2.0 * v.oscPhase - 1.0 - polyBlep (v.oscPhase, v.oscInc));

    if (b.pulseOn)
    {
        const double pw = b.pwmFromLfo ? 0.5 - (0.5 - b.pulseWidthBase) * (lfo + 1.0) / 2.0
                                       : b.pulseWidthBase;
        double pulse = 0.0;
        if (pw > 0.002)
            pulse = (v.oscPhase < pw ? 1.0 : -1.0) + polyBlep (v.oscPhase, v.oscInc)
                    - polyBlep (wrapPhase (v.oscPhase + 1.0 - pw), v.oscInc) - (2.0 * pw - 1.0);
        osc += (float) pulse;
    }

    double subPart = 0.0;
    if (b.subLevel != 0.0)
    {
        const double sub = (v.subPhase < 0.5 ? 1.0 : -1.0) + polyBlep (v.subPhase, v.subInc)
                           - polyBlep (wrapPhase (v.subPhase + 0.5), v.subInc);
        subPart = (float) sub * b.subLevel;
    }
    const double mix = subPart + noiseSample + osc;
    frame.x1 = (float) (mix * 0.5);

    v.oscPhase += v.oscInc;
    if (v.oscPhase >= 1.0)
        v.oscPhase -= 1.0;
    v.subPhase += v.subInc;
    if (v.subPhase >= 1.0)
        v.subPhase -= 1.0;

    // Envelope and amplifier control.
    if (! std::isfinite (v.vcaCtrl))
    {
        v.vcaCtrl = 0.0;
        v.stage = Voice::idle;
    }
    if (! std::isfinite (v.env))
        v.env = 0.0;

    bool ended = false;
    if (++v.stepCounter >= v.stepSamples)
    {
        v.stepCounter = 0;
        switch (v.stage)
        {
            case Voice::sustainStage:
                v.env = v.sustain;
                break;
            case Voice::attack:
                v.env += v.attackInc;
                if (v.env >= 1.0)
                {
                    v.env = 1.0;
                    v.stage = Voice::decay;
                }
                break;
            case Voice::decay:
                v.env = (v.env + v.decayK) * std::exp (-kStepSeconds / v.decayTau) - v.decayK;
                if (v.env <= v.sustain)
                {
                    v.env = v.sustain;
                    v.stage = Voice::sustainStage;
                }
                break;
            case Voice::release:
                v.env = (v.env + v.releaseK) * std::exp (-kStepSeconds / v.releaseTau) - v.releaseK;
                if (v.env <= 0.0005)
                {
                    v.env = 0.0;
                    if (! v.gateMode)
                    {
                        v.stage = Voice::idle;
                        v.vcaCtrl = 0.0;
                        ended = true;
                    }
                }
                break;
            default:
                v.env = 0.0;
                break;
        }
    }

    double e = 0.0;
    if (ended)
    {
        // this sample is silent: e = a = 0
    }
    else if (! v.gateMode)
    {
        v.vcaCtrl = v.env;
        e = frame.ampControl = (float) v.env;
    }
    else
    {
        const bool held = v.stage >= Voice::attack && v.stage <= Voice::sustainStage;
        const double target = held ? 1.0 : 0.0;
        v.vcaCtrl += (target - v.vcaCtrl) * (target > v.vcaCtrl ? v.gateRiseCoef : v.gateFallCoef);

        if (v.stage == Voice::release && v.vcaCtrl < kSilence)
        {
            v.vcaCtrl = 0.0;
            v.env = 0.0;
            v.stage = Voice::idle;
        }
        else
        {
            frame.ampControl = (float) v.vcaCtrl;
            e = (float) v.env;
        }
    }

    // Drift: a slow random walk of the cutoff, about 10 s to settle at 48 kHz.
    v.drift += (v.driftTarget - v.drift) * 2e-6;
    if (std::abs (v.driftTarget - v.drift) < 0.05)
        v.driftTarget = (random.nextDouble() - 0.5) * 6.0;

    frame.cutoffOctaves = (v.note - 60) * b.keyTrack / 12.0 + b.cutoffBase + b.envDepth * e + b.lfoCutoffDepth * lfo
                          + (static_cast<double> (juno106::voiceCutoffOffsetCents[v.index]) + v.drift) / 1200.0;
}

void VoiceEngine::renderFilters (const bool* active, VoiceFrame* frames) noexcept
{
    using voicemath::VoiceLanes;
    using voicemath::select;
    using voicemath::splat;

    // One lane per voice; idle voices run on harmless values and are not written back.
    VoiceLanes c {}, x1 {}, s[4] {};
    VoiceLanes sampleRates = splat<VoiceLanes> (sampleRate);
    for (int i = 0; i < kNumVoices; ++i)
    {
        if (! active[i])
            continue;
        const auto& v = voices[(size_t) i];
        c.set (i, frames[i].cutoffOctaves);
        x1.set (i, frames[i].x1);
        sampleRates.set (i, v.sampleRate);
        for (int j = 0; j < 4; ++j)
            s[j].set (i, v.ladder[j]);
    }

    // Cutoff: 5.98 Hz * 2^c, c at most 13 octaves, never below 5 Hz (also for NaN), never
    // above 0.47 * sampleRate. Below -60 octaves the result would be far under 5 Hz anyway.
    const auto usable = c > -60.0;
    const VoiceLanes octaves = select (usable, select (c < 13.0, c, 13.0), 0.0);
    VoiceLanes fc = 5.980000019073486 * voicemath::exp2 (octaves);
    fc = select (usable & (fc > 5.0), fc, 5.0);
    const VoiceLanes nyquistLimit = 0.47 * sampleRates;
    fc = select (fc < nyquistLimit, fc, nyquistLimit);
    const VoiceLanes g = voicemath::tan (kPi * fc * (1.0 / sampleRates));

    // Saturating input stage, rounded to single precision.
    VoiceLanes xin = voicemath::tanh (1.15 * x1) * (1.0 / 1.15);
    for (int i = 0; i < kNumVoices; ++i)
        xin.set (i, (float) xin[i]);

    // Four-pole ladder with saturating feedback.
    const double k = block.resK;
    const VoiceLanes onePlusGInv = 1.0 / (1.0 + g); // one division for both uses
    const VoiceLanes G = g * onePlusGInv;
    const VoiceLanes G2 = G * G;
    const VoiceLanes G3 = G2 * G;
    const VoiceLanes G4 = G3 * G;
    const VoiceLanes S = (G3 * s[0] + G2 * s[1] + G * s[2] + s[3]) * onePlusGInv;
    const VoiceLanes fb = voicemath::tanh (0.9 * S) * (1.0 / 0.9);
    VoiceLanes stageIn = (xin - k * fb) / (1.0 + k * G4);

    for (int j = 0; j < 4; ++j)
    {
        const VoiceLanes dv = (stageIn - s[j]) * G;
        const VoiceLanes yj = s[j] + dv;
        s[j] = yj + dv;
        stageIn = yj;
    }

    const VoiceLanes y = stageIn * block.resComp;

    for (int i = 0; i < kNumVoices; ++i)
    {
        if (! active[i])
            continue; // an idle voice keeps its state untouched

        auto& v = voices[(size_t) i];
        v.cutoffG = g[i];
        v.resK = block.resK;
        v.resComp = block.resComp;
        for (int j = 0; j < 4; ++j)
            v.ladder[j] = s[j][i];
        frames[i].filterOut = y[i];
    }
}

double VoiceEngine::renderAmplifier (Voice& v, const VoiceFrame& frame, double& voiceCount) noexcept
{
    double y = (float) frame.filterOut;
    if (! std::isfinite (y))
    {
        y = 0.0;
        std::fill (std::begin (v.ladder), std::end (v.ladder), 0.0);
    }

    v.amp += (voiceLevelGain[v.index] * frame.ampControl - v.amp) * 0.05;
    double out = v.amp * y;
    if (! std::isfinite (out))
    {
        out = 0.0;
        std::fill (std::begin (v.ladder), std::end (v.ladder), 0.0);
    }

    const double ctrl = v.vcaCtrl;
    voiceCount += ctrl > 0.0 ? std::min (ctrl, 1.0) : 0.0;
    return out;
}

int VoiceEngine::chooseVoice (int32_t note) const noexcept
{
    for (const auto& v : voices)
        if (v.note == note && (v.gate || v.stage != Voice::idle))
            return v.index;

    for (const auto& v : voices)
        if (! v.gate && v.stage == Voice::idle && v.amp < kSilence)
            return v.index;

    for (const auto& v : voices)
        if (! v.gate)
            return v.index;

    int oldest = 0;
    for (const auto& v : voices)
        if (v.startStamp < voices[(size_t) oldest].startStamp)
            oldest = v.index;
    return oldest;
}

void VoiceEngine::startVoice (Voice& v, int32_t note) noexcept
{
    ++startCounter;
    v.startStamp = startCounter;
    v.note = note;

    const float range = liveRange != nullptr ? liveRange->load (std::memory_order_relaxed) : block.range;
    v.targetFreq = notePitchHz (note, (int) range);

    const float porta = livePorta != nullptr ? livePorta->load (std::memory_order_relaxed) : block.porta;
    if (porta > 0.5f && v.gate)
    {
        v.glideCoef = portaCoefficient (porta, sampleRate); // glide from where the pitch is now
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
    v.driftTarget = (random.nextDouble() - 0.5) * 6.0;
    voiceNote[(size_t) v.index].exchange (note);
}

void VoiceEngine::releaseVoice (Voice& v) noexcept
{
    v.gate = false;
    v.stage = Voice::release;
    voiceNote[(size_t) v.index].store (-1);
}

void VoiceEngine::polyNoteOn (int32_t note, int32_t velocity, int32_t offset, MidiOutList& midiOut) noexcept
{
    auto& count = noteRefCount[note & 127];
    if (count >= 1)
        midiOut.add (offset, note, MidiOutList::kOffVelocity, false); // a second source restrikes it
    ++count;

    startVoice (voices[(size_t) chooseVoice (note)], note);
    midiOut.add (offset, note, velocity, true);
}

void VoiceEngine::polyNoteOff (int32_t note, int32_t offset, MidiOutList& midiOut) noexcept
{
    auto& count = noteRefCount[note & 127];
    if (count <= 0)
        return;

    if (--count > 0)
        return; // another source still holds the note

    midiOut.add (offset, note, MidiOutList::kOffVelocity, false);
    for (auto& v : voices)
        if (v.gate && v.note == note)
            releaseVoice (v);
}

void VoiceEngine::monoNoteOn (int32_t note, int32_t velocity, int32_t offset, MidiOutList& midiOut) noexcept
{
    auto& v = voices[0];
    if (v.gate)
        midiOut.add (offset, v.note, MidiOutList::kOffVelocity, false);

    monoStack.erase (std::remove (monoStack.begin(), monoStack.end(), note), monoStack.end());
    monoStack.push_back (note);

    startVoice (v, note);
    midiOut.add (offset, note, velocity, true);
}

void VoiceEngine::monoNoteOff (int32_t note, int32_t offset, MidiOutList& midiOut) noexcept
{
    auto& v = voices[0];
    monoStack.erase (std::remove (monoStack.begin(), monoStack.end(), note), monoStack.end());

    if (monoStack.empty())
    {
        if (v.gate)
        {
            midiOut.add (offset, v.note, MidiOutList::kOffVelocity, false);
            releaseVoice (v);
        }
        return;
    }

    const int32_t newest = monoStack.back();
    if (newest == v.note)
        return;

    // Back to the most recent note still held (legato restart).
    if (v.note >= 0) // no note-off for a voice that never played
        midiOut.add (offset, v.note, MidiOutList::kOffVelocity, false);
    startVoice (v, newest);
    midiOut.add (offset, newest, MidiOutList::kOffVelocity, true);
}

void VoiceEngine::releaseHeldVoices() noexcept
{
    for (auto& v : voices)
    {
        if (v.gate)
        {
            v.gate = false;
            v.stage = Voice::release;
            voiceNote[(size_t) v.index].exchange (-1);
        }
    }
}

void VoiceEngine::clearNoteRefCounts() noexcept
{
    std::fill (std::begin (noteRefCount), std::end (noteRefCount), 0);
}

void VoiceEngine::clearIdleVoiceNotes() noexcept
{
    for (const auto& v : voices)
    {
        auto& shown = voiceNote[(size_t) v.index];
        if (! v.gate && v.stage == Voice::idle && shown.load (std::memory_order_relaxed) >= 0)
            shown.store (-1);
    }
}

void VoiceEngine::setLiveParameters (const std::atomic<float>* range, const std::atomic<float>* porta) noexcept
{
    liveRange = range;
    livePorta = porta;
}

int VoiceEngine::activeVoiceCount() const noexcept
{
    return (int) std::count_if (voices.begin(), voices.end(), [] (const Voice& v) { return v.isActive(); });
}

} // namespace tv16
