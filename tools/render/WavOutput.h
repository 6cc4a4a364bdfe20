#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace tv16::render
{
// A stereo WAV file written to a temporary file next to the target and moved into place only
// when everything has been written, so a failed or interrupted render leaves no partial file.
// 32 bits are IEEE float; 16 and 24 bits are integer PCM.
class WavOutput
{
public:
    WavOutput() = default;
    ~WavOutput();

    bool open (const juce::File& target, double sampleRate, int bitsPerSample, juce::String& error);
    bool write (const juce::AudioBuffer<float>& block, juce::String& error);

    // Completes the file (its header) under the temporary name.
    bool finish (juce::String& error);
    // Moves the finished file over the target.
    bool moveIntoPlace (juce::String& error);


private:
    juce::File target;
    std::unique_ptr<juce::TemporaryFile> temp;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::FileOutputStream* stream = nullptr;  // owned by the writer
};

// Checks that a file can be created at the target's place (the folder exists and is writable).
bool checkWritable (const juce::File& target, juce::String& error);
} // namespace tv16::render
