#pragma once

#include "Performance.h"

namespace tv16::render
{
inline constexpr double kDemoBpm = 100.0;

// About half a minute in D minor, played the way a player uses the instrument: chord keys with
// held modifiers, free and synced strums, spread and inversion changes, the arpeggiator,
// strum-plate runs, latched modifiers, and a turn to D major that key detection follows.
// Written in beats, so another tempo plays the same music faster or slower.
Performance demoPerformance (double bpm = kDemoBpm);

// A dense six-voice pattern with chorus, delay and reverb on, for measuring the render speed.
Performance densePerformance (double seconds, double bpm = 120.0);
} // namespace tv16::render
