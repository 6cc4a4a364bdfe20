#include "take/MidiFileWriter.h"

#include <algorithm>
#include <cmath>

namespace tv16
{
namespace
{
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

void putBigEndian (std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back (static_cast<uint8_t> ((value >> (8 * i)) & 0xff));
}

uint8_t dataByte (int value) { return static_cast<uint8_t> (std::clamp (value, 0, 127)); }
uint8_t channelBits (int channel) { return static_cast<uint8_t> ((std::clamp (channel, 1, 16) - 1) & 0x0f); }
} // namespace

void MidiFileWriter::Track::add (int64_t tick, std::vector<uint8_t> bytes)
{
    if (! bytes.empty())
        events.push_back ({ std::max<int64_t> (0, tick), std::move (bytes) });
}

void MidiFileWriter::Track::meta (int64_t tick, uint8_t type, const std::string& text)
{
    std::vector<uint8_t> bytes { 0xff, type };
    putVariableLength (bytes, static_cast<uint32_t> (text.size()));
    bytes.insert (bytes.end(), text.begin(), text.end());
    add (tick, std::move (bytes));
}

void MidiFileWriter::Track::tempo (int64_t tick, double bpm)
{
    const double safeBpm = std::isfinite (bpm) && bpm > 0.0 ? bpm : 120.0;
    const auto micros = static_cast<uint32_t> (std::clamp<long> (std::lround (60.0e6 / safeBpm), 1, 0xffffff));
    add (tick, { 0xff, 0x51, 0x03, static_cast<uint8_t> (micros >> 16), static_cast<uint8_t> (micros >> 8),
                 static_cast<uint8_t> (micros) });
}

void MidiFileWriter::Track::timeSignature (int64_t tick, int numerator, int denominator)
{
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

    for (const auto& track : tracks)
    {
        auto events = track.events;
        std::stable_sort (events.begin(), events.end(), [] (const Track::Event& a, const Track::Event& b) { return a.tick < b.tick; });

        std::vector<uint8_t> body;
        int64_t lastTick = 0;
        uint8_t lastStatus = 0;
        bool ended = false;
        for (size_t i = 0; i < events.size(); ++i)
        {
            const auto& bytes = events[i].bytes;
            putVariableLength (body, static_cast<uint32_t> (std::max<int64_t> (0, events[i].tick - lastTick)));
            lastTick = events[i].tick;

            const uint8_t status = bytes[0];
            ended = ended || (status == 0xff && bytes.size() > 1 && bytes[1] == 0x2f);
            // Running status for channel messages; meta and system messages always carry theirs.
            const bool running = status == lastStatus && (status & 0xf0) != 0xf0 && bytes.size() > 1 && i > 0;
            if (status == 0xf0)
            {
                body.push_back (status);
                putVariableLength (body, static_cast<uint32_t> (bytes.size() - 1));
                body.insert (body.end(), bytes.begin() + 1, bytes.end());
            }
            else
                body.insert (body.end(), bytes.begin() + (running ? 1 : 0), bytes.end());
            lastStatus = status;
        }
        if (! ended)
            body.insert (body.end(), { 0x00, 0xff, 0x2f, 0x00 });

        out.insert (out.end(), { 'M', 'T', 'r', 'k' });
        putBigEndian (out, static_cast<uint32_t> (body.size()), 4);
        out.insert (out.end(), body.begin(), body.end());
    }
    return out;
}

std::vector<uint8_t> takeToMidiFile (const Take& take)
{
    constexpr int kChannel = 1;
    const double ticksPerSample = take.sampleRate > 0.0 ? take.bpm / 60.0 / take.sampleRate * MidiFileWriter::kTicksPerQuarter : 0.0;
    const double leadTicks = take.leadInBeats() * MidiFileWriter::kTicksPerQuarter;
    const auto tickAt = [&] (int64_t sample)
    {
        return std::max<int64_t> (0, std::llround (leadTicks + static_cast<double> (sample - take.startSample) * ticksPerSample));
    };

    MidiFileWriter writer;
    auto& track = writer.addTrack();
    track.trackName (0, "TORVAL-16 take");
    track.tempo (0, take.bpm);
    track.timeSignature (0, 4, 4);
    for (const auto& c : take.chords)
        track.marker (tickAt (c.sample), c.name);

    // Offs before ons at a shared tick, so a note struck again is not cut short; a note too
    // short to last a tick keeps its on before its off.
    struct NoteEvent
    {
        int64_t tick;
        int rank;
        int note;
        int velocity;
    };
    std::vector<NoteEvent> events;
    events.reserve (take.notes.size() * 2);
    int64_t lastTick = 0;
    for (const auto& n : take.notes)
    {
        const auto on = tickAt (n.startSample);
        const auto off = tickAt (std::max (n.startSample, n.endSample));
        events.push_back ({ on, 1, n.note, n.velocity });
        events.push_back ({ off, off > on ? 0 : 2, n.note, 0 });
        lastTick = std::max (lastTick, off);
    }
    std::stable_sort (events.begin(), events.end(), [] (const NoteEvent& a, const NoteEvent& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.rank < b.rank;
    });
    for (const auto& e : events)
    {
        if (e.rank == 1)
            track.noteOn (e.tick, kChannel, e.note, std::max (1, e.velocity));
        else
            track.noteOff (e.tick, kChannel, e.note, 0);
    }
    for (const auto& c : take.chords)
        lastTick = std::max (lastTick, tickAt (c.sample));
    track.endOfTrack (lastTick);
    return writer.write (1);
}
} // namespace tv16
