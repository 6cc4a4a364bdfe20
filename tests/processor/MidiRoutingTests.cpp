// What each incoming key means: chord keys, modifier keys and strum-plate keys in their zones,
// plain and mono notes, program changes, and events at odd positions.
#include "processor/ParameterIds.h"
#include "support/PerformanceRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using tv16::test::PerformanceRig;
using tv16::test::PlayedNote;
using tv16::test::on;
using tv16::test::off;
using tv16::test::sortedNotes;
namespace pid = tv16::pid;

// The zones move up 12 keys per `modOct` step. With `modOct` 0, keys 24..35 are plate cells,
// 36..47 are modifier bits 0..11, and keys below 24 or from 48 up are chord keys. Plate cells
// sound at velocity 112 on the block's first sample. Chord keys strum at 750-sample steps with
// their own velocity.
TEST (Zones, EachModifierOctaveSplitsTheKeyboardIntoPlateModifierAndChordKeys)
{
    enum Kind { chordKey, plateCell, modifierBit };
    const struct
    {
        int modOct;
        int note;
        Kind kind;
        int index;  // plate cell or modifier bit
    } cases[] = {
        { 0, 23, chordKey, 0 },  { 0, 24, plateCell, 0 },  { 0, 35, plateCell, 11 },
        { 0, 36, modifierBit, 0 }, { 0, 47, modifierBit, 11 }, { 0, 48, chordKey, 0 },
        { 1, 35, chordKey, 0 },  { 1, 36, plateCell, 0 },  { 1, 47, plateCell, 11 },
        { 1, 48, modifierBit, 0 }, { 1, 59, modifierBit, 11 }, { 1, 60, chordKey, 0 },
        { 2, 47, chordKey, 0 },  { 2, 48, plateCell, 0 },  { 2, 59, plateCell, 11 },
        { 2, 60, modifierBit, 0 }, { 2, 71, modifierBit, 11 }, { 2, 72, chordKey, 0 },
    };
    for (const auto& c : cases)
    {
        PerformanceRig rig;
        // With `sync` and `strum` both at 1, the expected strum spacing is 750 samples.
        rig.set (pid::sync, 1);
        rig.set (pid::strum, 1);
        rig.set (pid::modOct, static_cast<float> (c.modOct));
        // One block runs before the plate table is read, and `start` is then the first sample of
        // the next block.
        rig.play (256);
        const auto table = rig.plateTable();
        const auto start = rig.now();
        // The key lands 10 samples into the block. Chord notes keep that offset, while a plate
        // cell's note is expected at `start` itself.
        rig.noteOn (c.note, 90, start + 10);
        // 6000 samples cover every strum step of a chord of up to eight notes, since 10 + 750 * 7
        // = 5260.
        rig.play (6000);

        const auto what = "mod_oct " + std::to_string (c.modOct) + ", note " + std::to_string (c.note);
        auto& p = rig.processor;
        std::vector<PlayedNote> expected;
        switch (c.kind)
        {
            case chordKey:
            {
                const auto chord = rig.chordFor (c.note);
                for (size_t j = 0; j < chord.size(); ++j)
                    expected.push_back (on (start + 10 + 750 * static_cast<int64_t> (j), chord[j], 90));
                ASSERT_EQ (p.heldChords.size(), 1u) << what;
                EXPECT_EQ (p.heldChords[0].key, c.note) << what;
                EXPECT_EQ (p.heldMods.load(), 0) << what;
                break;
            }
            case plateCell:
                expected.push_back (on (start, table[static_cast<size_t> (c.index)], 112));
                EXPECT_EQ (p.plateKeysDown, 1) << what;
                EXPECT_TRUE (p.heldChords.empty()) << what;
                break;
            case modifierBit:
            {
                // A modifier alone plays the last chord key's chord with it.
                const auto chord = rig.chordFor (62, 1 << c.index);
                for (size_t j = 0; j < chord.size(); ++j)
                    expected.push_back (on (start + 10 + 750 * static_cast<int64_t> (j), chord[j], 100));
                EXPECT_EQ (p.heldMods.load(), 1 << c.index) << what;
                EXPECT_EQ (p.modifierNote[c.index], c.note) << what;
                break;
            }
        }
        EXPECT_EQ (rig.played, expected) << what;
    }
}

