#include "MidiFileOutput.h"

#include "WavOutput.h"

#include <cmath>

namespace tv16::render
{
void MidiFileOutput::add (juce::int64 sampleTime, const juce::MidiMessage& message)
{
    if (message.isNoteOn())
        ++notesOn;
    events.push_back ({ sampleTime, message });
}

juce::MidiFile MidiFileOutput::build (const TempoMap& tempo, double sampleRate, juce::int64 endSample) const
{
    const auto tickAt = [&] (juce::int64 sample)
    {
        return std::round (tempo.beatAtSeconds (static_cast<double> (sample) / sampleRate) * kTicksPerQuarter);
    };

    juce::MidiMessageSequence tempoTrack;
    {
        auto name = juce::MidiMessage::textMetaEvent (3, "TORVAL-16");
        name.setTimeStamp (0.0);
        tempoTrack.addEvent (name);
        auto signature = juce::MidiMessage::timeSignatureMetaEvent (4, 4);
        signature.setTimeStamp (0.0);
        tempoTrack.addEvent (signature);
        for (const auto& c : tempo.changes())
        {
            auto m = juce::MidiMessage::tempoMetaEvent (static_cast<int> (std::lround (60.0e6 / c.bpm)));
            m.setTimeStamp (std::round (c.beat * kTicksPerQuarter));
            tempoTrack.addEvent (m);
        }
    }

    juce::MidiMessageSequence notes;
    {
        auto name = juce::MidiMessage::textMetaEvent (3, "TORVAL-16 notes");
        name.setTimeStamp (0.0);
        notes.addEvent (name);
    }
    bool sounding[16][128] = {};
    for (const auto& e : events)
    {
        auto m = e.message;
        m.setTimeStamp (tickAt (e.sample));
        if (m.isNoteOn())
            sounding[m.getChannel() - 1][m.getNoteNumber()] = true;
        else if (m.isNoteOff())
            sounding[m.getChannel() - 1][m.getNoteNumber()] = false;
        notes.addEvent (m);
    }
    const double endTick = tickAt (endSample);
    for (int ch = 0; ch < 16; ++ch)
        for (int note = 0; note < 128; ++note)
            if (sounding[ch][note])
                notes.addEvent (juce::MidiMessage::noteOff (ch + 1, note).withTimeStamp (endTick));
    notes.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (endTick));
    tempoTrack.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (endTick));

    juce::MidiFile file;
    file.setTicksPerQuarterNote (kTicksPerQuarter);
    file.addTrack (tempoTrack);
    file.addTrack (notes);
    return file;
}

std::unique_ptr<juce::TemporaryFile> MidiFileOutput::writeTemporary (const juce::File& target, const TempoMap& tempo,
                                                                     double sampleRate, juce::int64 endSample,
                                                                     juce::String& error) const
{
    if (! checkWritable (target, error))
        return nullptr;
    auto temp = std::make_unique<juce::TemporaryFile> (target, juce::TemporaryFile::useHiddenFile);
    juce::FileOutputStream out (temp->getFile());
    const bool written = out.openedOk() && build (tempo, sampleRate, endSample).writeTo (out, 1);
    out.flush();
    if (! written || out.getStatus().failed())
    {
        error = "cannot write '" + target.getFullPathName() + "': " + out.getStatus().getErrorMessage();
        return nullptr;
    }
    return temp;
}
} // namespace tv16::render
