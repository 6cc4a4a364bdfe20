#pragma once

// What the take tests share: a player who plays a few chords through the instrument with its
// panel open, and a reader of the MIDI files the panel writes.
#include "EditorTestRig.h"
#include "support/PerformanceRig.h"
#include "take/Take.h"

#include <functional>
#include <string>
#include <vector>

namespace tv16::test
{

struct TakePlayer
{
    TakePlayer();
    ~TakePlayer();

    // One key held for a beat at 120 BPM and let go: one chord of the current key.
    void playChord (int key);
    // Mouse gestures straight into the panel (panel coordinates).
    void press (juce::Point<int> at, bool rightButton = false);
    void drag (juce::Point<int> to);
    void release (juce::Point<int> at);

    // The chord names the panel's chord line showed, in playing order.
    std::vector<std::string> shownChords;

    PerformanceRig rig;
    std::unique_ptr<TV16Editor> editor;
    juce::File temporaryFolder;
    juce::String previousTmpDir;
};

struct FileNote
{
    int note;
    double startSeconds;
    bool operator== (const FileNote& o) const { return note == o.note && std::abs (startSeconds - o.startSeconds) < 1e-3; }
};

// Runs the message loop, and the X client when given, until done() or the timeout.
class XdndDropTarget;
bool pumpUntil (const std::function<bool()>& done, XdndDropTarget* xClient = nullptr, int timeoutMs = 10000);

// The note-ons of a .mid file in seconds from its first note, read with JUCE's reader.
std::vector<FileNote> noteOnsOfFile (const juce::File& file);
// The same of a take, from its sample times.
std::vector<FileNote> noteOnsOfTake (const tv16::Take& take);

} // namespace tv16::test
