/*
 * Turns chord tones into the final MIDI notes. The first three tones are spread into octave copies
 * chosen by a kSpread row, and the list is sorted and de-duplicated. It is then either folded into
 * one fixed octave (smooth) or inverted step by step, given an optional bass note, and transposed
 * and clamped to 0..127. All work happens in a fixed-size NoteList, and sortUnique runs after
 * every change so note[0] stays lowest and note[size-1] highest.
 */
#include "engine/Voicing.h"

#include <algorithm>

namespace tv16
{

namespace
{
    // Stays in 0..11 for negative input too: -1 gives ((-1 % 12) + 12) % 12 = 11.
    int32_t pitchClassOf (int32_t n) noexcept { return ((n % 12) + 12) % 12; }

    // Insertion sort plus in-place de-duplication: the lists hold a dozen notes at most.
    void sortUnique (NoteList& list) noexcept
    {
        for (int i = 1; i < list.size; ++i)
        {
            const int32_t v = list.note[i];
            int j = i - 1;
            while (j >= 0 && list.note[j] > v)
            {
                list.note[j + 1] = list.note[j];
                --j;
            }
            list.note[j + 1] = v;
        }

        // De-duplication only compares neighbours, so it depends on the sort above: {48, 48, 60}
        // becomes {48, 60} with size 2.
        int kept = 0;
        for (int i = 0; i < list.size; ++i)
            if (kept == 0 || list.note[kept - 1] != list.note[i])
                list.note[kept++] = list.note[i];
        list.size = kept;
    }

    int32_t toMidiRange (int32_t note, int32_t transpose) noexcept
    {
        // The sum is widened to 64 bits so a large transpose cannot overflow before the clamp.
        const int64_t moved = static_cast<int64_t> (note) + transpose;
        return static_cast<int32_t> (std::clamp<int64_t> (moved, 0, 127));
    }
} // namespace

void voiceChord (const NoteList& tones, bool singleNote, int32_t chordRoot,
                 const ChordSettings& settings, std::vector<int32_t>& out)
{
    NoteList work;

    if (singleNote)
    {
        work = tones;
    }
    else
    {
        // An out-of-range spread falls back to the nearest row. Column 3 is the copy count, capped
        // at the three offsets: in row 2 the third tone {0, 1, 0, 2} yields the tone and the tone
        // plus 12.
        const auto& row = kSpread[std::clamp (settings.spread, 0, kNumSpreadRows - 1)];
        for (int i = 0; i < tones.size; ++i)
        {
            if (i < 3)
            {
                const int copies = std::min (row[i][3], 3);
                for (int c = 0; c < copies; ++c)
                    work.push (tones.note[i] + 12 * row[i][c]);
            }
            else
            {
                work.push (tones.note[i]);
            }
        }
    }

    sortUnique (work);

    const int32_t v = std::clamp (settings.invert, -5, 5);
    if (settings.smooth && ! singleNote)
    {
        // Fixed register: fold everything into the octave window starting at h.
        const int32_t h = 58 + 2 * v;
        for (int i = 0; i < work.size; ++i)
            work.note[i] = h + pitchClassOf (work.note[i] - h);
        sortUnique (work);
    }
    else
    {
        // Each positive step lifts the lowest note an octave, each negative step drops the
        // highest: with v = 1, {48, 52, 55} becomes {52, 55, 60}.
        const int steps = v < 0 ? -v : v;
        for (int step = 0; step < steps && work.size > 0; ++step)
        {
            if (v > 0)
                work.note[0] += 12;
            else
                work.note[work.size - 1] -= 12;
            sortUnique (work);
        }
    }

    out.clear();
    // One extra slot for the bass note.
    out.reserve (static_cast<size_t> (work.size) + 1);

    if ((settings.modifiers & mod::bass) != 0 && ! singleNote)
    {
        // The bass sits an octave below whichever is lower, the lowest voiced note or the chord
        // root. An empty list uses the root alone.
        const int32_t lowest = work.size > 0 ? std::min (work.note[0], chordRoot) : chordRoot;
        out.push_back (toMidiRange (lowest - 12, settings.transpose));
    }

    for (int i = 0; i < work.size; ++i)
        out.push_back (toMidiRange (work.note[i], settings.transpose));
}

} // namespace tv16