// Key 48 is pressed in the default layout, where `modOct` 1 makes it modifier bit 0. The octave is
// then changed before release. `modifierNote[0]` remembers 48, so the release still clears the bit
// and the modifier chord, and does not act as a chord key.
TEST (Zones, AModifierHeldAcrossAnOctaveChangeIsStillReleasedByItsOwnKey)
{
    PerformanceRig rig;
    rig.noteOn (48, 100, 0);  // "C2": modifier bit 0
    rig.play (2560);
    ASSERT_EQ (rig.processor.heldMods.load(), 1);
    rig.set (pid::modOct, 0);  // now 48 would be a chord key
    rig.noteOff (48);
    rig.play (2560);
    EXPECT_EQ (rig.processor.heldMods.load(), 0);
    EXPECT_EQ (rig.processor.modifierNote[0], -1);
    EXPECT_FALSE (rig.processor.modChordActive);
    EXPECT_TRUE (rig.processor.heldChords.empty());
}

// In both modes a note-on with velocity 0 acts as a release. The chord notes stop at the start of
// the block holding the event, whereas a plain note stops at its exact sample.
TEST (Routing, ANoteOnWithVelocityZeroLetsGoOfTheKey)
{
    for (bool keyMode : { true, false })
    {
        PerformanceRig rig;
        rig.set (pid::keyOn, keyMode ? 1.0f : 0.0f);
        rig.set (pid::sync, 1);
        rig.set (pid::strum, 1);
        rig.noteOn (62, 90, 0);
        rig.noteOn (62, 0, 10000);
        rig.play (20000);

        // In 256-sample blocks, 10000 falls in the block starting at 9984 (39 * 256).
        const auto release = rig.blockStartOf (10000);
        std::vector<PlayedNote> expected;
        if (keyMode)
        {
            const auto chord = rig.chordFor (62);
            for (size_t j = 0; j < chord.size(); ++j)
                expected.push_back (on (750 * static_cast<int64_t> (j), chord[j], 90));
            for (auto n : chord)
                expected.push_back (off (release, n));
        }
        else
            expected = { on (0, 62, 90), off (10000, 62) };
        // Both lists are sorted, because the release order of simultaneous chord notes is not
        // fixed.
        EXPECT_EQ (sortedNotes (rig.played), sortedNotes (expected)) << (keyMode ? "chord key" : "plain note");
        EXPECT_TRUE (rig.processor.heldChords.empty());
    }
}

// An event at position -50 is played on the block's first sample. One at 5000, past the end of a
// 256-sample block, is played on its last sample (`second + 255`). With `strum` 7, only each
// chord's first note falls within these blocks.
TEST (Routing, EventsBeforeTheBlockStartAtItsFirstSampleAndThoseAfterItsEndAtItsLast)
{
    for (bool keyMode : { true, false })
    {
        PerformanceRig rig;
        rig.set (pid::keyOn, keyMode ? 1.0f : 0.0f);
        rig.set (pid::sync, 1);
        rig.set (pid::strum, 7);
        rig.play (512);
        const auto start = rig.now();
        rig.rawAtPosition (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90), -50);
        rig.play (256);
        const auto second = rig.now();
        rig.rawAtPosition (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 80), 5000);
        rig.play (256);

        const auto ons = rig.notesOn();
        ASSERT_EQ (ons.size(), 2u) << "the strum's later notes are not due yet";
        const int first = keyMode ? rig.chordFor (62)[0] : 62;
        EXPECT_EQ (ons[0], on (start, first, 90));
        const int secondNote = keyMode ? rig.chordFor (64)[0] : 64;
        EXPECT_EQ (ons[1], on (second + 255, secondNote, 80));
    }
}

// Plate keys share one sounding note. The second key stops the first cell's note and starts its
// own in the same block. Releasing 36 while 39 is held only lowers `plateKeysDown`, and the final
// release stops the note at its block start, not at `t4 + 7`.
TEST (Routing, TwoPlateKeysHeldSoundOneNoteAndOnlyTheLastReleaseStopsIt)
{
    PerformanceRig rig;  // "C2": plate keys 36..47
    rig.play (256);
    const auto table = rig.plateTable();
    const auto t1 = rig.now();
    rig.noteOn (36, 90, t1 + 5);
    rig.play (256);
    const auto t2 = rig.now();
    rig.noteOn (39, 90, t2 + 5);
    rig.play (256);
    rig.noteOff (36);
    rig.play (256);
    EXPECT_EQ (rig.processor.plateKeysDown, 1);
    const auto t4 = rig.now();
    rig.noteOff (39, t4 + 7);
    rig.play (256);

    const std::vector<PlayedNote> expected { on (t1, table[0], 112), off (t2, table[0]), on (t2, table[3], 112),
                                             off (t4, table[3]) };
    EXPECT_EQ (rig.played, expected);
    EXPECT_EQ (rig.processor.plateKeysDown, 0);
    EXPECT_EQ (rig.processor.plateSounding, -1);
}

