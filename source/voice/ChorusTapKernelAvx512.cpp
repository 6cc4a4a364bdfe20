// The chorus taps for processors with AVX-512: eight samples at a time. The build compiles this
// file alone for AVX-512.
#define TV16_CHORUS_TAP_WIDTH 8
#include "voice/ChorusTapKernelCode.h"

namespace tv16
{
void chorusTapsAvx512 (const float* memory, int32_t mask, int32_t write, double sampleRate, const double* phases,
                       int numSamples, float* taps) noexcept
{
    chorustaps::run<TV16_CHORUS_TAP_WIDTH> (memory, mask, write, sampleRate, phases, numSamples, taps);
}
} // namespace tv16
