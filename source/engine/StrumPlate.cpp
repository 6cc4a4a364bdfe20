#include "engine/StrumPlate.h"

#include <algorithm>

namespace tv16
{

namespace
{
    int32_t pitchClassOf (int32_t n) noexcept { return ((n % 12) + 12) % 12; }

    constexpr int32_t kPlateTop = 120;
}

void plateNotes (const ChordResult& chord, const ChordSettings& settings, bool scaleMode, int32_t* plate)
{
    bool member[12] = {};

    if (scaleMode)
    {
        for (int i = 0; i < 7; ++i)
            member[pitchClassOf (settings.root + kScales[settings.scale][i])] = true;
    }
    else
    {
        for (const int32_t note : chord.notes)
            member[pitchClassOf (note)] = true;
    }

    int n = static_cast<int> (std::count (member, member + 12, true));
    if (n == 0)
    {
        member[pitchClassOf (chord.root)] = true;
        n = 1;
    }

    // Highest start from which all twelve positions still fit below the top note.
    const int32_t upper = std::max (kPlateTop - 12 * ((n + 11) / n), 47);

    const int32_t r = chord.root;
    int32_t start;
    if (r > upper)
        start = r - 12 * ((r - upper + 11) / 12);
    else if (r >= 36)
        start = r;
    else
        start = 47 - (47 - r) % 12;

    // The start never exceeds 108, so at least one full octave is walked and position 0 is filled.
    int filled = 0;
    for (int32_t note = start; note <= kPlateTop && filled < kPlateSize; ++note)
        if (member[pitchClassOf (note)])
            plate[filled++] = note;

    for (int i = filled; i < kPlateSize; ++i)
        plate[i] = plate[filled - 1];
}

} // namespace tv16
