// Chord keys, strumming, re-sounding, re-voicing, latches and the strum plate, judged by the
// MIDI the instrument plays.
#include "engine/ChordBuilder.h"
#include "engine/ChordTypes.h"
#include "engine/StrumPlate.h"
#include "processor/ParameterIds.h"
#include "support/PerformanceRig.h"
#include "voice/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string>
#include <thread>

using tv16::test::PerformanceRig;
using tv16::test::PlayedNote;
using tv16::test::on;
using tv16::test::off;
using tv16::test::sortedNotes;
namespace pid = tv16::pid;

namespace
{
// Note-ons of a chord strummed from `start`, one every `spacing` samples.
void addStrum (std::vector<PlayedNote>& out, const std::vector<int32_t>& chord, int64_t start, int64_t spacing, int velocity)
{
    // Note j of the chord starts j × spacing after start, lowest chord entry first. A spacing of 0
    // puts the whole chord on one sample, as an unstrummed chord sounds.
    for (size_t j = 0; j < chord.size(); ++j)
        out.push_back (on (start + static_cast<int64_t> (j) * spacing, chord[j], velocity));
}

// All notes stop on one sample, the way a replaced chord ends at a block start.
void addOffs (std::vector<PlayedNote>& out, const std::vector<int32_t>& notes, int64_t time)
{
    for (auto n : notes)
        out.push_back (off (time, n));
}

// Checks that two chords have no note in common, so every note of one can be expected to stop and
// every note of the other to start.
bool shareANote (const std::vector<int32_t>& a, const std::vector<int32_t>& b)
{
    return std::any_of (a.begin(), a.end(), [&b] (int n) { return std::find (b.begin(), b.end(), n) != b.end(); });
}

// Synced strum of 1/128 at 120 BPM: 750 samples between chord notes, no jitter.
void tightSyncedStrum (PerformanceRig& rig)
{
    rig.set (pid::sync, 1);
    rig.set (pid::strum, 1);
}

// 50 − 48 = 2, the modifier octave's key that sets bit 2.
constexpr int kModSeventhC2 = 50;  // modifier octave "C2" starts at 48; bit 2 is the seventh
// 55 − 48 = 7.
constexpr int kModMinorC2 = 55;    // bit 7
} // namespace

//==============================================================================================
TEST (Strum, FreeStrumPutsNotes45msApartWithUpTo3msOfJitterEach)
{
    PerformanceRig rig;
    rig.set (pid::sync, 0);
    rig.set (pid::strum, 3);
    // An empty first block, so the seed set next is the first random state the chord draws from.
    rig.play (1024);

    const int64_t seed = 0x5eed1234;
    rig.processor.random.setSeed (seed);  // nothing draws before the chord in this block
    // The press is 100 samples into the second block, and the first note lands on that exact
    // sample.
    const int64_t press = 1024 + 100;
    rig.noteOn (62, 90, press);
    rig.play (20000);

    const auto chord = rig.chordFor (62);
    // Replays the instrument's random stream from the same seed, one draw per chord note in order.
    // Each draw is scaled to at most 3 ms, 0.003 × 48000 = 144 samples, and truncated, so it is
    // never above 143.
    tv16::Random dice (seed);
    std::vector<PlayedNote> expected;
    bool anyJitter = false;
    for (size_t j = 0; j < chord.size(); ++j)
    {
        const auto jitter = static_cast<int64_t> (dice.nextDouble() * 0.003 * 48000.0);
        ASSERT_GE (jitter, 0);
        ASSERT_LE (jitter, 143);
        anyJitter = anyJitter || jitter > 0;
        // Free strum 3 spaces notes 2160 samples (45 ms) apart, with each note's own jitter added
        // on top.
        expected.push_back (on (press + 2160 * static_cast<int64_t> (j) + jitter, chord[j], 90));
    }
    // Rules out a seed whose draws all truncate to zero, which would pass without testing jitter.
    EXPECT_TRUE (anyJitter);
    // Only note-ons are expected, since the key is never released.
    EXPECT_EQ (rig.played, expected);
}

