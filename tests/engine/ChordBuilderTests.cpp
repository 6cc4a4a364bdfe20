/*
 * Tests chord building: buildChord turns a MIDI key and ChordSettings into a ChordResult with
 * degree, root, notes, name and modifier text, and detail::chordTones gives the unvoiced tones in
 * construction order. Table rows of ChordCase go through expectChord, which checks both stages
 * against one tone list. The diatonic test takes its expected roots and names from kScales and
 * kNoteNames across all twelve tonics. It checks the resulting intervals against fixed triad
 * shapes, so a wrong scale table cannot confirm itself. plainVoicing from the helpers builds every
 * settings value used.
 */
#include "engine/ChordBuilder.h"

#include "ChordTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace tv16;
using tv16::testing::pitchClass;
using tv16::testing::plainVoicing;
using tv16::testing::tonesOf;

namespace
{
// The values index kScales and kScaleNames, so this order must follow those tables.
enum ScaleIndex { kMajor = 0, kMinor, kDorian, kPhrygian, kLydian, kMixolydian, kLocrian, kHarmMinor, kMelMinor };

// Pitch classes used as tonics.
constexpr int C = 0, B = 11;

// Turns construction-order tones into the form ChordResult::notes holds: clamped to 0..127,
// sorted, duplicates removed. For example {60, 64, 70, 75, 74} becomes {60, 64, 70, 74, 75}, and
// {−1, 3, 6} becomes {0, 3, 6}.
std::vector<int32_t> sortedUniqueClamped (std::vector<int32_t> v)
{
    for (auto& n : v)
        n = std::clamp (n, 0, 127);
    std::sort (v.begin(), v.end());
    v.erase (std::unique (v.begin(), v.end()), v.end());
    return v;
}

struct ChordCase
{
    const char* scenario;
    int key;
    int tonic;
    int scale;
    bool keyOn;
    int32_t mods;
    int32_t degree;
    int32_t root;
    // Tones may be unsorted and may lie outside the MIDI range, since clamping happens only in the
    // result.
    std::vector<int32_t> tones; // construction order, before voicing
    const char* name;
    const char* modifierText;
};

// Checks the unvoiced tones and, through buildChord with plain voicing, every result field.
void expectChord (const ChordCase& c)
{
    SCOPED_TRACE (c.scenario);
    const ChordSettings settings = plainVoicing (c.tonic, c.scale, c.mods, c.keyOn);

    const auto sketch = detail::chordTones (c.key, settings);
    EXPECT_EQ (tonesOf (sketch), c.tones);

    const ChordResult r = buildChord (c.key, settings);
    EXPECT_EQ (r.degree, c.degree);
    EXPECT_EQ (r.root, c.root);
    // The expected notes are derived from the same tone list, so each row states its tones only
    // once.
    EXPECT_EQ (r.notes, sortedUniqueClamped (c.tones));
    EXPECT_EQ (r.name, c.name);
    EXPECT_EQ (r.modifierText, c.modifierText);
}
} // namespace

