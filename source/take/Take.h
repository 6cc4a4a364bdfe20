#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tv16
{
// One note of a take. Times in samples of the processor's clock; beats are the host's
// position in quarter notes, NaN when the host reported none.
struct TakeNote
{
    int note = 0;
    int velocity = 0;
    int64_t startSample = 0;
    int64_t endSample = 0;
    double startBeat = std::numeric_limits<double>::quiet_NaN();
    double endBeat = std::numeric_limits<double>::quiet_NaN();
    bool heldAtEnd = false;  // still sounding: it ends at the take's end
};

// A chord the instrument published for the chord line, with the same name text.
struct TakeChord
{
    int64_t sample = 0;
    double beat = std::numeric_limits<double>::quiet_NaN();
    std::string name;
};

// What was played since the first note after a pause of at least four seconds, up to now.
struct Take
{
    std::vector<TakeNote> notes;    // by start time
    std::vector<TakeChord> chords;  // oldest first
    double sampleRate = 48000.0;
    double bpm = 120.0;             // the host tempo at the first note (120 when it reported none)
    int64_t startSample = 0;        // the first note
    int64_t endSample = 0;          // the time the take was asked for (the export time)
    double startBeat = std::numeric_limits<double>::quiet_NaN();          // the first note's host position
    double barStartBeat = std::numeric_limits<double>::quiet_NaN();       // the start of its bar

    bool empty() const noexcept { return notes.empty(); }
    bool hasHostPosition() const noexcept { return startBeat == startBeat; }
    int chordCount() const noexcept { return static_cast<int> (chords.size()); }

    // Beats between the start of the first note's bar and the first note (0 without a host
    // position): where the first note lands in a file that starts at a bar line.
    double leadInBeats() const noexcept;

    // Length in 4/4 bars from the first note's bar line to the end, rounded up (0 when empty).
    int bars() const noexcept;
};

// "Dm | Gm7 | C | F": the take's chord names in playing order.
std::string takeChordNames (const Take& take);

// "D minor - Dm Gm7 C F.mid": the key and the first chords, safe as a file name on any desktop
// (no path separators or reserved characters, no leading dot, bounded length).
// keyName is the key as the panel shows it, for example "D MINOR" or "D minor".
std::string takeFileName (const Take& take, const std::string& keyName, size_t maxChords = 4);

// The key in a file name's words: "D minor", "F# harm minor".
std::string keyNameForFile (int root, int scale);
} // namespace tv16