TEST (Strum, SyncedSpacingFollowsTheHostTempoAndTheClampedStrumValue)
{
    const struct
    {
        const char* what;
        float strum;  // raw value, may lie outside the parameter's range
        double bpm;   // 0: the host gives a position without a tempo
        // Spacing is in samples at 48 kHz. Synced 7 is 1/16, a quarter beat, so 6000 at 120 BPM.
        // Tempos below 20 BPM count as 20, where a beat is 144000 samples and 1/16 is 36000. Strum
        // values are clamped to 1..10: 0 and −3 give 1/128 (750), and 15 gives 1/8 (12000).
        int64_t spacing;
    } cases[] = {
        { "1/16 at 120 BPM", 7, 120, 6000 },
        { "1/16 at 10 BPM counts as 20 BPM", 7, 10, 36000 },
        { "1/16 at 20 BPM", 7, 20, 36000 },
        { "1/128 at 240 BPM", 1, 240, 375 },
        { "1/16 with no host tempo uses 120 BPM", 7, 0, 6000 },
        { "strum 0 counts as 1", 0, 120, 750 },
        { "strum -3 counts as 1", -3, 120, 750 },
        { "strum 15 counts as 10", 15, 120, 12000 },
    };
    for (const auto& c : cases)
    {
        PerformanceRig rig;
        rig.set (pid::sync, 1);
        rig.setRaw (pid::strum, c.strum);
        rig.playHead.bpm = c.bpm;
        const int64_t press = 300;
        rig.noteOn (62, 77, press);
        const auto chord = rig.chordFor (62);
        // Runs past the last strum note, so the whole chord has started.
        rig.play (press + c.spacing * static_cast<int64_t> (chord.size()) + 512);

        std::vector<PlayedNote> expected;
        addStrum (expected, chord, press, c.spacing, 77);
        EXPECT_EQ (rig.played, expected) << c.what;
    }
}

TEST (Strum, HostTempoIsKeptWhenThePlayHeadGivesNoPosition)
{
    PerformanceRig rig;
    rig.set (pid::sync, 1);
    rig.set (pid::strum, 7);
    rig.playHead.bpm = 240;
    // Only the first block carries a position with 240 BPM. The strum that follows still uses that
    // tempo: a quarter of a 12000-sample beat is 3000.
    rig.play (256);
    rig.playHead.present = false;
    rig.noteOn (62, 100, 512);
    rig.play (20000);

    std::vector<PlayedNote> expected;
    addStrum (expected, rig.chordFor (62), 512, 3000, 100);  // 1/16 at 240 BPM
    EXPECT_EQ (rig.played, expected);
}

//==============================================================================================
TEST (ChordKeys, HoldAThenBReleaseBAndASoundsAgainAtTheBlockStartWithVelocity100)
{
    PerformanceRig rig;
    tightSyncedStrum (rig);
    const auto a = rig.chordFor (62), b = rig.chordFor (64);
    // Disjoint chords let every note of A be expected to stop and every note of B to start.
    ASSERT_FALSE (shareANote (a, b));

    rig.noteOn (62, 90, 0);
    rig.noteOn (64, 80, 12037);
    rig.noteOff (64, 30077);
    rig.play (48000);

    // A chord switch takes effect at the start of the block holding the press or release. A newly
    // pressed chord's strum starts on the exact press sample.
    const auto bPressBlock = rig.blockStartOf (12037), bReleaseBlock = rig.blockStartOf (30077);
    std::vector<PlayedNote> expected;
    addStrum (expected, a, 0, 750, 90);
    addOffs (expected, a, bPressBlock);  // the chord sounding until now stops at the block start
    addStrum (expected, b, 12037, 750, 80);
    addOffs (expected, b, bReleaseBlock);
    // A, still held, returns all at once at velocity 100, not at its original 90.
    addStrum (expected, a, bReleaseBlock, 0, 100);  // back together, unstrummed
    EXPECT_EQ (sortedNotes (rig.played), sortedNotes (expected));
    // B's release leaves A as the only held chord.
    ASSERT_EQ (rig.processor.heldChords.size(), 1u);
    EXPECT_EQ (rig.processor.heldChords[0].key, 62);
}

