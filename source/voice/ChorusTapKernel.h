#pragma once

#include "voice/VoiceLaneKernel.h"

#include <cstdint>

namespace tv16
{
    // The chorus's two taps for a stretch of samples whose dry samples are already in the delay
    // memory: sample i was written at (write + i) & mask with the sweep at phases[i]. Gives the
    // interpolated taps, rounded to single precision, as pairs: taps[2i] tap A, taps[2i + 1] tap
    // B. Works on whole vectors: phases and taps must hold numSamples rounded up to a multiple of
    // kChorusTapBatch (phases past the end are read, taps past the end are written). The memory
    // holds mask + 1 samples followed by copies of its first three, so four neighbours are
    // always one read.
    using ChorusTapKernel = void (*) (const float* memory, int32_t mask, int32_t write, double sampleRate,
                                      const double* phases, int numSamples, float* taps) noexcept;

    constexpr int kChorusTapBatch = 8;

    // The same arithmetic in every instruction set, bit for bit.
    ChorusTapKernel chorusTapKernel (VoiceInstructionSet set) noexcept;

    void chorusTapsSse2 (const float*, int32_t, int32_t, double, const double*, int, float*) noexcept;
    void chorusTapsAvx2 (const float*, int32_t, int32_t, double, const double*, int, float*) noexcept;
    void chorusTapsAvx512 (const float*, int32_t, int32_t, double, const double*, int, float*) noexcept;
} // namespace tv16
