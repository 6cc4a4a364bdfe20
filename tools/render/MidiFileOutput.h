#pragma once

#include "TempoMap.h"
#include "take/MidiFileWriter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace tv16::render
{
// Collects the notes the instrument sends to its MIDI output and writes them as a Standard
// MIDI File (type 1: a tempo track with the performance's tempo map, then the notes on
// channel 1, 960 ticks per quarter note), with the instrument's one MIDI file writer.
class MidiFileOutput
{
public:
    static constexpr int kTicksPerQuarter = tv16::MidiFileWriter::kTicksPerQuarter;

    void add (juce::int64 sampleTime, const juce::MidiMessage& message);

    // Notes still sounding at the end get their note-off at endSample, so the file has no
    // hanging notes.
    std::vector<uint8_t> build (const TempoMap& tempo, double sampleRate, juce::int64 endSample) const;

    int noteCount() const noexcept { return notesOn; }

private:
    struct Event
    {
        juce::int64 sample;
        std::vector<uint8_t> bytes;
    };
    std::vector<Event> events;
    int notesOn = 0;
};
} // namespace tv16::render
