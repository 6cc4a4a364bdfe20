#pragma once

#include "voice/Voice.h"

#include <cstdint>

namespace tv16
{
    // The six voices as columns: one array per quantity, one lane per voice, padded to eight
    // lanes so whole vectors load and store. While the sample loop runs this is where the
    // voices live; the Voice records are brought up to date from it between samples.
    struct VoiceLaneState
    {
        static constexpr int kLanes = 8;
        using Lane = double[kLanes];

        // Advanced every sample.
        alignas (64) Lane oscPhase {};
        alignas (64) Lane oscInc {};
        alignas (64) Lane subPhase {};
        alignas (64) Lane subInc {};
        alignas (64) Lane ladder[4] {};
        alignas (64) Lane cutoffG {};
        alignas (64) Lane stage {}; // Voice::Stage as a number
        alignas (64) Lane vcaCtrl {};
        alignas (64) Lane env {};
        alignas (64) Lane stepCounter {};
        alignas (64) Lane lfoPhase {};
        alignas (64) Lane noteTime {};
        alignas (64) Lane freq {};
        alignas (64) Lane amp {};
        alignas (64) Lane drift {};
        alignas (64) Lane driftTarget {};

        // Fixed between note events and block starts.
        alignas (64) Lane gate {};        // 1 while held
        alignas (64) Lane gateMode {};    // 1 in GATE mode
        alignas (64) Lane targetFreq {};
        alignas (64) Lane glideCoef {};
        alignas (64) Lane lfoInc {};
        alignas (64) Lane lfoDelay {};
        alignas (64) Lane lfoFadeRate {}; // 1 / max (lfoFade, 0.05)
        alignas (64) Lane sampleRate {};
        alignas (64) Lane sampleTime {};  // 1 / sampleRate
        alignas (64) Lane gateRiseCoef {};
        alignas (64) Lane gateFallCoef {};
        alignas (64) Lane stepSamples {};
        alignas (64) Lane levelGain {};   // the voice's level as a gain
        alignas (64) Lane keyOctaves {};  // key tracking of the note's cutoff, octaves
        alignas (64) Lane cutoffCents {}; // the voice's own cutoff offset

        // Envelope steps are rare and scalar; their values stay per voice.
        double attackInc[kLanes] {};
        double decayTau[kLanes] {};
        double decayK[kLanes] {};
        double releaseTau[kLanes] {};
        double releaseK[kLanes] {};
        double sustain[kLanes] {};
    };

    // A quantity kept both in the voice's record and in its lane.
    struct VoiceLaneField
    {
        double Voice::*record;
        VoiceLaneState::Lane VoiceLaneState::*lane;
    };

    // What the kernel advances: copied into the lanes before a run and back into the records
    // after it. (The ladder, the stage and the step counter go their own way: an array and two
    // whole numbers.)
    inline constexpr VoiceLaneField kAdvancedLaneFields[] = {
        { &Voice::oscPhase, &VoiceLaneState::oscPhase }, { &Voice::oscInc, &VoiceLaneState::oscInc },
        { &Voice::subPhase, &VoiceLaneState::subPhase }, { &Voice::subInc, &VoiceLaneState::subInc },
        { &Voice::cutoffG, &VoiceLaneState::cutoffG },   { &Voice::vcaCtrl, &VoiceLaneState::vcaCtrl },
        { &Voice::env, &VoiceLaneState::env },           { &Voice::lfoPhase, &VoiceLaneState::lfoPhase },
        { &Voice::noteTime, &VoiceLaneState::noteTime }, { &Voice::freq, &VoiceLaneState::freq },
        { &Voice::amp, &VoiceLaneState::amp },           { &Voice::drift, &VoiceLaneState::drift },
        { &Voice::driftTarget, &VoiceLaneState::driftTarget },
    };

    // What only note events and block starts change: copied into the lanes, never back.
    inline constexpr VoiceLaneField kFixedLaneFields[] = {
        { &Voice::targetFreq, &VoiceLaneState::targetFreq },     { &Voice::glideCoef, &VoiceLaneState::glideCoef },
        { &Voice::lfoInc, &VoiceLaneState::lfoInc },             { &Voice::lfoDelay, &VoiceLaneState::lfoDelay },
        { &Voice::sampleRate, &VoiceLaneState::sampleRate },     { &Voice::gateRiseCoef, &VoiceLaneState::gateRiseCoef },
        { &Voice::gateFallCoef, &VoiceLaneState::gateFallCoef }, { &Voice::attackInc, &VoiceLaneState::attackInc },
        { &Voice::decayTau, &VoiceLaneState::decayTau },         { &Voice::decayK, &VoiceLaneState::decayK },
        { &Voice::releaseTau, &VoiceLaneState::releaseTau },     { &Voice::releaseK, &VoiceLaneState::releaseK },
        { &Voice::sustain, &VoiceLaneState::sustain },
    };
} // namespace tv16
