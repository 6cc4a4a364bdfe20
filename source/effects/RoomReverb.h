#pragma once

#include "effects/FourFloats.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace tv16
{

// The framework's Reverb (eight combs and four all-passes per channel), computed with the same
// float operations in the same order, so its output is bit for bit the framework's: the combs
// of both channels run side by side in vectors, positions wrap without a division, and a
// reverb whose memory is all zero passes a silent block without computing it.
//
// Like all the DSP, it is built with no multiply-add fused: that would change the last bit of
// every comb.
class RoomReverb
{
public:
    using Parameters = juce::Reverb::Parameters;

    RoomReverb();

    const Parameters& getParameters() const noexcept { return parameters; }
    void setParameters (const Parameters& newParams) noexcept;

    // Allocates when the sizes change: call from prepareToPlay only.
    void setSampleRate (double sampleRate);
    void reset() noexcept;

    void processStereo (float* left, float* right, int numSamples) noexcept;
    void processMono (float* samples, int numSamples) noexcept;

    // Every comb, all-pass and damping state of the channel (0 left, 1 right) is exactly zero,
    // so a block of zeros in gives zeros out and leaves the state as it is.
    bool isSilent (int channel) const noexcept;

    static constexpr int numCombs = 8;
    static constexpr int numAllPasses = 4;

private:
    struct Line
    {
        float* data = nullptr;
        int size = 0;
        int index = 0;
    };

    void stereoFour (float* const* combAt, float* const (*allPassAt)[numAllPasses], int t, float* left, float* right,
                     four::Floats* lastV, four::Bits& written) noexcept;
    void setSizes (int channel, int intSampleRate);
    void clearChannel (int channel) noexcept;
    void advanceSilently (int numChannels, int numSamples) noexcept;
    int samplesBeforeWrap (int numChannels, int limit) const noexcept;
    static void advance (Line& line, int numSamples) noexcept;

    Parameters parameters;
    float gain = 0.015f;
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;

    std::vector<float> memory[2];   // every comb and all-pass line of a channel, one after another
    Line comb[2][numCombs];
    Line allPass[2][numAllPasses];
    alignas (16) float last[2][numCombs] {};
    int64_t zeroRun[2] {};          // samples since a non-zero value was last stored, per channel
    int longestLine[2] {};
};

} // namespace tv16
