/*
 * Builds Standard MIDI File bytes in memory. A Track holds its events as a tick plus a slice of
 * one shared byte buffer. write() emits each track in tick order, stably sorting a copy only when
 * needed, with variable-length delta times and running status, adds an end-of-track when none is
 * present, and patches each chunk's length afterwards. takeToMidiFile turns a take's sample
 * positions into ticks at the take's tempo, orders markers, note-offs and note-ons that share a
 * tick, and writes one format-1 track.
 */
#include "take/MidiFileWriter.h"

#include <algorithm>
#include <cmath>

namespace tv16
{
namespace
{
// Writes a variable-length quantity: seven bits per byte, most significant group first, every byte
// but the last with its top bit set. The groups are collected low first and then emitted in
// reverse, so 200 becomes 0x81 0x48. Five slots cover any 32-bit value.
void putVariableLength (std::vector<uint8_t>& out, uint32_t value)
{
    uint8_t bytes[5];
    int n = 0;
    bytes[n++] = static_cast<uint8_t> (value & 0x7f);
    while ((value >>= 7) != 0)
        bytes[n++] = static_cast<uint8_t> ((value & 0x7f) | 0x80);
    while (n > 0)
        out.push_back (bytes[--n]);
}

// Writes only the lowest bytes of value, as many as asked, most significant first; anything above
// them is dropped.
void putBigEndian (std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back (static_cast<uint8_t> ((value >> (8 * i)) & 0xff));
}

// Data bytes clamp to 0..127 so their top bit stays clear; channels clamp to 1..16 before becoming
// the 0..15 low nibble of a status byte.
uint8_t dataByte (int value) { return static_cast<uint8_t> (std::clamp (value, 0, 127)); }
uint8_t channelBits (int channel) { return static_cast<uint8_t> ((std::clamp (channel, 1, 16) - 1) & 0x0f); }
} // namespace

// Negative ticks are stored as 0. The bytes join the track's shared buffer and the event keeps
// only their offset and size, which write() uses to slice them back out; empty messages are
// dropped.
void MidiFileWriter::Track::add (int64_t tick, const uint8_t* bytes, size_t size)
{
    if (size == 0)
        return;
    events.push_back ({ std::max<int64_t> (0, tick), data.size(), size });
    data.insert (data.end(), bytes, bytes + size);
}

void MidiFileWriter::Track::reserve (size_t numEvents, size_t numBytes)
{
    events.reserve (numEvents);
    data.reserve (numBytes);
}

void MidiFileWriter::Track::meta (int64_t tick, uint8_t type, const std::string& text)
{
    std::vector<uint8_t> bytes { 0xff, type };
    putVariableLength (bytes, static_cast<uint32_t> (text.size()));
    bytes.insert (bytes.end(), text.begin(), text.end());
    add (tick, bytes.data(), bytes.size());
}

// The tempo meta holds microseconds per quarter note in three bytes, so 120 bpm gives 500000. A
// non-finite or non-positive tempo falls back to 120 bpm, and the result is clamped to what three
// bytes can hold.
void MidiFileWriter::Track::tempo (int64_t tick, double bpm)
{
    const double safeBpm = std::isfinite (bpm) && bpm > 0.0 ? bpm : 120.0;
    const auto micros = static_cast<uint32_t> (std::clamp<long> (std::lround (60.0e6 / safeBpm), 1, 0xffffff));
    add (tick, { 0xff, 0x51, 0x03, static_cast<uint8_t> (micros >> 16), static_cast<uint8_t> (micros >> 8),
                 static_cast<uint8_t> (micros) });
}

void MidiFileWriter::Track::timeSignature (int64_t tick, int numerator, int denominator)
{
    // The denominator is stored as a power of two, rounded up and capped at 7: 4 gives 2, and 6
    // gives 3, which means eighths.
    uint8_t power = 0;
    for (int d = 1; d < denominator && power < 7; d <<= 1)
        ++power;
    // The clock and 32nd-note fields as JUCE's writer has always put them, so files written
    // before this writer existed stay byte for byte the same.
    add (tick, { 0xff, 0x58, 0x04, dataByte (numerator), power, 1, 96 });
}

void MidiFileWriter::Track::noteOn (int64_t tick, int channel, int note, int velocity)
{
    add (tick, { static_cast<uint8_t> (0x90 | channelBits (channel)), dataByte (note), dataByte (velocity) });
}

void MidiFileWriter::Track::noteOff (int64_t tick, int channel, int note, int velocity)
{
    add (tick, { static_cast<uint8_t> (0x80 | channelBits (channel)), dataByte (note), dataByte (velocity) });
}

void MidiFileWriter::Track::endOfTrack (int64_t tick)
{
    add (tick, { 0xff, 0x2f, 0x00 });
}

MidiFileWriter::Track& MidiFileWriter::addTrack()
{
    tracks.emplace_back();
    return tracks.back();
}

std::vector<uint8_t> MidiFileWriter::write (int format, int ticksPerQuarter) const
{
    std::vector<uint8_t> out { 'M', 'T', 'h', 'd' };
    putBigEndian (out, 6, 4);
    putBigEndian (out, static_cast<uint32_t> (format), 2);
    putBigEndian (out, static_cast<uint32_t> (tracks.size()), 2);
    putBigEndian (out, static_cast<uint32_t> (ticksPerQuarter), 2);

    // This total only sizes the reserve: eight header bytes per chunk, its message bytes, up to
    // four delta bytes per event and four for an added end-of-track.
    size_t total = out.size();
    for (const auto& track : tracks)
        total += 8 + track.data.size() + 4 * track.events.size() + 4;
    out.reserve (total);

    for (const auto& track : tracks)
    {
        // Events at the same tick keep the order they were added in; most tracks come sorted.
        const auto later = [] (const Track::Event& a, const Track::Event& b) { return a.tick < b.tick; };
        std::vector<Track::Event> sorted;
        const auto* events = &track.events;
        if (! std::is_sorted (track.events.begin(), track.events.end(), later))
        {
            sorted = track.events;
            std::stable_sort (sorted.begin(), sorted.end(), later);
            events = &sorted;
        }

        // The four length bytes start as zero and are filled in once the chunk's size is known.
        out.insert (out.end(), { 'M', 'T', 'r', 'k', 0, 0, 0, 0 });
        const size_t start = out.size();
        int64_t lastTick = 0;
        uint8_t lastStatus = 0;
        bool ended = false;
        for (size_t i = 0; i < events->size(); ++i)
        {
            const auto& e = (*events)[i];
            const uint8_t* bytes = track.data.data() + e.offset;
            putVariableLength (out, static_cast<uint32_t> (std::max<int64_t> (0, e.tick - lastTick)));
            lastTick = e.tick;

            const uint8_t status = bytes[0];
            // Tracks whether an end-of-track meta has already been written, so that one is
            // appended only when it is missing.
            ended = ended || (status == 0xff && e.size > 1 && bytes[1] == 0x2f);
            // Running status for channel messages; meta and system messages always carry theirs.
            const bool running = status == lastStatus && (status & 0xf0) != 0xf0 && e.size > 1 && i > 0;
            // A system-exclusive message is written as F0, then the length of the rest as a
            // variable-length quantity, then the rest.
            if (status == 0xf0)
            {
                out.push_back (status);
                putVariableLength (out, static_cast<uint32_t> (e.size - 1));
                out.insert (out.end(), bytes + 1, bytes + e.size);
            }
            else
                out.insert (out.end(), bytes + (running ? 1 : 0), bytes + e.size);
            // Meta and system events also become lastStatus, so a channel message that follows one
            // writes its status byte again.
            lastStatus = status;
        }
        if (! ended)
            out.insert (out.end(), { 0x00, 0xff, 0x2f, 0x00 });

        // The length excludes the eight-byte chunk header and is patched big-endian into the
        // placeholder just before start.
        const auto length = static_cast<uint32_t> (out.size() - start);
        for (int i = 0; i < 4; ++i)
            out[start - 4 + static_cast<size_t> (i)] = static_cast<uint8_t> (length >> (8 * (3 - i)));
    }
    return out;
}

std::vector<uint8_t> takeToMidiFile (const Take& take)
{
    constexpr int kChannel = 1;
    // At 120 bpm and 48000 Hz, 24000 samples make one beat, which is kTicksPerQuarter ticks.
    // Without a positive sample rate every event lands on the lead-in tick.
    const double ticksPerSample = take.sampleRate > 0.0 ? take.bpm / 60.0 / take.sampleRate * MidiFileWriter::kTicksPerQuarter : 0.0;
    const double leadTicks = take.leadInBeats() * MidiFileWriter::kTicksPerQuarter;
    const auto tickAt = [&] (int64_t sample)
    {
        // Positions count from the take's start sample, shifted by the lead-in; anything earlier
        // clamps to tick 0.
        return std::max<int64_t> (0, std::llround (leadTicks + static_cast<double> (sample - take.startSample) * ticksPerSample));
    };

    // Markers first at a shared tick, then offs before ons, so a note struck again is not cut
    // short; a note too short to last a tick keeps its on before its off.
    struct TimedEvent
    {
        int64_t tick;
        int rank;       // 0 marker, 1 off, 2 on, 3 off of a note shorter than a tick
        int index;      // the chord for a marker, the note otherwise
    };
    std::vector<TimedEvent> events;
    events.reserve (take.chords.size() + take.notes.size() * 2);
    size_t textBytes = 0;
    for (size_t i = 0; i < take.chords.size(); ++i)
    {
        events.push_back ({ tickAt (take.chords[i].sample), 0, static_cast<int> (i) });
        textBytes += take.chords[i].name.size() + 8;
    }
    for (size_t i = 0; i < take.notes.size(); ++i)
    {
        const auto& n = take.notes[i];
        const auto on = tickAt (n.startSample);
        // An end before the start is taken as the start, which gives a note of no length.
        const auto off = tickAt (std::max (n.startSample, n.endSample));
        events.push_back ({ on, 2, static_cast<int> (i) });
        // If one note's off and the next note's on both fall at tick 480, the off sorts first
        // because rank 1 comes before rank 2. An off on the same tick as its own on gets rank 3
        // and follows that on.
        events.push_back ({ off, off > on ? 1 : 3, static_cast<int> (i) });
    }
    std::stable_sort (events.begin(), events.end(), [] (const TimedEvent& a, const TimedEvent& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.rank < b.rank;
    });

    MidiFileWriter writer;
    auto& track = writer.addTrack();
    track.reserve (events.size() + 4, events.size() * 3 + textBytes + 64);
    track.trackName (0, "TORVAL-16 take");
    track.tempo (0, take.bpm);
    track.timeSignature (0, 4, 4);
    int64_t lastTick = 0;
    for (const auto& e : events)
    {
        // Note-on velocity is raised to at least 1, because a note-on with velocity 0 reads as a
        // note-off. Ranks 1 and 3 both become note-offs.
        if (e.rank == 0)
            track.marker (e.tick, take.chords[static_cast<size_t> (e.index)].name);
        else if (e.rank == 2)
            track.noteOn (e.tick, kChannel, take.notes[static_cast<size_t> (e.index)].note,
                          std::max (1, take.notes[static_cast<size_t> (e.index)].velocity));
        else
            track.noteOff (e.tick, kChannel, take.notes[static_cast<size_t> (e.index)].note, 0);
        lastTick = std::max (lastTick, e.tick);
    }
    // End of track sits at the latest event's tick, or at 0 for an empty take.
    track.endOfTrack (lastTick);
    return writer.write (1);
}
} // namespace tv16
