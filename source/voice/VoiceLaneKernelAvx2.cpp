// The voice kernel for processors with AVX2 and FMA: eight lanes as two 256-bit vectors.
// Only headers without SIMD code come before the pragma: everything below it, the inline
// lane functions included, is compiled for AVX2 in this file alone.
#include "voice/VoiceLaneKernel.h"

#include <cstdint>
#include <cstring>
#include <immintrin.h>

#pragma GCC target("avx2,fma")

#include "voice/VoiceLaneKernelCode.h"

namespace tv16
{
void renderVoiceLanesAvx2 (VoiceLaneState& lanes, const VoiceLaneInputs& inputs, const double* noise, int numSamples,
                        VoiceLaneScratch& scratch, VoiceLaneRun& run) noexcept
{
    lanekernel::renderVoiceLanes<lanes::Pack<lanes::Double4, 2>> (lanes, inputs, noise, numSamples, scratch, run);
}
} // namespace tv16
