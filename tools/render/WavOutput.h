#pragma once

#include "OutputWriter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace tv16::render
{
// The header of a stereo WAV file holding the given number of frames, written before the first
// sample, so a stream that cannot be rewound still gets a complete file. 16 and 24 bits are
// integer PCM; 32 bits are IEEE float, whose fmt chunk carries the extension size (cbSize) and
// is followed by a fact chunk, as the format requires for anything but PCM. (Not
// WAVE_FORMAT_EXTENSIBLE: sox warns about a missing extension on every such float file.) Past
// 4 GB the file is RF64, its ds64 chunk holding the sizes and the frame count.
std::vector<uint8_t> wavHeader (double sampleRate, int bitsPerSample, juce::int64 frames);

// A stereo WAV written through an OutputWriter: the header first, then each block as it comes.
class WavOutput
{
public:
    // Opens the target and writes the header for exactly `frames` frames.
    bool open (const OutputTarget& target, std::function<bool()> stopRequested, double sampleRate,
               int bitsPerSample, juce::int64 frames, juce::String& error);
    bool write (const juce::AudioBuffer<float>& block, juce::String& error);
    // Checks that every promised frame came and completes the file.
    bool finish (juce::String& error);

    OutputWriter* writer() const noexcept { return output.get(); }

private:
    std::unique_ptr<OutputWriter> output;
    int bits = 32;
    juce::int64 promisedFrames = 0, writtenFrames = 0;
    std::vector<char> bytes;
};
} // namespace tv16::render
