#pragma once

#include "voice/Chorus.h"
#include "voice/VoiceEngine.h"

#include <cmath>
#include <complex>
#include <vector>

namespace tv16::testing
{

// Everything that reaches the sound moves: pulse with LFO width, sub, noise, vibrato, a
// resonant filter swept by envelope and LFO, the bass boost.
inline SoundParams everythingModulated()
{
    SoundParams p;
    p.wavePulse = 1;
    p.pwmSrc = 0;
    p.dcoPwm = 70;
    p.dcoSub = 90;
    p.dcoNoise = 50;
    p.dcoLfo = 40;
    p.lfoRate = 70;
    p.lfoDelay = 20;
    p.sync = 0;
    p.vcfRes = 100;
    p.vcfLfo = 30;
    p.vcfEnv = 70;
    p.hpf = 0;
    p.envA = 20;
    return p;
}

// The voice engine driven the way the processor drives it: parameters once per block,
// note events between samples, MIDI output collected per block.
struct VoiceRig
{
    explicit VoiceRig (double rate = 48000.0, int64_t seed = 42) : random (seed), engine (random), sampleRate (rate)
    {
        engine.prepare (sampleRate);
        engine.updateVoiceParams (params, 120.0);
    }

    void apply() { engine.updateVoiceParams (params, 120.0); }

    // Renders n samples in blocks of blockSize, refreshing the parameters at each block start.
    std::vector<float> render (int n, int blockSize = 256)
    {
        std::vector<float> out;
        out.reserve ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            if (i % blockSize == 0)
                apply();
            out.push_back (engine.renderVoices());
        }
        engine.syncVoiceRecords();
        return out;
    }

    // Renders sample by sample and calls probe after each one, with the records up to date.
    template <typename Probe>
    void renderEach (int n, Probe&& probe)
    {
        for (int i = 0; i < n; ++i)
        {
            engine.renderVoices();
            engine.syncVoiceRecords();
            probe (i);
        }
    }

    int seconds (double s) const { return (int) std::lround (s * sampleRate); }

    void on (int note, int velocity = 100) { engine.polyNoteOn (note, velocity, 0, midi); }
    void off (int note) { engine.polyNoteOff (note, 0, midi); }
    void monoOn (int note, int velocity = 100) { engine.monoNoteOn (note, velocity, 0, midi); }
    void monoOff (int note) { engine.monoNoteOff (note, 0, midi); }

    Voice& voice (int i)
    {
        engine.syncVoiceRecords();
        return engine.voices[(size_t) i];
    }

    Random random;
    SoundParams params;
    VoiceEngine engine;
    MidiOutList midi;
    double sampleRate;
};

// Magnitude of DFT bin k of x (plain sum, for tests only).
inline double binMagnitude (const std::vector<float>& x, int k)
{
    const double w = -2.0 * 3.14159265358979323846 * k / (double) x.size();
    std::complex<double> sum;
    for (size_t n = 0; n < x.size(); ++n)
        sum += (double) x[n] * std::polar (1.0, w * (double) n);
    return std::abs (sum) / (double) x.size();
}

inline bool allFinite (const std::vector<float>& x)
{
    for (float v : x)
        if (! std::isfinite (v))
            return false;
    return true;
}

inline float peakOf (const std::vector<float>& x)
{
    float p = 0.0f;
    for (float v : x)
        p = std::max (p, std::abs (v));
    return p;
}

} // namespace tv16::testing
