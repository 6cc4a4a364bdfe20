/*
 * Turns a Standard MIDI File into a Performance. loadMidiFile checks the path and reads the bytes,
 * then parseMidiFile checks the header's time division. For metrical files it builds a tempo map
 * from the file's tempo events and converts each event's tick time to seconds through that map.
 * Only channel messages are kept, with every track merged into one time-sorted list. Every event,
 * meta events included, counts toward the end time.
 */
#include "MidiFileInput.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

namespace tv16::render
{
namespace
{
    // A status byte from 0x80 to 0xEF is a channel message; meta events (0xFF) and system messages
    // fall outside.
    bool isChannelMessage (const juce::MidiMessage& m)
    {
        const auto* data = m.getRawData();
        return m.getRawDataSize() > 0 && data[0] >= 0x80 && data[0] < 0xf0;
    }
} // namespace

bool parseMidiFile (const juce::MemoryBlock& bytes, const juce::String& name, double initialBpm,
                    Performance& out, juce::String& error)
{
    juce::MidiFile file;
    juce::MemoryInputStream stream (bytes, false);
    if (! file.readFrom (stream, false))
    {
        error = "'" + name + "' is not a valid Standard MIDI File (bad header or truncated chunk)";
        return false;
    }
    if (file.getNumTracks() == 0)
    {
        error = "'" + name + "' is not a valid Standard MIDI File (it holds no track)";
        return false;
    }
    // A positive value is ticks per quarter note. A negative value is SMPTE: the high byte holds
    // the negated frame rate and the low byte holds the ticks per frame.
    const int timeFormat = file.getTimeFormat();
    if (timeFormat == 0)
    {
        error = "'" + name + "' is not a valid Standard MIDI File (time division is 0)";
        return false;
    }

    // SMPTE division: the frame rate (24, 25, 29 or 30, negated) and the ticks per frame.
    const int framesPerSecond = -(timeFormat >> 8);
    // Only checked for SMPTE: the frame rate must be 24, 25, 29 or 30 and the ticks per frame
    // nonzero, or secondsPerTick below would divide by zero.
    if (timeFormat < 0 && ((timeFormat & 0xff) == 0 || (framesPerSecond != 24 && framesPerSecond != 25
                                                          && framesPerSecond != 29 && framesPerSecond != 30)))
    {
        error = "'" + name + "' is not a valid Standard MIDI File (bad SMPTE time division)";
        return false;
    }

    Performance perf;
    perf.title = juce::File::createFileWithoutCheckingPath (name).getFileName();
    perf.tempo = TempoMap (initialBpm);

    // Metrical files count ticks per quarter note; SMPTE files count frames and ignore tempo.
    const bool metrical = timeFormat > 0;
    // The 0x7fff mask keeps the 15-bit tick count; with 480, tick 960 is beat 2.
    const double ticksPerBeat = metrical ? static_cast<double> (timeFormat & 0x7fff) : 0.0;
    // For example, 25 frames of 40 ticks gives 1 / (25 * 40) = 0.001 s per tick.
    const double secondsPerTick = metrical ? 0.0
                                           : 1.0 / (framesPerSecond * (timeFormat & 0xff));

    if (metrical)
    {
        juce::MidiMessageSequence tempoEvents;
        file.findAllTempoEvents (tempoEvents);
        tempoEvents.sort();
        // Sorted first so the changes reach the tempo map in time order. A change at tick 960 with
        // 480 ticks per beat falls at beat 2, and 0.5 s per quarter becomes 60 / 0.5 = 120 bpm.
        // Events with no positive length are skipped.
        for (const auto* e : tempoEvents)
        {
            const double secondsPerBeat = e->message.getTempoSecondsPerQuarterNote();
            if (secondsPerBeat > 0.0)
                perf.tempo.addChange (e->message.getTimeStamp() / ticksPerBeat, 60.0 / secondsPerBeat);
        }
    }

    // The tempo map must be complete before this is first called, since it converts through it.
    const auto toSeconds = [&] (double ticks)
    {
        return metrical ? perf.tempo.secondsAtBeat (ticks / ticksPerBeat) : ticks * secondsPerTick;
    };

    double end = 0.0;
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        for (const auto* e : *file.getTrack (t))
        {
            // end follows every event, meta events such as end-of-track included, so trailing
            // silence in the file counts toward the length.
            const double seconds = toSeconds (e->message.getTimeStamp());
            end = std::max (end, seconds);
            if (isChannelMessage (e->message))
            {
                // The copy carries the time in seconds, so the message and its entry agree.
                auto message = e->message;
                message.setTimeStamp (seconds);
                perf.midi.push_back ({ seconds, message });
            }
        }
    }

    // Tracks merged in time.
    sortByTime (perf.midi);

    perf.endSeconds = end;
    // out is assigned only here, so every failure path leaves it unchanged.
    out = std::move (perf);
    return true;
}

// Existence and directory are checked first, so the error names the cause rather than a generic
// open failure. The full path then names the file in parse errors.
bool loadMidiFile (const juce::File& file, double initialBpm, Performance& out, juce::String& error)
{
    const auto path = file.getFullPathName();
    if (! file.exists())
    {
        error = "cannot read MIDI file '" + path + "': no such file";
        return false;
    }
    if (file.isDirectory())
    {
        error = "cannot read MIDI file '" + path + "': it is a directory";
        return false;
    }
    juce::FileInputStream stream (file);
    if (! stream.openedOk())
    {
        error = "cannot read MIDI file '" + path + "': " + stream.getStatus().getErrorMessage();
        return false;
    }
    juce::MemoryBlock bytes;
    stream.readIntoMemoryBlock (bytes);
    if (stream.getStatus().failed())
    {
        error = "cannot read MIDI file '" + path + "': " + stream.getStatus().getErrorMessage();
        return false;
    }
    return parseMidiFile (bytes, path, initialBpm, out, error);
}
} // namespace tv16::render
