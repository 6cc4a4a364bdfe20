// What a player gets back: the take since the last pause, its chords, bounded history.
#include "TakeTestEvents.h"
#include "take/TakeRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using tv16::Take;
using tv16::TakeRecorder;
using tv16::test::Clock;

namespace
{
// A chord struck at `at` and released `length` samples later, with its name published first.
void strike (TakeRecorder& r, const Clock& c, int64_t at, int64_t length, const char* name, std::vector<int> notes)
{
    // Every note starts at `at`, and all releases at `at + length` come after all starts.
    r.add (c.chord (at, name));
    for (int n : notes)
        r.add (c.on (at, n));
    for (int n : notes)
        r.add (c.off (at + length, n));
}

std::vector<std::string> names (const Take& take)
{
    std::vector<std::string> out;
    for (const auto& ch : take.chords)
        out.push_back (ch.name);
    return out;
}
} // namespace

// Dm sounds from 1000 to 25000, and the silence counts from that release to the Gm7 strike. Four
// seconds is c.seconds(4.0) = 192000 samples. One sample less keeps both chords and 3 + 4 = 7
// notes from sample 1000; exactly four seconds leaves only Gm7's 4 notes, starting at `second`.
TEST (Take, APauseOfFourSecondsStartsANewTakeAndAShorterOneDoesNot)
{
    const Clock c;
    const int64_t fourSeconds = c.seconds (4.0);
    struct Case
    {
        const char* what;
        int64_t silence;
        std::vector<std::string> takeChords;
    };
    const Case cases[] = {
        { "a breath between chords", c.seconds (0.5), { "Dm", "Gm7" } },
        { "a sample short of four seconds", fourSeconds - 1, { "Dm", "Gm7" } },
        { "exactly four seconds", fourSeconds, { "Gm7" } },
        { "a long pause", c.seconds (30.0), { "Gm7" } },
    };
    for (const auto& k : cases)
    {
        TakeRecorder r;
        strike (r, c, 1000, 24000, "Dm", { 62, 65, 69 });
        const int64_t second = 1000 + 24000 + k.silence;
        strike (r, c, second, 24000, "Gm7", { 55, 62, 65, 67 });
        // The export comes one second after the Gm7 strike, after its release, so no note is still
        // held.
        const auto take = r.currentTake (second + 48000);
        EXPECT_EQ (names (take), k.takeChords) << k.what;
        EXPECT_EQ (take.notes.size(), k.takeChords.size() == 2 ? 7u : 4u) << k.what;
        EXPECT_EQ (take.startSample, k.takeChords.size() == 2 ? 1000 : second) << k.what;
    }
}

// The pedal note sounds from 2000 until 11 s, so nothing stays silent for four seconds even though
// F comes ten seconds after Dm.
TEST (Take, ANoteHeldThroughALongSilenceKeepsTheTakeGoing)
{
    const Clock c;
    TakeRecorder r;
    strike (r, c, 0, 1000, "Dm", { 62 });
    r.add (c.on (2000, 50));              // a pedal note held for ten seconds
    r.add (c.chord (c.seconds (10.0), "F"));
    r.add (c.on (c.seconds (10.0), 65));
    r.add (c.off (c.seconds (10.5), 65));
    r.add (c.off (c.seconds (11.0), 50));
    EXPECT_EQ (names (r.currentTake (c.seconds (12.0))), (std::vector<std::string> { "Dm", "F" }));
}

TEST (Take, NotesStillHeldEndAtTheTimeOfTheExport)
{
    const Clock c;
    TakeRecorder r;
    r.add (c.chord (100, "C"));
    r.add (c.on (100, 60, 90));
    r.add (c.on (200, 64, 80));
    r.add (c.off (5000, 64));

    // Exporting at two different times shows the held note is not closed by the first export: each
    // call ends it at its own `now`.
    for (const int64_t now : { int64_t { 6000 }, int64_t { 96000 } })
    {
        const auto take = r.currentTake (now);
        ASSERT_EQ (take.notes.size(), 2u);
        EXPECT_EQ (take.notes[0].note, 60);
        EXPECT_EQ (take.notes[0].velocity, 90);
        EXPECT_TRUE (take.notes[0].heldAtEnd);
        EXPECT_EQ (take.notes[0].endSample, now);
        EXPECT_FALSE (take.notes[1].heldAtEnd);
        EXPECT_EQ (take.notes[1].endSample, 5000);
        EXPECT_EQ (take.endSample, now);
    }
}

