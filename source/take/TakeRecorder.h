#pragma once

#include "take/PlayedEvent.h"
#include "take/Take.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace tv16
{
// The message thread's memory of what was played: a bounded history of notes and chords, and
// the current take inside it. Not thread safe: one thread (the message thread) feeds and asks.
class TakeRecorder
{
public:
    // The history keeps at least the last ten minutes or this many notes, whichever is
    // smaller; older notes and chords are forgotten, so memory stays bounded.
    static constexpr size_t kMaxNotes = 20000;
    static constexpr size_t kMaxChords = 20000;
    static constexpr double kHistorySeconds = 600.0;
    static constexpr double kPauseSeconds = 4.0;  // this long with no note sounding starts a new take

    void add (const PlayedEvent& e);

    // The take's chords, newest first, at most max of them.
    std::vector<std::string> recentChords (size_t max) const;

    // The take up to nowSample; notes still held end there.
    Take currentTake (int64_t nowSample) const;

    // Forgets the current take: the next note starts a new one.
    void clearTake();

    // The newest sample time seen (an export "now" when the audio clock is not at hand).
    int64_t latestSample() const noexcept { return latest; }

    size_t historyNotes() const noexcept { return notes.size(); }
    size_t historyChords() const noexcept { return chords.size(); }
    size_t takeChordCount() const noexcept;

private:
    struct Note
    {
        TakeNote n;
        double bpm = 120.0;
        double sampleRate = 48000.0;
        double barStartBeat = 0.0;
        bool sounding = false;
    };

    void noteOn (const PlayedEvent& e);
    void noteOff (const PlayedEvent& e);
    void chord (const PlayedEvent& e);
    void endAllSounding (int64_t sample, double beat);
    void forgetOld();
    Note* soundingNote (int note) noexcept;

    std::deque<Note> notes;         // by start time
    std::deque<TakeChord> chords;   // by time
    uint64_t firstNoteId = 0;       // id of notes.front(); ids only grow
    int64_t soundingId[128];        // id of the sounding note per pitch, -1 when none
    int numSounding = 0;
    bool anyNote = false;
    int64_t silentSince = 0;        // when the last sounding note ended
    uint64_t takeStartId = 0;       // id of the take's first note
    bool takeOpen = false;          // false after a clear or before any note
    int64_t takeChordsFrom = 0;     // chords at or after this time belong to the take
    bool noteOnSinceChord = true;
    int64_t latest = 0;
    double sampleRate = 48000.0;

public:
    TakeRecorder() noexcept
    {
        for (auto& s : soundingId)
            s = -1;
    }
};
} // namespace tv16