TEST (ChordBuilder, EveryScaleGivesItsDiatonicChordsOnEveryTonic)
{
    struct Row { int scale; std::vector<std::string> chordsInC; };
    // Each row lists the seven degree chords with C as tonic; what follows the note name gives the
    // quality.
    const std::vector<Row> table = {
        { kMajor,      { "C", "Dm", "Em", "F", "G", "Am", "Bdim" } },
        { kMinor,      { "Cm", "Ddim", "D#", "Fm", "Gm", "G#", "A#" } },
        { kDorian,     { "Cm", "Dm", "D#", "F", "Gm", "Adim", "A#" } },
        { kPhrygian,   { "Cm", "C#", "D#", "Fm", "Gdim", "G#", "A#m" } },
        { kLydian,     { "C", "D", "Em", "F#dim", "G", "Am", "Bm" } },
        { kMixolydian, { "C", "Dm", "Edim", "F", "Gm", "Am", "A#" } },
        { kLocrian,    { "Cdim", "C#", "D#m", "Fm", "F#", "G#", "A#m" } },
        { kHarmMinor,  { "Cm", "Ddim", "D#aug", "Fm", "G", "G#", "Bdim" } },
        { kMelMinor,   { "Cm", "Dm", "D#aug", "F", "G", "Adim", "Bdim" } },
    };

    // The triad shape each quality must produce, independent of the scale tables.
    const auto intervalsOf = [] (const std::string& suffix) -> std::vector<int32_t> {
        if (suffix.empty()) return { 0, 4, 7 };
        if (suffix == "m") return { 0, 3, 7 };
        if (suffix == "dim") return { 0, 3, 6 };
        if (suffix == "aug") return { 0, 4, 8 };
        return {};
    };

    for (const auto& row : table)
    {
        for (int degree = 0; degree < 7; ++degree)
        {
            const std::string& inC = row.chordsInC[static_cast<size_t> (degree)];
            // The degree's offset from the tonic. For Major degree 4, the row's "G" requires
            // kNoteNames at this offset to be G.
            const int degreePc = kScales[row.scale][degree];
            const std::string noteInC = kNoteNames[degreePc];
            // The row's chord name must begin with the degree's own note name in C.
            ASSERT_EQ (inC.compare (0, noteInC.size(), noteInC), 0) << inC;
            const std::string suffix = inC.substr (noteInC.size());
            // Guard against a sharp note name being mistaken for a bare one ("C" vs "C#").
            ASSERT_TRUE (suffix.empty() || suffix[0] != '#') << inC;

            for (int tonic = 0; tonic < 12; ++tonic)
            {
                // Places the degree's pitch class in the octave from 60. For example, tonic 9 with
                // offset 7 gives (16 % 12) = 4, so key 64.
                const int key = 60 + (tonic + degreePc) % 12;
                SCOPED_TRACE (std::string (kScaleNames[row.scale]) + " on " + kNoteNames[tonic] + ", " + inC);

                const ChordResult r = buildChord (key, plainVoicing (tonic, row.scale));
                EXPECT_EQ (r.degree, degree);
                EXPECT_EQ (r.root, key);
                // The name is rebuilt from the key's pitch class plus the C suffix, so every
                // transposition is checked.
                EXPECT_EQ (r.name, std::string (kNoteNames[pitchClass (key)]) + suffix);
                EXPECT_EQ (r.modifierText, "IN KEY");

                // Intervals are measured from the key. Plain voicing must keep the root at the
                // bottom for these to equal the triad shape.
                std::vector<int32_t> intervals;
                for (auto n : r.notes)
                    intervals.push_back (n - key);
                EXPECT_EQ (intervals, intervalsOf (suffix));
            }
        }
    }
}