// Am ends at sample 1000, and the progression starts at 10 s, so the pause puts Am in an earlier
// take. Chords are 24000 samples apart and held for 20000.
TEST (Take, ChordsComeBackNewestFirstAndOnlyFromTheTake)
{
    const Clock c;
    TakeRecorder r;
    strike (r, c, 0, 1000, "Am", { 57 });   // an earlier take
    const char* progression[] = { "Dm", "Gm7", "C", "F", "Bb", "Edim", "A7" };
    int64_t t = c.seconds (10.0);
    for (const char* name : progression)
    {
        strike (r, c, t, 20000, name, { 62, 65 });
        t += 24000;
    }
    // Newest first, limited to three. Asking for 16 returns only the seven chords of this take,
    // never Am.
    EXPECT_EQ (r.recentChords (3), (std::vector<std::string> { "A7", "Edim", "Bb" }));
    EXPECT_EQ (r.recentChords (16).size(), 7u);
    EXPECT_EQ (r.takeChordCount(), 7u);
    EXPECT_EQ (r.currentTake (t).chordCount(), 7);
}

// Gm and Gm7 are published at the same sample 5000 with velocity 0, and only Gm7 is listed. The
// unchanged Gm7 at 9000 adds nothing, while the struck Gm7 at 12000, with velocity 100, adds a
// second entry.
TEST (Take, AChordIsListedOnceForOneMomentOrARevoiceThatChangesNothing)
{
    const Clock c;
    TakeRecorder r;
    strike (r, c, 0, 1000, "Dm", { 62 });
    // Re-voicing two held chords in one block publishes both; the line shows the last.
    r.add (c.chord (5000, "Gm", 0));
    r.add (c.chord (5000, "Gm7", 0));
    r.add (c.on (5000, 67));
    // The same chord re-voiced with nothing changed (a latch switched).
    r.add (c.chord (9000, "Gm7", 0));
    // Struck again: a player hears it twice, the history lists it twice.
    r.add (c.chord (12000, "Gm7", 100));
    r.add (c.off (14000, 67));
    EXPECT_EQ (r.recentChords (16), (std::vector<std::string> { "Gm7", "Gm7", "Dm" }));
}

// After clearTake, F starts only 2000 samples after Dm's release, well short of a pause, yet it
// must begin a take of its own.
TEST (Take, ClearingForgetsTheTakeAndTheNextNoteStartsANewOne)
{
    const Clock c;
    TakeRecorder r;
    strike (r, c, 0, 1000, "Dm", { 62 });
    r.clearTake();
    EXPECT_TRUE (r.currentTake (2000).empty());
    EXPECT_TRUE (r.recentChords (16).empty());

    strike (r, c, 3000, 1000, "F", { 65 });   // well within four seconds, still a new take
    const auto take = r.currentTake (5000);
    EXPECT_EQ (names (take), (std::vector<std::string> { "F" }));
    ASSERT_EQ (take.notes.size(), 1u);
    EXPECT_EQ (take.notes[0].note, 65);
}

// At 90 BPM, a note at sample 4800 (0.1 s) lies 0.15 beats past 17.5, at 17.65. With the bar
// starting at 16, the lead-in is 1.5 + 0.15 = 1.65 beats.
TEST (Take, BeatsAreKeptWhenTheHostReportsAPosition)
{
    Clock c;
    c.bpm = 90.0;
    c.ppqAtZero = 17.5;  // mid-bar: the bar started at 16
    TakeRecorder r;
    strike (r, c, 4800, 9600, "Em", { 64 });
    const auto take = r.currentTake (20000);
    ASSERT_EQ (take.notes.size(), 1u);
    EXPECT_DOUBLE_EQ (take.notes[0].startBeat, c.ppqAt (4800));
    EXPECT_DOUBLE_EQ (take.notes[0].endBeat, c.ppqAt (14400));
    EXPECT_DOUBLE_EQ (take.barStartBeat, 16.0);
    EXPECT_NEAR (take.leadInBeats(), 1.5 + 4800.0 / 48000.0 * 1.5, 1e-12);
    EXPECT_DOUBLE_EQ (take.bpm, 90.0);

    // Without a host position, the beat fields stay NaN and the lead-in is 0.
    TakeRecorder noHost;
    strike (noHost, Clock {}, 4800, 9600, "Em", { 64 });
    const auto plain = noHost.currentTake (20000);
    EXPECT_FALSE (plain.hasHostPosition());
    EXPECT_TRUE (std::isnan (plain.notes[0].startBeat));
    EXPECT_EQ (plain.leadInBeats(), 0.0);
}

