#pragma once

#include "engine/ChordTypes.h"

#include <cstdint>
#include <vector>

namespace tv16
{

// Octave copies of the first three chord tones, one row per "spread" setting.
// Each group: three octave offsets, then how many of them are used.
inline constexpr int kNumSpreadRows = 6;
inline constexpr int32_t kSpread[kNumSpreadRows][3][4] = {
    { { 0, 0, 0, 1 }, { 0, 0, 0, 1 }, { 0, 0, 0, 1 } },
    { { 0, 0, 0, 1 }, { 1, 0, 0, 1 }, { 0, 0, 0, 1 } },
    { { 0, 0, 0, 1 }, { -1, 0, 0, 1 }, { 0, 1, 0, 2 } },
    { { -1, 0, 0, 1 }, { 0, 0, 0, 1 }, { -1, 1, 0, 2 } },
    { { -1, 0, 2, 3 }, { 1, 0, 0, 1 }, { -1, 0, 0, 2 } },
    { { -1, 0, 2, 3 }, { 1, 0, 0, 1 }, { 0, 2, 0, 2 } },
};

// Fixed-size note list so the audio thread never allocates for working sets.
// Sixteen slots cover the worst case: nine spread copies, five further tones and a bass note.
struct NoteList
{
    static constexpr int kCapacity = 16;
    int32_t note[kCapacity] = {};
    int size = 0;

    void push (int32_t n) noexcept
    {
        if (size < kCapacity)
            note[size++] = n;
    }
};

// Spreads, folds or inverts the chord tones (given in construction order), adds the
// bass note, transposes and clamps; replaces the contents of `out` with the result.
// A single note skips spread, fixed register and bass but still follows inversion.
void voiceChord (const NoteList& tones, bool singleNote, int32_t chordRoot,
                 const ChordSettings& settings, std::vector<int32_t>& out);

} // namespace tv16
