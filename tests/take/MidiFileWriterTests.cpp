// The take as a MIDI file, read back by JUCE and by a reader written here from the file format
// alone: the same notes at the same times, whatever the tempo and wherever the host was.
#include "TakeTestEvents.h"
#include "take/MidiFileWriter.h"
#include "take/TakeRecorder.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

using tv16::MidiFileWriter;
using tv16::Take;
using tv16::TakeRecorder;
using tv16::test::Clock;

namespace
{
//==============================================================================================
// A small Standard MIDI File reader, independent of the writer and of JUCE.
struct ReadNote
{
    int note = 0;
    int velocity = 0;
    int64_t on = 0;   // ticks
    // −1 marks a note that has not ended yet.
    int64_t off = -1;
};

struct ReadFile
{
    bool ok = false;
    std::string problem;
    int format = -1;
    int tracks = 0;
    int division = 0;
    std::vector<std::string> trackNames;
    std::vector<std::pair<int64_t, std::string>> markers;
    std::vector<std::pair<int64_t, int>> tempos;  // tick, microseconds per quarter
    int tsNumerator = 0, tsDenominator = 0;
    std::vector<ReadNote> notes;                  // in note-on order
};

struct Cursor
{
    // Reading past the end returns 0 and sets bad instead of throwing, so callers check bad once a
    // run of reads is done.
    const std::vector<uint8_t>& b;
    size_t i = 0;
    bool bad = false;

    uint8_t byte()
    {
        if (i >= b.size())
        {
            bad = true;
            return 0;
        }
        return b[i++];
    }
    // Reads n bytes big-endian: bytes 0x00 0x06 give 6.
    uint32_t big (int n)
    {
        uint32_t v = 0;
        while (n-- > 0)
            v = (v << 8) | byte();
        return v;
    }
    // Seven bits per byte, with the high bit meaning another byte follows, up to four bytes. For
    // example, 0x81 0x00 gives 128. A fourth byte that still has its high bit set marks the input
    // as bad.
    uint32_t varLen()
    {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k)
        {
            const uint8_t c = byte();
            v = (v << 7) | (c & 0x7f);
            if ((c & 0x80) == 0)
                return v;
        }
        bad = true;
        return v;
    }
    std::string tag() { std::string t; for (int k = 0; k < 4; ++k) t += static_cast<char> (byte()); return t; }
};

// Checks the header, then walks each track's events with running status. It sums deltas into
// absolute ticks and pairs note offs with their ons per pitch. The first structural error is
// reported as a problem string, with ok left false.
ReadFile readSmf (const std::vector<uint8_t>& bytes)
{
    ReadFile f;
    Cursor c { bytes };
    if (c.tag() != "MThd" || c.big (4) != 6)
        return f.problem = "no header", f;
    f.format = static_cast<int> (c.big (2));
    f.tracks = static_cast<int> (c.big (2));
    f.division = static_cast<int> (c.big (2));

    for (int t = 0; t < f.tracks; ++t)
    {
        if (c.tag() != "MTrk")
            return f.problem = "no track chunk", f;
        const size_t length = c.big (4);
        // The chunk's own length sets where its events must stop.
        const size_t end = c.i + length;
        int64_t tick = 0;
        uint8_t running = 0;
        bool sawEnd = false;
        // For each pitch, the indices of notes still sounding, in the order they started. An off
        // closes the oldest, so two ons of 60 followed by one off end the first note.
        std::map<int, std::vector<size_t>> open;
        while (c.i < end && ! c.bad)
        {
            // Any event after end-of-track is a structural error.
            if (sawEnd)
                return f.problem = "events after the end of the track", f;
            tick += c.varLen();
            uint8_t status = c.byte();
            uint8_t first = 0;
            // A data byte where a status byte was expected means running status. The previous
            // channel status is reused, and this byte is the first data byte.
            if (status < 0x80)
            {
                if (running == 0)
                    return f.problem = "running status without a status", f;
                first = status;
                status = running;
            }
            else if (status < 0xf0)
                first = c.byte();

            if (status == 0xff)
            {
                // Meta events clear running status in this reader, so the next channel event must
                // carry its own status byte.
                running = 0;
                const uint8_t type = c.byte();
                const uint32_t n = c.varLen();
                std::vector<uint8_t> data;
                for (uint32_t k = 0; k < n; ++k)
                    data.push_back (c.byte());
                const std::string text (data.begin(), data.end());
                if (type == 0x03)
                    f.trackNames.push_back (text);
                else if (type == 0x06)
                    f.markers.emplace_back (tick, text);
                else if (type == 0x51 && n == 3)
                    f.tempos.emplace_back (tick, (data[0] << 16) | (data[1] << 8) | data[2]);
                else if (type == 0x58 && n == 4)
                {
                    f.tsNumerator = data[0];
                    // The time signature's denominator is stored as a power of two: a stored 2
                    // gives 4.
                    f.tsDenominator = 1 << data[1];
                }
                else if (type == 0x2f)
                    sawEnd = true;
            }
            else if (status == 0xf0 || status == 0xf7)
            {
                running = 0;
                const uint32_t n = c.varLen();
                // The system-exclusive payload is skipped unread.
                c.i += n;
            }
            else
            {
                running = status;
                const int kind = status & 0xf0;
                // Program change and channel pressure carry one data byte; every other channel
                // message carries two.
                const uint8_t second = (kind == 0xc0 || kind == 0xd0) ? 0 : c.byte();
                // A note on with velocity 0 is taken as a note off, as the file format allows.
                if (kind == 0x90 && second > 0)
                {
                    open[first].push_back (f.notes.size());
                    f.notes.push_back ({ first, second, tick, -1 });
                }
                else if (kind == 0x80 || kind == 0x90)
                {
                    auto& waiting = open[first];
                    if (waiting.empty())
                        return f.problem = "note-off without a note-on", f;
                    f.notes[waiting.front()].off = tick;
                    waiting.erase (waiting.begin());
                }
            }
        }
        // The chunk must end exactly at its declared length, on its end-of-track event.
        if (c.bad || c.i != end || ! sawEnd)
            return f.problem = "track chunk does not end with its end-of-track event", f;
        for (const auto& [note, waiting] : open)
            if (! waiting.empty())
                return f.problem = "a note is left hanging", f;
    }
    // Nothing may follow the last track.
    if (c.i != bytes.size())
        return f.problem = "bytes after the last track", f;
    f.ok = true;
    return f;
}

