// The arpeggiator: the walk over the held notes, its step and note lengths, starting and
// stopping, and steps that land on the same samples whatever the host's block size.
#include "processor/ParameterIds.h"
#include "support/PerformanceRig.h"

#include <gtest/gtest.h>

#include <algorithm>

using tv16::test::PerformanceRig;
using tv16::test::PlayedNote;
using tv16::test::on;
using tv16::test::off;
using tv16::test::sortedNotes;
namespace pid = tv16::pid;

namespace
{
// Close-position triads: D minor is 62 65 69, C major 60 64 67.
void closeTriads (PerformanceRig& rig)
{
    // With spread and invert both at zero, each key gives a close-position triad, so the walk
    // tests can name its notes directly.
    rig.set (pid::spread, 0);
    rig.set (pid::invert, 0);
}

// Every note of every given key's chord, each taken once and sorted low to high. The order columns
// below index into this list, so index 0 is always the lowest held note.
std::vector<int32_t> heldList (PerformanceRig& rig, std::initializer_list<int> keys)
{
    std::vector<int32_t> all;
    for (int k : keys)
        for (auto n : rig.chordFor (k))
            if (std::find (all.begin(), all.end(), n) == all.end())
                all.push_back (n);
    std::sort (all.begin(), all.end());
    return all;
}

// Keeps the note-ons in their recorded order, so a walk can be read step by step without the
// note-offs in between.
std::vector<PlayedNote> onsOf (const std::vector<PlayedNote>& notes)
{
    std::vector<PlayedNote> result;
    std::copy_if (notes.begin(), notes.end(), std::back_inserter (result), [] (const PlayedNote& n) { return n.on; });
    return result;
}
} // namespace

TEST (Arpeggiator, WalksUpAndDownWithoutRepeatingItsEndNotes)
{
    // Each order entry is an index into the sorted held list. The walk climbs to the top and turns
    // back without striking either end twice, so a triad gives 0 1 2 1 0. The four-note case keeps
    // the default voicing rather than close triads.
    const struct
    {
        const char* what;
        bool close;
        std::initializer_list<int> keys;
        std::vector<int> order;
    } cases[] = {
        { "a triad", true, { 62 }, { 0, 1, 2, 1, 0, 1, 2, 1, 0, 1 } },
        { "a four-note chord", false, { 62 }, { 0, 1, 2, 3, 2, 1, 0, 1, 2, 3, 2 } },
        { "two triads held together", true, { 60, 62 }, { 0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 0, 1 } },
    };
    for (const auto& c : cases)
    {
        PerformanceRig rig;
        rig.set (pid::arp, 1);
        rig.set (pid::sync, 0);
        rig.set (pid::strum, 3);
        if (c.close)
            closeTriads (rig);
        const auto list = heldList (rig, c.keys);
        for (int k : c.keys)
            rig.noteOn (k, 90, 0);
        // Free strum 3 gives 105 ms steps, which is 5040 samples at 48 kHz. Each note lasts 60 %
        // of a step, 3024 samples, which is the note-off offset used below.
        const int64_t step = 5040;
        const auto steps = static_cast<int64_t> (c.order.size());
        // One block more than the steps need, so every event before steps × step has been
        // rendered.
        rig.play (steps * step + 256);

        std::vector<PlayedNote> expected;
        for (int64_t k = 0; k < steps; ++k)
        {
            const int note = list[static_cast<size_t> (c.order[static_cast<size_t> (k)])];
            expected.push_back (on (k * step, note));
            expected.push_back (off (k * step + 3024, note));
        }
        // The whole window is compared in order, so any extra or missing note fails the case.
        EXPECT_EQ (rig.playedBetween (0, steps * step), expected) << c.what;
    }
}

TEST (Arpeggiator, StepAndNoteLengthsFollowStrumSyncAndTempo)
{
    // Step and gate are expected in samples at 48 kHz. A free step is strum × 35 ms, so 3 gives
    // 105 ms (5040) and 10 gives 350 ms (16800). Synced 1/4 at 120 BPM is one 24000-sample beat.
    // 1/32 at 20 BPM is an eighth of a 144000-sample beat, 18000. The gate is 60 % of the step but
    // never below 1440 samples. For example, strum 0 counts as 1, giving a 1680-sample step; 60 %
    // of that is 1008, which is raised to 1440.
    const struct
    {
        const char* what;
        bool sync;
        float strum;  // raw value
        double bpm;
        int64_t step, gate;
    } cases[] = {
        { "strum 3 free: 105 ms steps, notes 60 %", false, 3, 120, 5040, 3024 },
        { "1/4 at 120 BPM", true, 9, 120, 24000, 14400 },
        { "1/4 at 300 BPM", true, 9, 300, 9600, 5760 },
        { "1/32 at 10 BPM counts as 20 BPM", true, 1, 10, 18000, 10800 },
        { "strum 0 free counts as 1, note at least 30 ms", false, 0, 120, 1680, 1440 },
        { "strum 15 free counts as 10", false, 15, 120, 16800, 10080 },
    };
    for (const auto& c : cases)
    {
        PerformanceRig rig;
        closeTriads (rig);
        rig.set (pid::arp, 1);
        rig.set (pid::sync, c.sync ? 1.0f : 0.0f);
        rig.setRaw (pid::strum, c.strum);
        rig.playHead.bpm = c.bpm;
        rig.noteOn (62, 90, 0);
        // Four steps of the triad walk D F A F are checked. The events are compared sorted, so
        // their order among equal times does not matter.
        rig.play (4 * c.step);

        const int notes[] = { 62, 65, 69, 65 };
        std::vector<PlayedNote> expected;
        for (int k = 0; k < 4; ++k)
        {
            expected.push_back (on (k * c.step, notes[k]));
            expected.push_back (off (k * c.step + c.gate, notes[k]));
        }
        EXPECT_EQ (sortedNotes (rig.playedBetween (0, 4 * c.step)), sortedNotes (expected)) << c.what;
    }
}

