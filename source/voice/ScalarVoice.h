#pragma once

#include "voice/OnePole.h"
#include "voice/Random.h"
#include "voice/SoundParams.h"
#include "voice/Voice.h"

#include <array>
#include <cstdint>

namespace tv16
{
    // The six voices and their bus written out plainly: one voice after the other, one sample
    // at a time, in double precision. It computes what VoiceEngine computes side by side, with
    // the same operations in the same order, so the two agree to the bit: read this to see
    // what a voice does, and hold the fast engine to it in tests. The instrument does not use
    // it to make sound.
    //
    // It draws from the random source exactly where VoiceEngine does (each sample's noise,
    // then the new drift targets of that sample, in voice order; one draw per voice start),
    // so the two run side by side from sources seeded alike. Which voice a note takes is the
    // engine's note handling, plain code already: here the caller starts and releases voices
    // by their index.
    class ScalarVoiceEngine
    {
    public:
        static constexpr int kNumVoices = 6;

        explicit ScalarVoiceEngine (Random& randomSource);

        // Clears the voices' filters and keys and sets the bus filters for the new rate.
        void prepare (double newSampleRate) noexcept;

        // Once per block, before rendering: the panel's values for the whole block.
        void updateVoiceParams (const SoundParams& params, double hostBpm) noexcept;

        // One sample of the dry voice bus, after this sample's note events.
        float renderSample() noexcept;

        // Starts a voice on a note: its pitch (gliding there when it was held and "porta" is
        // on), a new attack, LFO and drift target. Its level, phases and filter carry on.
        void startVoice (int index, int32_t note) noexcept;

        // The key is let go: the envelope goes to release.
        void releaseVoice (int index) noexcept;

        const Voice& voice (int index) const noexcept { return voices[(size_t) index]; }

    private:
        // One envelope step of 1/240 s.
        static void stepEnvelope (Voice& voice) noexcept;

        // One sample of one sounding voice with the shared noise; adds to the voice count.
        double renderVoice (Voice& voice, double noise, double& voiceCount) noexcept;

        // The panel's values for the block.
        struct Block
        {
            double pitchDepthOctaves = 0.0; // LFO to pitch at full LFO
            double pulseWidthBase = 0.5;
            bool pwmFromLfo = false;
            bool pulseOn = false;
            bool sawOn = true;
            double subLevel = 0.0;
            double noiseLevel = 0.0;
            double cutoffBase = 0.0;     // octaves above 5.98 Hz
            double keyTrack = 0.0;       // "vcf_kybd" / 127
            double envDepth = 0.0;       // octaves at full envelope
            double lfoCutoffDepth = 0.0; // octaves at full LFO
            double resK = 0.0;
            double resComp = 1.0;
            double busGain = 1.0;
            float range = 1.0f;
            float porta = 0.0f;
        };

        Random& random;
        double sampleRate = 48000.0;
        Block block;
        std::array<Voice, kNumVoices> voices;
        std::array<double, kNumVoices> levelGain {};
        OnePole noise;         // 3000 Hz colour of the shared white noise
        double normGain = 1.0; // smoothed polyphony scaling
        int32_t hpfMode = 1;
        OnePole hpf;
        OnePole bass;
        int64_t startCounter = 0;
    };
} // namespace tv16
