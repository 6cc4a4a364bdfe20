#pragma once

#include "take/Take.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace tv16
{
// A small Standard MIDI File writer: tracks of timed events, written with running status the
// way the common readers expect. Used for the take and for the render tool's MIDI output.
class MidiFileWriter
{
public:
    static constexpr int kTicksPerQuarter = 960;

    class Track
    {
    public:
        // Events at a tick; events at the same tick keep the order they were added in.
        void add (int64_t tick, const uint8_t* bytes, size_t size);
        void add (int64_t tick, std::initializer_list<uint8_t> bytes) { add (tick, bytes.begin(), bytes.size()); }
        void trackName (int64_t tick, const std::string& text) { meta (tick, 0x03, text); }
        void marker (int64_t tick, const std::string& text) { meta (tick, 0x06, text); }
        void tempo (int64_t tick, double bpm);            // microseconds per quarter, rounded
        void timeSignature (int64_t tick, int numerator, int denominator);
        void noteOn (int64_t tick, int channel, int note, int velocity);   // channel 1..16
        void noteOff (int64_t tick, int channel, int note, int velocity = 0);
        void endOfTrack (int64_t tick);                   // written at the last event when missing

        bool empty() const noexcept { return events.empty(); }
        void reserve (size_t numEvents, size_t numBytes);

    private:
        friend class MidiFileWriter;
        void meta (int64_t tick, uint8_t type, const std::string& text);

        struct Event
        {
            int64_t tick;
            size_t offset;  // into data
            size_t size;
        };
        std::vector<Event> events;
        std::vector<uint8_t> data;
    };

    Track& addTrack();

    // The whole file; format 1 unless asked otherwise.
    std::vector<uint8_t> write (int format = 1, int ticksPerQuarter = kTicksPerQuarter) const;

private:
    std::vector<Track> tracks;
};

// The take as a MIDI file: one track "TORVAL-16 take" with the tempo (the take's), 4/4, the
// chord names as markers and the notes at their exact times on channel 1. With a host position
// the first note sits as far into the first bar as it was into its bar; otherwise at tick 0.
std::vector<uint8_t> takeToMidiFile (const Take& take);
} // namespace tv16
