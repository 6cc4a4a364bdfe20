#pragma once

// A tiny performance rig: press keys at sample times, play blocks through the processor and
// collect the MIDI it plays (in absolute sample time) and its audio.
#include "processor/TV16Processor.h"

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

    // Plays whole blocks until at least numSamples more have been rendered.
    void play (int64_t numSamples);
    void playBlock (int numSamples);
    void playSeconds (double seconds) { play (static_cast<int64_t> (seconds * sampleRate)); }

    int64_t now() const noexcept { return clock; }
    std::vector<PlayedNote> notesOn() const;
    std::vector<int> notesOnSince (int64_t time) const;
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
    int64_t clock = 0;
};

} // namespace tv16::test