TEST (ChordKeys, ReleasingTheOlderChordOnlyForgetsIt)
{
    PerformanceRig rig;
    tightSyncedStrum (rig);
    const auto a = rig.chordFor (62), b = rig.chordFor (64);

    rig.noteOn (62, 90, 0);
    rig.noteOn (64, 80, 12037);
    rig.noteOff (62, 20011);
    rig.noteOff (64, 30077);
    rig.play (48000);

    std::vector<PlayedNote> expected;
    addStrum (expected, a, 0, 750, 90);
    addOffs (expected, a, rig.blockStartOf (12037));
    addStrum (expected, b, 12037, 750, 80);
    addOffs (expected, b, rig.blockStartOf (30077));  // nothing comes back: A was forgotten
    EXPECT_EQ (sortedNotes (rig.played), sortedNotes (expected));
    // A's release while B sounded struck nothing, and afterwards no chord is held.
    EXPECT_TRUE (rig.processor.heldChords.empty());
}

TEST (ChordKeys, PressingAHeldKeyAgainFromThePanelStrikesItAnew)
{
    PerformanceRig rig;
    rig.set (pid::sync, 1);
    rig.set (pid::strum, 7);  // 6000 samples apart
    const auto chord = rig.chordFor (62);

    rig.noteOn (62, 90, 0);
    rig.play (30000);
    const auto again = rig.now();
    rig.processor.keyboardState.noteOn (1, 62, 70.0f / 127.0f);  // lands on the next block's start
    rig.play (30000);

    // The repeated press stops the sounding chord and strums it again at velocity 70. Key 62 still
    // has a single held entry.
    std::vector<PlayedNote> expected;
    addStrum (expected, chord, 0, 6000, 90);
    addOffs (expected, chord, again);
    addStrum (expected, chord, again, 6000, 70);
    EXPECT_EQ (sortedNotes (rig.played), sortedNotes (expected));
    ASSERT_EQ (rig.processor.heldChords.size(), 1u);
    EXPECT_EQ (rig.processor.heldChords[0].key, 62);
}

TEST (ChordKeys, LettingGoDuringTheStrumSilencesTheNotesStillToCome)
{
    PerformanceRig rig;
    rig.set (pid::sync, 1);
    rig.set (pid::strum, 10);  // 1/8 at 120 BPM: 12000 samples apart
    const auto chord = rig.chordFor (62);
    ASSERT_GE (chord.size(), 3u);

    rig.noteOn (62, 90, 0);
    rig.noteOff (62, 13000);  // notes 0 and 1 have started
    rig.play (96000);

    // The release takes effect at its block start. The notes due from 24000 on never play, and
    // nothing is left scheduled.
    const auto release = rig.blockStartOf (13000);
    const std::vector<PlayedNote> expected { on (0, chord[0], 90), on (12000, chord[1], 90),
                                             off (release, chord[0]), off (release, chord[1]) };
    EXPECT_EQ (sortedNotes (rig.played), sortedNotes (expected));
    EXPECT_TRUE (rig.processor.scheduled.empty());
}