TEST (ChordBuilder, ChordsThatNeedCareBuildAsThePlayerExpects)
{
    using M = std::vector<int32_t>;
    // In the last row, root −1 lies below the keyboard. The tones keep it, but the notes clamp it
    // to 0, giving {0, 3, 6}.
    const std::vector<ChordCase> table = {
        { "C# sits between C and D and plays C", 61, C, kMajor, true, 0, 0, 60, M { 60, 64, 67 }, "C", "IN KEY" },
        { "B with 7 is half-diminished", 71, C, kMajor, true, mod::seven, 6, 71, M { 71, 74, 77, 81 }, "Bm7b5", "7" },
        { "B with 7 in harmonic minor is fully diminished", 71, C, kHarmMinor, true, mod::seven, 6, 71, M { 71, 74, 77, 80 }, "Bdim7", "7" },
        { "C with 7 takes the major seventh from the scale", 60, C, kMajor, true, mod::seven, 0, 60, M { 60, 64, 67, 71 }, "Cmaj7", "7" },
        { "C minor with 7 keeps the scale's major seventh", 60, C, kMajor, true, mod::seven | mod::min, 0, 60, M { 60, 63, 67, 71 }, "Cmmaj7", "7+MIN" },
        { "D with 7 and 9", 62, C, kMajor, true, mod::seven | mod::nine, 1, 62, M { 62, 65, 69, 72, 76 }, "Dm79", "7+9" },
        { "D with 9 and 11 and no seventh", 62, C, kMajor, true, mod::nine | mod::eleven, 1, 62, M { 62, 65, 69, 76, 79 }, "Dmadd9add11", "11+9" },
        { "D# between D and E snaps down to D", 63, C, kMajor, true, mod::min, 1, 62, M { 62, 65, 69 }, "Dm", "MIN" },
        { "MAJ, MIN and 7 make the Hendrix chord", 60, C, kMajor, true, mod::maj | mod::min | mod::seven, 0, 60, M { 60, 64, 70, 75 }, "C7#9", "7+MAJ+MIN" },
        { "Hendrix chord with a 9 on top", 60, C, kMajor, true, mod::maj | mod::min | mod::seven | mod::nine, 0, 60, M { 60, 64, 70, 75, 74 }, "C7#99", "7+9+MAJ+MIN" },
        { "DIM with SUS4 gives a power chord", 60, C, kMajor, true, mod::dim | mod::sus4, 0, 60, M { 60, 67, 72 }, "C5", "SUS4+DIM" },
        { "key mode off plays the plain note", 61, C, kMajor, false, 0, 0, 60, M { 61 }, "C#", "NOTE" },
        { "key mode off ignores a held 7 but names it", 61, C, kMajor, false, mod::seven, 0, 60, M { 61 }, "C#", "7" },
        { "key mode off with DIM and 7", 60, C, kMajor, false, mod::dim | mod::seven, 0, 60, M { 60, 63, 66, 70 }, "Cm7b5", "7+DIM" },
        { "lowest key in B major roots below the keyboard", 0, B, kMajor, true, 0, 0, -1, M { -1, 3, 6 }, "B", "IN KEY" },
    };

    for (const auto& c : table)
        expectChord (c);
}

TEST (ChordBuilder, QualityModifiersOverrideInTheirOrder)
{
    using M = std::vector<int32_t>;
    // Each row holds modifiers that ask for different qualities; the name shows which one wins.
    const std::vector<ChordCase> table = {
        { "MAJ+SUS4 is augmented", 60, C, kMajor, true, mod::maj | mod::sus4, 0, 60, M { 60, 64, 68 }, "Caug", "MAJ+SUS4" },
        { "MIN+SUS4 adds the fourth", 60, C, kMajor, true, mod::min | mod::sus4, 0, 60, M { 60, 63, 65, 67 }, "Cmadd4", "MIN+SUS4" },
        { "5 beats DIM", 60, C, kMajor, true, mod::five | mod::dim, 0, 60, M { 60, 67, 72 }, "C5", "5+DIM" },
        { "M7B5 beats MIN", 60, C, kMajor, true, mod::m7b5 | mod::min, 0, 60, M { 60, 63, 66, 70 }, "Cm7b5", "MIN+M7B5" },
        { "DIM beats MIN", 62, C, kMajor, true, mod::dim | mod::min, 1, 62, M { 62, 65, 68 }, "Ddim", "MIN+DIM" },
        { "MIN beats MAJ without a 7", 60, C, kMajor, true, mod::min | mod::maj, 0, 60, M { 60, 63, 67 }, "Cm", "MAJ+MIN" },
        { "MAJ turns a minor degree major", 62, C, kMajor, true, mod::maj, 1, 62, M { 62, 66, 69 }, "D", "MAJ" },
        { "MAJ beats SUS2", 62, C, kMajor, true, mod::maj | mod::sus2, 1, 62, M { 62, 66, 69 }, "D", "MAJ+SUS2" },
        { "SUS4 beats SUS2", 60, C, kMajor, true, mod::sus4 | mod::sus2, 0, 60, M { 60, 65, 67 }, "Csus4", "SUS2+SUS4" },
        { "SUS2 alone", 60, C, kMajor, true, mod::sus2, 0, 60, M { 60, 62, 67 }, "Csus2", "SUS2" },
        { "5 on a diminished degree", 71, C, kMajor, true, mod::five, 6, 71, M { 71, 78, 83 }, "B5", "5" },
    };

    for (const auto& c : table)
        expectChord (c);
}

