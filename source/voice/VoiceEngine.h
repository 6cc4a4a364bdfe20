#pragma once

#include "voice/MidiOutList.h"
#include "voice/OnePole.h"
#include "voice/Random.h"
#include "voice/SoundParams.h"
#include "voice/Voice.h"
#include "voice/VoiceLaneKernel.h"
#include "voice/VoiceLaneState.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace tv16
{
    // The six voices, their shared noise and bus stages, and the note handling that
    // chooses and starts them. Audio thread only, except the atomic voiceNote entries,
    // which the panel reads.
    //
    // While samples are rendered the voices live in columns (VoiceLaneState) so that all six
    // are computed side by side. The Voice records in `voices` catch up whenever another
    // member function runs, or on syncVoiceRecords(); a record changed after that is taken
    // up by the next renderVoices.
    class VoiceEngine
    {
    public:
        static constexpr int kNumVoices = 6;

        // The random source is shared with the caller (strum jitter uses it too).
        explicit VoiceEngine (Random& randomSource);

        // Clears the voices' filters and keys and sets the bus filters for the new rate.
        void prepare (double newSampleRate) noexcept;

        // Once per block, before rendering: the panel's values for the whole block.
        void updateVoiceParams (const SoundParams& params, double hostBpm) noexcept;

        // One sample of the dry voice bus (mono), after this sample's note events.
        float renderVoices() noexcept;

        // numSamples samples of the dry voice bus, the same as numSamples calls of the above.
        void renderVoices (float* dry, int numSamples) noexcept;

        // True when no voice sounds: without a note event none will this block, and every
        // renderVoices call would compute no voice at all.
        bool allVoicesSilent() noexcept;

        // numSamples calls of renderVoices while allVoicesSilent(), written to dry: the random
        // source and the polyphony gain move on exactly as they would, the voices are not
        // looked at, and the noise colour filter is left for catchUpNoise.
        // Returns true when every sample written is the same zero (+0 or -0).
        bool renderSilentBlock (float* dry, int numSamples) noexcept;

        // Brings the noise colour filter to where the samples passed by renderSilentBlock would
        // have left it; renderVoices does this itself, prepare needs it first. Nothing to do
        // otherwise.
        void catchUpNoise() noexcept;
        static constexpr int64_t kMinNoiseWindow = 64;
        static constexpr int64_t kMaxNoiseWindow = 16384;

        // Brings `voices` up to date with the rendered samples. Every other member function
        // does this itself; call it to look at the records in the middle of a block.
        void syncVoiceRecords() noexcept;

        // The instruction set the voices are computed with (chosenVoiceInstructionSet() unless
        // chosen here; an unsupported choice falls back to SSE2). Every set gives the same
        // output; call it before playing, not from the audio thread.
        void useInstructionSet (VoiceInstructionSet set) noexcept;
        VoiceInstructionSet getInstructionSet() const noexcept { return instructionSet; }

        // Note handling. Each adds the generated notes to the block's MIDI output list.
        void polyNoteOn (int32_t note, int32_t velocity, int32_t offset, MidiOutList& midiOut) noexcept;
        void polyNoteOff (int32_t note, int32_t offset, MidiOutList& midiOut) noexcept;
        void monoNoteOn (int32_t note, int32_t velocity, int32_t offset, MidiOutList& midiOut) noexcept;
        void monoNoteOff (int32_t note, int32_t offset, MidiOutList& midiOut) noexcept;
        void startVoice (Voice& voice, int32_t note) noexcept;

        // Mode-switch reset: held voices go to release (tails continue), no MIDI is sent.
        void releaseHeldVoices() noexcept;
        void clearNoteRefCounts() noexcept;
        void clearMonoStack() noexcept { monoStack.clear(); }

        // End of block: voices that are neither held nor in an envelope stage show no note.
        void clearIdleVoiceNotes() noexcept;

        // "range" and "porta" are read when a voice starts, not once per block. Without
        // these the block's values are used.
        void setLiveParameters (const std::atomic<float>* range, const std::atomic<float>* porta) noexcept;

        double getSampleRate() const noexcept { return sampleRate; }
        double getMasterGain() const noexcept { return block.masterGain; }
        double getResonanceFeedback() const noexcept { return block.resK; }
        double getBusGain() const noexcept { return block.busGain; }
        int getChorusMode() const noexcept { return block.chorusMode; }
        int activeVoiceCount() noexcept;

        std::array<Voice, kNumVoices> voices;
        OnePole noise;              // 3000 Hz colour of the shared white noise
        double normGain = 1.0;      // smoothed polyphony scaling
        int64_t noiseBehind = 0;    // samples renderSilentBlock passed without the noise filter
        int64_t seedAfterSilence = 0; // the random source at the end of those samples
        int32_t hpfMode = 1;
        OnePole hpf;                // high-pass (as low-pass subtracted)
        OnePole bass;               // bass-boost shelf
        std::array<std::atomic<int32_t>, kNumVoices> voiceNote;
        int64_t startCounter = 0;
        int32_t noteRefCount[128] = {};
        std::vector<int32_t> monoStack;

    private:
        struct BlockValues
        {
            double lfoRateHz = 0.0;
            double pitchDepthCents = 0.0;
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
            double masterGain = 1.0;
            int chorusMode = 0;
            float range = 1.0f;
            float porta = 0.0f;
        };

        // What every voice takes from the block values.
        struct BlockCoefficients
        {
            bool gateMode = false;
            int32_t stepSamples = 200;
            double attackInc = 0.0, decayTau = 0.0, decayK = 0.0, releaseTau = 0.0, releaseK = 0.0;
            double sustain = 0.0, gateRise = 0.0, gateFall = 0.0, lfoInc = 0.0, lfoDelay = 0.0, lfoFade = 0.0;
        };

        void computeBlockValues (const SoundParams& params, double hostBpm) noexcept;
        void loadLanes() noexcept;
        void releaseVoice (Voice& voice) noexcept;
        int chooseVoice (int32_t note) const noexcept;

        Random& random;
        double sampleRate = 48000.0;
        BlockValues block;
        BlockCoefficients blockCoefficients;
        SoundParams lastParams;
        double lastHostBpm = 0.0;
        double lastSampleRate = 0.0;
        bool blockValuesValid = false;
        const std::atomic<float>* liveRange = nullptr;
        const std::atomic<float>* livePorta = nullptr;
        double voiceLevelGain[kNumVoices] {};

        VoiceLaneState lanes;
        VoiceLaneInputs laneInputs;
        VoiceLaneScratch laneScratch;
        VoiceLaneRun laneRun;
        VoiceInstructionSet instructionSet = VoiceInstructionSet::sse2;
        VoiceLaneKernel kernel = renderVoiceLanesSse2;
        bool lanesHoldVoices = false; // the lanes are ahead of the records
        uint32_t renderedVoices = 0;  // bit per voice computed since the lanes were loaded
        double lastVoiceCount = 0.0;  // voice count of the last sample that changed it
        double polyphonyGain = 1.0;   // 1 / sqrt (max (0.55 * lastVoiceCount, 1))
    };
} // namespace tv16
