/*
 * Detects which of the three vector instruction sets this processor can run, picks one for the
 * process and converts sets to and from their text names. chosenVoiceInstructionSet settles the
 * choice once: it parses the environment override, checks it with isSupported, and otherwise falls
 * back to bestVoiceInstructionSet, which tries the widest set first.
 */
#include "voice/InstructionSet.h"

#include <cstdlib>
#include <initializer_list>
#include <strings.h>

namespace tv16
{

bool isSupported (VoiceInstructionSet set) noexcept
{
    // Fills in the processor feature data that the __builtin_cpu_supports checks below read.
    __builtin_cpu_init();
    switch (set)
    {
        case VoiceInstructionSet::sse2:
            // SSE2 belongs to the x86-64 baseline, so it needs no check.
            return true;
        case VoiceInstructionSet::avx2:
            return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
        case VoiceInstructionSet::avx512:
            // AVX-512 also requires the AVX2 and FMA checks, so a true result here implies the
            // avx2 case is true as well.
            return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq")
                   && __builtin_cpu_supports ("avx512vl") && isSupported (VoiceInstructionSet::avx2);
    }
    return false;
}

VoiceInstructionSet bestVoiceInstructionSet() noexcept
{
    for (auto set : { VoiceInstructionSet::avx512, VoiceInstructionSet::avx2 })
        if (isSupported (set))
            return set;
    return VoiceInstructionSet::sse2;
}

bool parseInstructionSet (const char* text, VoiceInstructionSet& out) noexcept
{
    static constexpr struct
    {
        VoiceInstructionSet set;
        const char* id;
    } kIds[] = { { VoiceInstructionSet::sse2, "sse2" }, { VoiceInstructionSet::avx2, "avx2" }, { VoiceInstructionSet::avx512, "avx512" } };

    if (text == nullptr)
        return false;
    for (const auto& entry : kIds)
        if (strcasecmp (text, entry.id) == 0)
        {
            out = entry.set;
            return true;
        }
    return false;
}

VoiceInstructionSet chosenVoiceInstructionSet() noexcept
{
    // The lambda runs only on the first call. An unset variable makes getenv return null, which
    // parseInstructionSet rejects. A named set this processor lacks falls back to the best one it
    // has.
    static const VoiceInstructionSet chosen = []
    {
        VoiceInstructionSet wanted;
        if (parseInstructionSet (std::getenv ("TV16_INSTRUCTION_SET"), wanted) && isSupported (wanted))
            return wanted;
        return bestVoiceInstructionSet();
    }();
    return chosen;
}

const char* instructionSetName (VoiceInstructionSet set) noexcept
{
    switch (set)
    {
        case VoiceInstructionSet::avx512: return "AVX-512";
        case VoiceInstructionSet::avx2: return "AVX2";
        case VoiceInstructionSet::sse2: break;
    }
    return "SSE2";
}

} // namespace tv16
