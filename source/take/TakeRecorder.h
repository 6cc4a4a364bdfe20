#pragma once

#include "take/PlayedEvent.h"
#include "take/Take.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <vector>

namespace tv16
{
// The message thread's memory of what was played: a bounded history of notes and chords, and
// the current take inside it. Not thread safe: one thread (the message thread) feeds and asks.
class TakeRecorder
{
public:
    // The history keeps the last this many notes and chords (older ones are forgotten), which
    // is more than ten minutes of all but the densest playing; memory stays bounded.
    static constexpr size_t kMaxNotes = 20000;
    static constexpr size_t kMaxChords = 20000;
    static constexpr double kPauseSeconds = 4.0;  // this long with no note sounding starts a new take

    void add (const PlayedEvent& e);

    // The take's chords, newest first, at most max of them.
    std::vector<std::string> recentChords (size_t max) const;

    // The take up to nowSample; notes still held end there.
    Take currentTake (int64_t nowSample) const;

    // Forgets the current take: the next note starts a new one.
    void clearTake();

    // Times of a take are the processor's clock; after the host restarted that clock (a new
    // sample rate, say) later times move on by this much, so the history stays in order.
    int64_t clockShift() const noexcept { return timeShift; }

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
    };

    static constexpr int64_t kNone = -1;

    void noteOn (const PlayedEvent& e, int64_t t);
    void noteOff (const PlayedEvent& e, int64_t t);
    void chord (const PlayedEvent& e, int64_t t);
    void endNote (uint64_t id, int64_t t);
    void forgetOld();
    bool inTake (const TakeChord& c) const noexcept;
    size_t takeFirstIndex() const noexcept;

    std::deque<Note> notes;           // by start time
    std::deque<TakeChord> chords;     // by time
    uint64_t firstNoteId = 0;         // id of notes.front(); ids only grow
    int64_t soundingId[128];          // id of the sounding note per pitch, kNone when none
    int numSounding = 0;
    int64_t silentSince = 0;          // when the last sounding note ended
    bool everPlayed = false;
    bool takeOpen = false;            // false before any note and after a clear
    uint64_t takeStartId = 0;         // id of the take's first note
    int64_t takeChordsFrom = std::numeric_limits<int64_t>::min();  // chords from here on are the take's
    bool takeChordsFromSet = true;    // fixed by a clear (or the start) rather than by a pause
    int64_t latest = 0;               // newest time seen (shifted)
    int64_t latestNote = 0;           // newest note time seen (shifted)
    int64_t timeShift = 0;            // added to incoming times after the processor's clock restarted

public:
    TakeRecorder() noexcept
    {
        for (auto& s : soundingId)
            s = kNone;
    }
};
} // namespace tv16
