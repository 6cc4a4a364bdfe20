#pragma once

#include "voice/VoiceLaneState.h"

#include <cstdint>

namespace tv16
{
    // What every voice shares in one sample: the block's panel values and the noise sample.
    struct VoiceLaneInputs
    {
        double noise = 0.0;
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

    // One sample of all voices, before the bus stages.
    struct VoiceLaneSums
    {
        double sum = 0.0;              // voice outputs added in voice order
        double voiceCount = 0.0;       // the amplifier controls, each clamped to 0..1
        uint32_t active = 0;           // bit per voice that was computed
        uint32_t newDriftTarget = 0;   // bit per voice whose drift has reached its target
    };

    // Renders one sample of every active voice in place; inactive voices stay untouched.
    using VoiceLaneKernel = VoiceLaneSums (*) (VoiceLaneState&, const VoiceLaneInputs&) noexcept;

    // The same kernel built for each instruction set. Fused multiply-adds (AVX2 and up)
    // round differently in the last place of a double, far below the single-precision
    // rounding of every output.
    enum class VoiceInstructionSet { sse2, avx2, avx512 };

    bool isSupported (VoiceInstructionSet set) noexcept;
    VoiceInstructionSet bestVoiceInstructionSet() noexcept;
    VoiceLaneKernel voiceLaneKernel (VoiceInstructionSet set) noexcept;
    const char* instructionSetName (VoiceInstructionSet set) noexcept;

    // The envelope steps of the voices whose bits are set. Steps come once every 200 samples
    // or so, so the kernels leave them to this plain code.
    void stepEnvelopes (VoiceLaneState& lanes, uint32_t voiceBits) noexcept;

    // One per instruction set, each in its own translation unit.
    VoiceLaneSums renderVoiceLanesSse2 (VoiceLaneState& lanes, const VoiceLaneInputs& inputs) noexcept;
    VoiceLaneSums renderVoiceLanesAvx2 (VoiceLaneState& lanes, const VoiceLaneInputs& inputs) noexcept;
    VoiceLaneSums renderVoiceLanesAvx512 (VoiceLaneState& lanes, const VoiceLaneInputs& inputs) noexcept;
} // namespace tv16
