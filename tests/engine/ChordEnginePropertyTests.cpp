/*
 * Sweeps the chord builder and the strum plate over keys, tonics, scales, modifier masks and
 * voicing settings, and checks every result against rules that must hold for any input.
 * voicingNumber turns a running counter into spread, inversion, fixed-register and transpose
 * values, so consecutive checks walk through their combinations. brokenPromises builds the chord,
 * fetches the unvoiced tones from detail::chordTones, lays out both plates and collects a text
 * naming each rule that fails. FailureLog turns each non-empty text into a non-fatal test failure
 * and halts the sweeps after ten. One test covers every scale, tonic, listed mask and key; the
 * other covers all 4096 modifier masks on every third key.
 */
#include "engine/ChordBuilder.h"
#include "engine/StrumPlate.h"

#include "ChordTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

using namespace tv16;
using tv16::testing::pitchClass;
using tv16::testing::tonesOf;

namespace
{
// The bits that pick a chord quality; with none of them set and keyOn false, the rules below
// expect one plain note.
constexpr int32_t kQualityMods = mod::maj | mod::min | mod::m7b5 | mod::sus4 | mod::sus2 | mod::five | mod::dim;

// Voicing settings cycled through the sweeps, including values beyond the parameter ranges.
ChordSettings voicingNumber (int i, int tonic, int scale, int32_t mods, bool keyOn)
{
    // The three tables work as mixed-radix digits of i: spread changes every call, invert every 8
    // calls, smooth every 72 and transpose every 144, so the pattern repeats every 720 calls. For
    // i = 150: spread = spreads[6] = 5, invert = inverts[18 % 9 = 0] = -6, smooth = (2 % 2 == 1) =
    // false, transpose = transposes[1] = -12.
    static constexpr int spreads[] = { -1, 0, 1, 2, 3, 4, 5, 6 };
    static constexpr int inverts[] = { -6, -5, -2, -1, 0, 1, 2, 5, 6 };
    static constexpr int transposes[] = { -30, -12, 0, 7, 24 };

    ChordSettings s;
    s.root = tonic;
    s.scale = scale;
    s.keyOn = keyOn;
    s.modifiers = mods;
    s.spread = spreads[i % 8];
    s.invert = inverts[(i / 8) % 9];
    s.smooth = (i / 72) % 2 == 1;
    s.transpose = transposes[(i / 144) % 5];
    return s;
}

// Sets bit k when some note, moved by shift, has pitch class k, so octaves and duplicates
// collapse: {60, 64, 67} gives bits 0, 4 and 7, that is 145; with shift 2 it gives bits 2, 6 and
// 9.
int pitchClassMask (const std::vector<int32_t>& notes, int shift = 0)
{
    int m = 0;
    for (auto n : notes)
        m |= 1 << pitchClass (n + shift);
    return m;
}

// Everything a chord and its plates must satisfy whatever the input; empty when all hold.
std::string brokenPromises (int key, const ChordSettings& s)
{
    std::ostringstream why;
    const ChordResult r = buildChord (key, s);
    const auto sketch = detail::chordTones (key, s);
    // A plain note is expected whenever keyOn is off and no quality bit is set, whatever other
    // modifiers ask for.
    const bool plainNote = ! s.keyOn && (s.modifiers & kQualityMods) == 0;

    if (r.notes.empty())
        why << "no notes; ";
    // Any note sitting at 0 or 127 may have been clamped there, which permits repeated notes at
    // the edges and skips the pitch-class and register checks.
    bool clamped = false;
    for (size_t i = 0; i < r.notes.size(); ++i)
    {
        const int32_t n = r.notes[i];
        if (n < 0 || n > 127)
            why << "note " << n << " out of range; ";
        clamped = clamped || n == 0 || n == 127;
        if (i > 0)
        {
            const int32_t prev = r.notes[i - 1];
            // Notes must rise strictly, except that several clamped notes may pile up on 0 or on
            // 127.
            if (prev > n || (prev == n && n != 0 && n != 127))
                why << "notes not ascending at " << i << "; ";
        }
    }

    // The degree indexes a seven-step scale row, so the root checks run only when it lies in 0..6.
    if (r.degree < 0 || r.degree > 6)
        why << "degree " << r.degree << "; ";
    else
    {
        // The root's pitch class must be the tonic plus the scale step at the returned degree.
        if (pitchClass (r.root) != pitchClass (s.root + kScales[s.scale][r.degree]))
            why << "root not on its degree; ";
        // A key whose pitch class, counted from the tonic, is one of the scale's steps must get
        // that step's index as its degree.
        for (int i = 0; i < 7; ++i)
            if (pitchClass (key - s.root) == kScales[s.scale][i] && r.degree != i)
                why << "in-scale key got degree " << r.degree << "; ";
    }
    // The chord root may lie at most six semitones above or below the pressed key.
    if (r.root - key > 6 || key - r.root > 6)
        why << "root " << r.root << " far from key; ";

    // A plain note is named after the key itself; any chord is named after its root, possibly
    // followed by a quality suffix.
    const std::string expectedPrefix = kNoteNames[pitchClass (plainNote ? key : r.root)];
    if (r.name.compare (0, expectedPrefix.size(), expectedPrefix) != 0)
        why << "name " << r.name << "; ";
    if (plainNote && (r.notes.size() != 1 || r.name != expectedPrefix))
        why << "plain note became " << r.name << " with " << r.notes.size() << " notes; ";

    // Voicing only moves tones by octaves and adds a bass on a chord pitch class.
    if (! clamped && pitchClassMask (r.notes) != pitchClassMask (tonesOf (sketch), s.transpose))
        why << "pitch classes changed by voicing; ";

    // A bass note lies below the fixed window, so bass chords are left out of the window check; a
    // plain note never counts as having a bass.
    const bool bass = (s.modifiers & mod::bass) != 0 && ! plainNote;
    if (s.smooth && ! plainNote && ! bass && ! clamped)
    {
        // The clamped inversion picks a twelve-semitone window starting at 58 + 2v + transpose.
        // With invert 5 and no transpose it is 68..79; with invert -5 it is 48..59.
        const int v = std::clamp (s.invert, -5, 5);
        const int low = 58 + 2 * v + s.transpose;
        if (r.notes.front() < low || r.notes.back() > low + 11)
            why << "fixed register left its window; ";
    }

    for (const bool scaleMode : { false, true })
    {
        std::array<int32_t, kPlateSize> plate;
        // The -1 fill makes any slot that plateNotes leaves unwritten fail the range check.
        plate.fill (-1);
        plateNotes (r, s, scaleMode, plate.data());

        // In chord mode the plate may only use the chord's own pitch classes; in scale mode it may
        // only use the seven scale steps above the tonic.
        int allowed = scaleMode ? 0 : pitchClassMask (r.notes);
        if (scaleMode)
            for (int i = 0; i < 7; ++i)
                allowed |= 1 << pitchClass (s.root + kScales[s.scale][i]);

        // Once two neighbouring slots are equal, every later slot must keep that value, so the
        // plate rises and then holds its top note.
        bool repeating = false;
        for (int i = 0; i < kPlateSize; ++i)
        {
            const int32_t n = plate[static_cast<size_t> (i)];
            if (n < 0 || n > 127)
                why << "plate note " << n << " out of range; ";
            else if ((allowed & (1 << pitchClass (n))) == 0)
                why << "plate note " << n << " not in its set; ";
            if (i > 0)
            {
                const int32_t prev = plate[static_cast<size_t> (i - 1)];
                if (prev > n || (repeating && prev != n))
                    why << "plate not rising then repeating at " << i << "; ";
                repeating = repeating || prev == n;
            }
        }
    }
    // The result is empty exactly when every rule held for both plate modes.
    return why.str();
}

struct FailureLog
{
    int count = 0;
    // Caps the report at ten failures, so one systematic fault does not print thousands of
    // near-identical lines.
    bool tooMany() const { return count >= 10; }
    void check (int key, const ChordSettings& s)
    {
        const std::string why = brokenPromises (key, s);
        if (why.empty())
            return;
        ++count;
        // Prints every setting alongside the reasons, so each failure can be reproduced as a
        // single check.
        ADD_FAILURE() << "key " << key << " tonic " << s.root << " scale " << s.scale << " mods " << s.modifiers
                      << " keyOn " << s.keyOn << " spread " << s.spread << " invert " << s.invert << " smooth "
                      << s.smooth << " transpose " << s.transpose << ": " << why;
    }
};
} // namespace

