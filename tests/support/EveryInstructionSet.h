#pragma once

// Tests that run once for each instruction set the voices and the chorus are built for, named
// after the set ("SSE2", "AVX2", "AVX512") and skipped where this processor lacks it:
//
//     class VoiceRuns : public tv16::testing::EveryInstructionSet {};
//     TEST_P (VoiceRuns, ...) { ... GetParam() ... }
//     TV16_FOR_EVERY_INSTRUCTION_SET (VoiceRuns);
#include "voice/InstructionSet.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tv16
{
    inline void PrintTo (VoiceInstructionSet set, std::ostream* os) { *os << instructionSetName (set); }
} // namespace tv16

namespace tv16::testing
{
    class EveryInstructionSet : public ::testing::TestWithParam<VoiceInstructionSet>
    {
    protected:
        void SetUp() override
        {
            if (! isSupported (GetParam()))
                GTEST_SKIP() << instructionSetName (GetParam()) << " is not available on this processor";
        }
    };

    // Test names may hold letters, digits and underscores only.
    inline std::string instructionSetTestName (const ::testing::TestParamInfo<VoiceInstructionSet>& info)
    {
        std::string name;
        for (const char* c = instructionSetName (info.param); *c != '\0'; ++c)
            if (*c != '-')
                name += *c;
        return name;
    }
} // namespace tv16::testing

#define TV16_FOR_EVERY_INSTRUCTION_SET(Suite)                                                                      \
    INSTANTIATE_TEST_SUITE_P (EveryInstructionSet, Suite, ::testing::ValuesIn (tv16::kAllInstructionSets),         \
                              tv16::testing::instructionSetTestName)