TEST (Arpeggiator, AVeryShortStepStillLasts16SamplesAndItsNotes30ms)
{
    PerformanceRig rig;
    closeTriads (rig);
    rig.set (pid::arp, 1);
    rig.set (pid::sync, 1);
    rig.set (pid::strum, 1);
    // At a million BPM the synced 1/32 step would be shorter than a sample. It falls to its
    // 16-sample floor instead.
    rig.playHead.bpm = 1.0e6;
    rig.noteOn (62, 90, 0);
    rig.playBlock (256);

    // Sixteen steps in the first block; their note-offs wait 1440 samples (30 ms).
    ASSERT_EQ (rig.processor.scheduled.size(), 16u);
    // Sorted by time, step k's pending note-off sits at 16 k + 1440. The note-off length does not
    // shrink with the step.
    auto pending = rig.processor.scheduled;
    std::sort (pending.begin(), pending.end(), [] (const auto& a, const auto& b) { return a.time < b.time; });
    for (size_t k = 0; k < pending.size(); ++k)
    {
        EXPECT_FALSE (pending[k].on);
        EXPECT_EQ (pending[k].time, 1440 + 16 * static_cast<int64_t> (k));
    }

    rig.play (2048);
    const auto ons = onsOf (rig.played);
    // Across block boundaries the note-ons keep an exact 16-sample grid. Requiring at least 100 of
    // them in 2304 samples shows that no step is dropped.
    ASSERT_GE (ons.size(), 100u);
    for (size_t k = 0; k < ons.size(); ++k)
        ASSERT_EQ (ons[k].time, 16 * static_cast<int64_t> (k)) << "step " << k;
}

TEST (Arpeggiator, SwitchingItOffSoundsTheHeldChordAtOnceWhileTheLastStepLetsGo)
{
    PerformanceRig rig;
    closeTriads (rig);
    rig.set (pid::arp, 1);
    rig.set (pid::sync, 0);
    rig.set (pid::strum, 3);
    rig.noteOn (62, 90, 0);
    rig.play (25856);  // the step at 25200 (F, 65) sounds until 28224
    rig.clearOutput();

    // The switch falls on this block start, so every change below is expected at now.
    const auto now = rig.now();
    rig.set (pid::arp, 0);
    rig.play (24000);

    // The sounding F is struck again with the chord; its arpeggio note-off finds it shared.
    const std::vector<PlayedNote> expected { off (now, 65), on (now, 62), on (now, 65), on (now, 69) };
    // The F's arpeggio note-off and the chord's note-ons share one sample. The sorted comparison
    // ignores their order.
    EXPECT_EQ (sortedNotes (rig.played), sortedNotes (expected));
}

TEST (Arpeggiator, SwitchingItOnStopsTheStrummedChordAndStepsFromTheBlockStart)
{
    PerformanceRig rig;
    closeTriads (rig);
    rig.set (pid::sync, 1);
    rig.set (pid::strum, 3);  // strum 1/12 beat = 2000 samples; arpeggio 1/4 beat = 6000
    rig.noteOn (62, 90, 0);
    // 12032 is 47 blocks of 256. The strummed chord has fully started, and the switch falls on a
    // block start.
    rig.play (12032);
    rig.clearOutput();

    const auto now = rig.now();
    rig.set (pid::arp, 1);
    rig.play (12000);

    // The sounding chord stops at the switch and the walk begins right there with D. Each step
    // sounds 3600 samples, 60 % of 6000.
    const std::vector<PlayedNote> expected { off (now, 62), off (now, 65), off (now, 69), on (now, 62),
                                             off (now + 3600, 62), on (now + 6000, 65), off (now + 9600, 65) };
    EXPECT_EQ (sortedNotes (rig.playedBetween (now, now + 12000)), sortedNotes (expected));
}

