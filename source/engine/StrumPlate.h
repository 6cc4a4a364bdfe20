#pragma once

#include "engine/ChordTypes.h"

#include <cstdint>

namespace tv16
{

inline constexpr int kPlateSize = 12;

// Lays the twelve strum-plate positions upward from the chord's root, using the
// chord's pitch classes or, in scale mode, the seven notes of the scale.
// Writes exactly kPlateSize notes; allocates nothing (called under the display lock).
void plateNotes (const ChordResult& chord, const ChordSettings& settings, bool scaleMode, int32_t* plate);

} // namespace tv16
