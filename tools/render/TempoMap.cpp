/*
 * Keeps a list of tempo segments, each with its start beat, the seconds at that beat and its bpm.
 * addChange derives a new segment's start time from the segments before it. The lookups take the
 * last segment starting at or before the given point and extrapolate linearly inside it.
 */
#include "TempoMap.h"

#include <algorithm>

namespace tv16::render
{
TempoMap::TempoMap (double initialBpm)
{
    segments.push_back ({ 0.0, 0.0, initialBpm });
}

void TempoMap::addChange (double beat, double bpm)
{
    auto& last = segments.back();
    // A beat before the last change is moved up to it, so it replaces that change's bpm. For
    // example, with the last change at beat 8, a change at beat 4 sets beat 8's bpm.
    beat = std::max (beat, last.beat);
    if (beat == last.beat)
    {
        last.bpm = bpm;
        return;
    }
    segments.push_back ({ beat, secondsAtBeat (beat), bpm });
}

double TempoMap::secondsAtBeat (double beat) const noexcept
{
    const Change* seg = &segments.front();
    for (const auto& c : segments)
        if (c.beat <= beat)
            seg = &c;
    // At 120 bpm from 0 s, beat 6 lands at 0 + 6 × 60 / 120 = 3 s.
    return seg->seconds + (beat - seg->beat) * 60.0 / seg->bpm;
}

const TempoMap::Change& TempoMap::segmentAtSeconds (double seconds) const noexcept
{
    const Change* seg = &segments.front();
    for (const auto& c : segments)
        if (c.seconds <= seconds)
            seg = &c;
    return *seg;
}

double TempoMap::beatAtSeconds (double seconds) const noexcept
{
    const auto& seg = segmentAtSeconds (seconds);
    return seg.beat + (seconds - seg.seconds) * seg.bpm / 60.0;
}

double TempoMap::bpmAtSeconds (double seconds) const noexcept
{
    return segmentAtSeconds (seconds).bpm;
}
} // namespace tv16::render
