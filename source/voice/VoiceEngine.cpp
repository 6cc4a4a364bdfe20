/*
 * Renders six synthesiser voices through a vector kernel picked for the CPU, and handles poly and
 * mono note input for them. Voice state lives in one of two places: the Voice records, or the lane
 * arrays the kernel works on, with lanesHoldVoices telling which holds the current copy. loadLanes
 * copies records into lanes before rendering, and every method that reads or changes records calls
 * syncVoiceRecords first to copy computed voices back. Once per block, updateVoiceParams computes
 * the panel values, caching them while panel, tempo and rate stay put, and copies the envelope and
 * LFO coefficients into each voice. renderVoices then draws shared noise and drift targets from
 * the random source in sample-by-sample order and applies polyphony gain, the bus filter and
 * level. Silent blocks skip the kernel, advance the random source and defer the noise filter's
 * catch-up.
 */
#include "voice/VoiceEngine.h"

#include "voice/ControlCurves.h"
#include "voice/Juno106Tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tv16
{

namespace
{
    // A voice whose smoothed gain is below this counts as quiet when chooseVoice looks for a free
    // voice; Voice::isActive uses the same threshold.
    constexpr double kSilence = 1e-5;
} // namespace

VoiceEngine::VoiceEngine (Random& randomSource) : random (randomSource)
{
    for (int i = 0; i < kNumVoices; ++i)
    {
        voices[(size_t) i].index = i;
        voiceNote[(size_t) i].store (-1);
        // Turns each voice's level offset in dB into a linear factor: an entry of -1 dB gives
        // 10^(-1/20), about 0.891.
        voiceLevelGain[i] = std::pow (10.0, static_cast<double> (juno106::voiceLevelDb[i]) / 20.0);
    }

    monoStack.reserve (128); // distinct notes only, so normal play never grows it
    useInstructionSet (chosenVoiceInstructionSet());

    resFeedback (0.0f); // builds the resonance table here rather than on the audio thread
}

void VoiceEngine::useInstructionSet (VoiceInstructionSet set) noexcept
{
    // A set that isSupported rejects falls back to SSE2 and its kernel.
    instructionSet = isSupported (set) ? set : VoiceInstructionSet::sse2;
    kernel = voiceLaneKernel (instructionSet);
}

void VoiceEngine::prepare (double newSampleRate) noexcept
{
    // Besides saving lane state, this clears lanesHoldVoices, so the next render reloads the lanes
    // from the records cleared below rather than keeping the old filter state.
    syncVoiceRecords();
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

    // Mode 1 takes neither bus-filter branch in renderVoices, so until the next block the bus
    // passes unfiltered.
    hpfMode = 1;
    blockValuesValid = false; // the next block sets the bus filters again
    hpf.setCutoff (670.0, sampleRate);
    bass.setCutoff (120.0, sampleRate);
    noise.setCutoff (3000.0, sampleRate);

    // Gates were dropped without note-offs, so counts left from before would make later note-offs
    // be ignored.
    clearNoteRefCounts();
}

void VoiceEngine::updateVoiceParams (const SoundParams& p, double hostBpm) noexcept
{
    // After this the lanes no longer hold the voices, so the next render reloads them with the
    // coefficients written below.
    syncVoiceRecords();

    // The block values are pure functions of the panel, the tempo and the rate: a block whose
    // panel has not moved reuses them rather than evaluating the curves again.
    if (! blockValuesValid || std::memcmp (&p, &lastParams, sizeof p) != 0 || hostBpm != lastHostBpm
        || sampleRate != lastSampleRate)
    {
        computeBlockValues (p, hostBpm);
        lastParams = p;
        lastHostBpm = hostBpm;
        lastSampleRate = sampleRate;
        blockValuesValid = true;
    }

    const auto& c = blockCoefficients;
    for (auto& v : voices)
    {
        // Written to every voice, idle ones included, so any voice started later in the block
        // already has this block's envelope and LFO timing.
        v.gateMode = c.gateMode;
        v.sampleRate = sampleRate;
        v.stepSamples = c.stepSamples;
        v.attackInc = c.attackInc;
        v.decayTau = c.decayTau;
        v.decayK = c.decayK;
        v.releaseTau = c.releaseTau;
        v.releaseK = c.releaseK;
        v.sustain = c.sustain;
        v.gateRiseCoef = c.gateRise;
        v.gateFallCoef = c.gateFall;
        v.lfoInc = c.lfoInc;
        v.lfoDelay = c.lfoDelay;
        v.lfoFade = c.lfoFade;

        // A filter that ran away in the last block starts this one cleared.
        for (const double s : v.ladder)
        {
            // One stage that is non-finite or above 100 in magnitude clears all four stages of
            // that voice.
            if (! std::isfinite (s) || std::abs (s) > 100.0)
            {
                std::fill (std::begin (v.ladder), std::end (v.ladder), 0.0);
                break;
            }
        }
    }
}

void VoiceEngine::computeBlockValues (const SoundParams& p, double hostBpm) noexcept
{
    // Fills three records: block for the bus and note handling, blockCoefficients copied into each
    // voice, and laneInputs read by the kernel.
    auto& b = block;

    b.lfoRateHz = p.sync > 0.5f ? lfoSyncRateHz (p.lfoRate, hostBpm)
                                : static_cast<double> (lfoRateHz (p.lfoRate));

    // The value is truncated to an integer mode. Mode 2 sets the high-pass to 250 Hz and every
    // other mode to 670 Hz; renderVoices high-passes only in modes 2 and 3 and boosts the bass in
    // mode 0.
    hpfMode = (int32_t) p.hpf;
    hpf.setCutoff (hpfMode == 2 ? 250.0 : 670.0, sampleRate);
    bass.setCutoff (120.0, sampleRate);
    b.chorusMode = (int) p.chorus;

    b.resK = resFeedback (p.vcfRes);
    // Output compensation grows with feedback: k = 2 gives 2.1.
    b.resComp = 1.0 + 0.55 * b.resK;
    b.subLevel = subLevel (p.dcoSub);
    b.noiseLevel = noiseLevel (p.dcoNoise);
    b.pulseWidthBase = pulseWidthBase (p.dcoPwm);
    // Source 0 lets the LFO move the pulse width; any other value leaves it at the base width.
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

    auto& c = blockCoefficients;
    c.gateMode = (int) p.vcaMode == 1;
    // Envelope steps come at 240 Hz: 48000 / 240 gives 200 samples, 44100 / 240 = 183.75 rounds to
    // 184, and very low rates still get at least 1.
    c.stepSamples = (int32_t) std::max (1L, std::lround (sampleRate / 240.0));
    c.attackInc = attackIncrement (attackTimeMs (p.envA));
    c.decayTau = static_cast<double> (decRelTauMs (p.envD)) * 0.001;
    c.decayK = decRelK (p.envD);
    c.releaseTau = static_cast<double> (decRelTauMs (p.envR)) * 0.001;
    c.releaseK = decRelK (p.envR);
    c.sustain = sustainLevel (p.envS);
    // One-pole smoothing of the gate with time constants of 1.8 ms rising and 2.2 ms falling; at
    // 48 kHz the rise is 1 - exp(-1/86.4), about 0.0115 per sample.
    c.gateRise = 1.0 - std::exp (-1.0 / (sampleRate * 0.0018));
    c.gateFall = 1.0 - std::exp (-1.0 / (sampleRate * 0.0022));
    c.lfoInc = b.lfoRateHz / sampleRate;
    c.lfoDelay = lfoDelayS (p.lfoDelay);
    c.lfoFade = lfoFadeS (p.lfoDelay);

    auto& in = laneInputs;
    // Cents become octaves, so 600 cents gives 0.5; zero or negative depth gives no pitch
    // modulation.
    in.pitchDepthOctaves = b.pitchDepthCents > 0.0 ? b.pitchDepthCents / 1200.0 : 0.0;
    in.pulseWidthBase = b.pulseWidthBase;
    in.pwmFromLfo = b.pwmFromLfo;
    in.pulseOn = b.pulseOn;
    in.sawOn = b.sawOn;
    in.subLevel = b.subLevel;
    in.cutoffBase = b.cutoffBase;
    in.envDepth = b.envDepth;
    in.lfoCutoffDepth = b.lfoCutoffDepth;
    in.resK = b.resK;
    in.resComp = b.resComp;
}

float VoiceEngine::renderVoices() noexcept
{
    float dry = 0.0f;
    renderVoices (&dry, 1);
    return dry;
}

void VoiceEngine::renderVoices (float* dry, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    // Brings the noise colour filter up to date after silent blocks before this block draws from
    // it.
    catchUpNoise();
    // Back-to-back renders keep the voices in the lanes; records are reloaded only after something
    // synced them back.
    if (! lanesHoldVoices)
        loadLanes();

    double noiseSamples[VoiceLaneRun::kMaxSamples];
    while (numSamples > 0)
    {
        // The shared noise of the run, one random draw per sample. A run that stops early for
        // new drift targets takes back the draws of the samples it did not render, so that the
        // targets come from the random source where a sample-by-sample loop would draw them.
        const int wanted = std::min (numSamples, VoiceLaneRun::kMaxSamples);
        const Random randomBefore = random;
        const OnePole noiseBefore = noise;
        for (int i = 0; i < wanted; ++i)
            noiseSamples[i] = noise.process (2.0 * random.nextDouble() - 1.0) * block.noiseLevel;

        // The kernel may stop before wanted samples when a voice needs a new drift target;
        // laneRun.samples tells how many it rendered.
        kernel (lanes, laneInputs, noiseSamples, wanted, laneScratch, laneRun);
        const int done = laneRun.samples;
        if (done < wanted)
        {
            random = randomBefore;
            noise = noiseBefore;
            // Replays only the draws of the rendered samples, to leave the filter state where
            // those samples left it; the values are discarded.
            for (int i = 0; i < done; ++i)
                noise.process (2.0 * random.nextDouble() - 1.0);
        }
        // Gathers which voices were computed since the lanes were loaded, so syncVoiceRecords
        // copies back only those.
        renderedVoices |= laneRun.active;

        // New drift targets, drawn in voice order after the last sample's noise.
        for (uint32_t bits = laneRun.newDriftTarget; bits != 0; bits &= bits - 1)
            lanes.driftTarget[__builtin_ctz (bits)] = (random.nextDouble() - 0.5) * 6.0;

        for (int i = 0; i < done; ++i)
        {
            const double voiceCount = laneRun.voiceCount[i];
            // 4 voices give 1 / sqrt (2.2), about 0.674; below about 1.82 voices the max holds the
            // gain at 1.
            if (voiceCount != lastVoiceCount) // steady while notes sustain
            {
                lastVoiceCount = voiceCount;
                polyphonyGain = 1.0 / std::sqrt (std::max (0.55 * lastVoiceCount, 1.0));
            }
            // Eases 0.2% of the way each sample, so voices starting or stopping change the bus
            // level without a step.
            normGain += (polyphonyGain - normGain) * 0.002;
            double x = normGain * 0.42 * laneRun.sum[i];

            if (hpfMode == 0)
            {
                const double lp = bass.process (x);
                x = (x + 1.6607250597988097 * lp) * 1.1885022274370185; // +8.5 dB below ~120 Hz, +1.5 dB overall
            }
            else if (hpfMode == 2 || hpfMode == 3)
            {
                // Input minus the one-pole's low-pass output gives the high-pass.
                x = x - hpf.process (x);
            }

            dry[i] = (float) (x * block.busGain);
        }

        // Runs are at most kMaxSamples long and may end early, so the loop goes on until every
        // sample is written.
        dry += done;
        numSamples -= done;
    }
}

bool VoiceEngine::allVoicesSilent() noexcept
{
    // Copies lane state back first, so isActive reads the current gate, stage and gain.
    syncVoiceRecords();
    for (const auto& v : voices)
        if (v.isActive())
            return false;
    return true;
}

void VoiceEngine::catchUpNoise() noexcept
{
    if (noiseBehind == 0)
        return;

    // The colour filter forgets its state by |1 - 2g| a sample (0.67 at 48 kHz): run from
    // wherever it stood over the last samples of the silence, enough of them for the old state
    // to weigh less than 2^-128, it arrives where running every sample would have left it, up
    // to the rounding of the last steps (two such runs merge into the same bits well within
    // the window).
    const double pole = std::abs (1.0 - 2.0 * noise.g);
    // At the 0.67 pole of 48 kHz, 128 * ln 2 / -ln 0.67 = 221.5, so 222 steps; a zero pole needs
    // none and takes the minimum window.
    const double forget = pole > 0.0 ? std::ceil (-128.0 * std::log (2.0) / std::log (pole)) : 0.0;
    const int64_t window = (int64_t) std::clamp (forget, (double) kMinNoiseWindow, (double) kMaxNoiseWindow);
    // Never replays more samples than the silence lasted.
    const int64_t steps = std::min (noiseBehind, window);

    // Others may have drawn from the random source since (a note's drift, strum jitter).
    Random replay (Random::seedAfter (seedAfterSilence, (uint64_t) ((int64_t) 1 << 48) - (uint64_t) steps));
    for (int64_t i = 0; i < steps; ++i)
        noise.process (2.0 * replay.nextDouble() - 1.0);
    noiseBehind = 0;
}

// Produces the bus output with no voice computed; returns true when every output sample has the
// same bits and equals zero.
bool VoiceEngine::renderSilentBlock (float* dry, int numSamples) noexcept
{
    if (numSamples <= 0)
        return false;

    // What renderVoices does when the kernel computes no voice: sum 0.0, voice count 0.0.
    constexpr double sum = 0.0;
    if (lastVoiceCount != 0.0)
    {
        lastVoiceCount = 0.0;
        // With no voices the target gain is 1 / sqrt (max (0, 1)) = 1.
        polyphonyGain = 1.0 / std::sqrt (std::max (0.55 * lastVoiceCount, 1.0));
    }

    // The noise only reaches sounding voices: here the random source moves on (exactly) and
    // the colour filter waits for catchUpNoise.
    random.setSeed (Random::seedAfter (random.getSeed(), (uint64_t) numSamples));
    seedAfterSilence = random.getSeed();
    // Adds up over consecutive silent blocks until the next render catches the filter up.
    noiseBehind += numSamples;

    // normGain eases towards the one-voice gain and the bus filter lets go of what it held;
    // once a step moves neither, every later sample is the same as this one.
    auto bitsOf = [] (double x) { uint64_t b; std::memcpy (&b, &x, sizeof b); return b; };
    for (int i = 0; i < numSamples; ++i)
    {
        const uint64_t gainBefore = bitsOf (normGain);
        const uint64_t bassBefore = bitsOf (bass.state);
        const uint64_t hpfBefore = bitsOf (hpf.state);

        normGain += (polyphonyGain - normGain) * 0.002;
        double x = normGain * 0.42 * sum;
        if (hpfMode == 0)
        {
            const double lp = bass.process (x);
            x = (x + 1.6607250597988097 * lp) * 1.1885022274370185;
        }
        else if (hpfMode == 2 || hpfMode == 3)
        {
            x = x - hpf.process (x);
        }
        dry[i] = (float) (x * block.busGain);

        // Once normGain and both filter states keep their bits through a step, every later step
        // repeats it, so the rest of the block is filled with this sample.
        if (bitsOf (normGain) == gainBefore && bitsOf (bass.state) == bassBefore && bitsOf (hpf.state) == hpfBefore)
        {
            std::fill (dry + i + 1, dry + numSamples, dry[i]);
            if (i == 0) // every sample is this one
                return dry[0] == 0.0f;
            break;
        }
    }

    // Compares bit patterns, so any sample differing from the first, in value or sign, returns
    // false.
    uint32_t first;
    std::memcpy (&first, dry, sizeof first);
    for (int i = 1; i < numSamples; ++i)
    {
        uint32_t b;
        std::memcpy (&b, dry + i, sizeof b);
        if (b != first)
            return false;
    }
    return dry[0] == 0.0f;
}

void VoiceEngine::loadLanes() noexcept
{
    auto& s = lanes;
    bool anyGateMode = false;
    for (int i = 0; i < kNumVoices; ++i)
    {
        const auto& v = voices[(size_t) i];
        s.oscPhase[i] = v.oscPhase;
        s.oscInc[i] = v.oscInc;
        s.subPhase[i] = v.subPhase;
        s.subInc[i] = v.subInc;
        for (int j = 0; j < 4; ++j)
            s.ladder[j][i] = v.ladder[j];
        s.cutoffG[i] = v.cutoffG;
        s.stage[i] = v.stage;
        s.vcaCtrl[i] = v.vcaCtrl;
        s.env[i] = v.env;
        s.stepCounter[i] = v.stepCounter;
        s.lfoPhase[i] = v.lfoPhase;
        s.noteTime[i] = v.noteTime;
        s.freq[i] = v.freq;
        s.amp[i] = v.amp;
        s.drift[i] = v.drift;
        s.driftTarget[i] = v.driftTarget;

        s.gate[i] = v.gate ? 1.0 : 0.0;
        s.gateMode[i] = v.gateMode ? 1.0 : 0.0;
        s.targetFreq[i] = v.targetFreq;
        s.glideCoef[i] = v.glideCoef;
        s.lfoInc[i] = v.lfoInc;
        s.lfoDelay[i] = v.lfoDelay;
        // The fade time is floored at 0.05 s, so the rate is at most 20 per second and never
        // divides by zero.
        s.lfoFadeRate[i] = 1.0 / std::max (v.lfoFade, 0.05);
        s.sampleRate[i] = v.sampleRate;
        s.sampleTime[i] = 1.0 / v.sampleRate;
        s.gateRiseCoef[i] = v.gateRiseCoef;
        s.gateFallCoef[i] = v.gateFallCoef;
        s.stepSamples[i] = v.stepSamples;
        s.levelGain[i] = voiceLevelGain[v.index];
        // Key tracking relative to note 60: note 72 with "vcf_kybd" at 64 gives 12 * (64 / 127) /
        // 12, about 0.504 octaves.
        s.keyOctaves[i] = (v.note - 60) * block.keyTrack / 12.0;
        s.cutoffCents[i] = static_cast<double> (juno106::voiceCutoffOffsetCents[v.index]);

        s.attackInc[i] = v.attackInc;
        s.decayTau[i] = v.decayTau;
        s.decayK[i] = v.decayK;
        s.releaseTau[i] = v.releaseTau;
        s.releaseK[i] = v.releaseK;
        s.sustain[i] = v.sustain;

        anyGateMode = anyGateMode || v.gateMode;
    }

    laneInputs.anyGateMode = anyGateMode;
    // Nothing is computed yet, so a sync before the next render copies nothing back.
    renderedVoices = 0;
    lanesHoldVoices = true;
}

void VoiceEngine::syncVoiceRecords() noexcept
{
    if (! lanesHoldVoices)
        return;

    // Only voices that were computed have changed.
    const auto& s = lanes;
    for (int i = 0; i < kNumVoices; ++i)
    {
        // A voice the kernel did not compute still matches its record.
        if ((renderedVoices & (1u << i)) == 0)
            continue;

        auto& v = voices[(size_t) i];
        v.oscPhase = s.oscPhase[i];
        v.oscInc = s.oscInc[i];
        v.subPhase = s.subPhase[i];
        v.subInc = s.subInc[i];
        for (int j = 0; j < 4; ++j)
            v.ladder[j] = s.ladder[j][i];
        v.cutoffG = s.cutoffG[i];
        // Resonance comes from the block values, not the lanes.
        v.resK = block.resK;
        v.resComp = block.resComp;
        v.stage = (int32_t) s.stage[i];
        v.vcaCtrl = s.vcaCtrl[i];
        v.env = s.env[i];
        v.stepCounter = (int32_t) s.stepCounter[i];
        v.lfoPhase = s.lfoPhase[i];
        v.noteTime = s.noteTime[i];
        v.freq = s.freq[i];
        v.amp = s.amp[i];
        v.drift = s.drift[i];
        v.driftTarget = s.driftTarget[i];
    }

    lanesHoldVoices = false;
}

int VoiceEngine::chooseVoice (int32_t note) const noexcept
{
    // Prefers the voice already held on or still sounding this note, then a fully quiet idle
    // voice, then any released voice in index order, and otherwise steals the longest-started one;
    // ties go to the lower index.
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
    syncVoiceRecords();
    // Stamps grow with each start, so the smallest stamp marks the voice started longest ago.
    ++startCounter;
    v.startStamp = startCounter;
    v.note = note;

    // Reads the live parameter when one is set, so a change made mid-block applies to the next
    // note; otherwise the block value is used.
    const float range = liveRange != nullptr ? liveRange->load (std::memory_order_relaxed) : block.range;
    v.targetFreq = notePitchHz (note, (int) range);

    const float porta = livePorta != nullptr ? livePorta->load (std::memory_order_relaxed) : block.porta;
    // Glides only when the voice is still held, so legato notes slide while a voice restarted
    // after release jumps.
    if (porta > 0.5f && v.gate)
    {
        v.glideCoef = portaCoefficient (porta, sampleRate); // glide from where the pitch is now
    }
    else
    {
        v.freq = v.targetFreq;
        v.glideCoef = 1.0;
    }

    // The attack restarts from the current envelope value, since env is left as it is.
    v.stage = Voice::attack;
    v.noteTime = 0.0;
    v.lfoPhase = 0.0;
    v.gate = true;
    // One random draw per start, matching the scalar reference.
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
    syncVoiceRecords();
    // The note is folded into 0..127 to index the count table.
    auto& count = noteRefCount[note & 127];
    if (count >= 1)
        midiOut.add (offset, note, MidiOutList::kOffVelocity, false); // a second source restrikes it
    ++count;

    startVoice (voices[(size_t) chooseVoice (note)], note);
    midiOut.add (offset, note, velocity, true);
}

void VoiceEngine::polyNoteOff (int32_t note, int32_t offset, MidiOutList& midiOut) noexcept
{
    syncVoiceRecords();
    auto& count = noteRefCount[note & 127];
    // A note-off with no matching note-on is ignored.
    if (count <= 0)
        return;

    if (--count > 0)
        return; // another source still holds the note

    midiOut.add (offset, note, MidiOutList::kOffVelocity, false);
    // Releases every held voice playing this note.
    for (auto& v : voices)
        if (v.gate && v.note == note)
            releaseVoice (v);
}

void VoiceEngine::monoNoteOn (int32_t note, int32_t velocity, int32_t offset, MidiOutList& midiOut) noexcept
{
    syncVoiceRecords();
    auto& v = voices[0];
    if (v.gate)
        midiOut.add (offset, v.note, MidiOutList::kOffVelocity, false);

    // Moves the note to the top of the held stack, keeping each note once.
    monoStack.erase (std::remove (monoStack.begin(), monoStack.end(), note), monoStack.end());
    monoStack.push_back (note);

    startVoice (v, note);
    midiOut.add (offset, note, velocity, true);
}

void VoiceEngine::monoNoteOff (int32_t note, int32_t offset, MidiOutList& midiOut) noexcept
{
    syncVoiceRecords();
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
    // The newest held note is already sounding, so the voice carries on.
    if (newest == v.note)
        return;

    // Back to the most recent note still held (legato restart).
    if (v.note >= 0) // no note-off for a voice that never played
        midiOut.add (offset, v.note, MidiOutList::kOffVelocity, false);
    // The gate stays set here, so porta can glide back to the held note.
    startVoice (v, newest);
    midiOut.add (offset, newest, MidiOutList::kOffVelocity, true);
}

void VoiceEngine::releaseHeldVoices() noexcept
{
    syncVoiceRecords();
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
    // Clears the published note of each voice that is neither held nor in an envelope stage.
    syncVoiceRecords();
    for (const auto& v : voices)
    {
        auto& shown = voiceNote[(size_t) v.index];
        if (! v.gate && v.stage == Voice::idle && shown.load (std::memory_order_relaxed) >= 0)
            shown.store (-1);
    }
}

void VoiceEngine::setLiveParameters (const std::atomic<float>* range, const std::atomic<float>* porta) noexcept
{
    // Null pointers make startVoice use the block's values instead.
    liveRange = range;
    livePorta = porta;
}

int VoiceEngine::activeVoiceCount() noexcept
{
    syncVoiceRecords();
    return (int) std::count_if (voices.begin(), voices.end(), [] (const Voice& v) { return v.isActive(); });
}

} // namespace tv16