//==============================================================================================
// The notes JUCE reads, with times in seconds by JUCE's own tempo handling.
struct JuceNote
{
    int note;
    int velocity;
    double onSeconds;
    double offSeconds;
};

std::vector<JuceNote> readWithJuce (const std::vector<uint8_t>& bytes, std::vector<std::pair<double, std::string>>& markers)
{
    juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
    juce::MidiFile file;
    int format = -1;
    // Anything other than a readable format-1 file with one track yields no notes. The test then
    // fails on the count, not here.
    if (! file.readFrom (in, true, &format) || format != 1 || file.getNumTracks() != 1)
        return {};
    // From here on, timestamps are seconds derived from JUCE's own reading of the tempo events.
    file.convertTimestampTicksToSeconds();
    juce::MidiMessageSequence seq (*file.getTrack (0));
    // Links each note on to its note off. A note on left without an off is dropped by the check
    // below.
    seq.updateMatchedPairs();
    std::vector<JuceNote> notes;
    for (int i = 0; i < seq.getNumEvents(); ++i)
    {
        const auto* e = seq.getEventPointer (i);
        const auto& m = e->message;
        if (m.isNoteOn() && e->noteOffObject != nullptr)
            notes.push_back ({ m.getNoteNumber(), m.getVelocity(), m.getTimeStamp(), e->noteOffObject->message.getTimeStamp() });
        else if (m.isTextMetaEvent() && m.getMetaEventType() == 0x06)
            markers.emplace_back (m.getTimeStamp(), m.getTextFromTextMetaEvent().toStdString());
    }
    return notes;
}

// A progression with a strum, a held pedal note and chords, at awkward sample times.
struct Played
{
    Clock clock;
    TakeRecorder recorder;
    int64_t now = 0;
};

// A pedal on 38, then four chords 47777 samples apart. Each chord has a marker 3 samples in and
// three notes 1117 samples apart, released about 40001 samples later. The three notes sit at the
// root, +4 and +7, so root 62 gives 62, 66 and 69. That makes 13 notes, with now at 12345 + 4 ×
// 47777 + 5000 = 208453.
void playProgression (Played& p)
{
    const auto& c = p.clock;
    auto& r = p.recorder;
    const char* names[] = { "Dm", "Gm7", "C", "F" };
    const int roots[] = { 62, 55, 60, 65 };
    int64_t t = 12345;
    r.add (c.on (t, 38, 77));  // a pedal still held at the export
    for (int k = 0; k < 4; ++k)
    {
        r.add (c.chord (t + 3, names[k], 90 + k));
        for (int j = 0; j < 3; ++j)
            r.add (c.on (t + 3 + 1117 * j, roots[k] + 3 * j + (j > 0 ? 1 : 0), 90 + k));
        for (int j = 0; j < 3; ++j)
            r.add (c.off (t + 40001 + 13 * j, roots[k] + 3 * j + (j > 0 ? 1 : 0)));
        t += 47777;
    }
    p.now = t + 5000;
}
} // namespace

