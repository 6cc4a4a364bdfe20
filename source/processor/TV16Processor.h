#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "engine/ChordTypes.h"
#include "effects/EffectsChain.h"
#include "processor/PlateQueue.h"
#include "state/ExternalParameterWrites.h"
#include "take/CaptureRing.h"
#include "take/TakeRecorder.h"
#include "voice/Chorus.h"
#include "voice/MidiOutList.h"
#include "voice/Random.h"
#include "voice/SoundParams.h"
#include "voice/VoiceEngine.h"

class TV16Processor : public juce::AudioProcessor,
                      public juce::AsyncUpdater
{
public:
    // A pending note event at an absolute sample time.
    struct Sched
    {
        int64_t time = 0;
        int32_t note = 0;
        bool on = false;
        int32_t key = 0;  // chord key >= 0; kTagPlate, kTagPlain, kTagMono
        int32_t velocity = 64;
    };

    // A chord key being held with the notes it last scheduled.
    struct Held
    {
        int32_t key = 0;
        std::vector<int32_t> notes;
    };

    // One timed event of the current block.
    struct Ev
    {
        int32_t offset = 0;
        int32_t note = 0;
        bool on = false;
        int32_t key = 0;
        int32_t velocity = 64;
    };

    static constexpr int32_t kTagPlate = -1;  // strum plate and arpeggiator
    static constexpr int32_t kTagPlain = -2;  // key mode off
    static constexpr int32_t kTagMono = -3;
    static constexpr int kMaxEvents = 128;
    static constexpr int kNumPrograms = 128;

    // Strum spacing (sync on) and arpeggio step, in beats, for "strum" 1..10.
    static constexpr double kStrumQ[10] = { 1.0 / 32, 1.0 / 16, 1.0 / 12, 1.0 / 8, 1.0 / 6,
                                            3.0 / 16, 1.0 / 4, 1.0 / 3, 3.0 / 8, 1.0 / 2 };
    static constexpr double kArpQ[10] = { 1.0 / 8, 1.0 / 6, 1.0 / 4, 1.0 / 3, 3.0 / 8,
                                          1.0 / 2, 2.0 / 3, 3.0 / 4, 1.0, 2.0 };

    TV16Processor();
    ~TV16Processor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
    tv16::ChordSettings settingsNow() const noexcept;

    // juce::AudioProcessor
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "TORVAL-16"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    bool supportsMPE() const override { return false; }
    bool supportsDoublePrecisionProcessing() const override { return false; }
    double getTailLengthSeconds() const override;

    int getNumPrograms() override { return kNumPrograms; }
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // The instruction set of the voices and the chorus, for tests and tools that compare them
    // (the environment's TV16_INSTRUCTION_SET otherwise). Call before playing.
    void useInstructionSet (tv16::VoiceInstructionSet set) noexcept
    {
        voices.useInstructionSet (set);
        chorus.useInstructionSet (set);
    }

    // State document (message threads; each call holds stateLock).
    std::unique_ptr<juce::XmlElement> getFullState();
    void setFullState (const juce::XmlElement& document);
    void applyPreset (const juce::XmlElement& preset);

    // juce::AsyncUpdater: a detected key, then a program request from MIDI.
    void handleAsyncUpdate() override;

    // The preset name as it is now, from any thread but the audio thread.
    juce::String presetNameNow() const;

    // Strum-plate press from any thread: a cell 0..11, or a negative value to release.
    void platePress (int cell) noexcept;

    // Parameter value in its own units (raw atomic value).
    float param (const char* id) const noexcept;

    // What was played, kept on the message thread (a timer drains the audio thread's capture
    // about every 40 ms, with or without a panel). Message thread only.
    tv16::TakeRecorder& takeRecorder() noexcept { return recorder; }
    void drainCapture();                // takes in what the audio thread played until now
    tv16::Take currentTake();           // drains, then the take up to the last block played
    void clearTake();                   // drains, then forgets the take
    std::string takeKeyName() const;    // the key for file names: "D minor"

    //==========================================================================================
    juce::AudioProcessorValueTreeState parameters;

    // The host's state and program calls (on the host's thread), the deferred handler (on the
    // framework's message thread, a different one in a plug-in without an open editor) and the
    // panel's preset actions take turns under this lock. The audio thread never takes it.
    juce::CriticalSection stateLock;
    juce::MidiKeyboardState keyboardState;
    double hostBpm = 120.0;
    double sampleRate = 48000.0;
    tv16::Random random;

    // Preset and panel state.
    std::atomic<int32_t> uiScale { 100 };
    juce::String presetName { "INIT" };  // under stateLock
    std::atomic<int32_t> currentProgram { 0 };
    std::atomic<int32_t> pendingProgram { -1 };
    std::atomic<int32_t> programSerial { 0 };

    // Published for the panel.
    std::atomic<int32_t> displaySerial { 0 };
    juce::SpinLock displayLock;
    tv16::ChordResult displayChord;
    int32_t plateTable[12] = { 48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67 };
    std::atomic<int32_t> heldMods { 0 };
    std::atomic<int32_t> latchedMods[12] {};
    std::atomic<int32_t> lastRootPc { 2 };

    // Performance state (audio thread).
    std::vector<Sched> scheduled;
    std::vector<Held> heldChords;
    int64_t sampleClock = 0;
    int32_t modifierNote[12];
    int32_t lastChordKey = 62;
    int32_t modChordKey = -1;
    bool modChordActive = false;
    int64_t modChordReleaseTime = -1;
    std::atomic<bool> revoicePending { false };
    tv16::PlateQueue plateQueue;
    int32_t plateKeysDown = 0;
    int32_t plateSounding = -1;

    bool arpActive = false;
    std::vector<int32_t> arpNotes;
    int32_t arpIndex = 0;
    int32_t arpDirection = 1;
    int64_t arpNextTime = -1;

    bool lastKeyOn = true;
    bool lastPlateHold = false;
    bool lastArpActive = false;
    bool lastMono = false;
    int32_t lastPlateMode = -1;
    int32_t lastKeyRoot = -1;
    int32_t lastKeyScale = -1;

    float keyHistogram[12] {};
    int64_t lastKeyDetect = 0;
    std::atomic<int32_t> detectedRoot { -1 };
    std::atomic<int32_t> detectedScale { -1 };

    // Every note of the MIDI output and every published chord, for the take (audio thread in).
    tv16::CaptureRing captureRing;

    // Sound: voices with their note handling, the chorus and the effects.
    tv16::VoiceEngine voices { random };
    tv16::Chorus chorus;
    tv16::EffectsChain effects;

    // The notes the voices played in the current block (audio thread only). Kept here so
    // that a block does not start by clearing a fresh list's memory.
    tv16::MidiOutList blockMidiOut;

    // Note held on each voice, -1 when none (the panel's keyboard shows them).
    std::array<std::atomic<int32_t>, 6>& voiceNote = voices.voiceNote;

    //==========================================================================================
    // Chord triggering and scheduling (audio thread).
    void playChordFor (int32_t key, int64_t time, int32_t velocity);
    void releaseChordFor (int32_t key);
    void voiceOff (int32_t note, int32_t key);
    void revoiceHeldChords();
    void drainPlateQueue();

    // Arpeggiator (audio thread).
    void startArp();
    void stopArp();
    void runArp (int numSamples);

    // MIDI routing and key detection (audio thread).
    void routeMidi (const juce::MidiBuffer& midi, int numSamples, bool monoOn, bool keyOn, bool plateHold);
    void decayKeyHistogram (int numSamples) noexcept;
    void detectKey();
    void applyDetectedKey();

    // Preset library (message thread): factory bank on first start, program requests.
    void installFactoryBank();
    void handleProgramRequest();
    void loadProgram (int index);

private:
    void applyDocument (const juce::XmlElement& document, bool soundOnly);
    void resetPerformance();
    void publishChord (const tv16::ChordResult& chord, const tv16::ChordSettings& settings, int64_t time, int32_t velocity);
    void schedule (int64_t time, int32_t note, bool on, int32_t key, int32_t velocity);
    tv16::ChordSettings settingsFor (int32_t key) const noexcept;
    double strumSpacingSeconds() const noexcept;
    void readSoundParams (tv16::SoundParams& p) const noexcept;
    bool switchOn (const char* id) const noexcept { return param (id) > 0.5f; }
    int intParam (const char* id) const noexcept { return static_cast<int> (param (id)); }

    struct ParamRefs;
    std::unique_ptr<ParamRefs> refs;
    tv16::ExternalParameterWrites externalWrites { *this };

    // The take's capture: the host clock of this block, the block's MIDI output into the ring.
    void startCapture();
    void stopCapture();
    void readCaptureClock (const juce::AudioPlayHead::PositionInfo* position) noexcept;
    void captureBlock (const tv16::MidiOutList& midiOut, int numSamples) noexcept;
    tv16::HostClock captureClock;
    std::atomic<int64_t> capturedUpTo { 0 };
    tv16::TakeRecorder recorder;
    std::unique_ptr<juce::Timer> captureTimer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TV16Processor)
};