TEST (ChordKeys, EveryChordIsShownWithItsPlateEvenWhileArpeggiating)
{
    const struct
    {
        bool arp;
        float plateMode;
    } cases[] = { { false, 0 }, { false, 1 }, { true, 0 } };
    for (const auto& c : cases)
    {
        PerformanceRig rig;
        rig.set (pid::arp, c.arp ? 1.0f : 0.0f);
        rig.set (pid::plateMode, c.plateMode);
        // The minor modifier is held through ten blocks before the serial is read, so the next
        // rise in the serial belongs to the chord key.
        rig.noteOn (kModMinorC2, 100, 0);
        rig.play (2560);
        const auto serial = rig.processor.displaySerial.load();
        rig.noteOn (64, 90);
        rig.play (256);

        // The expected display is rebuilt with the engine's own buildChord and plateNotes. These
        // use the settings in force now, including the held minor bit.
        auto settings = rig.processor.settingsNow();
        ASSERT_EQ (settings.modifiers, tv16::mod::min);
        const auto chord = tv16::buildChord (64, settings);
        int32_t plate[12];
        tv16::plateNotes (chord, settings, c.plateMode > 0.5f, plate);

        auto& p = rig.processor;
        // The display fields are read under displayLock while they are compared.
        const juce::SpinLock::ScopedLockType lock (p.displayLock);
        const auto what = std::string (c.arp ? "arp" : "strum") + (c.plateMode > 0.5f ? ", scale plate" : ", chord plate");
        EXPECT_EQ (p.displayChord.notes, chord.notes) << what;
        EXPECT_EQ (p.displayChord.root, chord.root) << what;
        EXPECT_EQ (p.displayChord.degree, chord.degree) << what;
        EXPECT_EQ (p.displayChord.name, chord.name) << what;
        EXPECT_EQ (p.displayChord.modifierText, chord.modifierText) << what;
        // A held modifier must show up in the chord's text.
        EXPECT_FALSE (chord.modifierText.empty()) << what;
        EXPECT_TRUE (std::equal (std::begin (plate), std::end (plate), std::begin (p.plateTable))) << what;
        // A higher serial shows that the chord key published a new display.
        EXPECT_GT (p.displaySerial.load(), serial) << what;
    }
}

//==============================================================================================
TEST (Revoicing, AddModePlaysOnlyTheSeventhAndTakesOnlyItAway)
{
    PerformanceRig rig;
    tightSyncedStrum (rig);
    const auto triad = rig.chordFor (62), seventh = rig.chordFor (62, tv16::mod::seven);
    std::vector<int32_t> added;
    // The seventh chord is the triad plus one note. Added holds that note, and includes confirms
    // that no triad note moves.
    std::set_difference (seventh.begin(), seventh.end(), triad.begin(), triad.end(), std::back_inserter (added));
    ASSERT_EQ (added.size(), 1u);
    ASSERT_TRUE (std::includes (seventh.begin(), seventh.end(), triad.begin(), triad.end()));

    rig.noteOn (62, 90, 0);
    rig.play (12000);
    // Earlier output is dropped, so only the modifier's events are compared.
    rig.clearOutput();
    rig.noteOn (kModSeventhC2, 100, 20005);
    rig.noteOff (kModSeventhC2, 30005);
    rig.play (30000);

    // Only the added note plays, at velocity 100 from the block start of the modifier press, and
    // it stops at the block start of the release. The triad sounds on untouched.
    const std::vector<PlayedNote> expected { on (rig.blockStartOf (20005), added[0], 100),
                                             off (rig.blockStartOf (30005), added[0]) };
    EXPECT_EQ (rig.played, expected);
    ASSERT_EQ (rig.processor.heldChords.size(), 1u);
    // After the modifier's release, the held chord's notes are the triad again.
    EXPECT_EQ (rig.processor.heldChords[0].notes, triad);
}

TEST (Revoicing, AddModeUpdatesOlderChordsSilentlySoTheyComeBackRevoiced)
{
    PerformanceRig rig;
    tightSyncedStrum (rig);
    const auto bOld = rig.chordFor (64);
    const auto aNew = rig.chordFor (62, tv16::mod::seven), bNew = rig.chordFor (64, tv16::mod::seven);
    std::vector<int32_t> bAdded;
    // These are the notes the seventh adds to E's chord.
    std::set_difference (bNew.begin(), bNew.end(), bOld.begin(), bOld.end(), std::back_inserter (bAdded));

    rig.noteOn (62, 90, 0);
    // B replaces A at 6000, while A stays held underneath.
    rig.noteOn (64, 80, 6000);
    rig.play (12000);
    rig.clearOutput();
    rig.noteOn (kModSeventhC2, 100, 20005);
    rig.noteOff (64, 30077);
    rig.play (30000);

    const auto modBlock = rig.blockStartOf (20005), release = rig.blockStartOf (30077);
    std::vector<PlayedNote> expected;
    // B, the sounding chord, gains only its added note, unstrummed. A's stored notes become its
    // seventh without a sound.
    addStrum (expected, bAdded, modBlock, 0, 100);
    addOffs (expected, bNew, release);
    // When B is released, A returns already voiced as a seventh.
    addStrum (expected, aNew, release, 0, 100);
    EXPECT_EQ (sortedNotes (rig.played), sortedNotes (expected));
}