TEST (ChordBuilder, ExtensionsComeFromTheScaleInKeyAndFixedOutOfKey)
{
    using M = std::vector<int32_t>;
    // All four extension bits.
    const int32_t all4 = mod::six | mod::seven | mod::nine | mod::eleven;
    // Compare the two "every extension" rows. In key, C takes its seventh from the scale (71),
    // while out of key the fixed set gives Cm 70. Both take 69, 74 and 77 for 6, 9 and 11.
    const std::vector<ChordCase> table = {
        { "D major by MAJ still takes C as its seventh", 62, C, kMajor, true, mod::maj | mod::seven, 1, 62, M { 62, 66, 69, 72 }, "D7", "7+MAJ" },
        { "every extension on C in key", 60, C, kMajor, true, all4, 0, 60, M { 60, 64, 67, 69, 71, 74, 77 }, "C6maj79add11", "6+7+11+9" },
        { "every extension on Cm out of key", 60, C, kMajor, false, mod::min | all4, 0, 60, M { 60, 63, 67, 69, 70, 74, 77 }, "Cm679add11", "6+7+11+9+MIN" },
        { "A minor 9 in A minor", 69, 9, kMinor, true, mod::seven | mod::nine, 0, 69, M { 69, 72, 76, 79, 83 }, "Am79", "7+9" },
        { "E in Phrygian E has a flat ninth", 64, 4, kPhrygian, true, mod::nine, 0, 64, M { 64, 67, 71, 77 }, "Emadd9", "9" },
        { "a 6 on a diminished chord is renamed by the seventh", 60, C, kMajor, true, mod::dim | mod::six | mod::seven, 0, 60, M { 60, 63, 66, 69, 71 }, "Cdim7", "6+7+DIM" },
        { "a 6 on B diminished", 71, C, kMajor, true, mod::six, 6, 71, M { 71, 74, 77, 80 }, "Bdim6", "6" },
        { "a power chord with 7", 67, C, kMajor, true, mod::five | mod::seven, 4, 67, M { 67, 74, 79, 77 }, "G57", "7+5" },
        { "M7B5 already holds its seventh", 60, C, kMajor, true, mod::m7b5 | mod::seven | mod::nine, 0, 60, M { 60, 63, 66, 70, 74 }, "Cm7b59", "7+9+M7B5" },
        { "key mode off with only BASS stays a plain note", 64, C, kMajor, false, mod::bass, 2, 64, M { 64 }, "E", "BASS" },
    };

    for (const auto& c : table)
        expectChord (c);
}

TEST (ChordBuilder, ModifierTextListsHeldModifiersInKeyboardOrder)
{
    struct Case { int32_t mods; bool keyOn; const char* text; };
    // The text follows bit order from bit 0 up: bit 2 is 7 and bit 7 is MIN, and 0xFFF sets all
    // twelve bits, so 11 comes before 9. With no bits held, key mode alone chooses between "IN
    // KEY" and "NOTE".
    const std::vector<Case> table = {
        { 0, true, "IN KEY" },
        { 0, false, "NOTE" },
        { (1 << 2) | (1 << 7), true, "7+MIN" },
        { 0xFFF, true, "BASS+6+7+11+9+MAJ+SUS2+MIN+M7B5+SUS4+5+DIM" },
        { 0xFFF, false, "BASS+6+7+11+9+MAJ+SUS2+MIN+M7B5+SUS4+5+DIM" },
    };
    for (const auto& c : table)
        EXPECT_EQ (buildChord (60, plainVoicing (C, kMajor, c.mods, c.keyOn)).modifierText, c.text) << c.mods;
}
