#pragma once

// A tiny performance rig: press keys at sample times, play blocks through the processor and
// collect the MIDI it plays (in absolute sample time) and its audio.
#include "processor/TV16Processor.h"

#include <utility>
#include <vector>

namespace tv16::test
{

struct PlayedNote
{
    int64_t time = 0;
    int note = 0;
    bool on = false;
    int velocity = 0;

    bool operator== (const PlayedNote& o) const
    {
        return time == o.time && note == o.note && on == o.on && velocity == o.velocity;
    }
};

std::ostream& operator<< (std::ostream& os, const PlayedNote& n);

// Notes ordered by time, then offs before ons, then pitch: compares events that share a sample.
std::vector<PlayedNote> sortedNotes (std::vector<PlayedNote> notes);

class FixedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! present)
            return {};
        PositionInfo info;
        if (bpm > 0.0)
            info.setBpm (bpm);
        return info;
    }

    double bpm = 120.0;
    bool present = true;
};

// Expected notes written as a score: a press with its velocity, a release.
inline PlayedNote on (int64_t time, int note, int velocity = 100) { return { time, note, true, velocity }; }
inline PlayedNote off (int64_t time, int note) { return { time, note, false, 0 }; }

class PerformanceRig
{
public:
    explicit PerformanceRig (double sampleRate = 48000.0, int blockSize = 256, int channels = 2);
    ~PerformanceRig();

    // Parameter in its own units, set through the host path.
    void set (const char* id, float value);
    float get (const char* id) const;

    // Input at an absolute sample time (at or after the current clock).
    void noteOn (int note, int velocity = 100, int64_t at = -1);
    void noteOff (int note, int64_t at = -1);
    void programChange (int program, int64_t at = -1);
    void raw (const juce::MidiMessage& message, int64_t at = -1);

    // Input for the next block at a raw sample position, which may lie outside the block.
    void rawAtPosition (const juce::MidiMessage& message, int samplePosition);

    // Raw parameter value, bypassing the range a host would enforce.
    void setRaw (const char* id, float value);

    // Plays whole blocks until at least numSamples more have been rendered.
    void play (int64_t numSamples);
    void playBlock (int numSamples);
    void playSeconds (double seconds) { play (static_cast<int64_t> (seconds * sampleRate)); }

    int64_t now() const noexcept { return clock; }

    // The strum plate's twelve notes as the panel would copy them.
    std::vector<int32_t> plateTable() const;
    std::vector<PlayedNote> notesOn() const;
    std::vector<int> notesOnSince (int64_t time) const;
    std::vector<PlayedNote> playedBetween (int64_t from, int64_t to) const;  // [from, to)

    // The chord the engine builds for a key with the current parameters and these modifiers.
    std::vector<int32_t> chordFor (int key, int modifiers = 0) const;

    // First sample of the block that holds an absolute time (blocks of blockSize from 0).
    int64_t blockStartOf (int64_t time) const noexcept { return time / blockSize * blockSize; }
    void clearOutput() { played.clear(); audio.clear(); }

    TV16Processor processor;
    FixedPlayHead playHead;
    double sampleRate;
    int blockSize;
    int channels;
    std::vector<PlayedNote> played;
    std::vector<float> audio;  // channel 0 of every block, in order
    std::vector<float> audioRight;

private:
    struct Pending
    {
        int64_t time;
        juce::MidiMessage message;
    };
    std::vector<Pending> input;
    std::vector<std::pair<int, juce::MidiMessage>> nextBlockRaw;
    int64_t clock = 0;
};

} // namespace tv16::test
