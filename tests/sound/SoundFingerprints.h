#pragma once

// Fingerprints of rendered sound: a 64-bit FNV-1a hash of the floats' bits, kept by case name in
// a committed text file. With TV16_REGENERATE_FINGERPRINTS=1 in the environment a check stores
// what it measured instead of comparing.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tv16::testing
{
    // Of the floats' bits, then of the doubles' bits.
    uint64_t fingerprintOf (const std::vector<float>& samples, const std::vector<double>& state = {});
    std::string hexOf (uint64_t hash);

    // Both channels of a WAV file, interleaved; empty when it cannot be read.
    std::vector<float> readWavSamples (const juce::File& file);

    class SoundFingerprints
    {
    public:
        static SoundFingerprints& book();

        // Compares with the committed fingerprint (a test failure when it differs or is
        // missing), or records it when regenerating.
        void check (const std::string& name, uint64_t hash);

        bool regenerating() const noexcept { return regenerate; }

    private:
        SoundFingerprints();
        void write() const;

        juce::File file;
        bool regenerate = false;
        std::map<std::string, std::string> committed;
    };
} // namespace tv16::testing