// In the default layout, 40 is a plate key, 50 a modifier and 62 and 30 chord keys. Here each
// sounds as itself at exact offsets 100, 3100, 6100 and 9100, with velocities 70, 70, 72 and 70
// from 70 + key % 10. `lastChordKey` still follows the last chord-zone key, 30.
TEST (Routing, MonoAndPlainModesPlayEveryKeyAsItself)
{
    const struct
    {
        const char* what;
        float keyOn, mono;
    } modes[] = { { "plain", 0, 0 }, { "mono", 1, 1 }, { "mono without key mode", 0, 1 } };
    for (const auto& m : modes)
    {
        PerformanceRig rig;
        rig.set (pid::keyOn, m.keyOn);
        rig.set (pid::mono, m.mono);
        // A plate key, a modifier key and a chord key of the "C2" layout, one after another.
        const int keys[] = { 40, 50, 62, 30 };
        std::vector<PlayedNote> expected;
        int64_t t = 100;
        for (int key : keys)
        {
            rig.noteOn (key, 70 + key % 10, t);
            rig.noteOff (key, t + 1000);
            expected.push_back (on (t, key, 70 + key % 10));
            expected.push_back (off (t + 1000, key));
            t += 3000;
        }
        rig.play (t);

        EXPECT_EQ (rig.played, expected) << m.what;
        EXPECT_TRUE (rig.processor.heldChords.empty()) << m.what;
        EXPECT_EQ (rig.processor.heldMods.load(), 0) << m.what;
        EXPECT_EQ (rig.processor.plateKeysDown, 0) << m.what;
        EXPECT_EQ (rig.processor.lastChordKey, 30) << m.what;
    }
}

// Controller, pitch-wheel, poly-aftertouch and channel-pressure messages produce no notes, no
// pending program, no update and no histogram weight. A program change only stores its number in
// `pendingProgram` and asks for an update, which is then cancelled.
TEST (Routing, ProgramChangesAskTheMessageThreadAndOtherMessagesChangeNothing)
{
    PerformanceRig rig;
    rig.play (256);
    rig.raw (juce::MidiMessage::controllerEvent (1, 7, 100));
    rig.raw (juce::MidiMessage::pitchWheel (1, 12000));
    rig.raw (juce::MidiMessage::aftertouchChange (1, 62, 50));
    rig.raw (juce::MidiMessage::channelPressureChange (1, 50));
    rig.play (256);
    EXPECT_TRUE (rig.played.empty());
    EXPECT_EQ (rig.processor.pendingProgram.load(), -1);
    EXPECT_FALSE (rig.processor.isUpdatePending());
    EXPECT_EQ (std::count (std::begin (rig.processor.keyHistogram), std::end (rig.processor.keyHistogram), 0.0f), 12);

    rig.programChange (5);
    rig.play (256);
    EXPECT_EQ (rig.processor.pendingProgram.load(), 5);
    EXPECT_TRUE (rig.processor.isUpdatePending());
    rig.processor.cancelPendingUpdate();
}

// Each note-on at velocity 100 adds 1 to its pitch class (note % 12): 36 and 48 give class 0 a
// weight of 2, and 62 and 74 give class 2 a weight of 2. Releasing 62 removes nothing. One block
// of fading, exp(-256 / 384000), scales both weights, and every other bin stays at exactly zero.
TEST (Routing, EveryNoteOnCountsForKeyDetectionWhateverItsZone)
{
    PerformanceRig rig;
    for (int note : { 36, 48, 62, 74 })  // plate C, modifier C, chord D, chord D
        rig.noteOn (note, 100, 0);
    rig.noteOff (62, 100);
    rig.play (256);

    const auto& h = rig.processor.keyHistogram;
    const float fade = std::exp (-256.0f / (48000.0f * 8.0f));
    EXPECT_NEAR (h[0], 2.0f * fade, 1e-5f);
    EXPECT_NEAR (h[2], 2.0f * fade, 1e-5f);
    for (int pc : { 1, 3, 4, 5, 6, 7, 8, 9, 10, 11 })
        EXPECT_EQ (h[pc], 0.0f);
}