TEST (Revoicing, ChordModeStrikesEveryHeldChordAgainOldestFirst)
{
    PerformanceRig rig;
    tightSyncedStrum (rig);
    rig.set (pid::extMode, 1);
    const auto bOld = rig.chordFor (64);
    const auto aNew = rig.chordFor (62, tv16::mod::seven), bNew = rig.chordFor (64, tv16::mod::seven);

    rig.noteOn (62, 90, 0);
    rig.noteOn (64, 80, 6000);
    rig.play (12000);
    rig.clearOutput();
    rig.noteOn (kModSeventhC2, 100, 20005);
    rig.noteOff (64, 30077);
    rig.play (30000);

    // B, still the newest, is struck again from the block start; A is re-voiced but stays quiet
    // until B lets go.
    const auto modBlock = rig.blockStartOf (20005), release = rig.blockStartOf (30077);
    std::vector<PlayedNote> expected;
    addOffs (expected, bOld, modBlock);
    addStrum (expected, bNew, modBlock, 750, 100);
    addOffs (expected, bNew, release);
    addStrum (expected, aNew, release, 0, 100);
    EXPECT_EQ (sortedNotes (rig.played), sortedNotes (expected));
}

//==============================================================================================
TEST (ModifierChords, AModifierAlonePlaysTheLastChordKeyUntilItIsReleased)
{
    PerformanceRig rig;
    tightSyncedStrum (rig);
    const auto minor = rig.chordFor (62, tv16::mod::min);  // the last chord key starts as 62

    // Pressed at velocity 64, yet the expected chord below plays at 100.
    rig.noteOn (kModMinorC2, 64, 1000);
    rig.noteOff (kModMinorC2, 20005);
    rig.play (30000);

    std::vector<PlayedNote> expected;
    // The modifier chord strums from the exact press sample.
    addStrum (expected, minor, 1000, 750, 100);
    addOffs (expected, minor, rig.blockStartOf (20005));
    EXPECT_EQ (sortedNotes (rig.played), sortedNotes (expected));
    // After the release, no modifier chord is active and no modifier bit remains held.
    EXPECT_FALSE (rig.processor.modChordActive);
    EXPECT_EQ (rig.processor.heldMods.load(), 0);
}

TEST (ModifierChords, AChordKeyEndsTheModifierChordAndTakesTheHeldModifier)
{
    PerformanceRig rig;
    tightSyncedStrum (rig);
    const auto modChord = rig.chordFor (62, tv16::mod::min);
    const auto eMinor = rig.chordFor (64, tv16::mod::min), ePlain = rig.chordFor (64);

    rig.noteOn (kModMinorC2, 64, 1000);
    rig.noteOn (64, 90, 10005);
    rig.noteOff (kModMinorC2, 20005);  // the held E chord follows: back to its own quality
    rig.play (30000);

    std::vector<PlayedNote> expected;
    addStrum (expected, modChord, 1000, 750, 100);
    // The chord key ends the modifier chord at its block start. Its own strum begins on the exact
    // press sample at velocity 90, with the held minor applied.
    addOffs (expected, modChord, rig.blockStartOf (10005));
    addStrum (expected, eMinor, 10005, 750, 90);
    const auto release = rig.blockStartOf (20005);
    // On the modifier's release only the differing notes change: minor-only notes stop and
    // plain-only notes start at velocity 100. Shared notes keep sounding.
    for (auto n : eMinor)
        if (std::find (ePlain.begin(), ePlain.end(), n) == ePlain.end())
            expected.push_back (off (release, n));
    for (auto n : ePlain)
        if (std::find (eMinor.begin(), eMinor.end(), n) == eMinor.end())
            expected.push_back (on (release, n, 100));
    EXPECT_EQ (sortedNotes (rig.played), sortedNotes (expected));
}

