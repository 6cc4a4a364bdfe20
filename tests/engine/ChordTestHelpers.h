#pragma once

#include "engine/ChordBuilder.h"

#include <cstdint>
#include <vector>

namespace tv16::testing
{

// Settings that leave the chord tones as built: no spread copies, no inversion.
inline ChordSettings plainVoicing (int32_t tonic, int32_t scale, int32_t mods = 0, bool keyOn = true)
{
    ChordSettings s;
    s.root = tonic;
    s.scale = scale;
    s.keyOn = keyOn;
    s.transpose = 0;
    s.spread = 0;
    s.invert = 0;
    s.smooth = false;
    s.modifiers = mods;
    return s;
}

inline std::vector<int32_t> tonesOf (const detail::ChordTones& chord)
{
    return { chord.tones.note, chord.tones.note + chord.tones.size };
}

inline int32_t pitchClass (int32_t n) { return ((n % 12) + 12) % 12; }

} // namespace tv16::testing
