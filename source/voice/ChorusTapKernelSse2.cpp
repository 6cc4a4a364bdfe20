// The chorus taps for every x86-64 processor: two samples at a time.
#define TV16_CHORUS_TAP_WIDTH 2
#include "voice/ChorusTapKernelCode.h"

namespace tv16
{
void chorusTapsSse2 (const float* memory, int32_t mask, int32_t write, double sampleRate, const double* phases,
                     int numSamples, float* taps) noexcept
{
    chorustaps::run<TV16_CHORUS_TAP_WIDTH> (memory, mask, write, sampleRate, phases, numSamples, taps);
}
} // namespace tv16