//==============================================================================================
TEST (Latch, ModifierKeysToggleTheLatchOfTheLastChordKeysPitchClass)
{
    PerformanceRig rig;
    tightSyncedStrum (rig);
    // With plate hold on, a modifier key-down toggles a latch for a pitch class instead of acting
    // while held.
    rig.set (pid::plateHold, 1);
    auto& latched = rig.processor.latchedMods;

    rig.noteOn (62, 90, 48000);  // D: the latch goes to pitch class 2
    rig.noteOff (62, 60000);
    rig.noteOn (kModSeventhC2, 100, 72000);
    rig.noteOff (kModSeventhC2, 80000);  // a key-up changes nothing
    rig.play (96000);
    // One key-down set the seventh bit for pitch class 2. A zero heldMods shows the key did not
    // count as a held modifier.
    EXPECT_EQ (latched[2].load(), tv16::mod::seven);
    EXPECT_EQ (rig.processor.heldMods.load(), 0);

    // Every D plays with the seventh; E does not.
    rig.clearOutput();
    const auto from = rig.now();
    // 74 is D an octave higher, the same pitch class 2, so it picks up the latch.
    rig.noteOn (74, 90, from);
    rig.play (12000);
    rig.noteOff (74);
    rig.play (12000);
    const auto dSeventh = rig.chordFor (74, tv16::mod::seven);
    EXPECT_EQ (rig.notesOnSince (from), std::vector<int> (dSeventh.begin(), dSeventh.end()));

    const auto eFrom = rig.now();
    rig.noteOn (64, 90, eFrom);
    rig.play (12000);
    rig.noteOff (64);
    rig.play (12000);
    const auto ePlain = rig.chordFor (64);
    // E's pitch class has no latch, so it plays the plain chord.
    EXPECT_EQ (rig.notesOnSince (eFrom), std::vector<int> (ePlain.begin(), ePlain.end()));

    // E was played last, so the same modifier key now latches E and leaves D alone; twice undoes it.
    rig.noteOn (kModSeventhC2, 100);
    rig.play (48000);
    EXPECT_EQ (latched[4].load(), tv16::mod::seven);
    rig.noteOn (kModSeventhC2, 100);
    rig.play (48000);
    // The second press clears E's latch and leaves D's as it was.
    EXPECT_EQ (latched[4].load(), 0);
    EXPECT_EQ (latched[2].load(), tv16::mod::seven);
}

TEST (Latch, UnlatchingWhileAChordIsHeldTakesOnlyTheSeventhAway)
{
    PerformanceRig rig;
    tightSyncedStrum (rig);
    rig.set (pid::plateHold, 1);
    rig.processor.latchedMods[2].store (tv16::mod::seven);
    rig.play (48000);  // switching the latch on previewed the last chord; let it end

    const auto withSeventh = rig.chordFor (62, tv16::mod::seven), triad = rig.chordFor (62);
    std::vector<int32_t> removed;
    std::set_difference (withSeventh.begin(), withSeventh.end(), triad.begin(), triad.end(), std::back_inserter (removed));
    // Exactly one note separates the seventh from the triad.
    ASSERT_EQ (removed.size(), 1u);
    rig.clearOutput();
    const auto press = rig.now() + 10;
    rig.noteOn (62, 90, press);
    rig.noteOn (kModSeventhC2, 100, press + 12000);
    rig.play (24000);

    std::vector<PlayedNote> expected;
    // The held chord strums with the latched seventh in it.
    addStrum (expected, withSeventh, press, 750, 90);
    // The modifier press unlatches pitch class 2, stopping only the extra note at its block start.
    // The triad keeps sounding.
    expected.push_back (off (rig.blockStartOf (press + 12000), removed[0]));
    EXPECT_EQ (sortedNotes (rig.played), sortedNotes (expected));
    EXPECT_EQ (rig.processor.latchedMods[2].load(), 0);
}