TEST (ChordEngineSweep, EveryKeyInEveryKeyAndScaleGivesPlayableNotes)
{
    // The fixed masks include 0, all twelve bits together, and combinations of conflicting
    // qualities, such as dim with sus4 or maj with min.
    std::vector<int32_t> masks = { 0, 0xFFF,
                                   mod::six | mod::seven | mod::nine | mod::eleven,
                                   mod::maj | mod::min | mod::seven,
                                   mod::maj | mod::min | mod::seven | mod::nine | mod::eleven | mod::six | mod::bass,
                                   mod::dim | mod::sus4, mod::min | mod::sus4, mod::maj | mod::sus4,
                                   mod::bass | mod::seven, mod::dim | mod::seven, mod::dim | mod::six | mod::seven,
                                   mod::m7b5 | mod::seven | mod::nine, mod::five | mod::seven | mod::bass,
                                   mod::sus2 | mod::nine };
    // Adds each modifier bit on its own.
    for (int bit = 0; bit < 12; ++bit)
        masks.push_back (1 << bit);

    FailureLog log;
    // The counter runs across the whole sweep, so the voicing keeps changing from key to key.
    int i = 0;
    for (int scale = 0; scale < kNumScales; ++scale)
        for (int tonic = 0; tonic < 12; ++tonic)
            for (const int32_t mods : masks)
                for (const bool keyOn : { true, false })
                    for (int key = 0; key < 128 && ! log.tooMany(); ++key)
                        log.check (key, voicingNumber (i++, tonic, scale, mods, keyOn));
}

// Tries every combination of the twelve modifier bits. The tonic is derived from mods and key, the
// scale from mods, and only keys 0, 3, ..., 126 are visited.
TEST (ChordEngineSweep, AnyHandfulOfModifiersGivesPlayableNotes)
{
    FailureLog log;
    int i = 0;
    for (int32_t mods = 0; mods < 4096; ++mods)
        for (const bool keyOn : { true, false })
            for (int key = 0; key < 128 && ! log.tooMany(); key += 3)
                log.check (key, voicingNumber (i++, (mods + key) % 12, mods % kNumScales, mods, keyOn));
}
