/*
 * Builds a stereo WAV header for a known frame count up front, then streams interleaved samples
 * after it through an OutputWriter. WavOutput::open must come first: it records the promised frame
 * count and writes the header. write converts each two-channel float block to 16-bit or 24-bit
 * little-endian integers or to 32-bit float, and refuses blocks that would go past the promise.
 * finish refuses a file that falls short of it before it completes the writer.
 */
#include "WavOutput.h"

#include <cmath>

namespace tv16::render
{
namespace
{
    constexpr int kChannels = 2;
    // The largest value a 32-bit size field can hold; any larger RIFF size switches the file to
    // RF64.
    constexpr uint64_t kLargestRiffSize = 0xffffffffu;
    constexpr uint32_t kFormatPcm = 1, kFormatIeeeFloat = 3;

    class LittleEndianBytes
    {
    public:
        // Copies the four characters without the literal's terminating zero.
        void tag (const char (&fourCC)[5]) { bytes.insert (bytes.end(), fourCC, fourCC + 4); }
        void u16 (uint32_t v) { put (v, 2); }
        void u32 (uint64_t v) { put (v, 4); }
        void u64 (uint64_t v) { put (v, 8); }

        std::vector<uint8_t> bytes;

    private:
        // Least significant byte first: u32 of 0x12345678 appends 78 56 34 12.
        void put (uint64_t v, int count)
        {
            for (int i = 0; i < count; ++i)
                bytes.push_back (static_cast<uint8_t> (v >> (8 * i)));
        }
    };
} // namespace

std::vector<uint8_t> wavHeader (double sampleRate, int bitsPerSample, juce::int64 frames)
{
    const bool floating = bitsPerSample == 32;
    const uint32_t rate = static_cast<uint32_t> (std::llround (sampleRate));
    // Bytes per stereo frame: 24 bits gives 2 × 24 / 8 = 6.
    const uint32_t blockAlign = static_cast<uint32_t> (kChannels * bitsPerSample / 8);
    const uint64_t sampleFrames = static_cast<uint64_t> (std::max<juce::int64> (0, frames));
    const uint64_t dataSize = sampleFrames * blockAlign;  // always even: whole stereo frames
    const uint64_t fmtSize = floating ? 18 : 16;
    // This is the RIFF size without a ds64 chunk: the WAVE tag, the fmt chunk, a fact chunk for
    // float, and the data chunk, each chunk with its 8-byte header.
    const bool rf64 = 4 + (8 + fmtSize) + (floating ? 8 + 4 : 0) + (8 + dataSize) > kLargestRiffSize;
    // In RF64 the ds64 chunk carries the frame count a fact chunk would (libsndfile does not
    // expect a fact chunk there).
    const bool fact = floating && ! rf64;
    // RF64 adds the ds64 chunk, an 8-byte header plus 28 bytes. For 1000 frames at 16 bits, data
    // is 4000 bytes and the RIFF size is 4 + 24 + 4008 = 4036.
    const uint64_t riffSize = 4 + (rf64 ? 8 + 28 : 0) + (8 + fmtSize) + (fact ? 8 + 4 : 0) + (8 + dataSize);
    // In RF64 the 32-bit size fields hold all ones, and the real sizes sit in ds64.
    const auto fits32 = [rf64] (uint64_t v) { return rf64 ? kLargestRiffSize : v; };

    LittleEndianBytes h;
    h.tag (rf64 ? "RF64" : "RIFF");
    h.u32 (fits32 (riffSize));
    h.tag ("WAVE");
    if (rf64)
    {
        h.tag ("ds64");
        h.u32 (28);
        h.u64 (riffSize);
        h.u64 (dataSize);
        h.u64 (sampleFrames);
        h.u32 (0);  // no table of other chunk sizes
    }

    h.tag ("fmt ");
    h.u32 (fmtSize);
    h.u16 (floating ? kFormatIeeeFloat : kFormatPcm);
    h.u16 (kChannels);
    h.u32 (rate);
    // Average bytes per second: 48000 Hz with 8-byte float frames gives 384000.
    h.u32 (static_cast<uint64_t> (rate) * blockAlign);
    h.u16 (blockAlign);
    h.u16 (static_cast<uint32_t> (bitsPerSample));
    if (floating)
        h.u16 (0);  // cbSize: no extension follows
    if (fact)
    {
        h.tag ("fact");
        h.u32 (4);
        h.u32 (sampleFrames);
    }

    h.tag ("data");
    h.u32 (fits32 (dataSize));
    return h.bytes;
}

bool WavOutput::open (const OutputTarget& target, std::function<bool()> stopRequested, double sampleRate,
                      int bitsPerSample, juce::int64 frames, juce::String& error)
{
    // Checked before the writer is created, so a bad depth never opens the target.
    if (bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32)
    {
        error = "no WAV format for " + juce::String (bitsPerSample) + " bits";
        return false;
    }
    bits = bitsPerSample;
    promisedFrames = frames;
    writtenFrames = 0;
    output = std::make_unique<OutputWriter> (target, std::move (stopRequested));
    const auto header = wavHeader (sampleRate, bits, frames);
    return output->open (error) && output->write (header.data(), header.size(), error);
}

bool WavOutput::write (const juce::AudioBuffer<float>& block, juce::String& error)
{
    using namespace juce;
    using Source = AudioData::Format<AudioData::Float32, AudioData::NativeEndian>;
    if (output == nullptr || block.getNumChannels() != kChannels)
        return false;
    const int n = block.getNumSamples();
    // A block that would cross the promised count is refused whole, and none of it is written.
    if (writtenFrames + n > promisedFrames)
    {
        error = "the render ran past the length written in the WAV header";
        return false;
    }

    // The buffer is reused across blocks. For example, 256 frames at 24 bits need 256 × 2 × 3 =
    // 1536 bytes.
    bytes.resize (static_cast<size_t> (n) * kChannels * static_cast<size_t> (bits / 8));
    const AudioData::NonInterleavedSource<Source> source { block.getArrayOfReadPointers(), kChannels };
    if (bits == 16)
        AudioData::interleaveSamples (source, AudioData::InterleavedDest<AudioData::Format<AudioData::Int16, AudioData::LittleEndian>> {
                                                  reinterpret_cast<uint16*> (bytes.data()), kChannels }, n);
    else if (bits == 24)
        AudioData::interleaveSamples (source, AudioData::InterleavedDest<AudioData::Format<AudioData::Int24, AudioData::LittleEndian>> {
                                                  bytes.data(), kChannels }, n);
    else
        AudioData::interleaveSamples (source, AudioData::InterleavedDest<AudioData::Format<AudioData::Float32, AudioData::LittleEndian>> {
                                                  reinterpret_cast<float*> (bytes.data()), kChannels }, n);

    if (! output->write (bytes.data(), bytes.size(), error))
        return false;
    // Counted only after a successful write, so finish compares what actually reached the writer.
    writtenFrames += n;
    return true;
}

bool WavOutput::finish (juce::String& error)
{
    if (output == nullptr)
        return false;
    // Fewer frames than promised would leave the header's sizes wrong, so the file is not
    // completed.
    if (writtenFrames != promisedFrames)
    {
        error = "the render stopped before the length written in the WAV header";
        return false;
    }
    return output->finish (error);
}
} // namespace tv16::render