// At 120 BPM and 48 kHz one beat is 24000 samples. With a host at 2.0, the bar starts at 0: a
// 2-beat note ends at beat 4 (1 bar) and a 3-beat note at beat 5 (2 bars). At 6.0, the bar starts
// at 4 and the note ends at 36, which is 8 bars.
TEST (Take, BarsCountFromTheFirstNotesBarLine)
{
    struct Case
    {
        double ppqAtZero;  // NaN: no host position
        double lengthBeats;
        int bars;
    };
    const double none = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        { none, 4.0, 1 }, { none, 4.5, 2 }, { none, 32.0, 8 }, { 2.0, 2.0, 1 }, { 2.0, 3.0, 2 }, { 6.0, 30.0, 8 },
    };
    for (const auto& k : cases)
    {
        Clock c;
        c.ppqAtZero = k.ppqAtZero;
        TakeRecorder r;
        r.add (c.on (0, 60));
        r.add (c.off (static_cast<int64_t> (k.lengthBeats * 24000), 60));
        // The export comes at 100 s, long after the release, so only the played length counts.
        EXPECT_EQ (r.currentTake (c.seconds (100.0)).bars(), k.bars) << "start " << k.ppqAtZero << ", " << k.lengthBeats << " beats";
    }
}

TEST (Take, AnHourOfArpeggioKeepsTheNewestNotesInBoundedMemory)
{
    // Sixteenths at 120 BPM and a dense 1/64 run: both stay within the bound, and the history
    // holds at least ten minutes or the maximum number of notes, whichever is less.
    struct Case
    {
        double notesPerSecond;
    };
    for (const Case k : { Case { 8.0 }, Case { 64.0 } })
    {
        const Clock c;
        TakeRecorder r;
        // 48000 / 8 gives a step of 6000 samples, and 48000 / 64 gives 750. Each note is released
        // half a step after it starts.
        const int64_t step = static_cast<int64_t> (c.sampleRate / k.notesPerSecond);
        const int64_t hour = c.seconds (3600.0);
        const char* chordNames[] = { "Dm", "Gm7", "C", "F" };
        int64_t count = 0;
        size_t largest = 0;
        for (int64_t t = 0; t < hour; t += step, ++count)
        {
            // A new chord is published every 16 notes, cycling through the four names.
            if (count % 16 == 0)
                r.add (c.chord (t, chordNames[(count / 16) % 4]));
            r.add (c.on (t, 60 + static_cast<int> (count % 12)));
            r.add (c.off (t + step / 2, 60 + static_cast<int> (count % 12)));
            // Tracks the largest number of stored notes plus chords at any point, not just at the
            // end.
            largest = std::max (largest, r.historyNotes() + r.historyChords());
        }

        EXPECT_LE (r.historyNotes(), TakeRecorder::kMaxNotes);
        EXPECT_LE (r.historyChords(), TakeRecorder::kMaxChords);
        EXPECT_LE (largest, TakeRecorder::kMaxNotes + TakeRecorder::kMaxChords);

        const auto take = r.currentTake (hour);
        const auto kept = static_cast<double> (take.notes.size());
        const double tenMinutes = 600.0 * k.notesPerSecond;
        // At 8 notes a second, ten minutes is 4800 notes. The history must keep at least that, or
        // kMaxNotes if that is smaller.
        EXPECT_GE (kept, std::min (tenMinutes, static_cast<double> (TakeRecorder::kMaxNotes))) << k.notesPerSecond;
        // The newest note is the last one played, and the take's chords are the ones of its notes.
        EXPECT_EQ (take.notes.back().startSample, (count - 1) * step);
        ASSERT_FALSE (take.chords.empty());
        EXPECT_GE (take.chords.front().sample, take.notes.front().startSample);
        // The last note is number count − 1, so the newest chord is name ((count − 1) / 16) mod 4.
        EXPECT_EQ (r.recentChords (1).front(), chordNames[((count - 1) / 16) % 4]);
    }
}

TEST (Take, AHostRestartingTheClockStartsANewTakeAndKeepsTheOldOneInHistory)
{
    const Clock c;
    TakeRecorder r;
    strike (r, c, c.seconds (50.0), 2000, "Dm", { 62 });
    r.add (c.on (c.seconds (50.1), 65));      // still held when the host restarts
    // The clock restarts: sample 100 comes after events at 50 s, and the recorder must treat this
    // as a new take rather than a long backward gap.
    strike (r, c, 100, 2000, "F", { 65, 69 }); // the clock started again from zero

    const auto take = r.currentTake (3000);
    EXPECT_EQ (names (take), (std::vector<std::string> { "F" }));
    ASSERT_EQ (take.notes.size(), 2u);
    // Both ends of the note are shifted equally, so its length stays 2000 samples.
    EXPECT_EQ (take.notes[1].endSample - take.notes[1].startSample, 2000);
    // The take's start is shifted by clockShift(). Removing the shift gives back the 100 the
    // events carried.
    EXPECT_EQ (take.startSample - r.clockShift(), 100);
    // History keeps all four notes: 62, the held 65, and the new 65 and 69.
    EXPECT_EQ (r.historyNotes(), 4u);
}