TEST (TakeFile, ReadsBackAsTheSameNotesAtTheSameTimesAtAnyTempoAndHostPosition)
{
    struct Case
    {
        double bpm;
        double ppqAtZero;  // NaN: no host position
    };
    // A NaN position means the clock reports no host position.
    const double none = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        { 60.0, none }, { 120.0, none }, { 173.5, none },
        { 60.0, 9.3 }, { 120.0, 2.75 }, { 173.5, 101.6 },
    };
    for (const auto& k : cases)
    {
        Played p;
        p.clock.bpm = k.bpm;
        p.clock.ppqAtZero = k.ppqAtZero;
        playProgression (p);
        const Take take = p.recorder.currentTake (p.now);
        ASSERT_EQ (take.notes.size(), 13u);
        const auto bytes = tv16::takeToMidiFile (take);
        const auto what = "at " + std::to_string (k.bpm) + " BPM, host at " + std::to_string (k.ppqAtZero);

        // Where the first note belongs: as far into the first bar as it was into its own.
        const double firstBeat = k.ppqAtZero == k.ppqAtZero ? std::fmod (p.clock.ppqAt (take.startSample), 4.0) : 0.0;
        // At 120 BPM one tick lasts 60 / 120 / 960 ≈ 0.00052 s.
        const double secondsPerTick = 60.0 / k.bpm / 960.0;
        const auto expectedSeconds = [&] (int64_t sample) {
            return firstBeat * 60.0 / k.bpm + static_cast<double> (sample - take.startSample) / p.clock.sampleRate;
        };
        // Half a tick of rounding and the tempo's microsecond.
        const double tolerance = 0.5 * secondsPerTick + 1e-6 * 60.0;

        const auto mine = readSmf (bytes);
        ASSERT_TRUE (mine.ok) << mine.problem << " " << what;
        EXPECT_EQ (mine.format, 1);
        EXPECT_EQ (mine.tracks, 1);
        EXPECT_EQ (mine.division, 960);
        EXPECT_EQ (mine.trackNames, (std::vector<std::string> { "TORVAL-16 take" }));
        ASSERT_EQ (mine.tempos.size(), 1u);
        // The file's tempo is rounded to whole microseconds: at 173.5 BPM, 60e6 / 173.5 ≈ 345821.3
        // becomes 345821.
        EXPECT_EQ (mine.tempos[0], (std::pair<int64_t, int> (0, static_cast<int> (std::lround (60.0e6 / k.bpm)))));
        EXPECT_EQ (mine.tsNumerator, 4);
        EXPECT_EQ (mine.tsDenominator, 4);

        std::vector<std::pair<double, std::string>> juceMarkers;
        const auto theirs = readWithJuce (bytes, juceMarkers);
        ASSERT_EQ (mine.notes.size(), take.notes.size()) << what;
        ASSERT_EQ (theirs.size(), take.notes.size()) << what;

        const double micros = mine.tempos[0].second;
        for (size_t i = 0; i < take.notes.size(); ++i)
        {
            const auto& n = take.notes[i];
            const auto& r = mine.notes[i];
            const auto& j = theirs[i];
            EXPECT_EQ (r.note, n.note) << what;
            EXPECT_EQ (r.velocity, n.velocity) << what;
            EXPECT_EQ (j.note, n.note) << what;
            EXPECT_EQ (j.velocity, n.velocity) << what;
            // Ticks are converted with the tempo stored in the file, not the clock's exact tempo,
            // so its rounding stays within the tolerance.
            const double onSeconds = static_cast<double> (r.on) * micros / 960.0 / 1.0e6;
            const double offSeconds = static_cast<double> (r.off) * micros / 960.0 / 1.0e6;
            EXPECT_NEAR (onSeconds, expectedSeconds (n.startSample), tolerance) << what << " note " << i;
            EXPECT_NEAR (offSeconds, expectedSeconds (n.endSample), tolerance) << what << " note " << i;
            // Both readers must agree with each other far more tightly than either agrees with the
            // take.
            EXPECT_NEAR (j.onSeconds, onSeconds, 1e-9) << what;
            EXPECT_NEAR (j.offSeconds, offSeconds, 1e-9) << what;
        }

        // The first note: at the bar line plus its place in the bar, or at tick 0.
        EXPECT_EQ (mine.notes[0].on, std::llround (firstBeat * 960.0)) << what;
        if (k.ppqAtZero != k.ppqAtZero)
            EXPECT_EQ (mine.notes[0].on, 0);
        else
            EXPECT_GT (mine.notes[0].on, 0) << "mid-bar positions in these cases";

        // Markers carry the chord names at their chords, in both readers.
        ASSERT_EQ (mine.markers.size(), 4u) << what;
        ASSERT_EQ (juceMarkers.size(), 4u) << what;
        for (size_t m = 0; m < 4; ++m)
        {
            // Markers must come out in chord order, carrying the take's chord names.
            EXPECT_EQ (mine.markers[m].second, take.chords[m].name);
            EXPECT_EQ (juceMarkers[m].second, take.chords[m].name);
            const double seconds = static_cast<double> (mine.markers[m].first) * micros / 960.0 / 1.0e6;
            EXPECT_NEAR (seconds, expectedSeconds (take.chords[m].sample), tolerance) << what;
        }
    }
}

