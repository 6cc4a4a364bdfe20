#pragma once

// The x86-64 instruction sets the vectorised DSP (voices, chorus taps) is built for, and which
// one an instance uses. Every set gives the same output bit for bit: the build turns off
// floating-point contraction everywhere, so no set fuses a multiply with an add.
//
// Each set's code lives in its own files (*Sse2.cpp, *Avx2.cpp, *Avx512.cpp), compiled with
// that set's flags by the build; everything inline that those files use is always-inline,
// so no copy built for a wider set can be picked up by code that runs on a narrower one.
namespace tv16
{
    enum class VoiceInstructionSet { sse2, avx2, avx512 };

    constexpr VoiceInstructionSet kAllInstructionSets[] = { VoiceInstructionSet::sse2, VoiceInstructionSet::avx2,
                                                           VoiceInstructionSet::avx512 };

    bool isSupported (VoiceInstructionSet set) noexcept;
    VoiceInstructionSet bestVoiceInstructionSet() noexcept;

    // The set new instances use: the one named by the environment variable
    // TV16_INSTRUCTION_SET ("sse2", "avx2" or "avx512") when this processor has it, otherwise
    // the best one it has. Read once per process.
    VoiceInstructionSet chosenVoiceInstructionSet() noexcept;

    // "sse2", "avx2" or "avx512" (any case); false for anything else.
    bool parseInstructionSet (const char* text, VoiceInstructionSet& out) noexcept;

    // "SSE2", "AVX2" or "AVX-512".
    const char* instructionSetName (VoiceInstructionSet set) noexcept;

    // Of a function built once per instruction set, the one for `set`, or the SSE2 one when
    // this processor does not have `set`.
    template <typename Function>
    Function forInstructionSet (VoiceInstructionSet set, Function sse2, Function avx2, Function avx512) noexcept
    {
        if (! isSupported (set))
            return sse2;
        switch (set)
        {
            case VoiceInstructionSet::avx512: return avx512;
            case VoiceInstructionSet::avx2: return avx2;
            case VoiceInstructionSet::sse2: break;
        }
        return sse2;
    }
} // namespace tv16