TEST (Latch, SwitchingHoldOnAndOffBringsTheLatchedSeventhToTheHeldChord)
{
    PerformanceRig rig;
    tightSyncedStrum (rig);
    rig.processor.latchedMods[2].store (tv16::mod::seven);  // as restored with a saved state
    const auto triad = rig.chordFor (62), withSeventh = rig.chordFor (62, tv16::mod::seven);
    std::vector<int32_t> added;
    std::set_difference (withSeventh.begin(), withSeventh.end(), triad.begin(), triad.end(), std::back_inserter (added));
    ASSERT_EQ (added.size(), 1u);

    // Hold is still off, so the stored latch is not applied and 62 plays the triad.
    rig.noteOn (62, 90, 0);
    rig.play (12032);
    rig.clearOutput();
    const auto holdOn = rig.now();
    // Turning hold on adds the latched note at this block start, at velocity 100. Turning it off
    // again stops only that note.
    rig.set (pid::plateHold, 1);
    rig.play (12032);
    const auto holdOff = rig.now();
    rig.set (pid::plateHold, 0);
    rig.play (12032);

    const std::vector<PlayedNote> expected { on (holdOn, added[0], 100), off (holdOff, added[0]) };
    EXPECT_EQ (rig.played, expected);
}

TEST (Latch, ChangingALatchWithNothingHeldPreviewsTheChordForEightTenthsOfASecond)
{
    PerformanceRig rig;
    tightSyncedStrum (rig);
    rig.set (pid::plateHold, 1);
    // A long run after hold is turned on, and the output is cleared, so only the latch change's
    // events remain.
    rig.play (48000);
    rig.clearOutput();

    const auto start = rig.now();  // a block start: the preview runs from here
    ASSERT_EQ (start % 256, 0);
    // The press comes 40 samples into the block, yet the preview starts at the block start.
    rig.noteOn (kModSeventhC2, 100, start + 40);
    rig.play (96000);

    // The preview is the last chord key, 62, with the latch just set.
    const auto preview = rig.chordFor (62, tv16::mod::seven);
    std::vector<PlayedNote> expected;
    addStrum (expected, preview, start, 750, 100);
    addOffs (expected, preview, start + 38400);  // 0.8 s, on a block boundary here
    EXPECT_EQ (sortedNotes (rig.played), sortedNotes (expected));
    // The preview leaves no modifier chord active and no held chord.
    EXPECT_FALSE (rig.processor.modChordActive);
    EXPECT_TRUE (rig.processor.heldChords.empty());
}

//==============================================================================================
TEST (StrumPlate, EachCellPlaysItsTableNoteAndStopsThePreviousOne)
{
    PerformanceRig rig;
    // One block is played before the table is read.
    rig.play (256);
    const auto table = rig.plateTable();
    // The two cells must differ, so the switch shows up as one note stopping and another starting.
    ASSERT_NE (table[0], table[11]);

    const auto t1 = rig.now();
    // The press is taken at the next block's first sample, t1.
    rig.processor.platePress (0);
    rig.play (256);
    const auto t2 = rig.now();
    rig.processor.platePress (40);  // anything above 11 plays the last cell
    rig.play (256);
    const auto t3 = rig.now();
    // −2 releases whatever cell is sounding.
    rig.processor.platePress (-2);
    rig.play (256);
    rig.processor.platePress (-2);  // a second release has nothing left to stop
    rig.play (256);

    // Plate notes play at velocity 112. Each new cell's note starts on the same sample at which
    // the previous one stops.
    const std::vector<PlayedNote> expected { on (t1, table[0], 112), off (t2, table[0]), on (t2, table[11], 112),
                                             off (t3, table[11]) };
    EXPECT_EQ (rig.played, expected);
    // After the release, no cell is sounding.
    EXPECT_EQ (rig.processor.plateSounding, -1);
}

