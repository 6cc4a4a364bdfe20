/*
 * Computes a 64-bit FNV-1a fingerprint from the bit patterns of rendered floats and optional
 * double state, and formats it as 16 hex digits. Also reads two-channel WAV files into interleaved
 * samples and keeps the book of committed fingerprints by case name. The single book reads the
 * committed file once, on first use. Each check then either compares against that map or, when
 * regenerating, stores the measured value and rewrites the whole file. The file is written from a
 * std::map, so its lines come out sorted by name whatever order the tests ran in.
 */
#include "SoundFingerprints.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace tv16::testing
{

namespace
{
    // FNV-1a, 64 bits, over the bytes of a value's representation, lowest first.
    template <typename Bits>
    void mixInto (uint64_t& hash, Bits bits)
    {
        for (size_t b = 0; b < sizeof bits; ++b)
        {
            // Shifting the integer right by whole bytes takes its bytes lowest first, whatever the
            // host's byte order, and the mask keeps one byte; a uint32_t feeds 4 bytes and a
            // uint64_t 8.
            hash ^= (uint64_t) (bits >> (8 * b)) & 0xffu;
            hash *= 0x100000001b3ull;
        }
    }
} // namespace

uint64_t fingerprintOf (const std::vector<float>& samples, const std::vector<double>& state)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const float x : samples)
    {
        uint32_t bits;
        // memcpy copies the exact bit pattern, so 0.0 and -0.0, or two NaNs with different
        // payloads, give different fingerprints.
        std::memcpy (&bits, &x, sizeof bits);
        mixInto (hash, bits);
    }
    // The state doubles continue the same running hash after every sample; an empty state leaves
    // the samples' hash unchanged.
    for (const double x : state)
    {
        uint64_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        mixInto (hash, bits);
    }
    return hash;
}

std::string hexOf (uint64_t hash)
{
    // Padding to 16 digits gives every hash the same width as the text stored in the committed
    // file, so a small hash still compares equal as a string.
    return juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', 16).toStdString();
}

std::vector<float> readWavSamples (const juce::File& file)
{
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
    // An unreadable file or one without exactly two channels gives an empty vector; a caller that
    // checks for a loud sample then fails on it.
    if (reader == nullptr || reader->numChannels != 2)
        return {};
    juce::AudioBuffer<float> buffer (2, (int) reader->lengthInSamples);
    if (! reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true))
        return {};
    std::vector<float> both;
    both.reserve ((size_t) buffer.getNumSamples() * 2);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            both.push_back (buffer.getSample (ch, i));
    return both;
}

SoundFingerprints& SoundFingerprints::book()
{
    static SoundFingerprints instance;
    return instance;
}

SoundFingerprints::SoundFingerprints() : file (TV16_FINGERPRINT_FILE)
{
    const char* flag = std::getenv ("TV16_REGENERATE_FINGERPRINTS");
    regenerate = flag != nullptr && std::strcmp (flag, "1") == 0;

    juce::StringArray lines;
    file.readLines (lines);
    for (const auto& line : lines)
    {
        const auto trimmed = line.trim();
        if (trimmed.isEmpty() || trimmed.startsWithChar ('#'))
            continue;
        // The name runs up to the first space and the fingerprint follows the last space, so a
        // name containing spaces would be cut short. A repeated name keeps the later line's value.
        committed[trimmed.upToFirstOccurrenceOf (" ", false, false).toStdString()] =
            trimmed.fromLastOccurrenceOf (" ", false, false).toStdString();
    }
}

void SoundFingerprints::check (const std::string& name, uint64_t hash)
{
    const auto measured = hexOf (hash);
    // When regenerating nothing is compared: the measured value replaces or adds the entry and the
    // whole file is rewritten on every check.
    if (regenerate)
    {
        committed[name] = measured;
        write();
        return;
    }
    const auto found = committed.find (name);
    if (found == committed.end())
    {
        ADD_FAILURE() << "no committed fingerprint for " << name << " (measured " << measured
                      << "); regenerate with TV16_REGENERATE_FINGERPRINTS=1";
        return;
    }
    EXPECT_EQ (measured, found->second) << name << " no longer sounds as committed; if the change is meant to alter "
                                        << "the sound, regenerate with TV16_REGENERATE_FINGERPRINTS=1 and say so";
}

void SoundFingerprints::write() const
{
    juce::String text;
    text << "# Fingerprints of rendered sound (64-bit FNV-1a of the floats), one case a line, the same on every\n"
         << "# instruction set. Regenerate only for a change meant to alter the sound:\n"
         << "#     TV16_REGENERATE_FINGERPRINTS=1 build/tests/sound/tv16_fingerprint_tests\n";
    for (const auto& [name, hex] : committed)
        text << juce::String (name) << " " << juce::String (hex) << "\n";
    file.replaceWithText (text);
}

} // namespace tv16::testing
