#pragma once

#include "voice/ChorusTapKernel.h"
#include "voice/OnePole.h"

#include <cstdint>
#include <vector>

namespace tv16
{
    // Two-tap modulated delay that turns the mono voice bus into stereo. The taps move in
    // opposite directions between 1.5 ms and 5.1 ms; modes I and II differ only in rate.
    class Chorus
    {
    public:
        static constexpr double kCentreMs = 3.299999952316284;
        static constexpr double kDepthMs = 1.7999999523162842;
        static constexpr double kWetGain = 1.1885022274370185; // +1.5 dB
        static constexpr double kTapCutoffHz = 6000.0;

        // Allocates: call from prepareToPlay only.
        void prepare (double sampleRate);

        // The taps are worked out with the given instruction set (chosenVoiceInstructionSet()
        // by default); every set gives the same result.
        void useInstructionSet (VoiceInstructionSet set) noexcept;

        // 0 off, 1 mode I, 2 mode II.
        void setMode (int mode) noexcept;
        int getMode() const noexcept { return chorusMode; }

        // One sample: writes the dry sample into the delay memory and returns both channels.
        void process (float dry, float& left, float& right) noexcept;

        // numSamples calls of the above: samples holds the dry samples and gets the left
        // channel; right (when not null) gets the right one.
        void process (float* samples, float* right, int numSamples) noexcept;

        // A block of zero dry samples would come out as one constant pair: the delay memory
        // holds only zeros and the tap filters no longer move (exactly zero, or so small that
        // every step of theirs flushes to nothing), or the chorus is off.
        bool canPassSilence() const noexcept;

        // numSamples calls of process with the same zero dry sample, when canPassSilence():
        // the write position and the modulation phase move on exactly as they would. Gives the
        // output pair every one of those calls would give.
        void passSilence (int numSamples, float dry, float& left, float& right) noexcept;

        // The phase after `steps` samples of the chorus running, bit for bit what stepping it
        // sample by sample gives, in a few operations per binade the phase passes through.
        static double advancedPhase (double phase, double increment, int64_t steps) noexcept;

        int bufferLength() const noexcept { return chorusBuf.empty() ? 0 : chorusMask + 1; }
        double phase() const noexcept { return chorusPhase; }

        std::vector<float> chorusBuf; // bufferLength() samples, then copies of the first three
        int32_t chorusMask = 0;
        int32_t chorusWrite = 0;
        double chorusRate = 48000.0;
        double chorusPhase = 0.0;
        int32_t chorusMode = 0;
        OnePole tapLpA[3];
        OnePole tapLpB[3];
        int64_t zeroRun = 0; // dry samples in a row that were zero

        // Samples written to the memory before their taps are read (see prepare).
        static constexpr int kMaxChunk = 64;
        int32_t chunkLength = 1;
        ChorusTapKernel tapKernel = chorusTapKernel (chosenVoiceInstructionSet());
    };
} // namespace tv16
