#include "take/TakeRecorder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tv16
{
void TakeRecorder::add (const PlayedEvent& e)
{
    int64_t t = e.sample + timeShift;

    // Notes arrive in time order and a chord never before a note already seen, unless the
    // processor's clock started again: move on past everything kept, by more than a pause, so
    // the history stays in order and the next note starts a new take.
    if (everPlayed && t < latestNote)
    {
        for (int pitch = 0; pitch < 128; ++pitch)
            if (soundingId[pitch] != kNone)
                endNote (static_cast<uint64_t> (soundingId[pitch]), latest);
        const auto pause = static_cast<int64_t> (std::ceil (kPauseSeconds * std::max (1.0, e.sampleRate)));
        timeShift += latest - t + pause;
        t = e.sample + timeShift;
    }
    latest = std::max (latest, t);

    switch (e.kind)
    {
        case PlayedEvent::Kind::noteOn: noteOn (e, t); break;
        case PlayedEvent::Kind::noteOff: noteOff (e, t); break;
        case PlayedEvent::Kind::chord: chord (e, t); break;
    }
}

void TakeRecorder::noteOn (const PlayedEvent& e, int64_t t)
{
    latestNote = t;
    const int pitch = e.note & 0x7f;
    // A note struck again while it sounds ends there (the MIDI output always sends the off
    // first; this keeps the history sane whatever comes).
    if (soundingId[pitch] != kNone)
        endNote (static_cast<uint64_t> (soundingId[pitch]), t);

    const uint64_t id = firstNoteId + notes.size();
    const double pauseSamples = kPauseSeconds * e.sampleRate;
    if (! takeOpen || (numSounding == 0 && static_cast<double> (t - silentSince) >= pauseSamples))
    {
        // Chords published since the silence began (or since the clear) are this take's.
        if (! takeChordsFromSet)
            takeChordsFrom = everPlayed ? silentSince : std::numeric_limits<int64_t>::min();
        takeChordsFromSet = false;
        takeStartId = id;
        takeOpen = true;
    }

    Note n;
    n.n.note = pitch;
    n.n.velocity = e.velocity;
    n.n.startSample = t;
    n.n.endSample = t;
    n.n.startBeat = e.ppq;
    n.n.heldAtEnd = true;
    n.bpm = e.bpm;
    n.sampleRate = e.sampleRate;
    n.barStartBeat = e.barStartPpq;
    notes.push_back (n);

    soundingId[pitch] = static_cast<int64_t> (id);
    ++numSounding;
    everPlayed = true;
    forgetOld();
}

void TakeRecorder::noteOff (const PlayedEvent& e, int64_t t)
{
    latestNote = t;
    const int pitch = e.note & 0x7f;
    if (soundingId[pitch] == kNone)
        return;
    const auto id = static_cast<uint64_t> (soundingId[pitch]);
    if (id >= firstNoteId)
        notes[id - firstNoteId].n.endBeat = e.ppq;
    endNote (id, t);
}

void TakeRecorder::endNote (uint64_t id, int64_t t)
{
    if (id >= firstNoteId && id - firstNoteId < notes.size())
    {
        auto& n = notes[id - firstNoteId].n;
        n.endSample = std::max (n.startSample, t);
        n.heldAtEnd = false;
        soundingId[n.note] = kNone;
    }
    else
    {
        for (auto& s : soundingId)
            if (s == static_cast<int64_t> (id))
                s = kNone;
    }
    if (--numSounding <= 0)
    {
        numSounding = 0;
        silentSince = t;
    }
}

void TakeRecorder::chord (const PlayedEvent& e, int64_t t)
{
    const size_t length = std::find (e.name, e.name + PlayedEvent::kNameCapacity, '\0') - e.name;
    std::string name (e.name, length);

    if (! chords.empty())
    {
        auto& last = chords.back();
        // Published again within the same block (a re-voice of several held chords): the chord
        // line shows the last one, and so does the history.
        if (t <= last.sample)
        {
            last.name = std::move (name);
            last.beat = t < last.sample ? e.ppq : last.beat;
            last.sample = std::min (last.sample, t);
            return;
        }
        // Re-voiced into the chord it already was (a latch switched, say): nothing new was heard.
        if (e.velocity == 0 && last.name == name)
            return;
    }

    chords.push_back ({ t, e.ppq, std::move (name) });
    while (chords.size() > kMaxChords)
        chords.pop_front();
}

void TakeRecorder::forgetOld()
{
    while (notes.size() > kMaxNotes)
    {
        const auto& front = notes.front().n;
        if (soundingId[front.note] == static_cast<int64_t> (firstNoteId))
        {
            // Forgotten while it still sounds: its off finds nothing to end, but it still counts.
            soundingId[front.note] = kNone;
            if (--numSounding <= 0)
            {
                numSounding = 0;
                silentSince = latest;
            }
        }
        notes.pop_front();
        ++firstNoteId;
    }
}

size_t TakeRecorder::takeFirstIndex() const noexcept
{
    return takeStartId > firstNoteId ? static_cast<size_t> (takeStartId - firstNoteId) : 0;
}

bool TakeRecorder::inTake (const TakeChord& c) const noexcept
{
    if (takeChordsFromSet)
        return c.sample >= takeChordsFrom;  // cleared, no note yet: chords since the clear
    if (! takeOpen)
        return false;
    if (c.sample < takeChordsFrom)
        return false;
    // When the take's start has been forgotten, so are the chords before the oldest note.
    if (takeStartId < firstNoteId && ! notes.empty())
        return c.sample >= notes.front().n.startSample;
    return true;
}

std::vector<std::string> TakeRecorder::recentChords (size_t max) const
{
    std::vector<std::string> names;
    for (auto it = chords.rbegin(); it != chords.rend() && names.size() < max; ++it)
    {
        if (! inTake (*it))
            break;
        names.push_back (it->name);
    }
    return names;
}

size_t TakeRecorder::takeChordCount() const noexcept
{
    size_t count = 0;
    for (auto it = chords.rbegin(); it != chords.rend() && inTake (*it); ++it)
        ++count;
    return count;
}

Take TakeRecorder::currentTake (int64_t nowSample) const
{
    Take take;
    size_t firstChord = chords.size();
    while (firstChord > 0 && inTake (chords[firstChord - 1]))
        --firstChord;
    take.chords.assign (chords.begin() + static_cast<std::ptrdiff_t> (firstChord), chords.end());

    if (! takeOpen || notes.empty())
        return take;

    const size_t first = takeFirstIndex();
    if (first >= notes.size())
        return take;

    const auto& head = notes[first];
    take.sampleRate = head.sampleRate;
    take.bpm = head.bpm;
    take.startSample = head.n.startSample;
    take.startBeat = head.n.startBeat;
    take.barStartBeat = head.barStartBeat;

    int64_t end = std::max (nowSample + timeShift, latest);
    take.endSample = end;
    take.notes.reserve (notes.size() - first);
    for (size_t i = first; i < notes.size(); ++i)
    {
        TakeNote n = notes[i].n;
        if (n.heldAtEnd)
        {
            n.endSample = std::max (n.startSample, end);
            if (n.startBeat == n.startBeat)
                n.endBeat = n.startBeat + static_cast<double> (n.endSample - n.startSample) / notes[i].sampleRate * notes[i].bpm / 60.0;
        }
        take.notes.push_back (n);
    }
    return take;
}

void TakeRecorder::clearTake()
{
    takeOpen = false;
    takeChordsFrom = latest + 1;
    takeChordsFromSet = true;
}
} // namespace tv16
