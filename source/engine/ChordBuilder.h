#pragma once

#include "engine/ChordTypes.h"
#include "engine/Voicing.h"

#include <cstdint>

namespace tv16
{

// Turns one pressed key into the chord of the current key and scale, shaped by the
// held modifiers, and voices it. Pure; safe on the audio thread.
ChordResult buildChord (int key, const ChordSettings& settings);

namespace detail
{
    // The chord before voicing: tones in construction order plus what it is named from.
    struct ChordTones
    {
        NoteList tones;
        bool singleNote = false;
        int32_t root = 0;
        int32_t degree = 0;
        char suffix[32] = {};
    };

    ChordTones chordTones (int key, const ChordSettings& settings);
} // namespace detail

} // namespace tv16