TEST (TakeFile, NotesStillHeldEndAtTheExport)
{
    // Both export times lie after the progression's last event.
    for (const int64_t exportAt : { int64_t { 250000 }, int64_t { 480000 } })
    {
        Played p;
        playProgression (p);
        const auto take = p.recorder.currentTake (exportAt);
        const auto file = readSmf (tv16::takeToMidiFile (take));
        ASSERT_TRUE (file.ok) << file.problem;
        // The pedal (note 38) was never released: it lasts until the export.
        const auto pedal = std::find_if (file.notes.begin(), file.notes.end(), [] (const ReadNote& n) { return n.note == 38; });
        ASSERT_NE (pedal, file.notes.end());
        // The pedal must end at whichever is later, the export or the take's own end. The factor
        // 2.0 is beats per second, so this holds only for a clock at 120 BPM.
        const double expectedTicks = static_cast<double> (std::max (exportAt, p.recorder.currentTake (0).endSample) - take.startSample)
                                     / 48000.0 * 2.0 * 960.0;
        // Half a tick of rounding is allowed.
        EXPECT_NEAR (static_cast<double> (pedal->off), expectedTicks, 0.5);
        EXPECT_EQ (pedal->velocity, 77);
    }
}

TEST (TakeFile, ANoteStruckAgainAtTheSameTickIsNotCutShort)
{
    Take take;
    take.notes.push_back ({ 60, 100, 0, 4800, NAN, NAN, false });
    take.notes.push_back ({ 60, 90, 4800, 9600, NAN, NAN, false });  // again, exactly where the first ends
    // One sample is far shorter than a tick, so the note's on and off fall on the same tick.
    take.notes.push_back ({ 64, 80, 9600, 9601, NAN, NAN, false });  // too short for a tick
    take.endSample = 20000;
    const auto file = readSmf (tv16::takeToMidiFile (take));
    ASSERT_TRUE (file.ok) << file.problem;
    ASSERT_EQ (file.notes.size(), 3u);
    EXPECT_EQ (file.notes[0].off - file.notes[0].on, 192);  // 0.1 s at 120 BPM
    // The second note must start where the first ends and keep its full length.
    EXPECT_EQ (file.notes[1].on, 192);
    EXPECT_EQ (file.notes[1].off, 384);
    // A zero-length note is still written with both its on and its off.
    EXPECT_EQ (file.notes[2].off, file.notes[2].on);
}

TEST (TakeFile, AnEmptyTakeIsStillAValidFile)
{
    // Even with no notes, the reader's checks require a header, a track name and an end-of-track
    // event.
    const auto file = readSmf (tv16::takeToMidiFile (Take {}));
    ASSERT_TRUE (file.ok) << file.problem;
    EXPECT_TRUE (file.notes.empty());
    EXPECT_EQ (file.trackNames, (std::vector<std::string> { "TORVAL-16 take" }));
}

// Compares the exact bytes, so any change in delta encoding, running status or meta-event layout
// shows here.
TEST (MidiFileWriter, WritesRunningStatusAndMetaEventsByteForByte)
{
    MidiFileWriter w;
    auto& t = w.addTrack();
    t.trackName (0, "A");
    t.noteOn (0, 1, 60, 100);
    t.noteOn (200, 1, 64, 100);   // running status: no status byte
    t.noteOff (200, 1, 60);
    t.marker (200, "Dm");
    t.noteOff (200, 1, 64);        // after a meta event the status is written again
    // Format 1 with 960 ticks per quarter note, as used for takes.
    const auto bytes = w.write (1, 960);
    const std::vector<uint8_t> expected {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0x03, 0xc0,
        'M', 'T', 'r', 'k', 0, 0, 0, 31,
        0x00, 0xff, 0x03, 0x01, 'A',
        0x00, 0x90, 60, 100,
        0x81, 0x48, 64, 100,
        0x00, 0x80, 60, 0,
        0x00, 0xff, 0x06, 0x02, 'D', 'm',
        0x00, 0x80, 64, 0,
        0x00, 0xff, 0x2f, 0x00,
    };
    EXPECT_EQ (bytes, expected);
}