TEST (Arpeggiator, LettingGoStopsItAndTheNextKeyStartsAgainFromItsLowestNote)
{
    PerformanceRig rig;
    closeTriads (rig);
    rig.set (pid::arp, 1);
    rig.set (pid::sync, 0);
    rig.set (pid::strum, 3);
    rig.noteOn (62, 90, 0);
    rig.noteOff (62, 12000);  // after the step at 10080 (A, 69)
    rig.noteOn (60, 90, 30005);
    rig.play (60000);

    // The new key takes effect at the start of the block holding sample 30005. Its walk begins
    // from C, the lowest note of C major, and does not continue the old walk's position.
    const auto restart = rig.blockStartOf (30005);
    // Between the release and the new key, only the last step's note-off sounds, at 10080 + 3024 =
    // 13104.
    const std::vector<PlayedNote> expected { off (13104, 69), on (restart, 60), off (restart + 3024, 60),
                                             on (restart + 5040, 64), off (restart + 8064, 64),
                                             on (restart + 10080, 67), off (restart + 13104, 67) };
    EXPECT_EQ (rig.playedBetween (12000, restart + 15120), expected);
}

TEST (Arpeggiator, ALetGoBelowItsPositionTurnsTheWalkDownFromTheTop)
{
    PerformanceRig rig;
    closeTriads (rig);
    rig.set (pid::arp, 1);
    rig.set (pid::sync, 0);
    rig.set (pid::strum, 3);
    rig.noteOn (60, 90, 0);
    rig.noteOn (62, 90, 0);
    rig.noteOff (60, 5 * 5040);  // steps 0..4 walked up to G; the list shrinks to D F A
    rig.play (10 * 5040);

    std::vector<int> after;
    for (const auto& n : onsOf (rig.playedBetween (5 * 5040, 10 * 5040)))
        after.push_back (n.note);
    // The position lies above the shrunken list's top, so the walk turns at A and goes 69 65 62
    // before climbing again.
    EXPECT_EQ (after, (std::vector<int> { 69, 65, 62, 65, 69 }));
}

TEST (Arpeggiator, AModifierChangesTheNotesItWalksWithoutStrikingAnything)
{
    PerformanceRig rig;
    closeTriads (rig);
    rig.set (pid::arp, 1);
    rig.set (pid::sync, 0);
    rig.set (pid::strum, 3);
    rig.noteOn (62, 90, 0);
    rig.noteOn (50, 100, 2 * 5040);  // the seventh ("C2" modifier bit 2): D F A becomes D F A C
    rig.play (7 * 5040);

    const auto seventh = rig.chordFor (62, 1 << 2);
    ASSERT_EQ (seventh, (std::vector<int32_t> { 62, 65, 69, 72 }));
    std::vector<int> walked;
    for (const auto& n : onsOf (rig.playedBetween (0, 7 * 5040)))
        walked.push_back (n.note);
    // The step at 10080 coincides with the modifier press and already walks the four-note list,
    // which reaches C on step 3.
    EXPECT_EQ (walked, (std::vector<int> { 62, 65, 69, 72, 69, 65, 62 }));
    EXPECT_EQ (rig.playedBetween (0, 7 * 5040).size(), 14u) << "only arpeggio notes, each on and off";
}

TEST (Arpeggiator, ASyncedPerformanceSoundsTheSameForEveryHostBlockSize)
{
    for (double bpm : { 120.0, 97.0 })
    {
        // A step is a sixteenth, a quarter of a beat: 6000 samples at 120 BPM, and 7422 at 97 BPM
        // after truncation.
        const int64_t step = static_cast<int64_t> (48000.0 * 60.0 / bpm / 4.0);  // 1/16
        std::vector<PlayedNote> reference;
        // A block size of 997 divides neither step, so steps fall at arbitrary points inside
        // blocks. The first size's output serves as the reference for the others.
        for (int blockSize : { 256, 32, 997, 1024 })
        {
            PerformanceRig rig (48000.0, blockSize);
            rig.set (pid::arp, 1);
            rig.set (pid::sync, 1);
            rig.set (pid::strum, 3);
            rig.playHead.bpm = bpm;
            // Keys change on step times, where every block size agrees on what is held.
            rig.noteOn (62, 90, 0);
            rig.noteOn (60, 90, 4 * step);
            rig.noteOff (60, 10 * step);
            rig.noteOn (64, 90, 15 * step);
            rig.noteOff (62, 20 * step);
            rig.noteOff (64, 26 * step);
            rig.play (30 * step);
            const auto played = rig.playedBetween (0, 30 * step);
            if (reference.empty())
            {
                reference = played;
                ASSERT_GE (reference.size(), 50u);
                continue;
            }
            // Equality is exact, so every note and time must match to the sample.
            EXPECT_EQ (played, reference) << bpm << " BPM, blocks of " << blockSize;
        }
    }
}
