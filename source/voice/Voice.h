#pragma once

#include <cstdint>

namespace tv16
{
    // State of one of the six voices. Plain record: the engine owns the behaviour.
    struct Voice
    {
        enum Stage : int32_t { idle = 0, attack = 1, decay = 2, sustainStage = 3, release = 4 };

        double oscPhase = 0.0;      // main oscillator phase, 0 <= p < 1
        double oscInc = 0.0;        // f / sampleRate, rewritten every sample
        double subPhase = 0.0;      // sub-oscillator phase, 0 <= q < 1
        double subInc = 0.0;        // f * 0.5 / sampleRate
        double ladder[4] = {};      // filter stage states s1..s4
        double cutoffG = 0.0;       // tan (pi * fc / sampleRate), rewritten every sample
        double resK = 0.0;          // ladder feedback gain k
        double resComp = 0.0;       // output compensation 1 + 0.55 * k
        int32_t stage = idle;       // envelope stage
        double vcaCtrl = 0.0;       // envelope (ENV) or smoothed gate (GATE)
        double sampleRate = 0.0;
        double attackInc = 0.0;     // per envelope step
        double decayTau = 0.0;      // s
        double releaseTau = 0.0;    // s
        double decayK = 0.0;
        double releaseK = 0.0;
        double sustain = 0.0;       // 0..1
        double env = 0.0;           // 0..1
        int32_t stepCounter = 0;    // samples since the last envelope step
        int32_t stepSamples = 0;    // samples per envelope step
        bool gateMode = false;      // "vca_mode" is GATE
        double gateRiseCoef = 0.0;
        double gateFallCoef = 0.0;
        double lfoPhase = 0.0;      // 0..1
        double lfoInc = 0.0;        // LFO rate / sampleRate
        double noteTime = 0.0;      // s since the last start
        double lfoDelay = 0.0;      // s
        double lfoFade = 0.0;       // s
        double freq = 0.0;          // Hz before the LFO; glides
        double targetFreq = 0.0;    // Hz of the note
        double glideCoef = 0.0;     // per sample, 1 = no glide
        double amp = 0.0;           // smoothed output gain
        double drift = 0.0;         // slow random cutoff drift, cents
        double driftTarget = 0.0;   // cents
        int32_t note = -1;          // -1 when none
        int32_t index = 0;          // 0..5
        bool gate = false;          // the note is held
        int64_t startStamp = 0;     // start counter value at the last start

        // Sounding: computed by the engine. An inactive voice keeps all its fields.
        bool isActive() const noexcept { return gate || stage != idle || amp >= 1e-5; }
    };
} // namespace tv16
