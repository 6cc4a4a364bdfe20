// The take holds exactly what the instrument sent to its MIDI output, and keeping it changes
// nothing the instrument plays.
#include "processor/ParameterIds.h"
#include "support/PerformanceRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using tv16::test::PerformanceRig;
using tv16::test::PlayedNote;
using tv16::test::sortedNotes;
namespace pid = tv16::pid;

namespace
{
constexpr int kPlateLow = 36;     // strum-plate octave with the default modifier octave
constexpr int kModSeventh = 50;   // modifier octave starts at 48; bit 2 is the seventh
constexpr int kModMinor = 55;     // bit 7

// Eight seconds of playing with no pause long enough to start a new take: strummed chords with
// a modifier, the strum plate, an arpeggio, a latch with its preview, and mono lines.
// `between` runs after every block (where the panel's timer would drain the capture).
void perform (PerformanceRig& rig, const std::function<void()>& between)
{
    const auto at = [&] (double s) { return static_cast<int64_t> (s * rig.sampleRate); };
    const auto until = [&] (double s) {
        while (rig.now() < at (s))
        {
            rig.playBlock (rig.blockSize);
            between();
        }
    };

    rig.set (pid::sync, 0);
    rig.set (pid::strum, 3);
    rig.noteOn (62, 90, at (0.10));
    rig.noteOn (67, 100, at (0.50));   // a second chord over the first
    rig.noteOff (67, at (0.90));       // the first comes back
    rig.noteOff (62, at (1.20));
    rig.noteOn (65, 80, at (1.30));
    rig.noteOn (kModSeventh, 100, at (1.50));
    rig.noteOff (kModSeventh, at (1.80));
    rig.noteOff (65, at (2.00));

    rig.noteOn (60, 100, at (2.10));   // the plate plays the notes of this chord
    rig.noteOn (kPlateLow + 2, 100, at (2.20));
    rig.noteOn (kPlateLow + 5, 100, at (2.30));
    rig.noteOff (kPlateLow + 2, at (2.35));
    rig.noteOff (kPlateLow + 5, at (2.40));
    rig.noteOff (60, at (2.60));
    until (2.70);

    rig.set (pid::arp, 1);
    rig.noteOn (64, 100, at (2.80));
    rig.noteOff (64, at (4.00));
    until (4.20);
    rig.set (pid::arp, 0);

    rig.set (pid::plateHold, 1);       // a latched minor, previewed on the last chord key
    rig.noteOn (62, 100, at (4.40));
    rig.noteOff (62, at (4.80));
    rig.noteOn (kModMinor, 100, at (5.00));
    rig.noteOff (kModMinor, at (5.05));
    until (6.20);
    rig.set (pid::plateHold, 0);
    until (6.30);

    rig.set (pid::mono, 1);
    rig.noteOn (60, 100, at (6.40));
    rig.noteOn (64, 100, at (6.60));   // last-note priority
    rig.noteOff (64, at (6.80));       // back to the first
    rig.noteOff (60, at (7.00));
    until (7.50);
    rig.set (pid::mono, 0);
    until (8.00);
}

// The take written back as the MIDI output it came from.
std::vector<PlayedNote> asMidi (const tv16::Take& take)
{
    std::vector<PlayedNote> out;
    for (const auto& n : take.notes)
    {
        out.push_back ({ n.startSample, n.note, true, n.velocity });
        if (! n.heldAtEnd)
            out.push_back ({ n.endSample, n.note, false, 0 });
    }
    return sortedNotes (out);
}
} // namespace

TEST (TakeCapture, TheTakeIsExactlyTheMidiOutputAtEveryBlockSize)
{
    struct Case
    {
        int blockSize;
        bool drainEveryBlock;  // false: as the offline renderer, only when the take is asked for
    };
    for (const Case k : { Case { 32, true }, Case { 256, true }, Case { 441, true }, Case { 2048, true }, Case { 512, false } })
    {
        PerformanceRig rig (48000.0, k.blockSize);
        rig.processor.random.setSeed (7);
        perform (rig, [&] { if (k.drainEveryBlock) rig.processor.drainCapture(); });
        const auto what = "block " + std::to_string (k.blockSize);

        ASSERT_GT (rig.played.size(), 60u) << what;
        EXPECT_EQ (rig.processor.captureRing.dropped(), 0u) << what;
        const auto take = rig.processor.currentTake();
        EXPECT_EQ (asMidi (take), sortedNotes (rig.played)) << what;
        EXPECT_EQ (take.endSample, rig.now()) << what;
    }
}

