#pragma once

#include "voice/InstructionSet.h"
#include "voice/VoiceLaneState.h"

#include <cstdint>

namespace tv16
{
    // What every voice shares for a block: the panel's values.
    struct VoiceLaneInputs
    {
        double pitchDepthOctaves = 0.0; // LFO to pitch at full LFO; 0 leaves the pitch alone
        double pulseWidthBase = 0.5;
        bool pwmFromLfo = false;
        bool pulseOn = false;
        bool sawOn = true;
        bool anyGateMode = false;       // some voice has "vca_mode" GATE
        double subLevel = 0.0;
        double cutoffBase = 0.0;        // octaves above 5.98 Hz
        double envDepth = 0.0;          // octaves at full envelope
        double lfoCutoffDepth = 0.0;    // octaves at full LFO
        double resK = 0.0;
        double resComp = 1.0;
    };

    // Up to kMaxSamples consecutive samples of all voices, before the bus stages.
    struct VoiceLaneRun
    {
        static constexpr int kMaxSamples = 16;

        double sum[kMaxSamples] {};        // voice outputs added in voice order
        double voiceCount[kMaxSamples] {}; // the amplifier controls, each clamped to 0..1
        int samples = 0;                   // samples rendered
        uint32_t active = 0;               // bit per voice computed in any of them
        uint32_t newDriftTarget = 0;       // bit per voice whose drift reached its target in the last one
    };

    // Per-sample values handed from one pass of a run to the next. Rows hold one sample's
    // lanes, padded to eight. Packed arrays hold the six voices of one sample straight after
    // those of the one before, so the work that does not wait on the previous sample fills
    // whole vectors; their tail is room for the padding lanes of the last row and for the
    // unused end of the last vector.
    struct VoiceLaneScratch
    {
        static constexpr int kVoices = 6;
        using Rows = double[VoiceLaneRun::kMaxSamples][VoiceLaneState::kLanes];
        using Packed = double[VoiceLaneRun::kMaxSamples * kVoices + VoiceLaneState::kLanes];

        alignas (64) Rows active {}; // 1 where the lane is computed in that sample
        alignas (64) Rows freq {};
        alignas (64) Rows amp {};
        alignas (64) Rows out {}; // each voice's output, 0 where the voice is not computed

        // Inputs of the oscillators and the cutoff.
        alignas (64) Packed packedActive {};
        alignas (64) Packed lfo {};
        alignas (64) Packed noise {};
        alignas (64) Packed cutoffOctaves {};
        alignas (64) Packed oscInc {};
        alignas (64) Packed invInc {};
        alignas (64) Packed oscPhase {};
        alignas (64) Packed subPhase {};

        // Their results: the ladder's input and coefficients, and the warped cutoff g.
        alignas (64) Packed xin {};
        alignas (64) Packed g {};
        alignas (64) Packed G {};
        alignas (64) Packed G2 {};
        alignas (64) Packed G3 {};
        alignas (64) Packed G4 {};
        alignas (64) Packed onePlusGInv {};
        alignas (64) Packed w0 {};
        alignas (64) Packed w1 {};
        alignas (64) Packed w2 {};
        alignas (64) Packed uScale {};
        alignas (64) Packed fbScale {};
    };

    // Renders numSamples (1..kMaxSamples) samples of every active voice in place, noise[i]
    // being the shared noise of sample i; inactive voices stay untouched. Stops early after a
    // sample in which a voice's drift reached its target: the caller draws the new targets
    // before the next sample. A sample in which no voice is active ends the run with zeros.
    using VoiceLaneKernel = void (*) (VoiceLaneState&, const VoiceLaneInputs&, const double* noise, int numSamples,
                                      VoiceLaneScratch&, VoiceLaneRun&) noexcept;

    VoiceLaneKernel voiceLaneKernel (VoiceInstructionSet set) noexcept;

    // The envelope steps of the voices whose bits are set. Steps come once every 200 samples
    // or so, so the kernels leave them to this plain code.
    void stepEnvelopes (VoiceLaneState& lanes, uint32_t voiceBits) noexcept;

    // One per instruction set, each in its own translation unit.
    void renderVoiceLanesSse2 (VoiceLaneState&, const VoiceLaneInputs&, const double*, int, VoiceLaneScratch&, VoiceLaneRun&) noexcept;
    void renderVoiceLanesAvx2 (VoiceLaneState&, const VoiceLaneInputs&, const double*, int, VoiceLaneScratch&, VoiceLaneRun&) noexcept;
    void renderVoiceLanesAvx512 (VoiceLaneState&, const VoiceLaneInputs&, const double*, int, VoiceLaneScratch&, VoiceLaneRun&) noexcept;
} // namespace tv16
