// The voice kernel for processors with AVX-512: all eight lanes in one 512-bit vector. The build
// compiles this file alone for AVX-512.
#include "voice/VoiceLaneKernelCode.h"

namespace tv16
{
void renderVoiceLanesAvx512 (VoiceLaneState& lanes, const VoiceLaneInputs& inputs, const double* noise, int numSamples,
                        VoiceLaneScratch& scratch, VoiceLaneRun& run) noexcept
{
    lanekernel::renderVoiceLanes<lanes::Pack<lanes::Double8, 1>> (lanes, inputs, noise, numSamples, scratch, run);
}
} // namespace tv16
