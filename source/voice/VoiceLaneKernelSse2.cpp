// The voice kernel for every x86-64 processor: six lanes as three SSE2 pairs.
#include "voice/VoiceLaneKernelCode.h"

namespace tv16
{
void renderVoiceLanesSse2 (VoiceLaneState& lanes, const VoiceLaneInputs& inputs, const double* noise, int numSamples,
                        VoiceLaneScratch& scratch, VoiceLaneRun& run) noexcept
{
    lanekernel::renderVoiceLanes<lanes::Pack<lanes::Double2, 3>> (lanes, inputs, noise, numSamples, scratch, run);
}
} // namespace tv16
