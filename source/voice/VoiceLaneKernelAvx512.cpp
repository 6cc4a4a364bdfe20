// The voice kernel for processors with AVX-512: all eight lanes in one 512-bit vector.
// Only headers without SIMD code come before the pragma: everything below it, the inline
// lane functions included, is compiled for AVX-512 in this file alone.
#include "voice/VoiceLaneKernel.h"

#include <cstdint>
#include <cstring>
#include <immintrin.h>

#pragma GCC target("avx512f,avx512dq,avx512vl,avx2,fma")

#include "voice/VoiceLaneKernelCode.h"

namespace tv16
{
void renderVoiceLanesAvx512 (VoiceLaneState& lanes, const VoiceLaneInputs& inputs, const double* noise, int numSamples,
                        VoiceLaneScratch& scratch, VoiceLaneRun& run) noexcept
{
    lanekernel::renderVoiceLanes<lanes::Pack<lanes::Double8, 1>> (lanes, inputs, noise, numSamples, scratch, run);
}
} // namespace tv16
