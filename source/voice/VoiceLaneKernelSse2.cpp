// The voice kernel for every x86-64 processor: six lanes as three SSE2 pairs.
#include "voice/VoiceLaneKernelCode.h"

namespace tv16
{
VoiceLaneSums renderVoiceLanesSse2 (VoiceLaneState& lanes, const VoiceLaneInputs& inputs) noexcept
{
    return lanekernel::renderVoiceLanes<lanes::Pack<lanes::Double2, 3>> (lanes, inputs);
}
} // namespace tv16
