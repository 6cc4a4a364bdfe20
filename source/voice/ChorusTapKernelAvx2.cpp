// The chorus taps for processors with AVX2: four samples at a time. The build compiles this file
// alone for AVX2.
#define TV16_CHORUS_TAP_WIDTH 4
#include "voice/ChorusTapKernelCode.h"

namespace tv16
{
void chorusTapsAvx2 (const float* memory, int32_t mask, int32_t write, double sampleRate, const double* phases,
                     int numSamples, float* taps) noexcept
{
    chorustaps::run<TV16_CHORUS_TAP_WIDTH> (memory, mask, write, sampleRate, phases, numSamples, taps);
}
} // namespace tv16
