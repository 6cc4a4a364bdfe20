// The voice kernel for processors with AVX2 and FMA: eight lanes as two 256-bit vectors. The
// build compiles this file alone for AVX2.
#include "voice/VoiceLaneKernelCode.h"

namespace tv16
{
void renderVoiceLanesAvx2 (VoiceLaneState& lanes, const VoiceLaneInputs& inputs, const double* noise, int numSamples,
                        VoiceLaneScratch& scratch, VoiceLaneRun& run) noexcept
{
    lanekernel::renderVoiceLanes<lanes::Pack<lanes::Double4, 2>> (lanes, inputs, noise, numSamples, scratch, run);
}
} // namespace tv16
