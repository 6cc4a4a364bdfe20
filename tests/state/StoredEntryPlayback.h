#pragma once

// A stored session or preset file loaded the way a host or the panel loads it, what the
// instrument then holds, and the fixed performance that tells whether it still sounds the same.
#include "StoredEntry.h"
#include "support/PerformanceRig.h"

namespace tv16::test
{

// Host state through setStateInformation, a preset file through the panel's load. False when
// nothing was applied (no such file, or it does not parse).
bool loadStored (TV16Processor& processor, const juce::File& file, StoredKind kind);

// Every parameter (by id, in host order), the panel scale, the preset name and the latches.
// The name, file, kind and hashes are left empty.
StoredEntry heldState (TV16Processor& processor);

struct PerformanceFingerprint
{
    juce::String soundHash;  // both channels' float bits, left then right
    juce::String notesHash;  // the MIDI output: time, note, on or off, velocity
    bool allFinite = true;
    float peak = 0.0f;
};

// Chords with a modifier, plate strokes, then the host switches the arpeggiator on under a
// held chord: two seconds from a fixed noise seed. The rig must be fresh (nothing played yet)
// and made as the corpus's are (48 kHz, blocks of 256); the modifier and plate keys follow the
// loaded modifier octave.
PerformanceFingerprint playFixedPerformance (PerformanceRig& rig);

} // namespace tv16::test
