/*
 * Records MIDI messages as raw bytes with their sample times. On build, it converts those times to
 * ticks through the tempo map and writes a type 1 file through MidiFileWriter. The first track
 * holds the name, a 4/4 time signature and the tempo changes. The second holds the recorded events
 * in the order added, followed by note-offs for notes still on.
 */
#include "MidiFileOutput.h"

#include <cmath>

namespace tv16::render
{
void MidiFileOutput::add (juce::int64 sampleTime, const juce::MidiMessage& message)
{
    if (message.isNoteOn())
        ++notesOn;
    const auto* data = message.getRawData();
    events.push_back ({ sampleTime, std::vector<uint8_t> (data, data + message.getRawDataSize()) });
}

std::vector<uint8_t> MidiFileOutput::build (const TempoMap& tempo, double sampleRate, juce::int64 endSample) const
{
    // Sample to seconds to beat to tick, rounded. At 48000 Hz and a steady 120 bpm, sample 24000
    // is beat 1, which is tick kTicksPerQuarter.
    const auto tickAt = [&] (juce::int64 sample)
    {
        return static_cast<int64_t> (std::round (tempo.beatAtSeconds (static_cast<double> (sample) / sampleRate) * kTicksPerQuarter));
    };

    MidiFileWriter writer;
    const auto endTick = tickAt (endSample);

    auto& tempoTrack = writer.addTrack();
    tempoTrack.trackName (0, "TORVAL-16");
    tempoTrack.timeSignature (0, 4, 4);
    for (const auto& c : tempo.changes())
        tempoTrack.tempo (static_cast<int64_t> (std::round (c.beat * kTicksPerQuarter)), c.bpm);
    tempoTrack.endOfTrack (endTick);

    auto& notes = writer.addTrack();
    notes.trackName (0, "TORVAL-16 notes");
    // On/off state per channel and note. A note-on with velocity 0 counts as off, so only notes
    // left on get a closing note-off at endTick.
    bool sounding[16][128] = {};
    for (const auto& e : events)
    {
        const auto status = e.bytes.empty() ? 0 : e.bytes[0] & 0xf0;
        if (e.bytes.size() >= 3 && (status == 0x90 || status == 0x80))
            sounding[e.bytes[0] & 0x0f][e.bytes[1] & 0x7f] = status == 0x90 && e.bytes[2] > 0;
        notes.add (tickAt (e.sample), e.bytes.data(), e.bytes.size());
    }
    // Nothing left hanging: notes still sounding end with the performance.
    for (int ch = 0; ch < 16; ++ch)
        for (int note = 0; note < 128; ++note)
            if (sounding[ch][note])
                notes.noteOff (endTick, ch + 1, note);
    notes.endOfTrack (endTick);

    return writer.write (1);
}
} // namespace tv16::render
