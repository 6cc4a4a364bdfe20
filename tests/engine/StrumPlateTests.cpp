/*
 * Table tests for plateNotes, which lays a chord or its scale upward from the chord's root across
 * the plate. chordOf builds a ChordResult from just its notes and root. layOut fills the plate
 * with a sentinel before calling plateNotes, so any slot left unwritten shows up in the
 * comparison. The cases cover chord and scale modes, lone pitch classes, an empty chord,
 * transposed chords, roots high enough to be lowered, roots low enough to be raised, and one chord
 * taken from buildChord with the default settings.
 */
#include "engine/ChordBuilder.h"
#include "engine/StrumPlate.h"

#include "ChordTestHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace tv16;
using tv16::testing::plainVoicing;

namespace
{
using Plate = std::array<int32_t, kPlateSize>;

// Every other ChordResult field keeps its default, so the expected plates depend only on the notes
// and the root.
ChordResult chordOf (std::vector<int32_t> notes, int32_t root)
{
    ChordResult r;
    r.notes = std::move (notes);
    r.root = root;
    return r;
}

Plate layOut (const ChordResult& chord, const ChordSettings& settings, bool scaleMode)
{
    Plate plate;
    // -1000 cannot be a MIDI note, so any unwritten slot makes the comparison fail.
    plate.fill (-1000);
    plateNotes (chord, settings, scaleMode, plate.data());
    return plate;
}
} // namespace

TEST (StrumPlate, LaysChordOrScaleUpwardFromTheRoot)
{
    struct Case
    {
        const char* scenario;
        ChordResult chord;
        int tonic, scale, transpose;
        bool scaleMode;
        Plate plate;
    };
    // The expected rows show the layout rules at work. For a lone 61 with root 60, the plate
    // starts at 37, climbs in octaves to 109 and then repeats 109. An empty chord with root 60
    // falls back to the root's pitch class, running 36, 48, ... 120 before repeating.
    const std::vector<Case> table = {
        { "C major triad", chordOf ({ 60, 64, 67 }, 60), 0, 0, 0, false,
          { 60, 64, 67, 72, 76, 79, 84, 88, 91, 96, 100, 103 } },
        { "C major scale", chordOf ({ 60, 64, 67 }, 60), 0, 0, 0, true,
          { 60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79 } },
        { "plain C# note with root C starts two octaves down", chordOf ({ 61 }, 60), 0, 0, 0, false,
          { 37, 49, 61, 73, 85, 97, 109, 109, 109, 109, 109, 109 } },
        { "one pitch class from B3 repeats its top note", chordOf ({ 71 }, 47), 0, 0, 0, false,
          { 47, 59, 71, 83, 95, 107, 119, 119, 119, 119, 119, 119 } },
        { "an empty chord falls back to its root", chordOf ({}, 60), 0, 0, 0, false,
          { 36, 48, 60, 72, 84, 96, 108, 120, 120, 120, 120, 120 } },
        { "a transposed chord keeps its pitch classes above the untransposed root",
          chordOf ({ 62, 66, 69 }, 60), 0, 0, 2, false,
          { 62, 66, 69, 74, 78, 81, 86, 90, 93, 98, 102, 105 } },
        { "scale mode ignores transpose and the chord's notes", chordOf ({ 62, 66, 69 }, 60), 0, 0, 2, true,
          { 60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79 } },
        { "A minor scale from a low F root", chordOf ({ 29, 33, 36 }, 29), 9, 1, 0, true,
          { 41, 43, 45, 47, 48, 50, 52, 53, 55, 57, 59, 60 } },
        { "a low B root climbs into the bottom octave", chordOf ({ 0, 3, 6 }, -1), 11, 0, 0, false,
          { 48, 51, 54, 60, 63, 66, 72, 75, 78, 84, 87, 90 } },
    };

    for (const auto& c : table)
    {
        SCOPED_TRACE (c.scenario);
        // Tonic and scale affect only scale mode; transpose is set separately so that its effect
        // in each mode can be checked.
        ChordSettings s = plainVoicing (c.tonic, c.scale);
        s.transpose = c.transpose;
        EXPECT_EQ (layOut (c.chord, s, c.scaleMode), c.plate);
    }
}

TEST (StrumPlate, HighRootsDropToTheHighestStartThatStillFitsTwelveNotes)
{
    // Highest start for a set of n pitch classes, n = 1..12.
    const int32_t highestStart[12] = { 47, 48, 72, 84, 84, 96, 96, 96, 96, 96, 96, 108 };

    for (int n = 1; n <= 12; ++n)
    {
        const int32_t limit = highestStart[n - 1];
        std::vector<int32_t> notes;
        // Builds n consecutive pitch classes starting at the limit's class, all inside 60..71. For
        // n = 3 and limit 72 this gives 60, 61 and 62.
        for (int i = 0; i < n; ++i)
            notes.push_back (60 + (limit + i) % 12);

        const ChordSettings s = plainVoicing (0, 0);
        // A root two octaves above the limit must still start the plate at the limit.
        EXPECT_EQ (layOut (chordOf (notes, limit + 24), s, false)[0], limit) << n << " pitch classes, root two octaves up";
        // One octave down from just above the limit; a lone pitch class is next met at the limit itself.
        EXPECT_EQ (layOut (chordOf (notes, limit + 1), s, false)[0], n == 1 ? limit : limit - 11)
            << n << " pitch classes, root just above";
        // A root exactly at the limit is kept as it is.
        EXPECT_EQ (layOut (chordOf (notes, limit), s, false)[0], limit) << n << " pitch classes, root at the limit";
    }
}

TEST (StrumPlate, LowRootsAreRaisedIntoTheBottomOctave)
{
    struct Case { int32_t root, start; };
    // Each pair is a root and the expected first plate note. Roots from 36 upward stay where they
    // are, while lower roots rise by octaves into 36..47: 24 and 0 both give 36, 35 gives 47, and
    // -5 gives 43.
    const std::vector<Case> table = { { 36, 36 }, { 35, 47 }, { 24, 36 }, { 0, 36 }, { -1, 47 }, { -5, 43 }, { 60, 60 }, { 72, 72 } };

    for (const auto& c : table)
    {
        // A major triad an octave above the root, so the root is the only low value in the chord.
        const ChordResult major = chordOf ({ c.root + 12, c.root + 16, c.root + 19 }, c.root);
        EXPECT_EQ (layOut (major, plainVoicing (0, 0), false)[0], c.start) << "root " << c.root;
    }
}

TEST (StrumPlate, FollowsTheChordTheBuilderReturns)
{
    ChordSettings s; // the instrument's defaults: D minor, spread 2, first inversion
    // Key 62 with the default settings.
    const ChordResult chord = buildChord (62, s);
    // Stops the test if the builder gives anything other than D minor, since the expected plates
    // assume that chord.
    ASSERT_EQ (chord.name, "Dm");
    // Although spread and inversion reshape the voicing, the plate lays only D, F and A upward
    // from 62.
    EXPECT_EQ (layOut (chord, s, false), (Plate { 62, 65, 69, 74, 77, 81, 86, 89, 93, 98, 101, 105 }));
    // Scale mode gives the tonic's scale from 62, including 70 and 72.
    EXPECT_EQ (layOut (chord, s, true), (Plate { 62, 64, 65, 67, 69, 70, 72, 74, 76, 77, 79, 81 }));
}