TEST (TakeCapture, TheTakesChordsReadAsTheChordLineDid)
{
    PerformanceRig rig (48000.0, 256);
    std::vector<std::string> line;
    int seen = -1;
    perform (rig, [&] {
        rig.processor.drainCapture();
        if (const int serial = rig.processor.displaySerial.load(); serial != seen)
        {
            seen = serial;
            const juce::SpinLock::ScopedLockType lock (rig.processor.displayLock);
            if (line.empty() || line.back() != rig.processor.displayChord.name)
                line.push_back (rig.processor.displayChord.name);
        }
    });

    // A chord struck again (a latch preview re-sounds the last chord) is listed again; the line
    // just keeps showing it.
    std::vector<std::string> taken;
    for (const auto& c : rig.processor.currentTake().chords)
        if (taken.empty() || taken.back() != c.name)
            taken.push_back (c.name);
    // The line starts with the chord shown before anything was played.
    ASSERT_FALSE (line.empty());
    if (line.front().empty())
        line.erase (line.begin());
    EXPECT_EQ (taken, line);
    EXPECT_GE (taken.size(), 6u);
    EXPECT_EQ (taken.front(), "Dm");
}

TEST (TakeCapture, APauseOfFourSecondsStartsANewTake)
{
    PerformanceRig rig (48000.0, 128);
    const auto at = [&] (double s) { return static_cast<int64_t> (s * rig.sampleRate); };
    rig.noteOn (62, 100, at (0.1));
    rig.noteOff (62, at (0.5));
    rig.noteOn (65, 100, at (4.2));   // 3.7 s after the release: the same take
    rig.noteOff (65, at (4.6));
    rig.playSeconds (5.0);
    rig.processor.drainCapture();
    EXPECT_EQ (rig.processor.takeRecorder().recentChords (16), (std::vector<std::string> { "F", "Dm" }));

    rig.noteOn (67, 100, at (8.7));   // 4.1 s of silence: a new take
    rig.noteOff (67, at (9.0));
    rig.playSeconds (4.5);
    const auto take = rig.processor.currentTake();
    ASSERT_EQ (take.chords.size(), 1u);
    EXPECT_EQ (take.chords[0].name, "Gm");
    EXPECT_EQ (take.notes.size(), rig.playedBetween (at (8.0), rig.now()).size() / 2);
    EXPECT_GE (take.startSample, at (8.7));
}

TEST (TakeCapture, ClearingTheTakeLeavesNothingUntilTheNextNote)
{
    PerformanceRig rig;
    rig.noteOn (62, 100, 1000);
    rig.noteOff (62, 20000);
    rig.playSeconds (1.0);
    ASSERT_FALSE (rig.processor.currentTake().empty());
    rig.processor.clearTake();
    EXPECT_TRUE (rig.processor.currentTake().empty());
    EXPECT_TRUE (rig.processor.takeRecorder().recentChords (16).empty());

    rig.noteOn (65, 100, rig.now() + 100);
    rig.playSeconds (0.5);
    const auto take = rig.processor.currentTake();
    ASSERT_EQ (take.chords.size(), 1u);
    EXPECT_EQ (take.chords[0].name, "F");
    EXPECT_TRUE (take.notes.back().heldAtEnd);
}

TEST (TakeCapture, KeepingTheTakeChangesNoSampleAndNoNoteOfTheOutput)
{
    // One instrument drains its capture after every block, the other never does (its ring
    // fills and drops): the audio and the MIDI output are the same, bit for bit.
    for (const int blockSize : { 64, 480 })
    {
        PerformanceRig drained (48000.0, blockSize);
        PerformanceRig neglected (48000.0, blockSize);
        drained.processor.random.setSeed (11);
        neglected.processor.random.setSeed (11);
        perform (drained, [&] { drained.processor.drainCapture(); });
        perform (neglected, [] {});
        for (int i = 0; i < 3; ++i)  // a long, fast arpeggio overflows the neglected ring
        {
            for (auto* rig : { &drained, &neglected })
            {
                rig->playHead.bpm = 600.0;
                rig->set (pid::arp, 1);
                rig->set (pid::sync, 1);
                rig->set (pid::strum, 1);
                rig->noteOn (62, 100, rig->now() + 10);
            }
            for (int b = 0; b < 48000 * 10 / blockSize; ++b)
            {
                drained.playBlock (blockSize);
                drained.processor.drainCapture();
                neglected.playBlock (blockSize);
            }
        }
        EXPECT_GT (neglected.processor.captureRing.dropped(), 0u);
        EXPECT_EQ (drained.processor.captureRing.dropped(), 0u);
        ASSERT_EQ (drained.played.size(), neglected.played.size());
        EXPECT_TRUE (drained.played == neglected.played);
        ASSERT_EQ (drained.audio.size(), neglected.audio.size());
        EXPECT_EQ (0, std::memcmp (drained.audio.data(), neglected.audio.data(), drained.audio.size() * sizeof (float)));
        EXPECT_EQ (0, std::memcmp (drained.audioRight.data(), neglected.audioRight.data(), drained.audioRight.size() * sizeof (float)));
    }
}