TEST (StrumPlate, PressesOfOneBlockAllLandOnItsFirstSampleInQueueOrder)
{
    PerformanceRig rig;
    rig.set (pid::keyOn, 0);  // plain notes fill the pending list around the plate's events
    rig.play (256);
    const auto table = rig.plateTable();

    // Plate notes are 12 or higher and the plain notes are keys 0..11, so the two can be told
    // apart. The distinct cells make the repeated cell 2 recognisable.
    for (int cell : { 2, 5, 7 })
        ASSERT_GE (table[cell], 12);
    ASSERT_NE (table[2], table[5]);
    ASSERT_NE (table[2], table[7]);

    // A quick drag across cells 2, 5, 2, 7 within one block, with plain notes due in the same block.
    const auto start = rig.now();
    // 24 plain notes fall at start + 1 to start + 231, all inside the next block.
    for (int i = 0; i < 24; ++i)
        rig.noteOn (i % 12, 100, start + 1 + i * 10);
    // Four presses are queued before the block is rendered.
    for (int cell : { 2, 5, 2, 7 })
        rig.processor.platePress (cell);
    rig.play (256);
    rig.processor.platePress (-2);
    rig.play (256);

    // Every plate note that started has stopped, and the last one stopped with the release.
    int sounding[128] = {};
    // Counts note-ons minus note-offs for each plate note. Every plate event lands on start except
    // table[7]'s note-off, which comes with the release in the following block.
    for (const auto& n : rig.played)
    {
        if (n.note < 12)
            continue;
        sounding[n.note] += n.on ? 1 : -1;
        EXPECT_EQ (n.time, n.on || n.note != table[7] ? start : start + 256) << n;
    }
    for (int note = 12; note < 128; ++note)
        EXPECT_EQ (sounding[note], 0) << "plate note " << note << " left hanging";
    // The note-ons follow the press order, cell 2 included twice.
    const std::vector<PlayedNote> plateOns { on (start, table[2], 112), on (start, table[5], 112),
                                             on (start, table[2], 112), on (start, table[7], 112) };
    std::vector<PlayedNote> ons;
    for (const auto& n : rig.played)
        if (n.on && n.note >= 12)
            ons.push_back (n);
    EXPECT_EQ (ons, plateOns);
}

TEST (StrumPlate, PanelPressesFromTheirOwnThreadAndMidiPlateKeysAllSound)
{
    PerformanceRig rig;  // "C2": plate keys 36..47
    rig.play (256);
    rig.clearOutput();

    // The panel makes 400 rounds of 3 presses, 1200 presses in all.
    constexpr int kPanelRounds = 400, kPanelPressesPerRound = 3;
    std::atomic<int> blocksDone { 0 };
    std::atomic<bool> panelDone { false };
    // Before each round, the panel thread waits until at least one more block has finished, then
    // queues three presses.
    std::thread panel ([&] {
        int seen = 0;
        for (int round = 0; round < kPanelRounds; ++round)
        {
            while (blocksDone.load() <= seen)  // at most a few presses between two drains
                std::this_thread::yield();
            seen = blocksDone.load();
            for (int k = 0; k < kPanelPressesPerRound; ++k)
                rig.processor.platePress ((round + k) % 12);
        }
        panelDone = true;
    });

    // Each audio block carries one MIDI plate key on and off, and is counted once it has rendered.
    int midiPresses = 0;
    while (! panelDone.load())
    {
        const int key = 36 + midiPresses % 12;
        rig.noteOn (key, 90, rig.now() + 10);
        rig.noteOff (key, rig.now() + 100);
        ++midiPresses;
        rig.playBlock (256);
        blocksDone.fetch_add (1);
    }
    panel.join();
    // A final stretch drains the presses queued during the last block.
    rig.play (1024);

    const auto ons = rig.notesOn();
    // Velocity 112 marks a plate note, whether it came from the panel or from a MIDI plate key.
    const auto plateOns = std::count_if (ons.begin(), ons.end(), [] (const PlayedNote& n) { return n.velocity == 112; });
    EXPECT_EQ (plateOns, kPanelRounds * kPanelPressesPerRound + midiPresses);
    // Every note-on is a plate note, so nothing else sounded.
    EXPECT_EQ (static_cast<long> (ons.size()), plateOns);
}
