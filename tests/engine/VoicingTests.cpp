/*
 * Table tests for the voicing stage of buildChord: spread levels, inversion steps, the
 * fixed-register windows, the bass note, transpose, plain notes that move only by octaves,
 * clamping to 0..127, and out-of-range settings. Each VoicingCase carries the voicing settings
 * together with the expected notes. voicing() starts from plainVoicing and overrides spread,
 * invert, smooth and transpose, so every other setting stays at the helper's values.
 */
#include "engine/ChordBuilder.h"

#include "ChordTestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tv16;
using tv16::testing::plainVoicing;

namespace
{
struct VoicingCase
{
    const char* scenario;
    int spread;
    int invert;
    bool smooth;
    int32_t mods;
    int transpose;
    std::vector<int32_t> notes;
};

// By default the tonic is 0, the scale is 0 and keyOn is true, so a case's mods alone decide the
// chord's quality.
ChordSettings voicing (const VoicingCase& c, int tonic = 0, int scale = 0, bool keyOn = true)
{
    ChordSettings s = plainVoicing (tonic, scale, c.mods, keyOn);
    s.spread = c.spread;
    s.invert = c.invert;
    s.smooth = c.smooth;
    s.transpose = c.transpose;
    return s;
}
} // namespace

TEST (Voicing, MiddleCMajorTriadIsSpreadInvertedAndTransposed)
{
    // Key 60 gives a close C major triad, 60, 64 and 67. Inverting moves the lowest note up an
    // octave or the highest down one. From the spread-2 voicing 52, 60, 67, 79, one step down
    // lowers 79 to 67; that note already exists, so it merges, leaving 52, 60 and 67. With
    // transpose -3, every note, the bass included, drops three semitones: 45, 57, 61, 64.
    const std::vector<VoicingCase> table = {
        { "close position", 0, 0, false, 0, 0, { 60, 64, 67 } },
        { "spread 1 lifts the third", 1, 0, false, 0, 0, { 60, 67, 76 } },
        { "spread 2 drops the third and doubles the fifth", 2, 0, false, 0, 0, { 52, 60, 67, 79 } },
        { "the default voicing", 2, 1, false, 0, 0, { 60, 64, 67, 79 } },
        { "spread 3", 3, 0, false, 0, 0, { 48, 55, 64, 79 } },
        { "spread 4", 4, 0, false, 0, 0, { 48, 55, 60, 67, 76, 84 } },
        { "spread 5, widest", 5, 0, false, 0, 0, { 48, 60, 67, 76, 84, 91 } },
        { "first inversion", 0, 1, false, 0, 0, { 64, 67, 72 } },
        { "inverted down once", 0, -1, false, 0, 0, { 55, 60, 64 } },
        { "raising onto a doubled note merges it", 2, 2, false, 0, 0, { 64, 67, 72, 79 } },
        { "three steps up from spread 2", 2, 3, false, 0, 0, { 67, 72, 76, 79 } },
        { "lowering onto a doubled note merges it", 2, -1, false, 0, 0, { 52, 60, 67 } },
        { "fixed register, middle window", 0, 0, true, 0, 0, { 60, 64, 67 } },
        { "fixed register, top window", 0, 5, true, 0, 0, { 72, 76, 79 } },
        { "fixed register, bottom window", 0, -5, true, 0, 0, { 48, 52, 55 } },
        { "fixed register folds spread copies together", 2, 0, true, 0, 0, { 60, 64, 67 } },
        { "bass an octave under the root", 0, 0, false, mod::bass, 0, { 48, 60, 64, 67 } },
        { "bass stays under the root when the chord is inverted up", 0, 1, false, mod::bass, 0, { 48, 64, 67, 72 } },
        { "bass goes under an inverted-down chord", 0, -1, false, mod::bass, 0, { 43, 55, 60, 64 } },
        { "bass under the top fixed window", 0, 5, true, mod::bass, 0, { 48, 72, 76, 79 } },
        { "up an octave", 0, 0, false, 0, 12, { 72, 76, 79 } },
        { "transpose moves the bass too", 0, 0, false, mod::bass, -3, { 45, 57, 61, 64 } },
        { "a seventh is not spread", 2, 0, false, mod::seven, 0, { 52, 60, 67, 71, 79 } },
    };

    for (const auto& c : table)
    {
        SCOPED_TRACE (c.scenario);
        // Every case here presses key 60.
        EXPECT_EQ (buildChord (60, voicing (c)).notes, c.notes);
    }
}

