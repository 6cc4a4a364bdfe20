#pragma once

#include <vector>

namespace tv16::render
{
// Beats (quarter notes) to seconds and back for a tempo that changes at given beats.
class TempoMap
{
public:
    struct Change
    {
        double beat = 0.0;
        double seconds = 0.0;
        double bpm = 120.0;
    };

    explicit TempoMap (double initialBpm = 120.0);

    // Changes are added in ascending beat order; a change at the beat of the last one replaces it.
    void addChange (double beat, double bpm);

    double secondsAtBeat (double beat) const noexcept;
    double beatAtSeconds (double seconds) const noexcept;
    double bpmAtSeconds (double seconds) const noexcept;

    const std::vector<Change>& changes() const noexcept { return segments; }

private:
    const Change& segmentAtSeconds (double seconds) const noexcept;

    std::vector<Change> segments;  // never empty; the first starts at beat 0
};
} // namespace tv16::render