// Key 61 with keyOn off and no quality bit is a plain C#, so inversion steps move it by octaves:
// +1 gives 73, -2 gives 37, and transpose 5 gives 66.
TEST (Voicing, APlainNoteOnlyMovesByOctaves)
{
    // Spread, fixed register and bass are all requested and must be ignored.
    const std::vector<VoicingCase> table = {
        { "up one step", 5, 1, true, mod::bass, 0, { 73 } },
        { "down two steps", 5, -2, true, mod::bass, 0, { 37 } },
        { "no inversion", 5, 0, true, mod::bass, 0, { 61 } },
        { "transposed", 5, 0, false, mod::bass, 5, { 66 } },
    };

    for (const auto& c : table)
    {
        SCOPED_TRACE (c.scenario);
        EXPECT_EQ (buildChord (61, voicing (c, 0, 0, false)).notes, c.notes);
    }
}

TEST (Voicing, NotesAtTheEdgesOfTheKeyboardAreClamped)
{
    struct Case { const char* scenario; int key; int tonic; VoicingCase v; };
    // The triads are traced through clamping. At key 0 with tonic 11, the B root lies at -1 and
    // becomes 0, and its bass at -13 also becomes 0. The lowest C triad 0, 4, 7 transposed by -5
    // gives -5, -1, 2, which clamps to 0, 0, 2. At key 127, the widest spread puts notes at
    // offsets -12, 0, 7, 16, 24 and 31 from 127, so every note above the root clamps to 127.
    const std::vector<Case> table = {
        { "B triad rooted below note 0", 0, 11, { "", 0, 0, false, 0, 0, { 0, 3, 6 } } },
        { "its bass clamps onto the clamped root", 0, 11, { "", 0, 0, false, mod::bass, 0, { 0, 0, 3, 6 } } },
        { "lowest C transposed down", 0, 0, { "", 0, 0, false, 0, -5, { 0, 0, 2 } } },
        { "top G spread wide", 127, 0, { "", 5, 0, false, 0, 0, { 115, 127, 127, 127, 127, 127 } } },
        { "everything pushed off the top", 60, 0, { "", 2, 1, false, mod::bass, 100, { 127, 127, 127, 127, 127 } } },
    };

    for (const auto& c : table)
    {
        SCOPED_TRACE (c.scenario);
        EXPECT_EQ (buildChord (c.key, voicing (c.v, c.tonic)).notes, c.v.notes);
    }
}

TEST (Voicing, SpreadAndInversionBeyondTheirRangeActAsTheNearestEnd)
{
    struct Case { int spread, invert; bool smooth; int sameSpread, sameInvert; };
    // Each row pairs out-of-range settings with the in-range values expected to act the same:
    // spreads above 5 act as 5, negative spreads as 0, and inversions beyond ±5 as ±5, both with
    // and without the fixed register.
    const std::vector<Case> table = {
        { 6, 0, false, 5, 0 },
        { 40, 0, false, 5, 0 },
        { -1, 0, false, 0, 0 },
        { 2, 6, false, 2, 5 },
        { 2, -9, false, 2, -5 },
        { 0, 7, true, 0, 5 },
        { 0, -7, true, 0, -5 },
    };

    // The keys include both keyboard edges, so clamping and out-of-range settings are exercised
    // together.
    for (const int key : { 0, 30, 60, 71, 127 })
    {
        for (const auto& c : table)
        {
            ChordSettings out = plainVoicing (0, 0, mod::seven | mod::bass);
            out.spread = c.spread;
            out.invert = c.invert;
            out.smooth = c.smooth;
            // The copy differs only in spread and invert, so any difference in notes comes from
            // those two settings.
            ChordSettings in = out;
            in.spread = c.sameSpread;
            in.invert = c.sameInvert;
            EXPECT_EQ (buildChord (key, out).notes, buildChord (key, in).notes)
                << "key " << key << " spread " << c.spread << " invert " << c.invert;
        }
    }
}
